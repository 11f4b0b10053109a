// The ZelkovaKit type library as a late-bound host finds it through the registry: the library,
// every class (the creatable ones and the controls) with its default and event interface, each
// interface's members in method-table order, the events with their arguments, the controls'
// enumeration; and a host that knows only a ProgID driving the settings mirror by name. The
// expected values are written out here as the library's design gives them.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "forms/tests/registry_snapshot.h"
#include "kit/zelkit_ids.h"
#include "platform/com/cocreate.h"
#include "platform/com/dispatch.h"
#include "platform/com/typelib.h"
#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"
#include "testsupport/typelib_testing.h"

using nvcom::Bstr;
using nvcom::ComPtr;
using nvcom::Variant;

namespace {

using namespace typelibtest;

// Ids in the tables are written as offsets from this base, so F + 9 is 0x60030009. The offset
// counts members and not functions: a property's get and put share one id, as AutoConnect does at
// F + 1, and the next member takes F + 2.
constexpr MEMBERID F = 0x60030000;  // the first member of a default interface
// This is the value of COM's standard DISPID_FONT. Stock properties have fixed negative ids, so
// Font takes no number from the run its neighbouring properties use.
constexpr MEMBERID kStockFont = -512;

// The classes' registrations as they were before a test registered the libraries, put back after
// it (a base, so that it is taken before the libraries are registered and put back last).
struct ClassesKept {
    formstest::RegistrySnapshot classes{HKEY_CLASSES_ROOT, ""};
};

// Bases are constructed in the order they are declared here, whatever an initialiser list says,
// and destroyed in reverse. ClassesKept must therefore stay first: with the two swapped, the
// snapshot would already hold the new registrations and would put those back. The test framework
// builds a fresh fixture for each test, so each one takes and restores its own snapshot.
class ZelkitTypeLib : private ClassesKept, public typelibtest::LibraryTest {
protected:
    // The kit's library refers to the object model's, registered first.
    ZelkitTypeLib()
        : LibraryTest(LIBID_ZelkovaKit,
                      {testsupport::binDir() + "/libtamsyn.so", testsupport::binDir() + "/libzelkit.so"}) {}
};

// ---- the classes ----

enum class Kind { Creatable, AppObject, Control };

// One expected coclass. The name serves three times: as the key into the library's classes, as the
// start of its documentation string ("Cameras Class"), and as the end of its ProgID
// ("ZelkovaKit.Cameras").
struct ClassRow {
    const char* name;
    const char* defaultInterface;
    const char* eventInterface;  // "" when none
    // Selects both the exact type flags and whether the registry must know the class or must not.
    Kind kind;
};

// The table has to be complete, because its length is compared with the number of coclasses in the
// library. A class added to the library without a row here fails the test even when all the listed
// ones are right.
const ClassRow kClasses[] = {
    {"CommandConnection", "_CommandConnection", "__CommandConnection", Kind::Creatable},
    {"ImageConnection", "_ImageConnection", "__ImageConnection", Kind::Creatable},
    {"ReportConnection", "_ReportConnection", "__ReportConnection", Kind::Creatable},
    {"Application", "_Application", "", Kind::AppObject},
    {"Cameras", "_Cameras", "__Cameras", Kind::Control},
    {"CameraDropdown", "_CameraDropdown", "__CameraDropdown", Kind::Control},
    {"ReportGrid", "_ReportGrid", "__ReportGrid", Kind::Control},
    {"ReportToolbar", "_ReportToolbar", "__ReportToolbar", Kind::Control},
    {"ReportChart", "_ReportChart", "__ReportChart", Kind::Control},
    {"ImageView", "_ImageView", "__ImageView", Kind::Control},
    {"Terminal", "_Terminal", "", Kind::Control},
    {"VerifyReportGrid", "_VerifyReportGrid", "__VerifyReportGrid", Kind::Control},
};

// The result is compared for equality and not as a mask, so a flag too many fails as surely as a
// missing one. The application object, for example, must carry exactly TYPEFLAG_FCANCREATE (2) |
// TYPEFLAG_FAPPOBJECT (1) = 3.
WORD classFlags(Kind k) {
    switch (k) {
        case Kind::Creatable: return TYPEFLAG_FCANCREATE;
        case Kind::AppObject: return TYPEFLAG_FCANCREATE | TYPEFLAG_FAPPOBJECT;
        case Kind::Control: return TYPEFLAG_FCONTROL;
    }
    // Reached only by a value outside the enumeration; it gives the function a result on that path
    // too.
    return 0;
}

// ---- the interfaces and their members ----

Member get(const char* name, MEMBERID id) { return {name, id, Get, 0, 0, true}; }
// The one argument is the new value. The fields left out keep their defaults, in contrast to get,
// which sets the last one to say that a value comes back.
Member put(const char* name, MEMBERID id) { return {name, id, Put, 1}; }
// The count covers all arguments, optional ones included, and is zero unless given. Members with
// optional arguments are written out in braces instead, since this helper has no place for that
// number.
Member method(const char* name, MEMBERID id, SHORT in = 0) { return {name, id, Method, in}; }
// Differs from method only in the last field: the member hands a value back to its caller.
Member function(const char* name, MEMBERID id, SHORT in = 0) { return {name, id, Method, in, 0, true}; }

// The eleven kit connection events, the same in all three event interfaces.
const std::vector<Member> kConnectionEvents = {
    method("OnNewRecord", 1, 1),
    method("OnConnectionReset", 2),
    method("OnControlStatusChanged", 3, 1),
    method("OnOnlineStatusChanged", 4, 1),
    method("OnNewLine", 5, 1),
    method("OnSentLine", 6, 1),
    method("OnDataTransferStarted", 7),
    method("OnDataTransferPercentComplete", 8, 1),
    method("OnDataTransferAborted", 9),
    method("OnBroadcastMessage", 10, 3),
    method("OnConnectionDropped", 11, 2),
};

// Two arguments in all, one of them optional. The id 0 is filled in by at(), because the same
// member sits at F + 5 in _CommandConnection and _ReportConnection but at F + 6 in
// _ImageConnection.
const Member kCommandSend = {"CommandSend", 0, Method, 2, 1};            // lTimeout may be left out
// Three arguments in all, one optional. Its id differs in each of the three interfaces that use
// it: F + 10, F + 12 and F + 11.
const Member kBroadcastMessage = {"BroadcastMessage", 0, Method, 3, 1};  // bszParam may be left out

// Works on its own copy of the member, so the shared constant keeps its 0 and can be placed again
// in the next interface.
Member at(Member m, MEMBERID id) {
    m.id = id;
    return m;
}

struct InterfaceRow {
    const char* name;
    bool dual;  // else dispatch only: an event interface or a control's interface
    // In method-table order, where the two halves of a property count separately: the connection
    // interfaces have put before get, the controls get before put.
    std::vector<Member> members;
};

// Ids have to be written out and not derived from a row's position: _ReportGrid starts at F + 6
// and jumps from F + 7 to F + 14, _ImageView draws on several ranges, and the event interfaces
// number from 1. Interfaces without members still need a row, because the number of rows is
// compared with the library's interfaces.
std::vector<InterfaceRow> interfaceRows() {
    return {
        {"_CommandConnection", true,
         {put("DeviceName", F), get("DeviceName", F), put("AutoConnect", F + 1), get("AutoConnect", F + 1),
          get("IsConnected", F + 2), get("HaveControl", F + 3), get("IsSerial", F + 4), at(kCommandSend, F + 5),
          get("Device", F + 6), get("ASCIIConnection", F + 7), method("ImageUploadStart", F + 8),
          function("CommandQuery", F + 9, 1), at(kBroadcastMessage, F + 10), put("ThrowErrors", F + 11),
          get("ThrowErrors", F + 11)}},
        {"__CommandConnection", false, kConnectionEvents},
        {"_ImageConnection", true,
         {put("DeviceName", F), get("DeviceName", F), put("AutoConnect", F + 1), get("AutoConnect", F + 1),
          {"FreezeModeSet", F + 2, Method, 2, 1}, get("IsConnected", F + 3), get("HaveControl", F + 4),
          get("IsSerial", F + 5), at(kCommandSend, F + 6), get("Device", F + 7), get("ASCIIConnection", F + 8),
          get("ImageConnection", F + 9), function("CommandQuery", F + 10, 1), method("DisconnectAll", F + 11),
          at(kBroadcastMessage, F + 12), put("ThrowErrors", F + 13), get("ThrowErrors", F + 13)}},
        {"__ImageConnection", false, kConnectionEvents},
        {"_ReportConnection", true,
         {put("DeviceName", F), get("DeviceName", F), put("AutoConnect", F + 1), get("AutoConnect", F + 1),
          get("IsConnected", F + 2), get("HaveControl", F + 3), get("IsSerial", F + 4), at(kCommandSend, F + 5),
          get("Device", F + 6), get("ASCIIConnection", F + 7), get("ReportConnection", F + 8),
          function("CommandQuery", F + 9, 1), method("DisconnectAll", F + 10), at(kBroadcastMessage, F + 11),
          put("ThrowErrors", F + 12), get("ThrowErrors", F + 12)}},
        {"__ReportConnection", false, kConnectionEvents},
        {"_Application", true,
         {function("Clear", F), {"setting", F + 1, Method, 2, 1, true}, get("Settings", F + 2),
          method("CopySettingsFrom", F + 3, 1), method("CopyChangedSettingsFrom", F + 4, 1),
          function("Changed", F + 5), method("PokeSettingString", F + 6, 3), function("HasBeenQueried", F + 7, 1),
          method("Query", F + 8, 2), method("QueryIf", F + 9, 2), method("AddSetting", F + 10, 2),
          method("WriteSettings", F + 11, 1), method("DumpSetting", F + 12, 1)}},
        {"_AppSetting", true,
         {method("Init", F, 2), method("ChangeParams", F + 1, 1), get("Changed", F + 2), put("Changed", F + 2),
          get("CommandPart", F + 3), get("CommandString", F + 4), get("Params", F + 5),
          method("SetParam", F + 6, 2)}},
        {"_Cameras", false, {function("GridHeight", F), function("GridWidth", F + 1)}},
        {"__Cameras", false, {method("CameraListChanged", 1)}},
        {"_CameraDropdown", false,
         {get("AutoConnect", F), put("AutoConnect", F), get("IncludeSerial", F + 1), put("IncludeSerial", F + 1)}},
        {"__CameraDropdown", false, {method("CameraSelected", 1, 1)}},
        {"_ReportGrid", false,
         {method("NewRecord", 0x60030006, 1), method("ClearRecord", 0x60030007), function("GridHeight", 0x6003000E),
          function("GridWidth", 0x6003000F)}},
        {"__ReportGrid", false, {}},
        {"_ReportToolbar", false, {}},
        {"__ReportToolbar", false, {method("RecalcLayout", 1)}},
        {"_ReportChart", false, {method("NewRecord", 0x60030006, 1), method("SelectPlot", 0x60030007, 1)}},
        {"__ReportChart", false, {method("OnSelectChart", 1, 1)}},
        {"_ImageView", false,
         {get("BorderStyle", 0x68030000), put("BorderStyle", 0x68030000), get("Enabled", 0x68030001),
          put("Enabled", 0x68030001), get("BackColor", 0x68030002), put("BackColor", 0x68030002),
          get("Font", kStockFont), {"Font", kStockFont, PutRef, 1}, method("Refresh", 0x60030008)}},
        {"__ImageView", false,
         {method("Click", 1), method("DblClick", 2), method("KeyDown", 3, 2), method("KeyPress", 4, 1),
          method("KeyUp", 5, 2), method("MouseDown", 6, 4), method("MouseMove", 7, 4), method("MouseUp", 8, 4)}},
        {"_Terminal", false,
         {function("GetBtnKey", F, 1), get("ShowSentLines", F + 1), put("ShowSentLines", F + 1),
          get("ResultsMode", F + 2), put("ResultsMode", F + 2), get("ShowLineCount", F + 3),
          put("ShowLineCount", F + 3), method("Clear", F + 4)}},
        {"_VerifyReportGrid", false,
         {function("GetQuality20ZString", F, 1), function("GetContrastReportString", F + 1, 1),
          function("GetCellUnitReportString", F + 2, 1), function("GetApertureString", F + 3, 1),
          function("GetECCLevelString", F + 4, 1), function("GetCalibratedString", F + 5, 1),
          method("NewRecord", F + 6, 1), method("ClearRecord", F + 7), method("UnboldData", F + 8),
          function("GridHeight", F + 9), function("GridWidth", F + 10)}},
        {"__VerifyReportGrid", false, {}},
    };
}

// ---- the events' arguments ----

struct EventArgs {
    const char* iface;
    const char* event;
    // Name and type of each argument in declared order; the position matters, as both are compared
    // index by index.
    std::vector<std::pair<const char*, VARTYPE>> args;
};

// The device statuses are Integer in __CommandConnection and Long in the other two.
std::vector<EventArgs> eventArgs() {
    // Only events listed here have their argument names and types compared. Those without
    // arguments, such as OnConnectionReset, appear in interfaceRows alone; to cover a further
    // event, add a row.
    std::vector<EventArgs> rows;
    // Each pass adds eight rows, and only the two status events use the varying type. Class
    // template deduction turns the literals into const char*, so names of different lengths still
    // give one pair type, which the braced list requires.
    for (auto [iface, status] : {std::pair{"__CommandConnection", VT_I2}, std::pair{"__ImageConnection", VT_I4},
                                 std::pair{"__ReportConnection", VT_I4}}) {
        rows.push_back({iface, "OnNewRecord", {{"objReport", VT_DISPATCH}}});
        rows.push_back({iface, "OnControlStatusChanged", {{"newStatus", status}}});
        rows.push_back({iface, "OnOnlineStatusChanged", {{"newStatus", status}}});
        rows.push_back({iface, "OnNewLine", {{"bszLine", VT_BSTR}}});
        rows.push_back({iface, "OnSentLine", {{"bszLine", VT_BSTR}}});
        rows.push_back({iface, "OnDataTransferPercentComplete", {{"nPercent", VT_I2}}});
        rows.push_back(
            {iface, "OnBroadcastMessage", {{"bstrSender", VT_BSTR}, {"bstrMsg", VT_BSTR}, {"bstrParam", VT_BSTR}}});
        // The error code is a Long in all three interfaces, including the one whose statuses are
        // Integer.
        rows.push_back({iface, "OnConnectionDropped", {{"errCode", VT_I4}, {"bszDescription", VT_BSTR}}});
    }
    rows.push_back({"__CameraDropdown", "CameraSelected", {{"selDevice", VT_BSTR}}});
    // The handler gets a reference to the Long. The type is compared as one combined value, 0x4000
    // | 3 = 0x4003, so a plain VT_I4 would not match.
    rows.push_back({"__ReportChart", "OnSelectChart", {{"Chart", VT_BYREF | VT_I4}}});
    rows.push_back({"__ImageView", "KeyDown", {{"KeyCode", VT_I2}, {"Shift", VT_I2}}});
    rows.push_back({"__ImageView", "KeyPress", {{"KeyAscii", VT_I2}}});
    // Button and shift state are Integers, while the coordinates are Singles.
    rows.push_back({"__ImageView", "MouseUp", {{"Button", VT_I2}, {"Shift", VT_I2}, {"x", VT_R4}, {"y", VT_R4}}});
    return rows;
}

}  // namespace

