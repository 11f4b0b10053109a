// Objects, dispatch, events, aggregation and creation through the registry, against a small
// test server module loaded the way every server is loaded.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "platform/com/cocreate.h"
#include "platform/com/tests/com_testing.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/registry_testing.h"
#include "platform/win/runtime.h"
#include "testsupport/testsupport.h"

using nvcom::ComPtr;
using nvcom::Variant;

namespace {

std::string modulePath() { return testsupport::binDir() + "/libcomtest_server.so"; }

// Each test starts from a fresh registration, so a test may unregister the module or overwrite its
// keys without putting them back. The handle is the tests' own hold on the module, for calling its
// exports directly.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllRegisterServer"), S_OK);
        m_handle = dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);  // the same module CoCreateInstance uses
        ASSERT_NE(m_handle, nullptr);
    }
    // Runs even when an assertion in SetUp failed, so the handle may still be null.
    void TearDown() override {
        if (m_handle) dlclose(m_handle);
    }
    // Entry points of the module as CoCreateInstance loads it.
    template <class F>
    F entry(const char* name) {
        // Nothing checks that F matches the export's real signature, and a name the module does
        // not export gives null.
        return reinterpret_cast<F>(dlsym(m_handle, name));
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // failure the pointer comes back null.
    ComPtr<ICounter> create() {
        ComPtr<ICounter> c;
        EXPECT_EQ(nvcom::createByClsid(CLSID_Counter, &c), S_OK);
        return c;
    }
    void* m_handle = nullptr;
};

}  // namespace

// Follows one class through its registration: it can be created and looked up by name in both
// directions, and after unregistration neither the class nor its names are found. The lookup by
// class gives the versioned name, while the version-independent name also leads to the class.
TEST_F(ServerTest, CreationGoesThroughTheRegistrationAndStopsWithIt) {
    ComPtr<ICounter> c = create();
    ASSERT_TRUE(c);
    std::string progId;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_Counter, &progId), S_OK);
    EXPECT_EQ(progId, "CounterLib.Counter.1");
    CLSID found{};
    ASSERT_EQ(CLSIDFromProgID("CounterLib.Counter", &found), S_OK);
    EXPECT_EQ(found, CLSID_Counter);
    EXPECT_EQ(nvreg::getString(HKEY_CLASSES_ROOT, "CLSID\\" + nvcom::guidToString(CLSID_Counter) + "\\InprocServer32",
                             "ThreadingModel"),
              std::optional<std::string>("Apartment"));

    // The object made above is still held. Unregistering takes away keys only, so what has to fail
    // from here on is the making of new objects.
    ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllUnregisterServer"), S_OK);
    ComPtr<ICounter> none;
    EXPECT_EQ(nvcom::createByClsid(CLSID_Counter, &none), REGDB_E_CLASSNOTREG);
    // a person is told that the class is not registered, and how to register it
    const std::string told = nvcom::creationFailureText(CLSID_Counter, REGDB_E_CLASSNOTREG);
    EXPECT_NE(told.find(nvcom::guidToString(CLSID_Counter) + " is not registered (0x80040154)"), std::string::npos)
        << told;
    EXPECT_NE(told.find("nvregsvr <module>.so"), std::string::npos) << told;
    EXPECT_NE(told.find(nvrt::RegistryDir()), std::string::npos) << told;
    // A caller that knows the module serving the class has it named in the command.
    const std::string named = nvcom::creationFailureText(CLSID_Counter, REGDB_E_CLASSNOTREG, "/opt/nv/lib/libcounter.so");
    EXPECT_NE(named.find("with \"nvregsvr /opt/nv/lib/libcounter.so\""), std::string::npos) << named;
    EXPECT_FALSE(nvreg::getString(HKEY_CLASSES_ROOT, "CounterLib.Counter.1\\CLSID", "").has_value());
    EXPECT_FALSE(nvreg::getString(HKEY_CLASSES_ROOT, "CounterLib.Counter\\CurVer", "").has_value());
}

