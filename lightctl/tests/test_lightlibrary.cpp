// The light control's type library as a host finds it through the registry: the library, its two
// enumerations, the control class with its member and event interfaces, every member with its
// dispatch id, kind, parameters and help string; the control's facade handing out its type
// information and a call through it reaching the control; and what registering and unregistering
// write and remove. The expected values are typed out here.
#include <QSignalSpy>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/com/typelib.h"
#include "platform/registry/registry.h"
#include "testsupport/serverkeys.h"
#include "testsupport/testsupport.h"
#include "testsupport/typelib_testing.h"
#include "lightctl/lightctl_ids.h"
#include "lightctl/tests/lightctl_testing.h"

using nvcom::Bstr;
using nvcom::ComPtr;
using nvcom::Variant;

namespace {

using namespace lightctltest;
using typelibtest::docOf;
using typelibtest::implType;
using typelibtest::namesOf;

// Used both to set up the fixture and to call the module's registration entry points, so both work
// on the same file.
std::string modulePath() { return testsupport::binDir() + "/libnorvalezklightctl.so"; }

// The tests start with the library registered: one loads it straight away, and the registration
// test takes its first registry dump as the registered state.
class LightLibrary : public typelibtest::LibraryTest {
protected:
    LightLibrary() : LibraryTest(LIBID_NorvaleZkLightCtl, {modulePath()}) {}
};

// One function of an interface as the type library describes it. A property that can be read and
// written takes two entries, a get and a put, with the same id.
struct Member {
    const char* name;
    MEMBERID id;
    INVOKEKIND kind;
    std::vector<VARTYPE> params;
    VARTYPE result;  // VT_VOID: none
    const char* help;
    // Can be shorter than params, because the new value of a property put has no name: the put of
    // EnableButtonCaption has two parameters but names only nIndex.
    std::vector<std::string> paramNames;
};

const char* const kCaptionHelp = "Gets/Set the text at the top of the control.";
const char* const kSizingHelp =
    "When TRUE, the control is sized such that the border bounds only the visible elements in the control.";
const char* const kModeHelp = "Three choices are Reorder, Single select and Multi select";
const char* const kSelectedHelp = "This is the value (0-based) of the currently selected light.";
const char* const kMaskHelp = "Mask of the enabled lights: 1 (only the 90 light) to 1023 (all ten lights).";
const char* const kReorderHelp = "If TRUE then the reorder buttons on the control are visible.";
const char* const kButtonCaptionHelp = "Set the caption for any of the ten (0-based) buttons on the control.";
const char* const kShownHelp = "The number of enable buttons currently displayed on the control.";

constexpr INVOKEKIND Get = INVOKE_PROPERTYGET;
constexpr INVOKEKIND Put = INVOKE_PROPERTYPUT;
constexpr INVOKEKIND Call = INVOKE_FUNC;

// In the order of the type library, since expectMembers compares by position. The property ids
// count down from 0x68030009 to 0x68030000 while the methods count up from 0x60030019. Help is
// looked up by id, so the get and put of one property must carry the same text.
const std::vector<Member> kControlMembers = {
    {"Caption", 0x68030009, Get, {}, VT_BSTR, kCaptionHelp, {}},
    {"Caption", 0x68030009, Put, {VT_BSTR}, VT_VOID, kCaptionHelp, {}},
    {"AutomaticSizing", 0x68030008, Get, {}, VT_BOOL, kSizingHelp, {}},
    {"AutomaticSizing", 0x68030008, Put, {VT_BOOL}, VT_VOID, kSizingHelp, {}},
    {"BehaviorMode", 0x68030007, Get, {}, VT_I4, kModeHelp, {}},
    {"BehaviorMode", 0x68030007, Put, {VT_I4}, VT_VOID, kModeHelp, {}},
    {"SelectedLight", 0x68030006, Get, {}, VT_I4, kSelectedHelp, {}},
    {"SelectedLight", 0x68030006, Put, {VT_I4}, VT_VOID, kSelectedHelp, {}},
    {"LightsEnabled", 0x68030005, Get, {}, VT_I2, kMaskHelp, {}},
    {"LightsEnabled", 0x68030005, Put, {VT_I2}, VT_VOID, kMaskHelp, {}},
    {"ReorderVisible", 0x68030004, Get, {}, VT_BOOL, kReorderHelp, {}},
    {"ReorderVisible", 0x68030004, Put, {VT_BOOL}, VT_VOID, kReorderHelp, {}},
    {"EnableButtonCaption", 0x68030003, Get, {VT_I2}, VT_BSTR, kButtonCaptionHelp, {"nIndex"}},
    {"EnableButtonCaption", 0x68030003, Put, {VT_I2, VT_BSTR}, VT_VOID, kButtonCaptionHelp, {"nIndex"}},
    {"CheckBoxOrderString", 0x68030002, Get, {}, VT_BSTR,
     "Provides the current order as a comma delimited string of ten elements.", {}},
    {"CheckBoxOrderArray", 0x68030001, Get, {}, VT_VARIANT, "Provides the current order as a variant array, 0-based.",
     {}},
    {"NumberLightsShown", 0x68030000, Get, {}, VT_I2, kShownHelp, {}},
    {"NumberLightsShown", 0x68030000, Put, {VT_I2}, VT_VOID, kShownHelp, {}},
    {"NewCheckBoxOrder", 0x60030019, Call, {VT_BYREF | VT_VARIANT}, VT_BOOL,
     "Method to set the order of the enable buttons from code.", {"vNewOrder"}},
    {"ResetCheckBoxOrderToDefault", 0x6003001A, Call, {}, VT_VOID, "This sets the button order back to zero to nine.",
     {}},
    {"ResetCaptionsToDefault", 0x6003001B, Call, {}, VT_VOID,
     "This sets the text on the buttons back to the default values.", {}},
};

// The events are described as plain methods without a result, numbered from 1.
// LightSelectedChanged has no help string, and the empty text here checks that too.
const std::vector<Member> kEvents = {
    {"LightSelectedChanged", 1, Call, {VT_I4}, VT_VOID, "", {"eLightTypeSingle"}},
    {"LightEnableChanged", 2, Call, {VT_I2}, VT_VOID, "Event fired when one of the enable buttons' state changes.",
     {"nLightTypeMultiple"}},
    {"LightOrderChanged", 3, Call, {VT_VARIANT}, VT_VOID, "Event fired when the order of the enable buttons changes.",
     {"vNewOrder"}},
};

// Compares an interface with its table entry by entry, so a member that is missing, added or moved
// fails as well as a changed one. The count is asserted first, which keeps the index valid for
// both sides.
void expectMembers(ITypeInfo* info, const std::vector<Member>& want) {
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
    ASSERT_EQ(ta->cFuncs, want.size());
    for (UINT i = 0; i < want.size(); ++i) {
        const Member& m = want[i];
        SCOPED_TRACE(std::string(m.name) + " at " + std::to_string(i));
        FUNCDESC* f = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
        EXPECT_EQ(f->memid, m.id);
        EXPECT_EQ(f->invkind, m.kind);
        EXPECT_EQ(f->elemdescFunc.tdesc.vt, m.result);
        EXPECT_EQ(f->cParamsOpt, 0);
        // Asserted rather than expected, because the loop below indexes both parameter lists with
        // this count.
        ASSERT_EQ(f->cParams, static_cast<SHORT>(m.params.size()));
        for (SHORT p = 0; p < f->cParams; ++p) EXPECT_EQ(f->lprgelemdescParam[p].tdesc.vt, m.params[p]) << p;
        EXPECT_EQ(docOf(info, f->memid), std::make_pair(std::string(m.name), std::string(m.help)));
        // The names of a function come back with its own name first and then those of its
        // parameters; for the put of EnableButtonCaption that is EnableButtonCaption, nIndex.
        std::vector<std::string> names = {m.name};
        names.insert(names.end(), m.paramNames.begin(), m.paramNames.end());
        EXPECT_EQ(namesOf(info, f->memid), names);
    }
}

// Constants in declaration order with their values. The single-select values are the 0-based light
// numbers: 3 is ssLgt30T_NS, and button 3 carries the caption "30T - NS" in the facade test.
const std::vector<std::pair<const char*, std::vector<std::pair<const char*, LONG>>>> kEnumerations = {
    {"enumLightingSingleSelect",
     {{"ssLgt90", 0}, {"ssLgtD", 1}, {"ssLgt45Q", 2}, {"ssLgt30T_NS", 3}, {"ssLgt30T_EW", 4}, {"ssLgt30Q", 5},
      {"ssLgt30S_N", 6}, {"ssLgt30S_E", 7}, {"ssLgt30S_S", 8}, {"ssLgt30S_W", 9}}},
    {"enumBehaviorMode", {{"eModeReorder", 0}, {"eModeSingle", 1}, {"eModeMulti", 2}}},
};

}  // namespace