TEST_F(ZelkitTypeLib, LibraryAndEveryClassMatchTheDescription) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    // A fatal assertion inside a helper leaves only the helper. This macro ends the test as well,
    // so that nothing below runs on a library that already failed.
    ASSERT_NO_FATAL_FAILURE(typelibtest::expectLibrary(lib.get(), LIBID_ZelkovaKit, "ZelkovaKit", "ZelkovaKit"));

    auto classes = typesByName(lib.get(), TKIND_COCLASS);
    // Compared before the loop because looking up a missing name with [] adds an empty entry and
    // would change the size.
    EXPECT_EQ(classes.size(), std::size(kClasses));
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.name);
        ComPtr<ITypeInfo> info = classes[row.name];
        ASSERT_TRUE(info);
        TYPEATTR* ta = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
        // Copied out because the attribute block belongs to the type information and may not be
        // read after ReleaseTypeAttr; the registry checks below still need the id.
        const CLSID clsid = ta->guid;
        EXPECT_EQ(ta->wTypeFlags, classFlags(row.kind));
        info->ReleaseTypeAttr(ta);
        std::string doc;
        // MEMBERID_NIL asks for the documentation of the type itself and not of one of its
        // members.
        docName(info.get(), MEMBERID_NIL, &doc);
        EXPECT_EQ(doc, std::string(row.name) + " Class");
        ASSERT_NO_FATAL_FAILURE(expectClassInterfaces(info.get(), row.defaultInterface, row.eventInterface));

        // A creatable class is registered under its ProgID with this library; a control is not.
        const std::string progId = std::string("ZelkovaKit.") + row.name;
        const std::string classKey = "CLSID\\" + nvcom::guidToString(clsid);
        CLSID found{};
        if (row.kind == Kind::Control) {
            EXPECT_EQ(CLSIDFromProgID(progId.c_str(), &found), CO_E_CLASSSTRING);
            EXPECT_FALSE(nvreg::getString(HKEY_CLASSES_ROOT, classKey, "").has_value());
        } else {
            // The id found through the ProgID must equal the one in the type library, so that a
            // host going by name and one going by the library reach the same class.
            ASSERT_EQ(CLSIDFromProgID(progId.c_str(), &found), S_OK);
            EXPECT_EQ(found, clsid);
            EXPECT_EQ(nvreg::getString(HKEY_CLASSES_ROOT, classKey + "\\TypeLib", ""),
                      nvcom::guidToString(LIBID_ZelkovaKit));
        }
    }
}

