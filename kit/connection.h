// The three connection wrappers of the control library, `CommandConnection`, `ImageConnection`
// and `ReportConnection`: one core (kit/connection_core.h) behind three default interfaces, each
// with its connection point for the kit connection events.
#pragma once
#include "kit/connection_core.h"
#include "kit/connection_interfaces.h"
#include "platform/com/connpoint.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"

namespace zelkit {

// What the three faces share: the core, the event point, and the members every interface has.
template <class I>
class ConnectionWrapper : public nvcom::ComObjectRoot,
                          public nvcom::DispatchImpl<I>,
                          public nvcom::SingleConnectionPointContainer {
public:
    // The bases are built before m_core, so connectionPoint() already exists when the core takes
    // its reference. The cast to I* picks one path to IUnknown, which the object inherits more
    // than once.
    ConnectionWrapper(WrapperKind kind, const char* className, const IID& eventIid)
        : nvcom::SingleConnectionPointContainer(eventIid),
          m_core(kind, className, static_cast<I*>(this), connectionPoint()) {}

    // The first binding runs here, not in the constructor, because it takes and drops a reference
    // to the owner. A failure to create the coordinator is returned; a failed camera binding is
    // shown in a message box and creation still succeeds.
    HRESULT FinalConstruct() { return m_core.create(); }
    // The core goes first: its sinks are cut off, so a late device event can no longer be fired
    // into the connection point being cleared. The core's destructor calls release() again and
    // then finds nothing left to drop.
    void FinalRelease() {
        m_core.release();
        connectionPoint().clear();
    }

    // Stores the name and rebinds at once, returning the binding's result. To get a private device
    // for the name, set AutoConnect to False first; while it is on, the focus device is bound
    // instead.
    HRESULT put_DeviceName(BSTR v) override { return m_core.putDeviceName(v); }
    HRESULT get_DeviceName(BSTR* p) override { return m_core.getDeviceName(p); }
    // Sets the flag without rebinding; it counts from the next binding or focus event.
    HRESULT put_AutoConnect(VARIANT_BOOL v) override { return m_core.putAutoConnect(v); }
    HRESULT get_AutoConnect(VARIANT_BOOL* p) override { return m_core.getAutoConnect(p); }
    // Asks the data channel if the wrapper holds one, else the command channel.
    HRESULT get_IsConnected(VARIANT_BOOL* p) override { return m_core.getIsConnected(p); }
    HRESULT get_HaveControl(VARIANT_BOOL* p) override { return m_core.getHaveControl(p); }
    // The command wrapper looks for a colon after at least one character of the device name:
    // "COM3:" has it at index 4 and gives True. The other two report True when they hold a command
    // channel but no data channel.
    HRESULT get_IsSerial(VARIANT_BOOL* p) override { return m_core.getIsSerial(p); }
    // With no command channel bound this returns S_OK and sends nothing.
    HRESULT CommandSend(BSTR cmd, LONG timeoutMs) override { return m_core.commandSend(cmd, timeoutMs); }
    HRESULT get_Device(IDvDevice** p) override { return m_core.getDevice(p); }
    HRESULT get_ASCIIConnection(IDvASCIIConnection** p) override { return m_core.getASCIIConnection(p); }
    HRESULT BroadcastMessage(BSTR sender, BSTR message, BSTR param) override {
        return m_core.broadcastMessage(sender, message, param);
    }
    // Kept inverted in the core as "show errors". False, the state after creation, shows binding
    // failures in a message box and returns S_OK; True returns them as errors.
    HRESULT put_ThrowErrors(VARIANT_BOOL v) override { return m_core.putThrowErrors(v); }
    HRESULT get_ThrowErrors(VARIANT_BOOL* p) override { return m_core.getThrowErrors(p); }

protected:
    ConnectionCore m_core;
};

class CommandConnection : public ConnectionWrapper<_CommandConnection> {
public:
    // The class name becomes the start of the error source, as in
    // "CommandConnection.ConnectToFocusDevice".
    CommandConnection() : ConnectionWrapper(WrapperKind::Command, "CommandConnection", IID___CommandConnection) {}
    NV_COM_MAP_BEGIN(CommandConnection)
    NV_COM_ENTRY(_CommandConnection)
    NV_COM_ENTRY_VIA(IDispatch, _CommandConnection)
    NV_COM_ENTRY(IConnectionPointContainer)
    NV_COM_MAP_END()

    HRESULT ImageUploadStart() override { return m_core.imageUploadStart(); }
    // The item "A B" is sent as "A B ?" and the reply is matched on "A". A query without an answer
    // returns S_OK and an empty string.
    HRESULT CommandQuery(BSTR item, BSTR* result) override { return m_core.commandQuery(item, result); }
};

// Binds the image channel before the command channel. If just the command channel fails while
// errors are shown, the image channel stays bound.
class ImageConnection : public ConnectionWrapper<_ImageConnection> {
public:
    ImageConnection() : ConnectionWrapper(WrapperKind::Image, "ImageConnection", IID___ImageConnection) {}
    NV_COM_MAP_BEGIN(ImageConnection)
    NV_COM_ENTRY(_ImageConnection)
    NV_COM_ENTRY_VIA(IDispatch, _ImageConnection)
    NV_COM_ENTRY(IConnectionPointContainer)
    NV_COM_MAP_END()

    HRESULT FreezeModeSet(LONG mode, LONG flags) override { return m_core.freezeModeSet(mode, flags); }
    // Empty when no camera is bound, and also after a failed image connection to a port name,
    // which the binding tolerates.
    HRESULT get_ImageConnection(IDvImageConnection** p) override { return m_core.getImageConnection(p); }
    // This interface passes the item by reference; it is read but not written back.
    HRESULT CommandQuery(BSTR* item, BSTR* result) override {
        return m_core.commandQuery(item ? *item : nullptr, result);
    }
    // Goes to the device itself, whichever wrapper opened its channels.
    HRESULT DisconnectAll() override { return m_core.disconnectAll(); }
    // Not on the interface: closes only the channels this wrapper opened.
    void CloseOwnChannels() { m_core.closeOwnChannels(); }
};

// Unlike the other wrappers, a dropped data channel is shown to the user even with ThrowErrors on,
// unless that camera's drop was already told.
class ReportConnection : public ConnectionWrapper<_ReportConnection> {
public:
    ReportConnection() : ConnectionWrapper(WrapperKind::Report, "ReportConnection", IID___ReportConnection) {}
    NV_COM_MAP_BEGIN(ReportConnection)
    NV_COM_ENTRY(_ReportConnection)
    NV_COM_ENTRY_VIA(IDispatch, _ReportConnection)
    NV_COM_ENTRY(IConnectionPointContainer)
    NV_COM_MAP_END()

    HRESULT get_ReportConnection(IDvReportConnection** p) override { return m_core.getReportConnection(p); }
    HRESULT CommandQuery(BSTR item, BSTR* result) override { return m_core.commandQuery(item, result); }
    HRESULT DisconnectAll() override { return m_core.disconnectAll(); }
};

// The class factories of the class table.
IClassFactory* makeCommandConnectionFactory();
IClassFactory* makeImageConnectionFactory();
IClassFactory* makeReportConnectionFactory();

// The events of __CommandConnection (the device statuses as Integer) and of __ImageConnection and
// __ReportConnection (as Long), for the type library.
const nvcom::DispatchTable& CommandConnectionEventTable();
const nvcom::DispatchTable& DataConnectionEventTable();

}  // namespace zelkit
