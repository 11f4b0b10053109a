// Type libraries and type information made from a server's tables, their registration, and the
// enumerators a host uses to find a server's event interfaces; against the test server modules.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/com/tests/com_testing.h"
#include "platform/com/typelib.h"
#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"
#include "testsupport/typelib_testing.h"

using nvcom::Bstr;
using nvcom::ComPtr;
using nvcom::Variant;

namespace {

using typelibtest::docOf;
using typelibtest::namesOf;
using typelibtest::typeLibKeys;

// The first module serves the library under test. The second serves one whose loading fails with
// TYPE_E_UNDEFINEDTYPE, while its class can still be registered.
std::string modulePath() { return testsupport::binDir() + "/libcomtest_server.so"; }
std::string brokenPath() { return testsupport::binDir() + "/libcomtest_badlib.so"; }

// The path is relative to HKEY_CLASSES_ROOT and stops above the version, so deleting this key as a
// tree takes every registered version of the library.
std::string libKey(const GUID& libid) { return "TypeLib\\" + nvcom::guidToString(libid); }

// A failed lookup is recorded here but does not end the test, so callers that go on to use the
// result check the pointer first.
ComPtr<ITypeInfo> infoOf(ITypeLib* lib, const GUID& guid) {
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(guid, info.put()), S_OK) << nvcom::guidToString(guid);
    return info;
}

// Test bodies count on the library being registered when they start: some load it or create its
// classes at once, and others first remove the registration themselves.
class TypeLibTest : public typelibtest::LibraryTest {
protected:
    TypeLibTest() : LibraryTest(LIBID_CounterLib, {modulePath()}) {}
};

}  // namespace

