// The ZKMSGWNDLib type library as a late-bound host finds it through the registry: the library,
// the messenger class and the message scroll control with their interfaces and members, the flags
// enumeration; the control's facade handing out its type information; a client that knows only
// the messenger's ProgID calling it by a name found through the type information; and the keys
// registration writes and unregistration removes. Expected values are typed as the design gives them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "msgwnd/tests/msgwnd_testing.h"
#include "platform/com/cocreate.h"
#include "platform/com/dispatch.h"
#include "platform/com/typelib.h"
#include "platform/registry/registry.h"
#include "testsupport/serverframe.h"
#include "testsupport/testsupport.h"
#include "testsupport/typelib_testing.h"

using nvcom::Bstr;
using nvcom::ComPtr;
using nvcom::Variant;

namespace {

using namespace typelibtest;

const GUID kLibId = NV_GUID("E2EB8646-B47E-4AF4-B5D4-3A6D23266CF8");
const GUID kMessenger = NV_GUID("66FAB5B0-C3D5-449E-98A3-4031F53C5A32");
const GUID kIMessenger = NV_GUID("9B4C68B8-D09D-4F2F-A952-407593E4408F");
const GUID kControl = NV_GUID("B0CEAD46-4B6E-4046-A796-FDD016C21D20");
const GUID kDispatch = NV_GUID("BFD1031D-4285-4455-8E68-D30BF773FDB0");
const GUID kEvents = NV_GUID("BBA178A5-8806-412E-80D2-6AF9B4E53C10");

std::string modulePath() { return testsupport::binDir() + "/libzkmsgwnd.so"; }

class ZkMsgWndTypeLib : public typelibtest::LibraryTest {
protected:
    ZkMsgWndTypeLib() : LibraryTest(kLibId, {modulePath()}) {}
};

// The control's properties (each a read and a write, the stock font also a write by reference,
// the two counts read-only) and methods.
std::vector<Member> controlMembers() {
    std::vector<Member> m;
    const std::pair<const char*, MEMBERID> props[] = {
        {"MsgMax", 1},           {"BackColor", -501},     {"Font", -512},
        {"LogFilePath", 2},      {"LogAppend", 3},
        {"LogOn", 4},            {"AllowExternalMessageHooks", 5},
        {"TalvikDebugLevel", 6}, {"EditorFontColor", 7},
        {"EditorEcho", 8},       {"EditorEnabled", 9},
    };
    for (const auto& [name, id] : props) {
        if (id == -512) {
            m.push_back({name, id, PutRef, 1});
            m.push_back({name, id, Put, 1});
            m.push_back({name, id, Get, 0, 0, true});
            continue;
        }
        m.push_back({name, id, Get, 0, 0, true});
        m.push_back({name, id, Put, 1});
    }
    const Member rest[] = {
        {"MsgCount", 10, Get, 0, 0, true},     {"NumViewableMessages", 11, Get, 0, 0, true},
        {"MsgScrollPos", 12, Get, 0, 0, true}, {"MsgScrollPos", 12, Put, 1},
        {"MsgClearAll", 13, Method, 0},        {"MsgAdd", 14, Method, 2},
        {"LogClear", 15, Method, 0},
    };
    m.insert(m.end(), std::begin(rest), std::end(rest));
    return m;
}

struct InterfaceRow {
    const char* name;
    const GUID* iid;
    bool dual;
    const char* help;
    std::vector<Member> members;
};

std::vector<InterfaceRow> interfaceRows() {
    return {
        {"IZkDebugMessenger", &kIMessenger, true, "IZkDebugMessenger Interface", {{"PushMessage", 1, Method, 3, 1}}},
        {"_DZkMsgWnd", &kDispatch, false, "Dispatch interface for Message Scroll Control", controlMembers()},
        {"_DZkMsgWndEvents", &kEvents, false, "Event interface for Message Scroll Control",
         {{"OnAddedImportantMsg", 1, Method, 0}}},
    };
}

struct ClassRow {
    const char* name;
    const GUID* clsid;
    const char* help;
    WORD flags;
    const char* defaultInterface;
    const char* eventInterface;  // "" when none
};

const ClassRow kClasses[] = {
    {"ZkDebugMessenger", &kMessenger, "ZkDebugMessenger Class", TYPEFLAG_FCANCREATE, "IZkDebugMessenger", ""},
    {"ZkMsgWnd", &kControl, "Norvale Zelkova Message Scroll Control", TYPEFLAG_FCONTROL, "_DZkMsgWnd",
     "_DZkMsgWndEvents"},
};

// The member's id found by name through the type information.
MEMBERID idOf(ITypeInfo* info, const char* name) {
    MEMBERID id = MEMBERID_NIL;
    EXPECT_EQ(info->GetIDsOfNames(&name, 1, &id), S_OK) << name;
    return id;
}

}  // namespace

