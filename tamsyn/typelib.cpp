/*
 * Describes the events that the coordinator, device and connection objects send, and the
 * enumerations that go with them. The event functions each chain their entries on a builder,
 * giving a name, an identifier, argument types and argument names, and finish with build(). Their
 * tables are function-local statics, made on the first call and handed out by const reference, so
 * callers share one copy. The enumeration list is instead made anew for each call and belongs to
 * the caller.
 */
#include "tamsyn/typelib.h"

#include "tamsyn/IDvConnection.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/tamsyn_enums.h"

namespace tamsyn {

// Argument types as the sinks receive them: an object as VT_DISPATCH, a status as VT_I4.
const nvcom::DispatchTable& CoordinatorEventTable() {
    // The template arguments give the types and the braces give the names, in the same order:
    // OnDeviceStatusChanged pairs IDispatch* with "device" and LONG with "newStatus". An event
    // without arguments leaves the braces out.
    static const nvcom::DispatchTable t = nvcom::EventTableBuilder()
        .event<IDispatch*>("OnDeviceFocus", DISPID_OnDeviceFocus, {"objDevice"})
        .event<IDispatch*>("OnDeviceDiscovered", DISPID_OnDeviceDiscovered, {"newDevice"})
        .event<IDispatch*, LONG>("OnDeviceStatusChanged", DISPID_OnDeviceStatusChanged, {"device", "newStatus"})
        .event<BSTR>("OnPageHyperlink", DISPID_OnPageHyperlink, {"bszPageURL"})
        .event<BSTR, BSTR>("OnPageHyperlinkRegistered", DISPID_OnPageHyperlinkRegistered, {"bszPageURL", "bszText"})
        .event<>("OnDeviceListCleared", DISPID_OnDeviceListCleared)
        .event<BSTR, BSTR, BSTR>("OnBroadcastMessage", DISPID_OnBroadcastMessage,
                                 {"bstrSender", "bstrMsg", "bstrParam"})
        .build();
    return t;
}

// OnConnected and OnDisconnected also exist on the connection, but here they carry the connection
// object and use the DISPID_Device identifiers. The two pairs must not be interchanged.
const nvcom::DispatchTable& DeviceEventTable() {
    static const nvcom::DispatchTable t = nvcom::EventTableBuilder()
        .event<IDispatch*>("OnConnected", DISPID_DeviceOnConnected, {"connObj"})
        .event<IDispatch*>("OnDisconnected", DISPID_DeviceOnDisconnected, {"connObj"})
        .event<LONG>("OnOnlineStatusChanged", DISPID_OnOnlineStatusChanged, {"newStatus"})
        .event<LONG>("OnControlStatusChanged", DISPID_OnControlStatusChanged, {"newStatus"})
        .build();
    return t;
}

const nvcom::DispatchTable& ConnectionEventTable() {
    // The percentage is the one SHORT among these arguments; numbers elsewhere are LONG. A sink
    // sees the type code that follows from the type given here, so changing one changes what it
    // receives.
    static const nvcom::DispatchTable t = nvcom::EventTableBuilder()
        .event<BSTR>("OnNewLine", DISPID_OnNewLine, {"bszLine"})
        .event<IDispatch*>("OnNewRecord", DISPID_OnNewRecord, {"objReport"})
        .event<>("OnDataTransferStarted", DISPID_OnDataTransferStarted)
        .event<>("OnDataTransferRetry", DISPID_OnDataTransferRetry)
        .event<>("OnDataTransferAborted", DISPID_OnDataTransferAborted)
        .event<SHORT>("OnDataTransferPercentComplete", DISPID_OnDataTransferPercentComplete, {"nPercent"})
        .event<>("OnConnected", DISPID_OnConnected)
        .event<>("OnDisconnected", DISPID_OnDisconnected)
        .event<BSTR>("OnSentLine", DISPID_OnSentLine, {"bszLine"})
        .event<BSTR>("OnSendingLine", DISPID_OnSendingLine, {"bszCommand"})
        .event<BSTR>("OnSentCommand", DISPID_OnSentCommand, {"bszCommand"})
        .event<IDispatch*>("OnPartQueueReceived", DISPID_OnPartQueueReceived, {"objColl"})
        .event<LONG, BSTR>("OnConnectionDropped", DISPID_OnConnectionDropped, {"errCode", "bszDescription"})
        .event<>("OnDataTransferComplete", DISPID_OnDataTransferComplete)
        .build();
    return t;
}

// Makes a name and value pair from one token, so the published name is exactly the C++ spelling
// and the value follows the enum's definition. Renaming a constant therefore also renames it for
// clients.
#define TAMSYN_CONSTANT(c) \
    { #c, c }

// The lists are kept by hand: a constant added to an enum does not show up here until it gets an
// entry of its own.
std::vector<nvcom::EnumInfo> EnumerationTable() {
    return {
        {"EOnlineStatus",
         {TAMSYN_CONSTANT(ONSTATUS_UNKNOWN), TAMSYN_CONSTANT(ONSTATUS_ONLINE), TAMSYN_CONSTANT(ONSTATUS_OFFLINE),
          TAMSYN_CONSTANT(ONSTATUS_ONLINE_PROTECTED), TAMSYN_CONSTANT(ONSTATUS_ERROR)}},
        {"EFreezeMode",
         {TAMSYN_CONSTANT(FM_ALL), TAMSYN_CONSTANT(FM_FAILED), TAMSYN_CONSTANT(FM_FREEZE_THIS),
          TAMSYN_CONSTANT(FM_FREEZE_NEXT_FAILED), TAMSYN_CONSTANT(FM_FREEZE_LAST_FAILED)}},
        {"EFailFlags",
         {TAMSYN_CONSTANT(FAIL_ANY), TAMSYN_CONSTANT(FAIL_DECODE), TAMSYN_CONSTANT(FAIL_LOCATE),
          TAMSYN_CONSTANT(FAIL_MATCH)}},
        {"ERamDrive", {TAMSYN_CONSTANT(RAMDRV_FILES), TAMSYN_CONSTANT(RAMDRV_BIN)}},
        {"EControlStatus",
         {TAMSYN_CONSTANT(CTRLSTATUS_TAKING), TAMSYN_CONSTANT(CTRLSTATUS_TAKEN), TAMSYN_CONSTANT(CTRLSTATUS_RELEASING),
          TAMSYN_CONSTANT(CTRLSTATUS_RELEASED)}},
        {"EVerificationType",
         {TAMSYN_CONSTANT(VERTYPE_NONE), TAMSYN_CONSTANT(VERTYPE_AIM), TAMSYN_CONSTANT(VERTYPE_ANSI),
          TAMSYN_CONSTANT(VERTYPE_IAQG), TAMSYN_CONSTANT(VERTYPE_DPM), TAMSYN_CONSTANT(VERTYPE_QELS),
          TAMSYN_CONSTANT(VERTYPE_ISO), TAMSYN_CONSTANT(VERTYPE_ISOAIM)}},
        {"ELearnStatus",
         {TAMSYN_CONSTANT(LEARNSTATUS_FAILED), TAMSYN_CONSTANT(LEARNSTATUS_SUCC_1D),
          TAMSYN_CONSTANT(LEARNSTATUS_SUCC_2D), TAMSYN_CONSTANT(LEARNSTATUS_PHOTO),
          TAMSYN_CONSTANT(LEARNSTATUS_UNKNOWN)}},
        {"EDeviceAppMode",
         {TAMSYN_CONSTANT(AM_PRESENTATION), TAMSYN_CONSTANT(AM_MOTION), TAMSYN_CONSTANT(AM_STOPSCAN),
          TAMSYN_CONSTANT(AM_CONTINOUS), TAMSYN_CONSTANT(AM_QSET), TAMSYN_CONSTANT(AM_REPEAT),
          TAMSYN_CONSTANT(AM_TEST)}},
    };
}

#undef TAMSYN_CONSTANT

}  // namespace tamsyn