TEST_F(LightLibrary, LibraryDescribesTheControlItsInterfacesAndEnumerations) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    ASSERT_NO_FATAL_FAILURE(
        typelibtest::expectLibrary(lib.get(), LIBID_NorvaleZkLightCtl, "NorvaleZkLightCtl",
                                   "Norvale Light Selection Control"));

    // In library order, as the loop below goes by index. The class is flagged as a control but not
    // as creatable, which agrees with CoCreateInstance refusing it in the registration test.
    const struct {
        TYPEKIND kind;
        const char* name;
        const char* help;
        WORD flags;
    } types[] = {
        {TKIND_ENUM, "enumLightingSingleSelect", "", 0},
        {TKIND_ENUM, "enumBehaviorMode", "", 0},
        {TKIND_DISPATCH, "_ctlZkLightControl", "_ctlZkLightControl Interface", TYPEFLAG_FDISPATCHABLE},
        {TKIND_DISPATCH, "__ctlZkLightControl", "__ctlZkLightControl Interface", TYPEFLAG_FDISPATCHABLE},
        {TKIND_COCLASS, "ctlZkLightControl", "ctlZkLightControl Class", TYPEFLAG_FCONTROL},
    };
    ASSERT_EQ(lib->GetTypeInfoCount(), std::size(types));
    for (UINT i = 0; i < std::size(types); ++i) {
        SCOPED_TRACE(types[i].name);
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfo(i, info.put()), S_OK);
        TYPEATTR* ta = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
        EXPECT_EQ(ta->typekind, types[i].kind);
        // Compared as a whole, so an additional flag fails too.
        EXPECT_EQ(ta->wTypeFlags, types[i].flags);
        EXPECT_EQ(docOf(info.get()), std::make_pair(std::string(types[i].name), std::string(types[i].help)));
    }

    // The control: its members as the default interface, its events as the source interface.
    ComPtr<ITypeInfo> control;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_ctlZkLightControl, control.put()), S_OK);
    ASSERT_NO_FATAL_FAILURE(
        typelibtest::expectClassInterfaces(control.get(), "_ctlZkLightControl", "__ctlZkLightControl"));
    // Filled in by implType but not looked at here; expectClassInterfaces above has already dealt
    // with the roles of the two interfaces. Index 0 is the member interface and index 1 the event
    // interface.
    INT flags = 0;
    ComPtr<ITypeInfo> members = implType(control.get(), 0, &flags);
    expectMembers(members.get(), kControlMembers);
    ComPtr<ITypeInfo> events = implType(control.get(), 1, &flags);
    expectMembers(events.get(), kEvents);

    for (const auto& [enumName, constants] : kEnumerations) {
        SCOPED_TRACE(enumName);
        ComPtr<ITypeInfo> info;
        // Finds the enumeration by name, so this part does not depend on its place in the library.
        // The loop ends as soon as info is set, and a name that is not found leaves it null for
        // the assertion below.
        for (UINT i = 0; i < lib->GetTypeInfoCount() && !info; ++i) {
            ComPtr<ITypeInfo> t;
            ASSERT_EQ(lib->GetTypeInfo(i, t.put()), S_OK);
            if (docOf(t.get()).first == enumName) info = t;
        }
        ASSERT_TRUE(info);
        TYPEATTR* ta = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
        // Must match before the loop, which takes constant i of the library and entry i of the
        // table as a pair.
        ASSERT_EQ(ta->cVars, constants.size());
        for (UINT i = 0; i < constants.size(); ++i) {
            VARDESC* v = nullptr;
            ASSERT_EQ(info->GetVarDesc(i, &v), S_OK);
            EXPECT_EQ(docOf(info.get(), v->memid).first, constants[i].first);
            EXPECT_EQ(v->lpvarValue->lVal, constants[i].second) << constants[i].first;
        }
    }
}

