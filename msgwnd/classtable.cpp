/*
 * Describes the library to the COM layer: its type library, classes, interfaces and events,
 * gathered in one server object. The first call of Server() builds the three descriptions and
 * hands them to that object, which later calls return unchanged. Member tables are passed as
 * functions, so the event table is built only when its function is first called.
 */
#include "msgwnd/classtable.h"

#include "local/debugmsg.h"
#include "msgwnd/messenger.h"
#include "msgwnd/zkmsgwnd.h"
#include "msgwnd/zkmsgwnd_ids.h"

namespace zkmsgwnd {

const char* const kLibraryName = "ZkMsgWnd";

namespace {

const nvcom::DispatchTable& MsgWndEventTable() {
    static const nvcom::DispatchTable t =
        nvcom::EventTableBuilder().event<>("OnAddedImportantMsg", DISPID_ZkMsgWndEvents_OnAddedImportantMsg).build();
    return t;
}

// The # operator takes the argument before macro expansion, so DWM_INFO becomes the pair of the
// text "DWM_INFO" and its value, and name and number cannot drift apart.
#define ZKMSGWND_CONSTANT(c) \
    { #c, c }

std::vector<nvcom::EnumInfo> EnumerationTable() {
    return {
        {"tagEDBGFLAGS",
         {ZKMSGWND_CONSTANT(DWM_INFO), ZKMSGWND_CONSTANT(DWM_WARNING), ZKMSGWND_CONSTANT(DWM_SERIOUS),
          ZKMSGWND_CONSTANT(DWM_SHOWMSG)}},
    };
}

#undef ZKMSGWND_CONSTANT

}  // namespace

nvcom::TypeLibInfo TypeLib() { return {&LIBID_ZKMSGWNDLib, "1.0", "ZKMSGWNDLib", "ZKMSGWNDLib", EnumerationTable()}; }

std::vector<nvcom::CoClassEntry> ClassTable() {
    return {
        {&CLSID_ZkDebugMessenger, "ZkDebugMessenger", "Apartment", &nvcom::makeCachedFactory<ZkDebugMessenger>,
         &IID_IZkDebugMessenger},
        // The message scroll control: described for its hosts, not registered, no factory.
        {&CLSID_ZkMsgWnd, "ZkMsgWnd", "Apartment", nullptr, &DIID__DZkMsgWnd, &DIID__DZkMsgWndEvents, false,
         nvcom::ClassKind::Control, "Norvale Zelkova Message Scroll Control"},
    };
}

std::vector<nvcom::InterfaceInfo> InterfaceTable() {
    return {
        {&IID_IZkDebugMessenger, "IZkDebugMessenger", false, nullptr, &nvcom::dispatchTableOf<IZkDebugMessenger>},
        {&DIID__DZkMsgWnd, "_DZkMsgWnd", true, nullptr, &MsgWndMemberTable, false,
         "Dispatch interface for Message Scroll Control"},
        {&DIID__DZkMsgWndEvents, "_DZkMsgWndEvents", true, nullptr, &MsgWndEventTable, false,
         "Event interface for Message Scroll Control"},
    };
}

nvcom::ComServer& Server() {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static nvcom::ComServer server(kLibraryName, TypeLib(), ClassTable(), InterfaceTable());
    return server;
}

}  // namespace zkmsgwnd
