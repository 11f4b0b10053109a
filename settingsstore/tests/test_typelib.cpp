// The settings store's type library as a late-bound client finds it through the registry: the
// library, its record of a cached value, the class with its interface, the members in slot order
// with their parameters; a call through the type information reaching the store; and what
// registering and unregistering write and remove. The expected values are typed out here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/com/typelib.h"
#include "platform/nocase.h"
#include "platform/registry/registry.h"
#include "settingsstore/tests/settingsstore_testing.h"
#include "testsupport/serverkeys.h"
#include "testsupport/testsupport.h"
#include "testsupport/typelib_testing.h"

using nvcom::Bstr;
using nvcom::ComPtr;
using nvcom::Variant;

namespace {

using typelibtest::docOf;
using typelibtest::namesOf;
using storetest::modulePath;

// The fixture hands its base the library's identifier and the one module that serves it; load(),
// which the tests below use, comes from that base.
class StoreTypeLib : public typelibtest::LibraryTest {
protected:
    StoreTypeLib() : LibraryTest(LIBID_ZkTalRegHelper, {modulePath()}) {}
};

// One expected function of an interface. Its place in the array is the slot it must have, so
// adding or moving a member of the interface means changing the array at the same place.
struct Member {
    std::vector<std::string> names;  // the member's, then its parameters'
    MEMBERID id;
    INVOKEKIND kind;
    SHORT optional;  // trailing parameters a caller may leave out
    VARTYPE result;  // VT_VOID: none
};

// The out parameter of the C++ declaration does not appear among the names; it is the result type
// instead. QueryAppSetting therefore lists three parameters and VT_BSTR, and its optional count of
// 1 means that strSubKey alone may be left out.
const Member kRegHelperMembers[] = {
    {{"GetJobMostRecentlyUsedList"}, 1, INVOKE_FUNC, 0, VT_DISPATCH},
    {{"Create", "strAppName"}, 2, INVOKE_FUNC, 0, VT_VOID},
    {{"FlushAllValues"}, 3, INVOKE_FUNC, 0, VT_VOID},
    {{"QueryOViewSetting", "strValueName", "strSubKey"}, 4, INVOKE_FUNC, 1, VT_BSTR},
    {{"QueryAppSetting", "strValueName", "strDefault", "strSubKey"}, 5, INVOKE_FUNC, 1, VT_BSTR},
    {{"SetAppSetting", "strValueName", "strValue", "strSubKey"}, 6, INVOKE_FUNC, 1, VT_VOID},
};

// Item and _NewEnum carry the reserved identifiers by which automation clients find the default
// member and the enumerator, so their ids do not follow the slot order as the other interface's
// do.
const Member kCollectionMembers[] = {
    {{"Item"}, DISPID_VALUE, INVOKE_FUNC, 0, VT_VARIANT},
    {{"Count"}, 1, INVOKE_PROPERTYGET, 0, VT_I4},
    {{"_NewEnum"}, DISPID_NEWENUM, INVOKE_PROPERTYGET, 0, VT_UNKNOWN},
};

// Every parameter in the store's interfaces is a text; the collection's index is any value.
void expectMembers(ITypeInfo* info, const Member* want, size_t count, VARTYPE paramVt) {
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
    // The loop indexes want with the same counter, so a differing count has to end the helper
    // here. A fatal failure leaves only this helper; the calling test goes on.
    ASSERT_EQ(ta->cFuncs, count);
    for (UINT i = 0; i < count; ++i) {
        const Member& m = want[i];
        SCOPED_TRACE(m.names[0]);
        FUNCDESC* f = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
        EXPECT_EQ(f->memid, m.id);
        EXPECT_EQ(f->invkind, m.kind);
        // The slot is expected as a plain index among the interface's own members:
        // QueryAppSetting, fifth in its array, has 4.
        EXPECT_EQ(f->oVft, static_cast<SHORT>(i)) << "slot order";
        EXPECT_EQ(f->elemdescFunc.tdesc.vt, m.result);
        EXPECT_EQ(f->cParamsOpt, m.optional);
        // Names are compared as one list, the member first, so four names mean three parameters. A
        // member listed with its own name alone has no parameter count checked here: Item does
        // take an index, whose type the loop below still compares.
        if (m.names.size() > 1) {
            EXPECT_EQ(namesOf(info, f->memid), m.names);
            ASSERT_EQ(f->cParams, static_cast<SHORT>(m.names.size() - 1));
        } else {
            EXPECT_EQ(docOf(info, f->memid).first, m.names[0]);
        }
        for (SHORT p = 0; p < f->cParams; ++p) {
            const ELEMDESC& e = f->lprgelemdescParam[p];
            EXPECT_EQ(e.tdesc.vt, paramVt) << "parameter " << p;
            // Optional parameters are the last ones. With three parameters of which one is
            // optional, p >= 2 holds for the third alone; with none optional it holds for no
            // parameter.
            const bool optional = p >= f->cParams - f->cParamsOpt;
            EXPECT_EQ(static_cast<bool>(e.paramdesc.wParamFlags & PARAMFLAG_FOPT), optional) << "parameter " << p;
            if (optional) {
                // The default value is read through a pointer that has a meaning only when this
                // flag is set, so the check must come before the two lines that follow it.
                ASSERT_TRUE(e.paramdesc.wParamFlags & PARAMFLAG_FHASDEFAULT);
                ASSERT_EQ(e.paramdesc.pvarDefaultValue->vt, VT_BSTR);
                EXPECT_EQ(nvcom::toString(e.paramdesc.pvarDefaultValue->bstrVal), "") << "an empty section";
            }
        }
    }
}

}  // namespace