// A host that holds only the control's IDispatch: it learns the members from the type
// information, finds them by name and calls them through it; a refused put comes back with the
// control's error.
TEST_F(LightLibrary, FacadeHandsOutItsTypeInformationAndCallsReachTheControl) {
    ShownControl s;
    lightctl::ctlZkLightControl& ctl = *s.control;
    // The mask put below ticks two lights, so the control is first set to the mode that allows
    // several. This also comes before the signal is connected, so nothing it raises gets into
    // masks.
    ctl.setBehaviorMode(lightctl::eModeMulti);
    IDispatch* d = ctl.dispatch();
    ASSERT_TRUE(d);
    UINT count = 0;
    ASSERT_EQ(d->GetTypeInfoCount(&count), S_OK);
    // For IDispatch the count is either 0 or 1; 1 says that type information is available, at
    // index 0.
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(d->GetTypeInfo(0, 0, info.put()), S_OK);
    ASSERT_TRUE(info);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
    // The description handed out is that of the member interface, not of the control class, so
    // names and ids can be looked up in it directly.
    EXPECT_EQ(ta->guid, IID__ctlZkLightControl);

    // Looks up a single name, passed as an array of one. A failed lookup is reported with the
    // name, and the test goes on.
    auto idOf = [&](const char* name) {
        MEMBERID id = MEMBERID_NIL;
        EXPECT_EQ(info->GetIDsOfNames(&name, 1, &id), S_OK) << name;
        return id;
    };
    // Calls a member through the type information, with d as the object. Arguments are given in
    // natural order and reversed here, because DISPPARAMS wants the last one first. A put must
    // also label its new value with DISPID_PROPERTYPUT; named arguments come first in the array,
    // and reversing has placed the value there. For a put of button 3 to "x", {3, "x"} becomes
    // {"x", 3} with one named argument.
    auto invoke = [&](MEMBERID id, WORD flags, std::vector<Variant> args, VARIANT* result, EXCEPINFO* excep) {
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPID named = DISPID_PROPERTYPUT;
        const bool put = flags == DISPATCH_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), put ? &named : nullptr, static_cast<UINT>(reversed.size()), put ? 1u : 0u};
        return info->Invoke(d, id, flags, &params, result, excep, nullptr);
    };

    std::vector<short> masks;
    QObject::connect(&ctl, &lightctl::ctlZkLightControl::LightEnableChanged, [&](short m) { masks.push_back(m); });
    // Written in lower case on purpose: names in a type library are found regardless of case, and
    // the id must be the one in kControlMembers.
    const MEMBERID lightsEnabled = idOf("lightsenabled");
    EXPECT_EQ(lightsEnabled, 0x68030005);
    // 6 is 2 + 4, so lights 1 and 2 are ticked. The put must show in the property, in the boxes
    // and as exactly one event.
    EXPECT_EQ(invoke(lightsEnabled, DISPATCH_PROPERTYPUT, {Variant(SHORT(6))}, nullptr, nullptr), S_OK);
    EXPECT_EQ(ctl.LightsEnabled(), 6);
    EXPECT_EQ(checkedLights(&ctl), (std::vector<int>{1, 2}));
    EXPECT_EQ(masks, std::vector<short>{6});

    Variant caption;
    EXPECT_EQ(invoke(idOf("EnableButtonCaption"), DISPATCH_PROPERTYGET, {Variant(SHORT(3))}, &caption, nullptr), S_OK);
    ASSERT_EQ(caption.vt, VT_BSTR);
    EXPECT_EQ(nvcom::toString(caption.bstrVal), "30T - NS");

    EXCEPINFO excep;
    // A mask needs at least one light, so 0 is refused. The call itself returns only
    // DISP_E_EXCEPTION; the control's own code, text and source name arrive in the EXCEPINFO.
    EXPECT_EQ(invoke(lightsEnabled, DISPATCH_PROPERTYPUT, {Variant(SHORT(0))}, nullptr, &excep), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, E_INVALIDARG);
    EXPECT_EQ(nvcom::toString(excep.bstrDescription), "Mask must be greater than 0");
    EXPECT_EQ(nvcom::toString(excep.bstrSource), "NorvaleZkLightCtl");
    // After a failed Invoke the strings in the EXCEPINFO belong to the caller. SysFreeString
    // accepts null, so the help file needs no check even though the test expects nothing of it.
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);
    EXPECT_EQ(ctl.LightsEnabled(), 6) << "a refused put leaves the mask";
}

