/*
 * Describes the three connection wrapper classes to COM: how they are created, which events they
 * raise and which members can be called by name or identifier. The event tables list the same
 * events for all three kinds and differ in the type of the device statuses. The dispatch tables
 * pair names and identifiers with members of the default interfaces, whose bodies forward to
 * ConnectionCore. Each table is a function-local static, built once on its first request and
 * handed out by const reference, so callers may keep the reference.
 */
#include "kit/connection.h"

#include "tamsyn/tamsyn_enums.h"

namespace zelkit {

IClassFactory* makeCommandConnectionFactory() { return nvcom::makeCachedFactory<CommandConnection>(); }
IClassFactory* makeImageConnectionFactory() { return nvcom::makeCachedFactory<ImageConnection>(); }
IClassFactory* makeReportConnectionFactory() { return nvcom::makeCachedFactory<ReportConnection>(); }

namespace {

// The eleven events as the sinks receive them (see ConnectionCore::fire); Status is the type of
// the device statuses.
template <class Status>
nvcom::DispatchTable connectionEvents() {
    // event() adds to b in place, so the list may be split over several statements.
    nvcom::EventTableBuilder b;
    b.event<IDispatch*>("OnNewRecord", DISPID_OnNewRecord, {"objReport"})
        .event<>("OnConnectionReset", DISPID_OnConnectionReset);
    // The two status events stand in statements of their own because the result of event<Status>()
    // depends on the template parameter: a further .event<...>() chained to it would need the
    // template keyword.
    b.event<Status>("OnControlStatusChanged", DISPID_OnControlStatusChanged, {"newStatus"});
    b.event<Status>("OnOnlineStatusChanged", DISPID_OnOnlineStatusChanged, {"newStatus"});
    // The argument types follow what ConnectionCore passes to fire(): the percentage is cast to
    // SHORT there and the error code is a LONG. A type changed here must change there too, or the
    // description no longer fits the event sent.
    return b.event<BSTR>("OnNewLine", DISPID_OnNewLine, {"bszLine"})
        .event<BSTR>("OnSentLine", DISPID_OnSentLine, {"bszLine"})
        .event<>("OnDataTransferStarted", DISPID_OnDataTransferStarted)
        .event<SHORT>("OnDataTransferPercentComplete", DISPID_OnDataTransferPercentComplete, {"nPercent"})
        .event<>("OnDataTransferAborted", DISPID_OnDataTransferAborted)
        .event<BSTR, BSTR, BSTR>("OnBroadcastMessage", DISPID_OnBroadcastMessage,
                                 {"bstrSender", "bstrMsg", "bstrParam"})
        .event<LONG, BSTR>("OnConnectionDropped", DISPID_OnConnectionDropped, {"errCode", "bszDescription"})
        .build();
}

}  // namespace

// SHORT matches ConnectionCore::statusArg(), which narrows the status for the Command kind before
// it is fired.
const nvcom::DispatchTable& CommandConnectionEventTable() {
    static const nvcom::DispatchTable t = connectionEvents<SHORT>();
    return t;
}

// The image and report wrappers share this table because statusArg() leaves their statuses as
// LONG.
const nvcom::DispatchTable& DataConnectionEventTable() {
    static const nvcom::DispatchTable t = connectionEvents<LONG>();
    return t;
}

}  // namespace zelkit

// Dispatch identifiers of the default interfaces: 0x60030000 and up in slot order, a property's
// put and get sharing one.
namespace {
// Offsets are added to this value: ThrowErrors of _CommandConnection is +11, so 0x6003000B.
// Clients may hold these numbers without asking for the name again, so an existing offset must not
// move.
constexpr DISPID kFirstMember = 0x60030000;
// Stands in for timeoutMs when a caller leaves it out of CommandSend. CommandQuery does not use
// it; it has its own time-outs in the core.
constexpr LONG kDefaultSendTimeoutMs = 500;
}  // namespace