TEST_F(StoreTypeLib, LibraryDescribesTheRecordTheClassAndItsInterfaces) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    ASSERT_NO_FATAL_FAILURE(
        typelibtest::expectLibrary(lib.get(), LIBID_ZkTalRegHelper, "ZkTalRegHelper", "ZkTalRegHelper"));

    // Listed in the order of the library's type indexes. The flags are compared for equality, so
    // an additional flag fails the test just as a missing one does.
    const struct {
        TYPEKIND kind;
        const char* name;
        const char* help;
        WORD flags;
    } types[] = {
        {TKIND_RECORD, "REGRECORD", "", 0},
        {TKIND_DISPATCH, "_CRegHelper", "_CRegHelper Interface",
         TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FOLEAUTOMATION},
        {TKIND_DISPATCH, "_Collection", "_Collection Interface",
         TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FOLEAUTOMATION},
        {TKIND_COCLASS, "CRegHelper", "CRegHelper Class", TYPEFLAG_FCANCREATE},
    };
    ASSERT_EQ(lib->GetTypeInfoCount(), std::size(types));
    for (UINT i = 0; i < std::size(types); ++i) {
        SCOPED_TRACE(types[i].name);
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfo(i, info.put()), S_OK);
        TYPEATTR* ta = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
        EXPECT_EQ(ta->typekind, types[i].kind);
        EXPECT_EQ(ta->wTypeFlags, types[i].flags);
        EXPECT_EQ(docOf(info.get()), std::make_pair(std::string(types[i].name), std::string(types[i].help)));
    }

    // The class, as the registry names it, with its one interface.
    CLSID clsid{};
    // From here the test goes the way of a client that knows only the ProgID: the registry gives
    // the class identifier, and that identifier finds the class in the library.
    ASSERT_EQ(CLSIDFromProgID("ZkTalRegHelper.CRegHelper", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_CRegHelper);
    ComPtr<ITypeInfo> cls;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(clsid, cls.put()), S_OK);
    ASSERT_NO_FATAL_FAILURE(typelibtest::expectClassInterfaces(cls.get(), "_CRegHelper", ""));
    INT implFlags = 0;
    // Interface 0 of the class is the one whose members are compared. implFlags only receives the
    // flags; they are not compared here.
    ComPtr<ITypeInfo> regHelper = typelibtest::implType(cls.get(), 0, &implFlags);
    ASSERT_TRUE(regHelper);
    expectMembers(regHelper.get(), kRegHelperMembers, std::size(kRegHelperMembers), VT_BSTR);

    // The class does not list the collection among its interfaces, since clients get one only as a
    // result, so its description is looked up by interface identifier.
    ComPtr<ITypeInfo> collection;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID__Collection, collection.put()), S_OK);
    expectMembers(collection.get(), kCollectionMembers, std::size(kCollectionMembers), VT_VARIANT);
}

TEST_F(StoreTypeLib, RecordListsTheFieldsOfACachedValue) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    ComPtr<ITypeInfo> record;
    // Index 0 is the record's place in the type list of the previous test; the name check stops
    // the test if another type has moved there.
    ASSERT_EQ(lib->GetTypeInfo(0, record.put()), S_OK);
    ASSERT_EQ(docOf(record.get()).first, "REGRECORD");
    const std::pair<const char*, VARTYPE> fields[] = {
        {"strKey", VT_BSTR}, {"strValueName", VT_BSTR}, {"strValue", VT_BSTR}, {"bChanged", VT_BOOL}};
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(record->GetTypeAttr(&ta), S_OK);
    // A record has variables and no functions, so its fields are read through GetVarDesc below.
    EXPECT_EQ(ta->cFuncs, 0);
    ASSERT_EQ(ta->cVars, std::size(fields));
    for (UINT i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(fields[i].first);
        VARDESC* v = nullptr;
        ASSERT_EQ(record->GetVarDesc(i, &v), S_OK);
        EXPECT_EQ(v->varkind, VAR_PERINSTANCE);
        EXPECT_EQ(v->elemdescVar.tdesc.vt, fields[i].second);
        EXPECT_EQ(v->lpvarValue, nullptr) << "a field holds no constant";
        EXPECT_EQ(docOf(record.get(), v->memid).first, fields[i].first);
        // Found by name in any letter case, as late-bound callers name things.
        const std::string upper = nvtext::toUpperAscii(fields[i].first);
        const char* asked = upper.c_str();
        MEMBERID found = MEMBERID_NIL;
        EXPECT_EQ(record->GetIDsOfNames(&asked, 1, &found), S_OK);
        EXPECT_EQ(found, v->memid);
    }
}

