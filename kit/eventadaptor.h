// Events of the object model as Qt signals. The adaptor sinks one event interface of one source
// (a connection, the coordinator, a device) and emits, for each event, the generic signal
// `event` and the signal of the event's own name with its arguments converted (8-bit text as
// Latin-1, numbers as int, objects as ComRef).
//
// Events arrive on the thread that fires them (the apartment thread, which is the user-interface
// thread) and are emitted at once, in the order they are fired. A handler that runs a nested loop
// (a modal dialog, a blocking call) sees the events fired meanwhile delivered inside that loop;
// each carries its own copy of its arguments, so none is lost or overwritten.
#pragma once

#include <QObject>
#include <QVariantList>

#include <memory>

#include "platform/com/comptr.h"
#include "forms/comvalue.h"

namespace zelkit {

class EventAdaptor : public QObject {
    Q_OBJECT
public:
    explicit EventAdaptor(QObject* parent = nullptr);
    // Unadvises.
    ~EventAdaptor() override;

    // Sinks eventIid of source; an adaptor already advised lets go of its source first.
    HRESULT advise(IUnknown* source, const IID& eventIid);
    // Stops the events; events already being fired to it are not emitted any more.
    void unadvise();
    bool isAdvised() const { return m_source.get() != nullptr; }

signals:
    // Every event, by dispatch id, arguments in natural order.
    void event(int dispid, const QVariantList& args);

    // _IDvConnectionEvents
    void OnNewLine(const QString& line);
    void OnNewRecord(const nvforms::ComRef& report);
    void OnDataTransferStarted();
    void OnDataTransferRetry();
    void OnDataTransferAborted();
    void OnDataTransferPercentComplete(int percent);
    void OnConnected();
    void OnDisconnected();
    void OnSentLine(const QString& line);
    void OnSendingLine(const QString& command);
    void OnSentCommand(const QString& command);
    void OnPartQueueReceived(const nvforms::ComRef& collection);
    void OnConnectionDropped(int errCode, const QString& description);
    void OnDataTransferComplete();

    // _IDvCoordinatorEvents
    void OnDeviceFocus(const nvforms::ComRef& device);
    void OnDeviceDiscovered(const nvforms::ComRef& device);
    void OnDeviceStatusChanged(const nvforms::ComRef& device, int newStatus);
    void OnPageHyperlink(const QString& pageUrl);
    void OnPageHyperlinkRegistered(const QString& pageUrl, const QString& text);
    void OnDeviceListCleared();
    void OnBroadcastMessage(const QString& sender, const QString& message, const QString& param);

    // _IDvDeviceEvents (the device's OnConnected/OnDisconnected carry the link object)
    void DeviceOnConnected(const nvforms::ComRef& connection);
    void DeviceOnDisconnected(const nvforms::ComRef& connection);
    void OnOnlineStatusChanged(int newStatus);
    void OnControlStatusChanged(int newStatus);

private:
    void deliver(DISPID dispid, const QVariantList& args);
    void emitConnectionEvent(DISPID dispid, const QVariantList& args);
    void emitCoordinatorEvent(DISPID dispid, const QVariantList& args);
    void emitDeviceEvent(DISPID dispid, const QVariantList& args);

    nvcom::ComPtr<IUnknown> m_source;
    IID m_iid{};
    DWORD m_cookie = 0;
    // Shared with the sink: false once unadvised, so a sink still held by a firing source is quiet.
    std::shared_ptr<bool> m_live;
};

}  // namespace zelkit