TEST_F(ZelkitTypeLib, InterfacesListTheirMembersInMethodTableOrder) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    // A dual interface is also listed under TKIND_DISPATCH, so this one query returns the dual and
    // the dispatch-only interfaces together; the FDUAL flag tells them apart below.
    auto interfaces = typesByName(lib.get(), TKIND_DISPATCH);
    const std::vector<InterfaceRow> rows = interfaceRows();
    EXPECT_EQ(interfaces.size(), rows.size());
    for (const InterfaceRow& row : rows) {
        SCOPED_TRACE(row.name);
        ComPtr<ITypeInfo> info = interfaces[row.name];
        ASSERT_TRUE(info);
        std::string doc;
        docName(info.get(), MEMBERID_NIL, &doc);
        EXPECT_EQ(doc, std::string(row.name) + " Interface");
        TYPEATTR* ta = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
        // The masked flag is 0x40 and not 1, so without the cast a dual interface would compare 64
        // with true and fail.
        EXPECT_EQ(static_cast<bool>(ta->wTypeFlags & TYPEFLAG_FDUAL), row.dual);
        EXPECT_TRUE(ta->wTypeFlags & TYPEFLAG_FDISPATCHABLE);
        EXPECT_EQ(ta->cImplTypes, 0) << "every interface derives from IDispatch alone";
        const IID iid = ta->guid;
        info->ReleaseTypeAttr(ta);
        // Called without the fatal-failure macro, so a mismatch in one interface does not keep its
        // registry entries and the remaining interfaces from being checked.
        expectMembers(info.get(), row.members);
        // Every interface is registered with this library.
        const std::string key = "Interface\\" + nvcom::guidToString(iid);
        EXPECT_EQ(nvreg::getString(HKEY_CLASSES_ROOT, key, ""), row.name);
        EXPECT_EQ(nvreg::getString(HKEY_CLASSES_ROOT, key + "\\TypeLib", ""), nvcom::guidToString(LIBID_ZelkovaKit));
    }
}