TEST_F(TypeLibTest, LibraryHoldsEnumerationsThenInterfacesThenClasses) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    // A fatal failure inside a helper only returns from that helper. This macro ends the test as
    // well, so the checks below do not run on a wrong library.
    ASSERT_NO_FATAL_FAILURE(
        typelibtest::expectLibrary(lib.get(), LIBID_CounterLib, "CounterLib", "Counter Test Library"));

    // The rows stand in library order, so a row's position is also the index at which the library
    // must serve that type.
    const struct {
        TYPEKIND kind;
        const char* name;
        const char* help;
        WORD flags;
    } types[] = {
        {TKIND_ENUM, "ECounterStep", "Steps of a counter", 0},
        {TKIND_DISPATCH, "ICounter", "ICounter Interface", TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FOLEAUTOMATION},
        {TKIND_DISPATCH, "_ICounterEvents", "_ICounterEvents Interface", TYPEFLAG_FDISPATCHABLE},
        {TKIND_COCLASS, "Counter", "Counter Class", TYPEFLAG_FCANCREATE | TYPEFLAG_FAPPOBJECT},
        {TKIND_COCLASS, "Unavailable", "Unavailable Class", TYPEFLAG_FCANCREATE | TYPEFLAG_FHIDDEN},
        {TKIND_COCLASS, "CounterGauge", "CounterGauge Class", TYPEFLAG_FCONTROL},
    };
    // The count has to match before the loop, which uses one index for both the table and the
    // library.
    ASSERT_EQ(lib->GetTypeInfoCount(), std::size(types));
    for (UINT i = 0; i < std::size(types); ++i) {
        SCOPED_TRACE(types[i].name);
        TYPEKIND kind;
        ASSERT_EQ(lib->GetTypeInfoType(i, &kind), S_OK);
        EXPECT_EQ(kind, types[i].kind);
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfo(i, info.put()), S_OK);
        EXPECT_EQ(docOf(info.get(), MEMBERID_NIL), std::make_pair(std::string(types[i].name), std::string(types[i].help)));
        TYPEATTR* ta = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
        EXPECT_EQ(ta->wTypeFlags, types[i].flags);
        ComPtr<ITypeLib> owner;
        // 99 is no index in this library, so a match shows that the call wrote the value.
        UINT index = 99;
        ASSERT_EQ(info->GetContainingTypeLib(owner.put(), &index), S_OK);
        EXPECT_EQ(owner.get(), lib.get());
        EXPECT_EQ(index, i);
    }
    ComPtr<ITypeInfo> none;
    // The indexes run from 0 to count - 1, so with six types 6 is the first one refused.
    EXPECT_EQ(lib->GetTypeInfo(std::size(types), none.put()), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(lib->GetTypeInfoOfGuid(CLSID_Broken, none.put()), TYPE_E_ELEMENTNOTFOUND);

    // A control is described with its interfaces, but a window makes it: no class key, no factory,
    // even though its row names one.
    ComPtr<ITypeInfo> gauge = infoOf(lib.get(), CLSID_CounterGauge);
    ASSERT_TRUE(gauge);
    INT implFlags = 0;
    // Implemented type 1 is the event interface: a source, and the default one among the sources.
    EXPECT_EQ(gauge->GetImplTypeFlags(1, &implFlags), S_OK);
    EXPECT_EQ(implFlags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    const std::string gaugeKey = "CLSID\\" + nvcom::guidToString(CLSID_CounterGauge);
    // A key may exist with a value and no subkeys, or the other way round, so both are looked at.
    EXPECT_TRUE(nvreg::subKeys(HKEY_CLASSES_ROOT, gaugeKey).empty());
    EXPECT_FALSE(nvreg::getString(HKEY_CLASSES_ROOT, gaugeKey, "").has_value());
    EXPECT_FALSE(nvreg::getString(HKEY_CLASSES_ROOT, "CounterLib.CounterGauge\\CLSID", "").has_value());
    ComPtr<IUnknown> made;
    EXPECT_EQ(CoCreateInstance(CLSID_CounterGauge, nullptr, CLSCTX_ALL, IUnknown::IID_, made.putVoid()),
              REGDB_E_CLASSNOTREG);
}

// Each function comes from a row of the dispatch table, in table order, with what the member's
// signature says of its parameters and return value.
TEST_F(TypeLibTest, InterfaceFunctionsFollowTheDispatchTable) {
    struct Param {
        VARTYPE vt;
        USHORT flags;
    };
    // A property that can be read and written takes two rows with one member id. The getter
    // returns the value, while the putter returns nothing and takes the value as its only
    // parameter. The optional count covers Add's parameter with a default as well as Describe's
    // without one, and Split's outputs are by-reference types.
    const struct {
        const char* name;
        MEMBERID memid;
        INVOKEKIND kind;
        VARTYPE ret;
        SHORT optional;
        std::vector<Param> params;
    } functions[] = {
        {"Value", 1, INVOKE_PROPERTYGET, VT_I4, 0, {}},
        {"Value", 1, INVOKE_PROPERTYPUT, VT_VOID, 0, {{VT_I4, PARAMFLAG_FIN}}},
        {"Name", 2, INVOKE_PROPERTYGET, VT_BSTR, 0, {}},
        {"Name", 2, INVOKE_PROPERTYPUT, VT_VOID, 0, {{VT_BSTR, PARAMFLAG_FIN}}},
        {"Add", 3, INVOKE_FUNC, VT_I4, 1,
         {{VT_I4, PARAMFLAG_FIN}, {VT_R8, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT}}},
        {"Describe", 4, INVOKE_FUNC, VT_BSTR, 1, {{VT_VARIANT, PARAMFLAG_FIN | PARAMFLAG_FOPT}}},
        {"Split", 5, INVOKE_FUNC, VT_VOID, 0,
         {{VT_I4, PARAMFLAG_FIN}, {VT_BYREF | VT_I4, PARAMFLAG_FOUT}, {VT_BYREF | VT_I4, PARAMFLAG_FOUT}}},
        {"Fail", 6, INVOKE_FUNC, VT_VOID, 0, {{VT_I4, PARAMFLAG_FIN}}},
    };
    // The library pointer is a temporary that is released at the end of this statement. From here
    // on the test holds only the type information, which has to stay usable on that reference
    // alone.
    ComPtr<ITypeInfo> info = infoOf(load().get(), ICounter::IID_);
    ASSERT_TRUE(info);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
    // The loop indexes both the table and the type information, so a different count ends the test
    // here.
    ASSERT_EQ(ta->cFuncs, std::size(functions));
    EXPECT_EQ(ta->cImplTypes, 0) << "no base in the library";
    for (UINT i = 0; i < std::size(functions); ++i) {
        const auto& want = functions[i];
        SCOPED_TRACE(std::string(want.name) + " #" + std::to_string(i));
        FUNCDESC* f = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
        EXPECT_EQ(f->memid, want.memid);
        EXPECT_EQ(f->invkind, want.kind);
        EXPECT_EQ(f->funckind, FUNC_DISPATCH);
        EXPECT_EQ(f->oVft, static_cast<SHORT>(i)) << "method-table order";
        EXPECT_EQ(f->elemdescFunc.tdesc.vt, want.ret);
        EXPECT_EQ(f->cParamsOpt, want.optional);
        // The parameter count is settled before the inner loop reads the array, which would
        // otherwise run past its end when the function has fewer parameters than the row.
        ASSERT_EQ(f->cParams, static_cast<SHORT>(want.params.size()));
        for (size_t k = 0; k < want.params.size(); ++k) {
            EXPECT_EQ(f->lprgelemdescParam[k].tdesc.vt, want.params[k].vt) << "parameter " << k;
            EXPECT_EQ(f->lprgelemdescParam[k].paramdesc.wParamFlags, want.params[k].flags) << "parameter " << k;
        }
        // The lookup goes by member id, so the getter and the putter of a property both give the
        // one shared name. No parameter names follow it in this interface.
        EXPECT_EQ(namesOf(info.get(), want.memid), std::vector<std::string>{want.name});
        info->ReleaseFuncDesc(f);
    }
    // Index 4 is Add, after the two rows each for Value and Name. Its second parameter is the one
    // with a default.
    FUNCDESC* add = nullptr;
    ASSERT_EQ(info->GetFuncDesc(4, &add), S_OK);
    ASSERT_NE(add->lprgelemdescParam[1].paramdesc.pvarDefaultValue, nullptr);
    EXPECT_EQ(add->lprgelemdescParam[1].paramdesc.pvarDefaultValue->dblVal, 1.0) << "the table's default";
    FUNCDESC* past = nullptr;
    EXPECT_EQ(info->GetFuncDesc(std::size(functions), &past), TYPE_E_ELEMENTNOTFOUND);
    BSTR n = nullptr;
    UINT count = 0;
    // No member of the interface has id 77.
    EXPECT_EQ(info->GetNames(77, &n, 1, &count), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeLibTest, EventInterfaceAndEnumerationCarryTheirOwnTables) {
    ComPtr<ITypeLib> lib = load();
    ComPtr<ITypeInfo> events = infoOf(lib.get(), _ICounterEvents::IID_);
    ASSERT_TRUE(events);
    FUNCDESC* f = nullptr;
    ASSERT_EQ(events->GetFuncDesc(0, &f), S_OK);
    EXPECT_EQ(f->memid, DISPID_OnChanged);
    ASSERT_EQ(f->cParams, 1);
    EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, VT_I4);
    // Here the parameter's name follows the member's, unlike in ICounter, whose members list only
    // their own name.
    EXPECT_EQ(namesOf(events.get(), DISPID_OnChanged), (std::vector<std::string>{"OnChanged", "newValue"}));
    const char* name = "onchanged";
    MEMBERID id = 0;
    EXPECT_EQ(events->GetIDsOfNames(&name, 1, &id), S_OK);
    EXPECT_EQ(id, DISPID_OnChanged);

    // The enumeration is fetched by position: enumerations come first in the library, and this is
    // the only one.
    ComPtr<ITypeInfo> steps;
    ASSERT_EQ(lib->GetTypeInfo(0, steps.put()), S_OK);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(steps->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->tdescAlias.vt, VT_I4) << "32-bit constants";
    // The negative constant shows that the values are kept as signed numbers.
    const std::pair<const char*, LONG> constants[] = {{"STEP_DOWN", -1}, {"STEP_NONE", 0}, {"STEP_UP", 1}};
    ASSERT_EQ(ta->cVars, std::size(constants));
    for (UINT i = 0; i < std::size(constants); ++i) {
        VARDESC* v = nullptr;
        ASSERT_EQ(steps->GetVarDesc(i, &v), S_OK);
        EXPECT_EQ(v->varkind, VAR_CONST);
        EXPECT_EQ(namesOf(steps.get(), v->memid), std::vector<std::string>{constants[i].first});
        ASSERT_EQ(v->lpvarValue->vt, VT_I4);
        EXPECT_EQ(v->lpvarValue->lVal, constants[i].second);
    }
    // The constant is found by a name in other case, and its id leads back to the name as
    // declared.
    name = "step_up";
    ASSERT_EQ(steps->GetIDsOfNames(&name, 1, &id), S_OK);
    EXPECT_EQ(namesOf(steps.get(), id), std::vector<std::string>{"STEP_UP"});
}

// A host that knows only the class: its type information names the default and the event
// interface; the object's connection points list the latter, and a sink attached through them
// gets the event, its arguments named by the event interface's type information.
TEST_F(TypeLibTest, HostFindsAndAttachesToTheEventInterfaceOfAClass) {
    ComPtr<ITypeLib> lib = load();
    ComPtr<ITypeInfo> cls = infoOf(lib.get(), CLSID_Counter);
    ASSERT_TRUE(cls);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(cls->GetTypeAttr(&ta), S_OK);
    ASSERT_EQ(ta->cImplTypes, 2);
    // Both start as zero ids, so if the loop fails to find one of the two roles, the comparisons
    // after it fail.
    IID defaultIid{}, sourceIid{};
    for (UINT i = 0; i < 2; ++i) {
        INT flags = 0;
        HREFTYPE ref = 0;
        ComPtr<ITypeInfo> impl;
        ASSERT_EQ(cls->GetImplTypeFlags(i, &flags), S_OK);
        // An implemented type is reached in two steps: the index gives a reference, and the
        // reference gives the type information, whose attributes hold the interface id.
        ASSERT_EQ(cls->GetRefTypeOfImplType(i, &ref), S_OK);
        ASSERT_EQ(cls->GetRefTypeInfo(ref, impl.put()), S_OK);
        TYPEATTR* ia = nullptr;
        ASSERT_EQ(impl->GetTypeAttr(&ia), S_OK);
        (flags & IMPLTYPEFLAG_FSOURCE ? sourceIid : defaultIid) = ia->guid;
        // Both entries are marked default, one for the calls the class takes and one for the
        // events it sends, so only the source flag tells them apart.
        EXPECT_TRUE(flags & IMPLTYPEFLAG_FDEFAULT);
    }
    EXPECT_EQ(defaultIid, ICounter::IID_);
    EXPECT_EQ(sourceIid, _ICounterEvents::IID_);

    ComPtr<ICounter> counter;
    ASSERT_EQ(nvcom::createByClsid(CLSID_Counter, &counter), S_OK);
    ComPtr<IConnectionPointContainer> cpc = counter.as<IConnectionPointContainer>();
    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(cpc->EnumConnectionPoints(points.put()), S_OK);
    IConnectionPoint* got[2] = {};
    ULONG fetched = 0;
    // Asking for two when there is one gives S_FALSE with one pointer filled in, which also shows
    // that no second point exists.
    ASSERT_EQ(points->Next(2, got, &fetched), S_FALSE) << "one point";
    ASSERT_EQ(fetched, 1u);
    // The enumerator hands out a counted reference, so the smart pointer takes it over and
    // releases it later.
    ComPtr<IConnectionPoint> point = ComPtr<IConnectionPoint>::attach(got[0]);
    IID iid{};
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, sourceIid);

    // The sink's handler writes to this vector by reference. It is declared before the sink and so
    // outlives it.
    std::vector<LONG> seen;
    ComPtr<IDispatch> sink = nvcom::makeDispatchSink(iid, [&](DISPID id, DISPPARAMS* p) {
        // The value is read only for the expected event, since another id could carry other
        // arguments or none.
        if (id == DISPID_OnChanged) seen.push_back(nvcom::eventArg(p, 0)->lVal);
    });
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink.get(), &cookie), S_OK);
    ComPtr<ITypeInfo> events = infoOf(lib.get(), iid);
    const char* name = "OnChanged";
    MEMBERID memid = MEMBERID_NIL;
    ASSERT_EQ(events->GetIDsOfNames(&name, 1, &memid), S_OK);
    // The event arrives before put_Value returns, so the value can be checked at once.
    counter->put_Value(5);
    EXPECT_EQ(seen, std::vector<LONG>{5});
    // The event interface's type information calls a sink by its own Invoke.
    Variant arg(9);
    DISPPARAMS params{&arg, nullptr, 1, 0};
    ASSERT_EQ(events->Invoke(sink.get(), memid, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    // The 5 came from the counter and the 9 from the direct call, which reached the sink without
    // touching the counter.
    EXPECT_EQ(seen, (std::vector<LONG>{5, 9}));
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(TypeLibTest, ConnectionEnumeratorsWalkSnapshots) {
    ComPtr<ICounter> counter;
    ASSERT_EQ(nvcom::createByClsid(CLSID_Counter, &counter), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(counter.as<IConnectionPointContainer>()->FindConnectionPoint(_ICounterEvents::IID_, point.put()), S_OK);
    // The sinks have no handler, as no event is sent here; they serve only to be told apart in the
    // list.
    ComPtr<IDispatch> sinks[2] = {nvcom::makeDispatchSink(_ICounterEvents::IID_, nullptr),
                                  nvcom::makeDispatchSink(_ICounterEvents::IID_, nullptr)};
    DWORD cookies[2] = {};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(point->Advise(sinks[i].get(), &cookies[i]), S_OK);

    ComPtr<IEnumConnections> e;
    ASSERT_EQ(point->EnumConnections(e.put()), S_OK);
    ASSERT_EQ(point->Unadvise(cookies[1]), S_OK);  // after the snapshot: still listed
    CONNECTDATA cd[3] = {};
    ULONG fetched = 0;
    // Room for three but only two entries gives S_FALSE and a fetched count of 2.
    ASSERT_EQ(e->Next(3, cd, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(cd[i].dwCookie, cookies[i]);
        // The entry holds an IUnknown pointer and the sink an IDispatch pointer, so they are
        // compared as objects and not by address.
        EXPECT_TRUE(nvcom::sameObject(cd[i].pUnk, sinks[i].get()));
        // Each fetched entry carries its own reference, which the caller has to release.
        cd[i].pUnk->Release();
    }
    ASSERT_EQ(e->Reset(), S_OK);
    // After the reset this leaves the enumerator at the second entry. The clone starts there,
    // returns cookies[1] and is then at its end.
    EXPECT_EQ(e->Skip(1), S_OK);
    ComPtr<IEnumConnections> copy;
    ASSERT_EQ(e->Clone(copy.put()), S_OK);
    // The fetched count may be left out when a single entry is asked for, because the result alone
    // tells whether it came.
    ASSERT_EQ(copy->Next(1, cd, nullptr), S_OK) << "a clone starts where its original stands";
    EXPECT_EQ(cd[0].dwCookie, cookies[1]);
    cd[0].pUnk->Release();
    EXPECT_EQ(copy->Next(1, cd, nullptr), S_FALSE);
    // The original has one entry left at most, so skipping two falls short.
    EXPECT_EQ(e->Skip(2), S_FALSE);

    ComPtr<IEnumConnections> fresh;
    ASSERT_EQ(point->EnumConnections(fresh.put()), S_OK);
    // The array still holds values from earlier calls, so the fetched count and not the contents
    // tells how many entries are new.
    ASSERT_EQ(fresh->Next(3, cd, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u) << "a new snapshot lacks the dropped sink";
    cd[0].pUnk->Release();
    EXPECT_EQ(point->Unadvise(cookies[0]), S_OK);
}

// The object's own dispatch side hands out its interface's type information, which finds and
// calls members the way the object's IDispatch does.
TEST_F(TypeLibTest, DualInterfaceServesItsTypeInformationOnceRegistered) {
    ComPtr<ICounter> counter;
    ASSERT_EQ(nvcom::createByClsid(CLSID_Counter, &counter), S_OK);
    UINT count = 0;
    ASSERT_EQ(counter->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);

    // Without the library's registration there is no type information; the dispatch side
    // itself keeps working.
    ASSERT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, libKey(LIBID_CounterLib).c_str()), ERROR_SUCCESS);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(counter->GetTypeInfo(0, 0, info.put()), TYPE_E_LIBNOTREGISTERED);
    // The value 40 put here is what the call to Add further down starts from.
    ASSERT_EQ(nvcom::invokeByName(counter.as<IDispatch>().get(), "Value", DISPATCH_PROPERTYPUT, {Variant(40)}, nullptr),
              S_OK);
    // The rest of the test needs the type information, so the library is registered again. The
    // same counter object then serves it, without being created anew.
    ASSERT_EQ(typelibtest::registerModule(modulePath()), S_OK);

    ASSERT_EQ(counter->GetTypeInfo(0, 0, info.put()), S_OK);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->guid, ICounter::IID_);
    // GetTypeInfoCount gave 1, so 0 is the only valid index.
    EXPECT_EQ(counter->GetTypeInfo(1, 0, info.put()), DISP_E_BADINDEX);
    // The refused call was given the same pointer, so the type information is fetched again before
    // it is used.
    ASSERT_EQ(counter->GetTypeInfo(0, 0, info.put()), S_OK);

    const char* names[] = {"aDD"};
    MEMBERID id = MEMBERID_NIL;
    ASSERT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK) << "names match without case";
    EXPECT_EQ(id, 3);
    const char* unknown = "Subtract";
    EXPECT_EQ(info->GetIDsOfNames(&unknown, 1, &id), DISP_E_UNKNOWNNAME);
    // Only the first of Add's two parameters is passed. The scale defaults to 1.0, so the stored
    // 40 goes up by 2 to 42.
    Variant arg(2), result;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    // The instance is passed as an untyped pointer, so it has to be exactly the interface that
    // this type information describes; no conversion can happen on the way.
    ASSERT_EQ(info->Invoke(static_cast<ICounter*>(counter.get()), 3, DISPATCH_METHOD, &params, &result, nullptr,
                           nullptr),
              S_OK)
        << "the left-out scale takes the table's default";
    EXPECT_EQ(result.lVal, 42);
    // The result and the stored value are both checked, so the call is known to have changed the
    // object and not just returned a sum.
    LONG value = 0;
    counter->get_Value(&value);
    EXPECT_EQ(value, 42);
}

// Registration adds exactly the library's version key and its interfaces' keys; unregistration
// takes exactly those away again.
TEST_F(TypeLibTest, RegistrationWritesAndRemovesExactlyTheLibraryKeys) {
    // The test starts from the unregistered state, because keys already present would count as
    // earlier ones and be missing from the difference.
    ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllUnregisterServer"), S_OK);
    const std::vector<std::string> before = typeLibKeys();
    ASSERT_EQ(typelibtest::registerModule(modulePath()), S_OK);
    std::vector<std::string> added;
    for (const std::string& line : typeLibKeys())
        if (std::find(before.begin(), before.end(), line) == before.end()) added.push_back(line);
    // The two parent keys may or may not have existed before, depending on what else is
    // registered, so they are left out of the comparison.
    std::erase_if(added, [](const std::string& l) { return l == "TypeLib|" || l == "Interface|"; });

    // The registry holds the module's resolved path, so the expected text is built from the real
    // path and not from the one used to load it.
    char real[4096];
    ASSERT_NE(realpath(modulePath().c_str(), real), nullptr);
    // The help folder is the part of the path before the last slash.
    const std::string module = real, folder = module.substr(0, module.rfind('/'));
    const std::string lib = libKey(LIBID_CounterLib), version = lib + "\\1.0";
    const std::string libid = nvcom::guidToString(LIBID_CounterLib);
    // Each key with its values ("" names the default value).
    const std::vector<std::pair<std::string, std::vector<std::string>>> keys = {
        {lib, {}},
        {version, {"=Counter Test Library"}},
        {version + "\\0", {}},
        {version + "\\0\\linux64", {"=" + module}},
        {version + "\\FLAGS", {"=0"}},
        {version + "\\HELPDIR", {"=" + folder}},
        {"Interface\\" + nvcom::guidToString(ICounter::IID_), {"=ICounter"}},
        {"Interface\\" + nvcom::guidToString(ICounter::IID_) + "\\TypeLib", {"=" + libid, "Version=1.0"}},
        {"Interface\\" + nvcom::guidToString(_ICounterEvents::IID_), {"=_ICounterEvents"}},
        {"Interface\\" + nvcom::guidToString(_ICounterEvents::IID_) + "\\TypeLib", {"=" + libid, "Version=1.0"}},
    };
    std::vector<std::string> expected;
    // Each key gives one line ending in a bar, and one more line for each value. The FLAGS key,
    // for example, gives its path followed by "|" and then the same path followed by "|=0".
    for (const auto& [key, values] : keys) {
        expected.push_back(key + "|");
        for (const std::string& v : values) expected.push_back(key + "|" + v);
    }
    // Both lists are sorted, since the order in which keys are listed is not part of the test.
    std::sort(expected.begin(), expected.end());
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, expected);

    ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllUnregisterServer"), S_OK);
    // The whole list is compared, so a key left behind and a key of another library taken away
    // would both show.
    EXPECT_EQ(typeLibKeys(), before);
    ComPtr<ITypeLib> gone;
    EXPECT_EQ(LoadRegTypeLib(LIBID_CounterLib, 1, 0, 0, gone.put()), TYPE_E_LIBNOTREGISTERED);
}