TEST_F(ZkMsgWndTypeLib, LibraryClassesAndEnumerationMatchTheDescription) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    ASSERT_NO_FATAL_FAILURE(typelibtest::expectLibrary(lib.get(), kLibId, "ZKMSGWNDLib"));

    EXPECT_EQ(typesByName(lib.get(), TKIND_COCLASS).size(), std::size(kClasses));
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.name);
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(*row.clsid, info.put()), S_OK);
        std::string help;
        EXPECT_EQ(docName(info.get(), MEMBERID_NIL, &help), row.name);
        EXPECT_EQ(help, row.help);
        TYPEATTR* ta = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
        EXPECT_EQ(ta->wTypeFlags, row.flags);
        ASSERT_NO_FATAL_FAILURE(expectClassInterfaces(info.get(), row.defaultInterface, row.eventInterface));
    }

    auto enums = typesByName(lib.get(), TKIND_ENUM);
    ASSERT_EQ(enums.size(), 1u);
    ComPtr<ITypeInfo> flagsEnum = enums["tagEDBGFLAGS"];
    ASSERT_TRUE(flagsEnum);
    const std::pair<const char*, LONG> constants[] = {
        {"DWM_INFO", 1}, {"DWM_WARNING", 2}, {"DWM_SERIOUS", 4}, {"DWM_SHOWMSG", 0x10000}};
    TYPEATTR* ea = nullptr;
    ASSERT_EQ(flagsEnum->GetTypeAttr(&ea), S_OK);
    ASSERT_EQ(ea->cVars, std::size(constants));
    for (UINT i = 0; i < std::size(constants); ++i) {
        VARDESC* v = nullptr;
        ASSERT_EQ(flagsEnum->GetVarDesc(i, &v), S_OK);
        EXPECT_EQ(docName(flagsEnum.get(), v->memid), constants[i].first);
        EXPECT_EQ(v->lpvarValue->lVal, constants[i].second) << constants[i].first;
    }
}

TEST_F(ZkMsgWndTypeLib, InterfacesListTheirMembersInTableOrder) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    auto interfaces = typesByName(lib.get(), TKIND_DISPATCH);
    const std::vector<InterfaceRow> rows = interfaceRows();
    EXPECT_EQ(interfaces.size(), rows.size());
    for (const InterfaceRow& row : rows) {
        SCOPED_TRACE(row.name);
        ComPtr<ITypeInfo> info = interfaces[row.name];
        ASSERT_TRUE(info);
        std::string help;
        docName(info.get(), MEMBERID_NIL, &help);
        EXPECT_EQ(help, row.help);
        TYPEATTR* ta = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
        EXPECT_EQ(ta->guid, *row.iid);
        EXPECT_EQ(static_cast<bool>(ta->wTypeFlags & TYPEFLAG_FDUAL), row.dual);
        expectMembers(info.get(), row.members);
    }
}