// Registering the library writes exactly its TypeLib and Interface keys (the control itself is no
// registered class); unregistering removes exactly them.
TEST_F(LightLibrary, RegistrationWritesAndRemovesExactlyTheLibraryKeys) {
    // The whole classes tree is dumped before and after, so a stray key anywhere in it would show
    // up, not only one under the library's own id.
    const std::vector<std::string> registered = nvreg::dumpTree(HKEY_CLASSES_ROOT);
    ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllUnregisterServer"), S_OK);
    const std::vector<std::string> unregistered = nvreg::dumpTree(HKEY_CLASSES_ROOT);
    // The lines that the registered state has beyond the unregistered one. The empty list is the
    // classes: none is expected. The path is made canonical to match the form in which the
    // registry holds it, free of links and relative parts.
    EXPECT_EQ(testsupport::linesAdded(unregistered, registered),
              testsupport::serverKeyLines({&LIBID_NorvaleZkLightCtl, "1.0", "Norvale Light Selection Control"}, {},
                                          {{"_ctlZkLightControl", &IID__ctlZkLightControl},
                                           {"__ctlZkLightControl", &IID___ctlZkLightControl}},
                                          std::filesystem::canonical(modulePath()).string()));
    // The same comparison the other way round: unregistering must not write anything of its own.
    EXPECT_TRUE(testsupport::linesAdded(registered, unregistered).empty());
    ComPtr<ITypeLib> gone;
    // With its keys gone the library can no longer be found by id and version, although the module
    // file is still in place.
    EXPECT_EQ(LoadRegTypeLib(LIBID_NorvaleZkLightCtl, 1, 0, 0, gone.put()), TYPE_E_LIBNOTREGISTERED);

    // Registering again must bring back exactly the first dump, which also leaves the registry as
    // the test found it.
    ASSERT_EQ(typelibtest::registerModule(modulePath()), S_OK);
    EXPECT_EQ(nvreg::dumpTree(HKEY_CLASSES_ROOT), registered);
    ComPtr<IUnknown> made;
    // Checked while the library is registered again, so the refusal comes from the class having no
    // registration of its own and not from the keys removed above.
    EXPECT_EQ(CoCreateInstance(CLSID_ctlZkLightControl, nullptr, CLSCTX_ALL, IUnknown::IID_, made.putVoid()),
              REGDB_E_CLASSNOTREG)
        << "a window makes the control, no factory";
}