TEST_F(ZelkitTypeLib, EventsNameAndTypeTheirArguments) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    auto interfaces = typesByName(lib.get(), TKIND_DISPATCH);
    for (const EventArgs& row : eventArgs()) {
        SCOPED_TRACE(std::string(row.iface) + "." + row.event);
        ComPtr<ITypeInfo> info = interfaces[row.iface];
        ASSERT_TRUE(info);
        const char* name = row.event;
        MEMBERID id = MEMBERID_NIL;
        ASSERT_EQ(info->GetIDsOfNames(&name, 1, &id), S_OK);
        // GetNames puts the member's own name before its parameters, so OnConnectionDropped
        // expects {"OnConnectionDropped", "errCode", "bszDescription"}.
        std::vector<std::string> want = {row.event};
        for (const auto& [arg, vt] : row.args) want.push_back(arg);
        EXPECT_EQ(namesOf(info.get(), id), want);

        // The member's description: find it by its id among the functions.
        TYPEATTR* ta = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
        const UINT count = ta->cFuncs;
        info->ReleaseTypeAttr(ta);
        // GetFuncDesc takes an index and not a member id, hence the walk over the functions.
        for (UINT i = 0; i < count; ++i) {
            FUNCDESC* f = nullptr;
            ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
            if (f->memid == id) {
                // Fatal because the loop below indexes both the parameter descriptions and the
                // expected arguments with the same k.
                ASSERT_EQ(static_cast<size_t>(f->cParams), row.args.size());
                for (size_t k = 0; k < row.args.size(); ++k)
                    EXPECT_EQ(f->lprgelemdescParam[k].tdesc.vt, row.args[k].second) << row.args[k].first;
            }
            info->ReleaseFuncDesc(f);
        }
    }
}