// A host holding only the control's facade finds a member by name through the type information
// and calls it through it: the message reaches the control.
TEST_F(ZkMsgWndTypeLib, ControlFacadeHandsOutItsTypeInformationAndCallsReachTheControl) {
    auto c = msgwndtest::shownControl();
    ComPtr<IDispatch> facade = c->dispatch();
    UINT count = 0;
    ASSERT_EQ(facade->GetTypeInfoCount(&count), S_OK);
    ASSERT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(facade->GetTypeInfo(0, 0, info.put()), S_OK);
    EXPECT_EQ(docName(info.get()), "_DZkMsgWnd");
    const MEMBERID msgAdd = idOf(info.get(), "msgadd");
    EXPECT_EQ(msgAdd, 14);
    std::string help;
    docName(info.get(), msgAdd, &help);
    EXPECT_EQ(help, "Adds message to the window with the given color");
    Variant args[] = {Variant(LONG{0x0000FF}), Variant("through the type information")};  // reversed
    DISPPARAMS params{args, nullptr, 2, 0};
    ASSERT_EQ(info->Invoke(facade.get(), msgAdd, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(c->MsgCount(), 1);
    EXPECT_EQ(c->entryAt(0), "000000FFthrough the type information");
}

// The members' types and help strings as the type information gives them: MsgMax a 16-bit
// integer, the flags as typed, the font a font object, the log's three properties explained.
TEST_F(ZkMsgWndTypeLib, MemberTypesAndHelpStringsAreAsDescribed) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    ComPtr<ITypeInfo> info = typesByName(lib.get(), TKIND_DISPATCH)["_DZkMsgWnd"];
    ASSERT_TRUE(info);
    struct Row {
        const char* name;
        VARTYPE vt;        // of the value a read returns
        const char* help;  // of the read; nullptr: not checked
    };
    const Row rows[] = {
        {"MsgMax", VT_I2, "Maximum number of messages to keep, default is 999"},
        {"Font", VT_DISPATCH, nullptr},
        {"LogFilePath", VT_BSTR, "Full path to the log file to use for logging messages"},
        {"LogAppend", VT_I4, "When True, log files are appended. When False, log file is cleared when opened"},
        {"LogOn", VT_I4, "When True, messages are logged to LogFilePath"},
        {"AllowExternalMessageHooks", VT_I4, nullptr},
        {"EditorEcho", VT_I1, nullptr},
        {"EditorEnabled", VT_I1, nullptr},
        {"MsgCount", VT_I4, nullptr},
        {"NumViewableMessages", VT_I4, nullptr},
    };
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool found = false;
        for (UINT i = 0; i < ta->cFuncs; ++i) {
            FUNCDESC* f = nullptr;
            ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
            if (f->invkind != INVOKE_PROPERTYGET || docName(info.get(), f->memid) != row.name) continue;
            found = true;
            EXPECT_EQ(f->elemdescFunc.tdesc.vt, row.vt);
            std::string help;
            docName(info.get(), f->memid, &help);
            if (row.help) EXPECT_EQ(help, row.help);
        }
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(idOf(info.get(), "Font"), -512);
}

// A client that knows only the messenger's ProgID: it finds PushMessage by name through the type
// information and calls it there; the text arrives on the debug window.
TEST_F(ZkMsgWndTypeLib, LateBoundClientPushesAMessageByName) {
    auto window = msgwndtest::shownControl();
    window->setAllowExternalMessageHooks(true);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID("ZkMsgWnd.ZkDebugMessenger", &clsid), S_OK);
    ComPtr<IDispatch> messenger;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IDispatch::IID_, messenger.putVoid()), S_OK);
    UINT count = 0;
    ASSERT_EQ(messenger->GetTypeInfoCount(&count), S_OK);
    ASSERT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(messenger->GetTypeInfo(0, 0, info.put()), S_OK);
    const MEMBERID push = idOf(info.get(), "PUSHMESSAGE");
    std::string help;
    docName(info.get(), push, &help);
    EXPECT_EQ(help, "Pushes a string message to a debug output window");
    ASSERT_EQ(push, 1);

    // The window name left out: the text goes to the debug window.
    Variant args[] = {Variant("late bound"), Variant(LONG{2 | 0x10000})};  // reversed
    DISPPARAMS params{args, nullptr, 2, 0};
    ASSERT_EQ(info->Invoke(messenger.get(), push, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    ASSERT_TRUE(msgwndtest::pumpUntil([&] { return window->MsgCount() > 0; }));
    EXPECT_EQ(window->entryAt(window->MsgCount() - 1), "0000FFFFlate bound");
}

// Registration writes exactly the messenger's class keys, the library's and its interfaces' (the
// control is described only), beside another server's; unregistration takes exactly them away.
TEST(ZkMsgWndRegistration, WritesExactlyItsKeysBesideTamsynAndRemovesExactlyThem) {
    testsupport::ServerFrame frame{};
    frame.modulePath = modulePath();
    frame.library = {&kLibId, "1.0", "ZKMSGWNDLib"};
    frame.classes = {{"ZkMsgWnd.ZkDebugMessenger", "ZkDebugMessenger Class", &kMessenger, "Apartment"}};
    frame.interfaces = {{"IZkDebugMessenger", &kIMessenger}, {"_DZkMsgWnd", &kDispatch},
                        {"_DZkMsgWndEvents", &kEvents}};
    ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllUnregisterServer"), S_OK);  // left by an earlier test
    testsupport::expectRegistersExactlyItsKeys(frame);
}
