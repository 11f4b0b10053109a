// The TAMSYNUILib type library as a late-bound host finds it through the registry: the library,
// its classes (three creatable, the two controls) with their interfaces, every interface's members
// in table order, and the controls' facades handing out their type information, through which a
// call reaches the control. The expected values are typed here as the design gives them.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "imageview/DvImageView.h"
#include "imageview/TimePlot.h"
#include "imageview/tests/imageview_testing.h"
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

// Written out here rather than taken from the library's own headers, so a changed id there makes
// these tests fail.
const GUID kLibId = NV_GUID("5586936A-2483-486C-9925-1A70AD221E76");

// The tests register and unregister this built module, so it must be in the test binary directory
// before they run.
std::string modulePath() { return testsupport::binDir() + "/libtamsynui.so"; }

// The base class is given the library's id and the module that carries it. The guard is a member
// of the derived class, so it is destroyed before the base part, and the tests reach the library
// through load() from the base.
class TamsynUITypeLib : public typelibtest::LibraryTest {
protected:
    TamsynUITypeLib() : LibraryTest(kLibId, {modulePath()}) {}
    ivtest::UnregisterAtEnd m_undo{modulePath()};
};

// A property is two members under one id: a getter that returns a value and takes no argument, and
// a setter that takes one. The getter comes first here, and the order counts because members are
// compared in table order.
std::vector<Member> getPut(const char* name, MEMBERID id) { return {{name, id, Get, 0, 0, true}, {name, id, Put, 1}}; }
// The same pair with the setter first, as the view's BackColor, BorderVisible and ForeColor are
// listed. Using getPut for them would fail on order alone, though the ids and kinds agree.
std::vector<Member> putGet(const char* name, MEMBERID id) { return {{name, id, Put, 1}, {name, id, Get, 0, 0, true}}; }