// A client that has only the ProgID: it finds the members through the object's type information
// and calls them through it, the section left out; the value reaches the registry at the flush.
TEST_F(StoreTypeLib, CallsThroughTheTypeInformationReachTheStore) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID("ZkTalRegHelper.CRegHelper", &clsid), S_OK);
    ComPtr<IDispatch> store;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IDispatch::IID_, store.putVoid()), S_OK);
    UINT count = 0;
    ASSERT_EQ(store->GetTypeInfoCount(&count), S_OK);
    ASSERT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(store->GetTypeInfo(0, 0, info.put()), S_OK);
    // Invoke on a type description calls through the interface it describes, so it must be given
    // the _CRegHelper pointer and not just any IDispatch of the object.
    ComPtr<_CRegHelper> self;
    ASSERT_EQ(store->QueryInterface(_CRegHelper::IID_, self.putVoid()), S_OK);

    auto call = [&](const char* name, std::vector<Variant> args, VARIANT* result) {
        MEMBERID id = MEMBERID_NIL;
        EXPECT_EQ(info->GetIDsOfNames(&name, 1, &id), S_OK) << name;
        // DISPPARAMS holds arguments last first: for SetAppSetting with "Mode" and "fast" the
        // array is "fast", "Mode". Passed in reading order, the name and the value would change
        // places.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        return info->Invoke(self.get(), id, DISPATCH_METHOD, &params, result, nullptr, nullptr);
    };
    // The names are spelled in lower, upper and mixed case on purpose, because a late-bound lookup
    // must ignore case.
    EXPECT_EQ(call("create", {Variant("Zelkova")}, nullptr), S_OK);
    EXPECT_EQ(call("SETAPPSETTING", {Variant("Mode"), Variant("fast")}, nullptr), S_OK);
    Variant read;
    // The default "d" differs from the stored text, so getting "fast" back shows that the cached
    // value was found before any flush.
    EXPECT_EQ(call("QueryAppSetting", {Variant("Mode"), Variant("d")}, &read), S_OK);
    ASSERT_EQ(read.vt, VT_BSTR);
    EXPECT_EQ(nvcom::toString(read.bstrVal), "fast");
    EXPECT_EQ(storetest::stored("Zelkova", "Mode"), std::nullopt) << "not before the flush";
    EXPECT_EQ(call("FlushAllValues", {}, nullptr), S_OK);
    EXPECT_EQ(storetest::stored("Zelkova", "Mode"), "fast");

    // The collection the store hands out describes itself too.
    storetest::putJob("MRUList", "a");
    // The list entry "a" names the value that holds the path, so both are written before the
    // collection is asked for.
    storetest::putJob("a", "/jobs/one.zkj");
    Variant list;
    ASSERT_EQ(call("GetJobMostRecentlyUsedList", {}, &list), S_OK);
    ASSERT_EQ(list.vt, VT_DISPATCH);
    ComPtr<ITypeInfo> listInfo;
    ASSERT_EQ(list.pdispVal->GetTypeInfo(0, 0, listInfo.put()), S_OK);
    EXPECT_EQ(docOf(listInfo.get()).first, "_Collection");
}

// Unregistering removes exactly the store's keys (its class, its library and its interfaces);
// registering puts the same ones back.
TEST_F(StoreTypeLib, RegistrationWritesAndRemovesExactlyTheStoreKeys) {
    // The whole classes tree is recorded before and after, so a key touched outside the store's
    // own would show up in the comparisons too.
    const std::vector<std::string> registered = nvreg::dumpTree(HKEY_CLASSES_ROOT);
    ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllUnregisterServer"), S_OK);
    const std::vector<std::string> unregistered = nvreg::dumpTree(HKEY_CLASSES_ROOT);
    // The expected lines hold the module's path in absolute form with links resolved, whatever
    // form modulePath() returns.
    const std::string path = std::filesystem::canonical(modulePath()).string();
    EXPECT_EQ(testsupport::linesAdded(unregistered, registered),
              testsupport::serverKeyLines({&LIBID_ZkTalRegHelper, "1.0", "ZkTalRegHelper"},
                                          {{"ZkTalRegHelper.CRegHelper", "CRegHelper Class", &CLSID_CRegHelper,
                                            "Apartment"}},
                                          {{"_CRegHelper", &IID__CRegHelper}, {"_Collection", &IID__Collection}},
                                          path));
    // The comparison the other way round: unregistering must not add a line or leave an altered
    // one behind.
    EXPECT_TRUE(testsupport::linesAdded(registered, unregistered).empty());
    ComPtr<ITypeLib> gone;
    EXPECT_EQ(LoadRegTypeLib(LIBID_ZkTalRegHelper, 1, 0, 0, gone.put()), TYPE_E_LIBNOTREGISTERED);

    // Registering again has to give the very tree the test started with, which also catches a
    // value written differently the second time.
    ASSERT_EQ(typelibtest::registerModule(modulePath()), S_OK);
    EXPECT_EQ(nvreg::dumpTree(HKEY_CLASSES_ROOT), registered);
}