// A class registered to a module that is gone (uninstalled, moved): the text names the module and
// says to register again; any other failure gives its code.
TEST_F(ServerTest, CreationFailureTextNamesTheModuleThatWillNotLoad) {
    const std::string key = "CLSID\\" + nvcom::guidToString(CLSID_Counter) + "\\InprocServer32";
    // Only the module path is replaced. The class itself stays registered, which is why creation
    // now fails with CO_E_DLLNOTFOUND and not with REGDB_E_CLASSNOTREG.
    ASSERT_EQ(nvreg::setString(HKEY_CLASSES_ROOT, key, "", "/nowhere/libgone.so"), ERROR_SUCCESS);
    ComPtr<ICounter> none;
    const HRESULT hr = nvcom::createByClsid(CLSID_Counter, &none);
    ASSERT_EQ(hr, CO_E_DLLNOTFOUND);
    const std::string told = nvcom::creationFailureText(CLSID_Counter, hr);
    EXPECT_NE(told.find("registered to /nowhere/libgone.so, which cannot be loaded (0x800401F8)"), std::string::npos)
        << told;
    EXPECT_NE(told.find("nvregsvr"), std::string::npos) << told;
    // No creation is attempted for this code: the text is made from the class and the code passed
    // in.
    EXPECT_EQ(nvcom::creationFailureText(CLSID_Counter, E_OUTOFMEMORY),
              "creating an object of class " + nvcom::guidToString(CLSID_Counter) + " failed (0x8007000E)");
}

static std::vector<std::string> classesTree() { return nvreg::dumpTree(HKEY_CLASSES_ROOT); }

TEST_F(ServerTest, RegisteringAgainLeavesTheSameKeysAndUnregisteringTwiceIsFine) {
    // Taken after SetUp has registered the module, so this is the state that registering again
    // must restore exactly.
    const std::vector<std::string> first = classesTree();
    ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllUnregisterServer"), S_OK);
    // The second call finds no keys left and must still succeed.
    ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllUnregisterServer"), S_OK);
    // Holds only while no other class is registered in the registry the test runs against.
    EXPECT_TRUE(nvreg::subKeys(HKEY_CLASSES_ROOT, "CLSID").empty()) << "only the CLSID key itself stays";
    ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllRegisterServer"), S_OK);
    EXPECT_EQ(classesTree(), first);
}

// Every key of one call reaches the classes hive in a single replace of its file.
TEST_F(ServerTest, EachRegistrationCallWritesTheHiveOnce) {
    // SetUp has already registered the module, so its keys are removed first to give the first row
    // its empty start. The rows depend on their order, as each begins with what the one before it
    // left.
    ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllUnregisterServer"), S_OK);
    const struct {
        const char* entry;
        int replaces;
    } calls[] = {
        {"DllRegisterServer", 1},    // into a registry without the module's keys
        {"DllRegisterServer", 1},    // over its own keys (the class keys are made anew)
        {"DllUnregisterServer", 1},
        {"DllUnregisterServer", 0},  // nothing left to remove
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.entry);
        // A new watch for each row, made before the call, so that its count covers that call
        // alone.
        regtest::ReplaceWatch watch(HKEY_CLASSES_ROOT);
        ASSERT_EQ(nvcom::callModuleEntry(modulePath(), c.entry), S_OK);
        EXPECT_EQ(watch.replaces(), c.replaces);
    }
}

