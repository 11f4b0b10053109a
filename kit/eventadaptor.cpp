/*
 * Turns COM events into Qt signals. advise connects a dispatch sink to one source; when an event
 * fires, the sink converts the arguments to a QVariantList and calls deliver, which emits the
 * generic signal first and then the named one for the advised interface. The sink can outlive both
 * the subscription and the adaptor, so it holds a shared live flag and a QPointer and drops calls
 * that come too late.
 */
#include "kit/eventadaptor.h"

#include <QPointer>

#include "platform/com/connpoint.h"
#include "tamsyn/IDvConnection.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/tamsyn_ids.h"

namespace zelkit {
namespace {

using nvforms::ComRef;
using nvforms::qtValueOf;

// These three readers give an empty text, 0 or an empty reference when the event brought fewer
// arguments than expected, so its signal is still emitted.
QString textAt(const QVariantList& a, int i) { return i < a.size() ? a[i].toString() : QString(); }
int intAt(const QVariantList& a, int i) { return i < a.size() ? a[i].toInt() : 0; }
ComRef objectAt(const QVariantList& a, int i) { return i < a.size() ? a[i].value<ComRef>() : ComRef(); }

}  // namespace

EventAdaptor::EventAdaptor(QObject* parent) : QObject(parent) {}

EventAdaptor::~EventAdaptor() { unadvise(); }

HRESULT EventAdaptor::advise(IUnknown* source, const IID& eventIid) {
    unadvise();
    if (!source) return E_POINTER;
    // Each subscription gets its own flag. After a second advise the old sink still sees its own
    // flag as false, while the new sink's is true.
    auto live = std::make_shared<bool>(true);
    QPointer<EventAdaptor> self(this);
    nvcom::ComPtr<IDispatch> sink = nvcom::makeDispatchSink(eventIid, [self, live](DISPID id, DISPPARAMS* p) {
        // Both tests are needed: the flag covers an adaptor that is alive but unadvised, the
        // QPointer one that has been destroyed.
        if (!*live || !self) return;
        // Converted before anything runs: the arguments belong to this event alone.
        QVariantList args;
        const UINT n = p ? p->cArgs : 0;
        args.reserve(static_cast<qsizetype>(n));
        // DISPPARAMS stores arguments last first; asking eventArg for positions 0 to n-1 builds
        // the list in natural order.
        for (UINT i = 0; i < n; ++i) args.append(qtValueOf(*nvcom::eventArg(p, i)));
        self->deliver(id, args);
    });
    DWORD cookie = 0;
    const HRESULT hr = nvcom::adviseSink(source, eventIid, sink.get(), &cookie);
    // The members are set only after success, so a failed advise leaves the adaptor unadvised, its
    // earlier source already released.
    if (FAILED(hr)) return hr;
    m_source = source;
    m_iid = eventIid;
    m_cookie = cookie;
    m_live = std::move(live);
    return S_OK;
}

void EventAdaptor::unadvise() {
    // The flag is cleared before the source is called, so an event fired while unadviseSink runs
    // is already ignored.
    if (m_live) *m_live = false;
    m_live.reset();
    // Moving the pointer out first makes isAdvised false and a nested unadvise harmless, while the
    // local reference keeps the source alive until the call returns.
    nvcom::ComPtr<IUnknown> source = std::move(m_source);
    m_source.reset();
    if (source) nvcom::unadviseSink(source.get(), m_iid, m_cookie);
    m_cookie = 0;
}

void EventAdaptor::deliver(DISPID dispid, const QVariantList& args) {
    QPointer<EventAdaptor> self(this);
    emit event(static_cast<int>(dispid), args);
    // The order matters: m_live belongs to this object and may be read only once self shows that
    // the object still exists.
    if (!self || !m_live) return;  // a handler deleted or unadvised the adaptor
    // Dispatch ids have meaning only within their interface, so m_iid picks the table. Events of
    // any other interface reach listeners through the generic signal alone.
    if (m_iid == IID__IDvConnectionEvents) emitConnectionEvent(dispid, args);
    else if (m_iid == IID__IDvCoordinatorEvents) emitCoordinatorEvent(dispid, args);
    else if (m_iid == IID__IDvDeviceEvents) emitDeviceEvent(dispid, args);
}

void EventAdaptor::emitConnectionEvent(DISPID dispid, const QVariantList& a) {
    using namespace tamsyn;
    // The ids must be the tamsyn ones. kit/connection_interfaces.h declares some of the same names
    // inside zelkit, and if it were included here those would hide the names brought in by the
    // using directive.
    switch (dispid) {
        case DISPID_OnNewLine: emit OnNewLine(textAt(a, 0)); break;
        case DISPID_OnNewRecord: emit OnNewRecord(objectAt(a, 0)); break;
        case DISPID_OnDataTransferStarted: emit OnDataTransferStarted(); break;
        case DISPID_OnDataTransferRetry: emit OnDataTransferRetry(); break;
        case DISPID_OnDataTransferAborted: emit OnDataTransferAborted(); break;
        case DISPID_OnDataTransferPercentComplete: emit OnDataTransferPercentComplete(intAt(a, 0)); break;
        case DISPID_OnConnected: emit OnConnected(); break;
        case DISPID_OnDisconnected: emit OnDisconnected(); break;
        case DISPID_OnSentLine: emit OnSentLine(textAt(a, 0)); break;
        case DISPID_OnSendingLine: emit OnSendingLine(textAt(a, 0)); break;
        case DISPID_OnSentCommand: emit OnSentCommand(textAt(a, 0)); break;
        case DISPID_OnPartQueueReceived: emit OnPartQueueReceived(objectAt(a, 0)); break;
        case DISPID_OnConnectionDropped: emit OnConnectionDropped(intAt(a, 0), textAt(a, 1)); break;
        case DISPID_OnDataTransferComplete: emit OnDataTransferComplete(); break;
        // An id without a named signal is not lost, since deliver has already emitted it as the
        // generic event.
        default: break;
    }
}

void EventAdaptor::emitCoordinatorEvent(DISPID dispid, const QVariantList& a) {
    using namespace tamsyn;
    switch (dispid) {
        case DISPID_OnDeviceFocus: emit OnDeviceFocus(objectAt(a, 0)); break;
        case DISPID_OnDeviceDiscovered: emit OnDeviceDiscovered(objectAt(a, 0)); break;
        case DISPID_OnDeviceStatusChanged: emit OnDeviceStatusChanged(objectAt(a, 0), intAt(a, 1)); break;
        case DISPID_OnPageHyperlink: emit OnPageHyperlink(textAt(a, 0)); break;
        case DISPID_OnPageHyperlinkRegistered: emit OnPageHyperlinkRegistered(textAt(a, 0), textAt(a, 1)); break;
        case DISPID_OnDeviceListCleared: emit OnDeviceListCleared(); break;
        case DISPID_OnBroadcastMessage: emit OnBroadcastMessage(textAt(a, 0), textAt(a, 1), textAt(a, 2)); break;
        default: break;
    }
}

void EventAdaptor::emitDeviceEvent(DISPID dispid, const QVariantList& a) {
    using namespace tamsyn;
    switch (dispid) {
        // The Device prefix separates these from the connection's OnConnected and OnDisconnected
        // signals, which carry no argument.
        case DISPID_DeviceOnConnected: emit DeviceOnConnected(objectAt(a, 0)); break;
        case DISPID_DeviceOnDisconnected: emit DeviceOnDisconnected(objectAt(a, 0)); break;
        case DISPID_OnOnlineStatusChanged: emit OnOnlineStatusChanged(intAt(a, 0)); break;
        case DISPID_OnControlStatusChanged: emit OnControlStatusChanged(intAt(a, 0)); break;
        default: break;
    }
}

}  // namespace zelkit