// A library that cannot be loaded: registration fails with the loader's result and leaves the
// classes registered; unregistration removes the classes and cannot name the library.
TEST(TypeLibLoading, DamagedOrMissingLibrariesFailWithTheLoadersResult) {
    ASSERT_EQ(nvcom::callModuleEntry(brokenPath(), "DllRegisterServer"), TYPE_E_UNDEFINEDTYPE);
    const std::string classKey = "CLSID\\" + nvcom::guidToString(CLSID_Broken);
    // The class keys stay although registration as a whole reported a failure, so a caller cannot
    // take a failed result to mean that nothing was written.
    EXPECT_TRUE(nvreg::getString(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", "").has_value());
    EXPECT_TRUE(nvreg::subKeys(HKEY_CLASSES_ROOT, libKey(LIBID_BrokenLib)).empty());
    // Unregistering succeeds even though this library cannot be loaded.
    ASSERT_EQ(nvcom::callModuleEntry(brokenPath(), "DllUnregisterServer"), S_OK);
    EXPECT_FALSE(nvreg::getString(HKEY_CLASSES_ROOT, classKey, "").has_value());

    // A library with a damaged description gives its own result, while a module without a library
    // and a missing file share one and cannot be told apart by it.
    const struct {
        std::string path;
        HRESULT hr;
    } loads[] = {
        {brokenPath(), TYPE_E_UNDEFINEDTYPE},
        {testsupport::binDir() + "/libplatform_com.so", TYPE_E_CANTLOADLIBRARY},  // a module that serves no library
        {testsupport::binDir() + "/no-such-module.so", TYPE_E_CANTLOADLIBRARY},
    };
    for (const auto& l : loads) {
        SCOPED_TRACE(l.path);
        ComPtr<ITypeLib> lib;
        EXPECT_EQ(LoadTypeLib(l.path.c_str(), lib.put()), l.hr);
        // A failed load must leave the output pointer empty.
        EXPECT_FALSE(lib);
    }
}