// The specialisations stand at global scope because one of an nvcom template cannot be defined
// inside zelkit.
template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<_CommandConnection>() {
    using I = _CommandConnection;
    // defaults() belongs to the method just before it and fills the trailing parameter: the
    // time-out of CommandSend, the param text of BroadcastMessage. methodRet marks a call whose
    // last parameter, here the reply of CommandQuery, is the return value.
    static const DispatchTable t = DispatchTableBuilder<I>()
        .put("DeviceName", kFirstMember, &I::put_DeviceName)
        .get("DeviceName", kFirstMember, &I::get_DeviceName)
        .put("AutoConnect", kFirstMember + 1, &I::put_AutoConnect)
        .get("AutoConnect", kFirstMember + 1, &I::get_AutoConnect)
        .get("IsConnected", kFirstMember + 2, &I::get_IsConnected)
        .get("HaveControl", kFirstMember + 3, &I::get_HaveControl)
        .get("IsSerial", kFirstMember + 4, &I::get_IsSerial)
        .method("CommandSend", kFirstMember + 5, &I::CommandSend).defaults({Variant(kDefaultSendTimeoutMs)})
        .get("Device", kFirstMember + 6, &I::get_Device)
        .get("ASCIIConnection", kFirstMember + 7, &I::get_ASCIIConnection)
        .method("ImageUploadStart", kFirstMember + 8, &I::ImageUploadStart)
        .methodRet("CommandQuery", kFirstMember + 9, &I::CommandQuery)
        .method("BroadcastMessage", kFirstMember + 10, &I::BroadcastMessage).defaults({Variant("")})
        .put("ThrowErrors", kFirstMember + 11, &I::put_ThrowErrors)
        .get("ThrowErrors", kFirstMember + 11, &I::get_ThrowErrors)
        .build();
    return t;
}

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<_ImageConnection>() {
    using I = _ImageConnection;
    // FreezeModeSet takes +2, which pushes the members after it up by one: CommandSend is
    // 0x60030006 here and 0x60030005 in the other two interfaces. LONG{FAIL_ANY} gives the default
    // the type of the flags parameter instead of that of the enumeration.
    static const DispatchTable t = DispatchTableBuilder<I>()
        .put("DeviceName", kFirstMember, &I::put_DeviceName)
        .get("DeviceName", kFirstMember, &I::get_DeviceName)
        .put("AutoConnect", kFirstMember + 1, &I::put_AutoConnect)
        .get("AutoConnect", kFirstMember + 1, &I::get_AutoConnect)
        .method("FreezeModeSet", kFirstMember + 2, &I::FreezeModeSet).defaults({Variant(LONG{FAIL_ANY})})
        .get("IsConnected", kFirstMember + 3, &I::get_IsConnected)
        .get("HaveControl", kFirstMember + 4, &I::get_HaveControl)
        .get("IsSerial", kFirstMember + 5, &I::get_IsSerial)
        .method("CommandSend", kFirstMember + 6, &I::CommandSend).defaults({Variant(kDefaultSendTimeoutMs)})
        .get("Device", kFirstMember + 7, &I::get_Device)
        .get("ASCIIConnection", kFirstMember + 8, &I::get_ASCIIConnection)
        .get("ImageConnection", kFirstMember + 9, &I::get_ImageConnection)
        .methodRet("CommandQuery", kFirstMember + 10, &I::CommandQuery)
        .method("DisconnectAll", kFirstMember + 11, &I::DisconnectAll)
        .method("BroadcastMessage", kFirstMember + 12, &I::BroadcastMessage).defaults({Variant("")})
        .put("ThrowErrors", kFirstMember + 13, &I::put_ThrowErrors)
        .get("ThrowErrors", kFirstMember + 13, &I::get_ThrowErrors)
        .build();
    return t;
}

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<_ReportConnection>() {
    using I = _ReportConnection;
    // The offsets agree with _CommandConnection up to +7 and then part: +8 is ReportConnection
    // here but ImageUploadStart there. An identifier looked up on one interface must therefore not
    // be used on another.
    static const DispatchTable t = DispatchTableBuilder<I>()
        .put("DeviceName", kFirstMember, &I::put_DeviceName)
        .get("DeviceName", kFirstMember, &I::get_DeviceName)
        .put("AutoConnect", kFirstMember + 1, &I::put_AutoConnect)
        .get("AutoConnect", kFirstMember + 1, &I::get_AutoConnect)
        .get("IsConnected", kFirstMember + 2, &I::get_IsConnected)
        .get("HaveControl", kFirstMember + 3, &I::get_HaveControl)
        .get("IsSerial", kFirstMember + 4, &I::get_IsSerial)
        .method("CommandSend", kFirstMember + 5, &I::CommandSend).defaults({Variant(kDefaultSendTimeoutMs)})
        .get("Device", kFirstMember + 6, &I::get_Device)
        .get("ASCIIConnection", kFirstMember + 7, &I::get_ASCIIConnection)
        .get("ReportConnection", kFirstMember + 8, &I::get_ReportConnection)
        .methodRet("CommandQuery", kFirstMember + 9, &I::CommandQuery)
        .method("DisconnectAll", kFirstMember + 10, &I::DisconnectAll)
        .method("BroadcastMessage", kFirstMember + 11, &I::BroadcastMessage).defaults({Variant("")})
        .put("ThrowErrors", kFirstMember + 12, &I::put_ThrowErrors)
        .get("ThrowErrors", kFirstMember + 12, &I::get_ThrowErrors)
        .build();
    return t;
}