TEST_F(ZelkitTypeLib, TheChartsEnumerationCarriesItsConstants) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    auto enums = typesByName(lib.get(), TKIND_ENUM);
    ASSERT_EQ(enums.size(), 1u);
    ComPtr<ITypeInfo> info = enums["EnumPlots"];
    ASSERT_TRUE(info);
    const std::pair<const char*, LONG> want[] = {{"PLOT_RATE", 0}, {"PLOT_TIME", 1}};
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
    // Settles the number of constants before the loop asks for them by index.
    ASSERT_EQ(ta->cVars, std::size(want));
    info->ReleaseTypeAttr(ta);
    for (UINT i = 0; i < std::size(want); ++i) {
        VARDESC* v = nullptr;
        ASSERT_EQ(info->GetVarDesc(i, &v), S_OK);
        EXPECT_EQ(docName(info.get(), v->memid), want[i].first);
        // For a constant, the value is held in the VARIANT that lpvarValue points to.
        EXPECT_EQ(v->lpvarValue->lVal, want[i].second);
        info->ReleaseVarDesc(v);
    }
}

// A host that knows only the ProgID and the members' names: it finds them through the type
// information of the application object and of the setting that object hands out.
TEST_F(ZelkitTypeLib, LateBoundHostDrivesTheSettingsMirrorByName) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID("ZelkovaKit.Application", &clsid), S_OK);
    ComPtr<IDispatch> app;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IDispatch::IID_, app.putVoid()), S_OK);
    UINT count = 0;
    ASSERT_EQ(app->GetTypeInfoCount(&count), S_OK);
    ASSERT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(app->GetTypeInfo(0, 0, info.put()), S_OK);
    EXPECT_EQ(docName(info.get()), "_Application");

    // Names compare without regard to case, as late-bound hosts write them.
    auto idOf = [](ITypeInfo* ti, const char* name) {
        // EXPECT is used because a fatal assertion needs a function returning void. A failed
        // lookup is reported with its name and yields MEMBERID_NIL.
        MEMBERID id = MEMBERID_NIL;
        EXPECT_EQ(ti->GetIDsOfNames(&name, 1, &id), S_OK) << name;
        return id;
    };
    // The stored line holds quotes and a space on purpose: the end of the test expects it back
    // unchanged. No result is requested, as AddSetting returns none.
    ASSERT_EQ(nvcom::invokeById(app.get(), idOf(info.get(), "addsetting"), DISPATCH_METHOD,
                                {Variant("TRIG"), Variant("TRIG 1 \"a b\"")}, nullptr),
              S_OK);
    Variant queried;
    // Only AddSetting has run so far, without a Query, and that alone must make the setting count
    // as queried.
    ASSERT_EQ(nvcom::invokeById(app.get(), idOf(info.get(), "HasBeenQueried"), DISPATCH_METHOD, {Variant("TRIG")},
                                &queried),
              S_OK);
    ASSERT_EQ(queried.vt, VT_BOOL);
    // VARIANT_TRUE is -1, so the field is compared with that constant and not with true, which
    // would be 1.
    EXPECT_EQ(queried.boolVal, VARIANT_TRUE);

    // The optional bShowErrors left out; the setting answers by its own type information.
    Variant setting;
    ASSERT_EQ(nvcom::invokeById(app.get(), idOf(info.get(), "Setting"), DISPATCH_METHOD, {Variant("TRIG")}, &setting),
              S_OK);
    // The type tag must be checked before pdispVal is read, since the value fields share one
    // union.
    ASSERT_EQ(setting.vt, VT_DISPATCH);
    ComPtr<ITypeInfo> settingInfo;
    // The member ids must come from the setting's own information because the two interfaces reuse
    // numbers: F + 4 is CommandString here but CopyChangedSettingsFrom on the application object.
    ASSERT_EQ(setting.pdispVal->GetTypeInfo(0, 0, settingInfo.put()), S_OK);
    EXPECT_EQ(docName(settingInfo.get()), "_AppSetting");
    Variant line;
    ASSERT_EQ(nvcom::invokeById(setting.pdispVal, idOf(settingInfo.get(), "CommandString"), DISPATCH_PROPERTYGET, {},
                                &line),
              S_OK);
    ASSERT_EQ(line.vt, VT_BSTR);
    EXPECT_EQ(nvcom::toString(line.bstrVal), "TRIG 1 \"a b\"");
}