// Keeps the order of the parts and of the members within each part, so property pairs can stand
// between single methods just where the table has them.
std::vector<Member> join(std::vector<std::vector<Member>> parts) {
    std::vector<Member> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The ids run from 1 to 0x13 without a gap. The four properties take two rows each under one id,
// so the 19 ids make 23 members.
std::vector<Member> dcMembers() {
    return join({getPut("hDC", 1),
                 {{"MoveTo", 2, Method, 2},
                  {"LineTo", 3, Method, 2},
                  {"SetPen", 4, Method, 3},
                  {"SetBkMode", 5, Method, 1},
                  {"SetBkColor", 6, Method, 1},
                  {"SetTextColor", 7, Method, 1},
                  {"Rectangle", 8, Method, 4}},
                 getPut("Scale", 9), getPut("XOffset", 0xA), getPut("YOffset", 0xB),
                 {{"ScreenToPixel", 0xC, Method, 2},
                  {"PixelToScreen", 0xD, Method, 2},
                  {"DrawHandle", 0xE, Method, 4, 1},
                  {"SetSolidBrush", 0xF, Method, 1},
                  {"SetNullBrush", 0x10, Method, 0},
                  {"TextOut", 0x11, Method, 3},
                  {"Ellipse", 0x12, Method, 4},
                  {"SetFont", 0x13, Method, 1}}});
}

// Table order isn't id order: NewRecord comes first with an id far outside the run from 1 to 0x17,
// and the negative ids, which are OLE's standard ones for stock properties, come last. Font has
// three rows under one id because it can be set by reference or by value as well as read. Records
// and dvdc have a getter only.
std::vector<Member> imageViewMembers() {
    return join({{{"NewRecord", 0x60020000, Method, 1},
                  {"ClearRecords", 1, Method, 0},
                  {"Refresh", 2, Method, 0}},
                 getPut("FilmstripMode", 3), getPut("ShowOverlay", 4),
                 {{"DrawObjAdd", 5, Method, 2, 1}, {"DrawObjRemove", 6, Method, 1}, {"DrawObjClear", 7, Method, 0}},
                 getPut("ShowCycleGraphics", 8),
                 {{"CycleReportFromMousePos", 9, Method, 2, 0, true}, {"SetFilmstripRecords", 0xA, Method, 1}},
                 getPut("PassColor", 0xB), getPut("FailColor", 0xC), getPut("TopRecord", 0xD),
                 {{"Records", 0xE, Get, 0, 0, true}},
                 getPut("MaxRecords", 0xF), getPut("Redraw", 0x10),
                 {{"dvdc", 0x11, Get, 0, 0, true}},
                 getPut("ShowCycleText", 0x12), getPut("ShowAcqTime", 0x13), getPut("GoodColor", 0x14),
                 getPut("FairColor", 0x15), getPut("PoorColor", 0x16), getPut("TopTextMode", 0x17),
                 putGet("BackColor", -501), putGet("BorderVisible", -519),
                 {{"Font", -512, PutRef, 1}, {"Font", -512, Put, 1}, {"Font", -512, Get, 0, 0, true}},
                 putGet("ForeColor", -513)});
}

// The three colours can be set but not read, so each has a single Put row. Where a fifth number
// follows the argument count, it is how many arguments may be left out: one of AddTrace's three,
// and two of AddLabel's eight.
std::vector<Member> timePlotMembers() {
    return {{"AddTrace", 1, Method, 3, 1, true},
            {"StartNewData", 2, Method, 0},
            {"EndNewData", 3, Method, 0},
            {"NewData", 4, Method, 2},
            {"Refresh", 5, Method, 0},
            {"AddYAxis", 6, Method, 4, 1, true},
            {"BackColor", 7, Put, 1},
            {"SetYRange", 8, Method, 2},
            {"SetXStep", 9, Method, 1},
            {"LegendColor", 0xA, Put, 1},
            {"LegendTextColor", 0xB, Put, 1},
            {"NewEvent", 0xC, Method, 3},
            {"NewState", 0xD, Method, 2},
            {"SetBias", 0xE, Method, 2},
            {"SetScale", 0xF, Method, 2},
            {"AddLabel", 0x10, Method, 8, 2, true},
            {"SetItemVisible", 0x11, Method, 2},
            {"IsItemVisible", 0x12, Method, 1, 0, true}};
}

// The ids start at 1 and the names at index 0, hence the id - 1. The loop's upper bound must be
// changed together with the list of names.
std::vector<Member> viewEvents() {
    std::vector<Member> m;
    const char* names[] = {"OnMouseMove", "OnLButtonDown", "OnLButtonUp", "OnLButtonDblClk", "OnRButtonDown",
                           "OnRButtonUp"};
    for (MEMBERID id = 1; id <= 6; ++id) m.push_back({names[id - 1], id, Method, 3});
    return m;
}

// The iid is compared as text with what guidToString returns, so it has to be spelled in the same
// way, braces and capitals included. The members are held in table order.
struct InterfaceRow {
    const char* name;
    const char* iid;
    bool dual;
    std::vector<Member> members;
};

// The rows may stand in any order, since the test finds each interface by name, but their number
// must equal that of the library's dispatch interfaces. A new interface therefore needs a row
// here.
std::vector<InterfaceRow> interfaceRows() {
    return {
        {"IDvDC", "{C23B9B55-00EF-497B-AA3F-DDD36639539F}", true, dcMembers()},
        {"IDvDrawObj", "{B141FD7E-F6EF-4D30-9518-624895BC2D13}", true, {{"Draw", 5, Method, 1}}},
        {"IDvDrawHandles",
         "{3A8FD8D8-52CF-4C1D-BF97-CEA84F318810}",
         true,
         {{"GetHandle", 1, Method, 4},
          {"MoveHandleTo", 2, Method, 3},
          {"MoveRelative", 3, Method, 2},
          {"NumHandles", 4, Get, 0, 0, true},
          {"DrawHandle", 5, Method, 2},
          {"PointIsInside", 6, Method, 2, 0, true}}},
        {"IDvImageView", "{A10AEB6A-90F2-478D-8A0E-D36336DCB38D}", false, imageViewMembers()},
        {"_IDvImageViewEvents", "{07FFD13A-EB56-41D7-BEA8-97BAE4EA0246}", false, viewEvents()},
        {"ITimePlot", "{11E6C915-F55B-499B-8916-AA2D3FB37D0C}", false, timePlotMembers()},
    };
}

// The clsid text serves twice: it is parsed into a GUID, and it is pasted into the registry path
// as it stands, so the braces are needed.
struct ClassRow {
    const char* name;
    const char* clsid;
    WORD flags;
    const char* defaultInterface;
    const char* eventInterface;  // "" when none
};

// The context's class shows under the spelling of its ProgID and registered description.
const ClassRow kClasses[] = {
    {"DvDC", "{BF554BA2-B526-44FD-9E61-2D07BB3E081E}", TYPEFLAG_FCANCREATE, "IDvDC", ""},
    {"DvDrawObj", "{3D995E40-2608-4FC5-8882-C41D2AB603B1}", TYPEFLAG_FCANCREATE, "IDvDrawObj", ""},
    {"DvDrawHandles", "{CDF8D229-86BA-43E0-9B99-93D62069C980}", TYPEFLAG_FCANCREATE, "IDvDrawHandles", ""},
    {"DvImageView", "{2CEDE1E2-B598-45B4-91C1-0B046219007A}", TYPEFLAG_FCONTROL, "IDvImageView", "_IDvImageViewEvents"},
    {"TimePlot", "{9B6ABEDF-3C59-4714-9DE8-869AE3093310}", TYPEFLAG_FCONTROL, "ITimePlot", ""},
};

// The facade's type information, and the member's id found by name through it.
MEMBERID idThroughTypeInfo(IDispatch* facade, const char* name, ComPtr<ITypeInfo>* info) {
    // Only EXPECT checks are possible here, because the ASSERT macros return without a value and
    // this function returns an id. After a failure it goes on, so callers test the type
    // information themselves before using it.
    UINT count = 0;
    EXPECT_EQ(facade->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(facade->GetTypeInfo(0, 0, info->put()), S_OK);
    // This stays the answer when no type information was handed out, and it can't be mistaken for
    // one of the members looked up below.
    MEMBERID id = MEMBERID_NIL;
    if (*info) {
        EXPECT_EQ((*info)->GetIDsOfNames(&name, 1, &id), S_OK) << name;
    }
    return id;
}

}  // namespace

TEST_F(TamsynUITypeLib, LibraryAndEveryClassMatchTheDescription) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    // A fatal failure inside a helper only leaves the helper. The wrapper ends the test as well,
    // so the later checks don't run on a library already known to be wrong.
    ASSERT_NO_FATAL_FAILURE(typelibtest::expectLibrary(lib.get(), kLibId, "TAMSYNUILib", "TamsynUI 1.0 Type Library"));

    // The loop below looks only at the classes it knows, so this count is what catches an extra
    // one in the library.
    EXPECT_EQ(typesByName(lib.get(), TKIND_COCLASS).size(), std::size(kClasses));
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.name);
        const std::optional<GUID> clsid = nvcom::guidFromString(row.clsid);
        ASSERT_TRUE(clsid);
        // Creatable classes are registered with their library; the controls are not registered.
        const bool control = row.flags == TYPEFLAG_FCONTROL;
        // A missing key and an empty value both read as an empty string, which is what a control
        // must give. A creatable class must name this library's id.
        EXPECT_EQ(nvreg::getString(HKEY_CLASSES_ROOT, std::string("CLSID\\") + row.clsid + "\\TypeLib", "").value_or(""),
                  control ? "" : nvcom::guidToString(kLibId));
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(*clsid, info.put()), S_OK);
        std::string doc;
        EXPECT_EQ(docName(info.get(), MEMBERID_NIL, &doc), row.name);
        EXPECT_EQ(doc, std::string(row.name) + " Class");
        TYPEATTR* ta = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
        // Compared for equality rather than tested bit by bit, so an additional flag on a class
        // fails too.
        EXPECT_EQ(ta->wTypeFlags, row.flags);
        ASSERT_NO_FATAL_FAILURE(expectClassInterfaces(info.get(), row.defaultInterface, row.eventInterface));
    }
}