TEST_F(ServerTest, ClassTableAnswersOnlyItsOwnAvailableClasses) {
    auto getClassObject = entry<DllGetClassObjectFn>("DllGetClassObject");
    ASSERT_NE(getClassObject, nullptr);
    // Starts as a non-null junk value, so the null check after the failed call proves that the out
    // pointer was cleared and not merely left alone.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(NV_GUID("11111111-2222-3333-4444-555555555555"), IClassFactory::IID_, &p),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(getClassObject(CLSID_Unavailable, IClassFactory::IID_, &p), CLASS_E_CLASSNOTAVAILABLE)
        << "a registered row without an implementation creates nothing";
    // The class is available here, so the refusal can only come from the null out pointer.
    EXPECT_EQ(getClassObject(CLSID_Counter, IClassFactory::IID_, nullptr), E_POINTER);
    ComPtr<IUnknown> u;
    // The same refusal through the registry: the class is found and its module asked, so the code
    // is the class table's answer and not REGDB_E_CLASSNOTREG.
    EXPECT_EQ(CoCreateInstance(CLSID_Unavailable, nullptr, CLSCTX_ALL, IUnknown::IID_, u.putVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
}

// Walks the lock count through its three sources in turn, and checks that it is back to nothing
// before the next one starts. An extra count left by one step would therefore show at the
// following check.
TEST_F(ServerTest, LockCountCoversObjectsHeldFactoriesAndLockServer) {
    auto canUnload = entry<DllCanUnloadNowFn>("DllCanUnloadNow");
    auto live = entry<LiveObjectsFn>("LiveObjects");
    EXPECT_EQ(canUnload(), S_OK);
    {
        // The block holds the only reference, so its end destroys the object and both counts must
        // drop with it.
        ComPtr<ICounter> c = create();
        EXPECT_EQ(canUnload(), S_FALSE);
        EXPECT_EQ(live(), 1);
    }
    EXPECT_EQ(live(), 0);
    EXPECT_EQ(canUnload(), S_OK);
    ComPtr<IClassFactory> f;
    ASSERT_EQ(CoGetClassObject(CLSID_Counter, CLSCTX_ALL, nullptr, IClassFactory::IID_, f.putVoid()), S_OK);
    EXPECT_EQ(canUnload(), S_FALSE) << "a client-held factory keeps the server";
    f.reset();
    EXPECT_EQ(canUnload(), S_OK) << "the cache's own reference does not";
    ASSERT_EQ(CoGetClassObject(CLSID_Counter, CLSCTX_ALL, nullptr, IClassFactory::IID_, f.putVoid()), S_OK);
    // The lock belongs to the module and not to this factory pointer: it outlasts the reset below,
    // and a pointer fetched later can undo it. Each TRUE needs its own FALSE, or the module never
    // reports that it can be unloaded.
    f->LockServer(TRUE);
    f.reset();
    EXPECT_EQ(canUnload(), S_FALSE);
    ASSERT_EQ(CoGetClassObject(CLSID_Counter, CLSCTX_ALL, nullptr, IClassFactory::IID_, f.putVoid()), S_OK);
    f->LockServer(FALSE);
    f.reset();
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(ServerTest, QueryInterfaceAnswersExactlyTheMap) {
    ComPtr<ICounter> c = create();
    ComPtr<IUnknown> u1, u2;
    // Asks for IUnknown by two routes, through ICounter and through IDispatch. Only IUnknown
    // pointers may be compared to tell whether two interfaces belong to one object.
    ASSERT_EQ(c->QueryInterface(IUnknown::IID_, u1.putVoid()), S_OK);
    ComPtr<IDispatch> d = c.as<IDispatch>();
    ASSERT_TRUE(d);
    ASSERT_EQ(d->QueryInterface(IUnknown::IID_, u2.putVoid()), S_OK);
    EXPECT_EQ(u1.get(), u2.get()) << "one identity whatever interface is asked";
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(c->QueryInterface(IClassFactory::IID_, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(c->QueryInterface(IUnknown::IID_, nullptr), E_POINTER);
    ComPtr<ISupportErrorInfo> sei = c.as<ISupportErrorInfo>();
    ASSERT_TRUE(sei);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(ICounter::IID_), S_OK);
}

TEST_F(ServerTest, AggregationHandsOutTheInnerUnknownOnly) {
    // A minimal outer object that forwards what it does not know to the inner one.
    struct Outer final : IUnknown {
        // The one reference stands for the local variable itself. Release only counts and never
        // deletes, as the object lives on the stack.
        ULONG refs = 1;
        IUnknown* inner = nullptr;
        HRESULT QueryInterface(REFIID iid, void** ppv) override {
            if (iid == IUnknown::IID_) {
                *ppv = this;
                AddRef();
                return S_OK;
            }
            *ppv = nullptr;
            return E_NOINTERFACE;  // does not delegate: the inner answers from its own list
        }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override { return --refs; }
    } outer;
    ComPtr<IClassFactory> f;
    ASSERT_EQ(CoGetClassObject(CLSID_Counter, CLSCTX_ALL, nullptr, IClassFactory::IID_, f.putVoid()), S_OK);
    void* p = nullptr;
    // With an outer object, only IUnknown may be asked for at creation. The outer needs the inner
    // object's own unknown, since every other interface passes its reference counting on to the
    // outer.
    EXPECT_EQ(f->CreateInstance(&outer, ICounter::IID_, &p), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(f->CreateInstance(&outer, IUnknown::IID_, reinterpret_cast<void**>(&outer.inner)), S_OK);
    ASSERT_NE(outer.inner, nullptr);
    ICounter* counter = nullptr;
    // The outer's count goes from 1 to 2 here, to 3 while viaCounter is held, back to 2 when that
    // is released and to 1 after counter's release. Holding outer.inner adds nothing to it.
    ASSERT_EQ(outer.inner->QueryInterface(ICounter::IID_, reinterpret_cast<void**>(&counter)), S_OK);
    EXPECT_EQ(outer.refs, 2u) << "references through the inner object's interfaces count on the outer";
    IUnknown* viaCounter = nullptr;
    ASSERT_EQ(counter->QueryInterface(IUnknown::IID_, reinterpret_cast<void**>(&viaCounter)), S_OK);
    EXPECT_EQ(viaCounter, static_cast<IUnknown*>(&outer)) << "identity is the outer object";
    viaCounter->Release();
    counter->put_Value(5);
    LONG v = 0;
    counter->get_Value(&v);
    EXPECT_EQ(v, 5);
    counter->Release();
    EXPECT_EQ(outer.refs, 1u);
    // Must come after counter's release. References taken through ICounter count on the outer, so
    // they would not keep the inner object alive once its own unknown is gone.
    outer.inner->Release();
}

// The steps build on each other: the value is set to 40, Add makes it 42 and then 50, and adding
// -8 brings it back to the 42 that Describe shows.
TEST_F(ServerTest, DispatchCallsMembersByNameWithConversions) {
    ComPtr<ICounter> c = create();
    ComPtr<IDispatch> d = c.as<IDispatch>();
    Variant r;
    ASSERT_EQ(nvcom::invokeByName(d.get(), "value", DISPATCH_PROPERTYPUT, {Variant("40")}, nullptr), S_OK)
        << "names match without case; text converts to the parameter's type";
    ASSERT_EQ(nvcom::invokeByName(d.get(), "Add", DISPATCH_METHOD, {Variant(2), Variant(1.0)}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_I4);
    EXPECT_EQ(r.lVal, 42);

    ASSERT_EQ(nvcom::invokeByName(d.get(), "Add", DISPATCH_METHOD, {Variant(8)}, &r), S_OK) << "scale defaults to 1";
    EXPECT_EQ(r.lVal, 50);
    ASSERT_EQ(nvcom::invokeByName(d.get(), "Add", DISPATCH_METHOD, {Variant(-8)}, &r), S_OK);
    ASSERT_EQ(nvcom::invokeByName(d.get(), "Describe", DISPATCH_METHOD, {}, &r), S_OK) << "optional VARIANT left out";
    EXPECT_EQ(nvcom::toString(r.bstrVal), "value=42");
    ASSERT_EQ(nvcom::invokeByName(d.get(), "Describe", DISPATCH_METHOD, {Variant("hi")}, &r), S_OK);
    EXPECT_EQ(nvcom::toString(r.bstrVal), "value=42 note=hi");

    LONG high = 0, low = 0;
    // Arguments are given in the order of the declaration. The two by-reference variants point at
    // high and low, so Split writes straight into these locals: 1234 becomes 12 and 34.
    Variant a(1234), hv, lv;
    hv.vt = VT_BYREF | VT_I4;
    hv.plVal = &high;
    lv.vt = VT_BYREF | VT_I4;
    lv.plVal = &low;
    ASSERT_EQ(nvcom::invokeByName(d.get(), "Split", DISPATCH_METHOD, {a, hv, lv}, nullptr), S_OK);
    EXPECT_EQ(high, 12);
    EXPECT_EQ(low, 34);

    // The name holds a byte outside ASCII, to show that text survives the conversion to BSTR and
    // back.
    ASSERT_EQ(nvcom::invokeByName(d.get(), "Name", DISPATCH_PROPERTYPUT, {Variant("cam\xE9")}, nullptr), S_OK);
    ASSERT_EQ(nvcom::invokeByName(d.get(), "Name", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(nvcom::toString(r.bstrVal), "cam\xE9");
}

TEST_F(ServerTest, DispatchRefusesBadCallsWithTheStandardCodes) {
    // The pointer returned by create() is gone at the end of this statement, and d alone keeps the
    // object alive.
    ComPtr<IDispatch> d = create().as<IDispatch>();
    const char* name = "NoSuchMember";
    DISPID id = 0;
    EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // id started as 0, so this value was written by the failed lookup.
    EXPECT_EQ(id, DISPID_UNKNOWN);
    Variant r;
    // The member table gives out ids 1 to 6, so 99 names nothing.
    EXPECT_EQ(nvcom::invokeById(d.get(), 99, DISPATCH_METHOD, {}, &r), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(nvcom::invokeByName(d.get(), "Add", DISPATCH_METHOD, {}, &r), DISP_E_BADPARAMCOUNT)
        << "only the trailing argument has a default";
    EXPECT_EQ(nvcom::invokeByName(d.get(), "Add", DISPATCH_METHOD, {Variant(1), Variant(2.0), Variant(3)}, &r),
              DISP_E_BADPARAMCOUNT);
    // The text "40" converts to a number in the test above; "x" does not, and the call is refused
    // before Add runs.
    EXPECT_EQ(nvcom::invokeByName(d.get(), "Add", DISPATCH_METHOD, {Variant("x"), Variant(2.0)}, &r),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(nvcom::invokeByName(d.get(), "Value", DISPATCH_PROPERTYPUT, {}, nullptr), DISP_E_BADPARAMCOUNT);
}

// Makes the same failing call twice, with and without an exception record, because the record
// decides where the error ends up.
TEST_F(ServerTest, AFailingMemberRaisesAnExceptionRecordWithItsDescription) {
    ComPtr<IDispatch> d = create().as<IDispatch>();
    Variant arg(7);
    VARIANT args[1] = {arg};
    // One positional argument and no named ones: the null is the array of names, and the counts
    // follow the two arrays.
    DISPPARAMS p{args, nullptr, 1, 0};
    const char* name = "Fail";
    DISPID id;
    ASSERT_EQ(d->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK);
    EXCEPINFO ei;
    // With a record to fill, the call itself returns DISP_E_EXCEPTION and the member's own code
    // moves into scode: 0x80040000 with 7 in the low bits gives 0x80040007.
    EXPECT_EQ(d->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, &ei, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(static_cast<uint32_t>(ei.scode), 0x80040007u);
    EXPECT_EQ(nvcom::toString(ei.bstrDescription), "failure 7");
    EXPECT_EQ(nvcom::toString(ei.bstrSource), "CounterLib.Counter.1");
    // The caller of Invoke owns the strings in the record it gets back.
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrSource);
    // Without an exception record the code and the thread's error information stay as they are.
    EXPECT_EQ(static_cast<uint32_t>(d->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr)),
              0x80040007u);
    nvcom::ErrorDetails details;
    // No record was passed to the second call, so the description has to come from the thread's
    // error object that Fail set.
    ASSERT_TRUE(nvcom::takeErrorInfo(&details));
    EXPECT_EQ(details.description, "failure 7");
}

// An event goes to the sinks connected when it was fired. During the first event A disconnects B,
// which still receives that event, giving A1 and B1; the second event finds only A and gives A2.
TEST_F(ServerTest, EventsReachEverySinkOfASnapshot) {
    ComPtr<ICounter> c = create();
    std::vector<std::string> seen;
    // sinkA's handler captures cookieB by reference, so it sees the value that adviseSink stores
    // later, after the handler has been made.
    DWORD cookieA = 0, cookieB = 0;
    ComPtr<IDispatch> sinkB;
    ComPtr<IDispatch> sinkA = nvcom::makeDispatchSink(_ICounterEvents::IID_, [&](DISPID id, DISPPARAMS* p) {
        seen.push_back("A" + std::to_string(nvcom::eventArg(p, 0)->lVal));
        // Unadvising a sink while an event is delivered must not disturb this delivery.
        nvcom::unadviseSink(c.get(), _ICounterEvents::IID_, cookieB);
    });
    sinkB = nvcom::makeDispatchSink(_ICounterEvents::IID_, [&](DISPID id, DISPPARAMS* p) {
        EXPECT_EQ(id, DISPID_OnChanged);
        seen.push_back("B" + std::to_string(nvcom::eventArg(p, 0)->lVal));
    });
    // A has to be connected first. If B came first it would already have its event by the time A
    // disconnects it, and the test would show nothing about the snapshot.
    ASSERT_EQ(nvcom::adviseSink(c.get(), _ICounterEvents::IID_, sinkA.get(), &cookieA), S_OK);
    ASSERT_EQ(nvcom::adviseSink(c.get(), _ICounterEvents::IID_, sinkB.get(), &cookieB), S_OK);
    EXPECT_NE(cookieA, cookieB);
    c->put_Value(1);
    c->put_Value(2);
    EXPECT_EQ(seen, (std::vector<std::string>{"A1", "B1", "A2"}));

    // A's handler has already removed this connection, so the cookie is no longer known.
    EXPECT_EQ(nvcom::unadviseSink(c.get(), _ICounterEvents::IID_, cookieB), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(nvcom::unadviseSink(c.get(), _ICounterEvents::IID_, cookieA), S_OK);
    EXPECT_EQ(nvcom::unadviseSink(c.get(), ICounter::IID_, cookieA), CONNECT_E_NOCONNECTION)
        << "no connection point for another interface";
    ComPtr<IDispatch> wrongKind = nvcom::makeDispatchSink(ICounter::IID_, nullptr);
    DWORD cookie = 0;
    ComPtr<IDispatch> plain = c.as<IDispatch>();  // answers IDispatch but not the event interface
    EXPECT_EQ(nvcom::adviseSink(c.get(), _ICounterEvents::IID_, plain.get(), &cookie), CONNECT_E_CANNOTCONNECT);
}

// A class's module is named by the classes hive: when another account owns the registry folder
// or the hive, or may write either, the registration is not believed and nothing is loaded. The
// module named here does not exist, so a load attempt would show as CO_E_DLLNOTFOUND.
TEST(CreationTrust, RegistrationOthersCouldHaveWrittenLoadsNothing) {
    const CLSID planted = NV_GUID("6C0F3F10-2B61-4B9B-9A51-0D1C9E7E00A1");
    const std::string key = "CLSID\\" + nvcom::guidToString(planted) + "\\InprocServer32";
    // Written first, so that the hive file exists by the time its mode and owner are changed
    // below.
    ASSERT_EQ(nvreg::setString(HKEY_CLASSES_ROOT, key, "", "/nonexistent/libplanted.so"), ERROR_SUCCESS);
    const std::string hive = nvreg::hiveFile(HKEY_CLASSES_ROOT);
    const std::string folder = hive.substr(0, hive.rfind('/'));
    auto create = [&] {
        ComPtr<IUnknown> unk;
        return CoCreateInstance(planted, nullptr, CLSCTX_INPROC_SERVER, IUnknown::IID_, unk.putVoid());
    };
    // The starting point for the checks below: the registration is followed as far as the load, so
    // a later REGDB_E_CLASSNOTREG can only come from the change just made.
    ASSERT_EQ(create(), CO_E_DLLNOTFOUND) << "a trusted registration is followed";

    struct Opening {
        const char* what;
        // open returns 0 once the change is made and -2 when it cannot be tried. chmod and chown
        // report failure as -1, so a real failure is not mistaken for a skip. close undoes the
        // change.
        std::function<int()> open, close;
    };
    const Opening openings[] = {
        {"folder writable by all", [&] { return ::chmod(folder.c_str(), 0777); },
         [&] { return ::chmod(folder.c_str(), 0700); }},
        {"hive writable by the group", [&] { return ::chmod(hive.c_str(), 0660); },
         [&] { return ::chmod(hive.c_str(), 0600); }},
        {"hive of another account", [&] { return ::geteuid() == 0 ? ::chown(hive.c_str(), 65534, 65534) : -2; },
         [&] { return ::chown(hive.c_str(), ::geteuid(), ::getegid()); }},
    };
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.what);
        const int opened = o.open();
        if (opened == -2) continue;  // giving a file away needs root
        ASSERT_EQ(opened, 0);
        // Capturing starts before the attempt and is ended by GetCapturedStderr. The check between
        // them is an EXPECT, so a failure there does not leave the function with the capture still
        // running.
        testing::internal::CaptureStderr();
        EXPECT_EQ(create(), REGDB_E_CLASSNOTREG);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("registry: refusing"), std::string::npos);
        // Undone before the next row, so each change is tested alone. The creation that follows
        // reaches the load again, which shows that an earlier refusal is not remembered.
        ASSERT_EQ(o.close(), 0);
        EXPECT_EQ(create(), CO_E_DLLNOTFOUND);
    }
}