TEST_F(TamsynUITypeLib, InterfacesListTheirMembersInTableOrder) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    // A dual interface is also listed as a dispatch interface in a type library, so this one kind
    // brings in the dual and the plain ones together.
    auto interfaces = typesByName(lib.get(), TKIND_DISPATCH);
    const std::vector<InterfaceRow> rows = interfaceRows();
    // An equal count, with every row then found by name, leaves no room for an interface that
    // isn't described here.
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
        EXPECT_EQ(nvcom::guidToString(ta->guid), row.iid);
        // The flag is checked in both directions: a plain dispatch interface that turned dual
        // would fail as well.
        EXPECT_EQ(static_cast<bool>(ta->wTypeFlags & TYPEFLAG_FDUAL), row.dual);
        EXPECT_TRUE(ta->wTypeFlags & TYPEFLAG_FDISPATCHABLE);
        EXPECT_EQ(ta->cImplTypes, 0);
        expectMembers(info.get(), row.members);
    }
}

// A host that holds only the view's facade finds members by name through its type information and
// calls them through it: the calls reach the view.
TEST_F(TamsynUITypeLib, ImageViewFacadeHandsOutItsTypeInformationAndCallsReachTheView) {
    // The view is declared before its facade, so it outlives the reference the facade is held by.
    tamsynui::DvImageView view;
    nvforms::ComRef facade = tamsynui::MakeImageViewFacade(&view);
    ComPtr<ITypeInfo> info;
    // The name is given in lower case on purpose, since looking up members by name ignores case.
    const MEMBERID maxRecords = idThroughTypeInfo(facade.get(), "maxrecords", &info);
    ASSERT_TRUE(info);
    EXPECT_EQ(maxRecords, 0xF);
    EXPECT_EQ(docName(info.get()), "IDvImageView");

    Variant value(LONG{7});
    // A property put passes its new value as an argument named DISPID_PROPERTYPUT, hence one
    // argument and one named id in the parameters. This is the Automation rule for every put.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&value, &named, 1, 1};
    ASSERT_EQ(info->Invoke(facade.get(), maxRecords, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
    // Read from the view itself, not through the facade, so a facade that merely remembered the
    // value would fail here.
    EXPECT_EQ(view.MaxRecords(), 7);
    Variant read;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(info->Invoke(facade.get(), maxRecords, DISPATCH_PROPERTYGET, &none, &read, nullptr, nullptr), S_OK);
    EXPECT_EQ(read.lVal, 7);
}

TEST_F(TamsynUITypeLib, TimePlotFacadeHandsOutItsTypeInformationAndCallsReachThePlot) {
    tamsynui::TimePlot plot;
    nvforms::ComRef facade = tamsynui::MakeTimePlotFacade(&plot);
    ComPtr<ITypeInfo> info;
    const MEMBERID addTrace = idThroughTypeInfo(facade.get(), "ADDTRACE", &info);
    ASSERT_TRUE(info);
    EXPECT_EQ(addTrace, 1);
    EXPECT_EQ(docName(info.get()), "ITimePlot");

    // The optional digital flag left out; the second trace gets the next id.
    for (LONG expected : {0, 1}) {
        Variant args[] = {Variant(LONG{0x00FF00}), Variant("trace")};  // reversed, as callers pass them
        DISPPARAMS params{args, nullptr, 2, 0};
        Variant id;
        ASSERT_EQ(info->Invoke(facade.get(), addTrace, DISPATCH_METHOD, &params, &id, nullptr, nullptr), S_OK);
        EXPECT_EQ(id.lVal, expected);
    }
    // Added directly on the plot. Getting 2 shows that the two earlier calls reached this very
    // object.
    EXPECT_EQ(plot.AddTrace(QStringLiteral("third"), 0x0000FF), 2) << "the calls through the type information added two traces";
}

// The library comes and goes with the server's registration, and names the module it was
// registered from.
TEST_F(TamsynUITypeLib, RegistrationMakesTheLibraryLoadableAndUnregistrationTakesItAway) {
    std::string path;
    // Asked while the library is still registered, so the path can be compared before the server
    // is unregistered below. The numbers are version 1.0 and the neutral locale.
    ASSERT_EQ(QueryPathOfRegTypeLib(kLibId, 1, 0, 0, &path), S_OK);
    EXPECT_EQ(path, modulePath());
    ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllUnregisterServer"), S_OK);
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0, lib.put()), TYPE_E_LIBNOTREGISTERED);
    // Unregistering has to remove the interface entries as well as the library's own, and the
    // view's interface stands for them here.
    EXPECT_FALSE(nvreg::getString(HKEY_CLASSES_ROOT, "Interface\\{A10AEB6A-90F2-478D-8A0E-D36336DCB38D}", ""));
    // Registering again in the same process shows that removal leaves nothing behind that would
    // block a second registration.
    ASSERT_EQ(typelibtest::registerModule(modulePath()), S_OK);
    EXPECT_TRUE(load());
}
