#include "tamsyn/DvCoordinator.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "local/debugmsg.h"
#include "platform/com/cocreate.h"
#include "platform/com/propout.h"
#include "platform/net/udp.h"
#include "platform/nocase.h"
#include "platform/registry/registry.h"
#include "platform/serial/portnames.h"
#include "platform/win/runtime.h"
#include "platform/win/sync.h"
#include "tamsyn/DvDeviceCollection.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/comerror.h"
#include "tamsyn/connection.h"
#include "tamsyn/eventwindow.h"
#include "tamsyn/factories.h"
#include "tamsyn/strings.h"

namespace tamsyn {

namespace {

constexpr const char kListenerMutexName[] = "COORDINATOR_UDPMUTEX";
constexpr DWORD kMutexStepMs = 50;       // a listener waiting for the mutex looks at its stop flag this often
constexpr int kMaxDrainPerRound = 256;   // datagrams read in one round at most
constexpr size_t kReceiveBuffer = kDatagramLarge;  // a longer datagram is cut, and refused by its length
constexpr DWORD kFailedRoundPauseMs = 10;  // after a failed receive, so a lasting fault cannot spin

std::atomic<DvCoordinator*> g_current{nullptr};

HRESULT Fail(HRESULT hr, unsigned id) { return ReportComError(CLSID_DvCoordinator, IID_IDvCoordinator, hr, id); }

// A name given to DeviceFocusSet is a dotted address when it starts with a digit, holds only
// digits and points, and exactly three points.
bool looksDotted(std::string_view name) {
    if (name.empty() || name[0] < '0' || name[0] > '9') return false;
    int points = 0;
    for (char c : name) {
        if (c == '.') ++points;
        else if (c < '0' || c > '9') return false;
    }
    return points == 3;
}

std::string textOf(BSTR b) { return nvcom::toString(b); }

std::string deviceText(IDvDevice* d, HRESULT (IDvDevice::*getter)(BSTR*)) {
    nvcom::Bstr b;
    if (!d || FAILED((d->*getter)(b.put()))) return {};
    return b.str();
}

// A copy of a text for an event argument that keeps a null text null.
nvcom::Variant bstrArg(BSTR b) {
    nvcom::Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = b ? SysAllocStringByteLen(b, SysStringByteLen(b)) : nullptr;
    return v;
}

}  // namespace

// ---------------------------------------------------------------- listener

struct DvCoordinator::Listener {
    std::atomic<bool> running{false};
    std::atomic<bool> holdsSocket{false};
    // Closed by the final release, which ends the listener's wait on it (or its open, when the
    // release comes first).
    nvnet::UdpSocket socket;
    nvrt::NamedMutex mutex;
    DiscoveryEndpoint endpoint;
};

DiscoveryEndpoint DiscoveryEndpointFromEnvironment() {
    DiscoveryEndpoint e;
    if (const char* p = std::getenv("NORVALE_DISCOVERY_PORT")) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end != p && *end == '\0' && v > 0 && v < 65536) e.port = static_cast<int>(v);
    }
    if (const char* a = std::getenv("NORVALE_DISCOVERY_ADDRESS")) {
        if (auto addr = Ipv4Address::FromDotted(a)) e.address = *addr;
    }
    return e;
}

namespace {

struct Datagram {
    uint8_t data[kReceiveBuffer];
    size_t length = 0;  // the datagram's own length (more than the buffer holds when it was cut)
    Ipv4Address sender;
};

bool isAnnouncement(const Datagram& d) {
    return d.length <= sizeof d.data && IsDeviceInfoDatagram(d.data, d.length);
}

// One datagram, waiting up to timeoutMs (negative: without limit).
nvnet::UdpWait receiveOne(nvnet::UdpSocket& s, int timeoutMs, Datagram& d) {
    nvnet::UdpDatagram got;
    const nvnet::UdpWait w = s.receive(d.data, sizeof d.data, timeoutMs, &got);
    d.length = got.fullLength;
    d.sender = Ipv4Address::FromNetworkOrder(got.address);
    return w;
}

void forward(const Datagram& d) {
    std::string text = FormatForwardedText(d.sender, DatagramText(d.data, d.length));
    EventWindow::BroadcastText(EVW_COORDINATOR_BASE, text.c_str());
}

// One round, begun by the datagram `first`: every datagram waiting behind it is read too (so
// nothing of a wrong size stays in the socket). Of a backlog only the two newest announcements
// are handed on: cameras repeat theirs, and a burst must not hold up the newest news.
void receiveRound(nvnet::UdpSocket& s, const Datagram& first) {
    Datagram newest[2];
    int kept = 0;
    Datagram d = first;
    for (int i = 0; i < kMaxDrainPerRound; ++i) {
        if (isAnnouncement(d)) {
            if (kept == 2) {
                newest[0] = newest[1];
                kept = 1;
            }
            newest[kept++] = d;
        }
        if (receiveOne(s, 0, d) != nvnet::UdpWait::Received) break;
    }
    for (int i = 0; i < kept; ++i) forward(newest[i]);
}

// The machine-wide (per user) right to listen. The wait goes in steps so that a coordinator
// released meanwhile ends it; a lock left by a dead process is released by the kernel.
bool takeListenerMutex(DvCoordinator::Listener* L) {
    for (;;) {
        const DWORD r = L->mutex.wait(kMutexStepMs);
        if (r == WAIT_OBJECT_0) break;
        if (r == WAIT_FAILED || !L->running.load()) return false;
    }
    if (L->running.load()) return true;
    L->mutex.release();
    return false;
}

DWORD listenerProc(void* arg) {
    auto* L = static_cast<DvCoordinator::Listener*>(arg);
    if (!takeListenerMutex(L)) return 0;
    nvnet::UdpOptions options;
    options.reuseAddress = true;  // a port the previous listener left in its last moments
    if (!L->socket.open(L->endpoint.address.ToNetworkOrder(), static_cast<uint16_t>(L->endpoint.port), options)) {
        // This process does not listen; the right passes to the next waiting process. A socket
        // closed before it opened is the coordinator going away, no fault.
        if (L->socket.lastError() != ECANCELED) handleAssert(__FILE__, __LINE__, "m_devSocket != NULL");
        L->mutex.release();
        return 0;
    }
    L->holdsSocket = true;
    while (L->running.load()) {
        Datagram d;
        const nvnet::UdpWait w = receiveOne(L->socket, -1, d);
        if (w == nvnet::UdpWait::Closed) break;
        if (w == nvnet::UdpWait::Received) receiveRound(L->socket, d);
        else if (w == nvnet::UdpWait::Failed) nvrt::Sleep(kFailedRoundPauseMs);  // ends only this round
    }
    L->socket.close();
    L->holdsSocket = false;
    L->mutex.release();
    return 0;
}

// The event window's handler of the coordinator's range: 1500 carries a forwarded announcement
// (the event window hands over its text only when the message came with an atom of its own). Any
// other code of the range, and a text that is not a forwarded announcement, is nothing to do.
LRESULT coordinatorHandler(UINT code, LPARAM param) {
    if (code != EVW_COORDINATOR_BASE || !param) return 0;
    Ipv4Address sender;
    std::string text;
    if (!SplitForwardedText(reinterpret_cast<const char*>(param), &sender, &text)) return 0;
    if (text.compare(0, sizeof kDeviceInfoKeyword - 1, kDeviceInfoKeyword) != 0) return 0;
    DeviceInfo info(sender, text);
    if (DvCoordinator* c = DvCoordinator::Current()) {
        // A client may release the coordinator from inside an event; keep it until done.
        nvcom::ComPtr<IDvCoordinator> keep(static_cast<IDvCoordinator*>(c));
        c->DeviceFound(info);
    }
    return 0;
}

[[maybe_unused]] const bool g_coordinatorHandlerInstalled =
    (EventWindow::SetHandler(EventWindow::RangeCoordinator, &coordinatorHandler), true);

}  // namespace

// ---------------------------------------------------------------- life

DvCoordinator::DvCoordinator()
    : SingleConnectionPointContainer(IID__IDvCoordinatorEvents), m_listener(std::make_unique<Listener>()) {}

DvCoordinator::~DvCoordinator() {
    DvCoordinator* self = this;
    g_current.compare_exchange_strong(self, nullptr);
    m_serialPorts.clear();
    m_devices = nullptr;
    m_focus = nullptr;
    connectionPoint().clear();
}

DvCoordinator* DvCoordinator::Current() { return g_current.load(); }

bool DvCoordinator::IsListening() const { return m_listener->holdsSocket.load(); }

HRESULT DvCoordinator::FinalConstruct() {
    ScanSerialPorts();
    EventWindow::Create();
    HRESULT hr = nvcom::createInner<IDvDeviceCollection>(CLSID_DvDeviceCollection, &m_devices);
    if (FAILED(hr)) return Fail(hr, IDS_NO_DEVICES_COLLECTION);

    g_current = this;
    m_listener->running = true;
    m_listener->endpoint = DiscoveryEndpointFromEnvironment();
    m_listener->mutex.open(kListenerMutexName);
    // A listener that cannot start leaves this process relying on another process's listener.
    m_listenerThread.Create("DevListener", &listenerProc, m_listener.get(), TALTHREAD_PRIORITY_NORMAL, 0, false);
    return S_OK;
}

void DvCoordinator::FinalRelease() {
    // From here on no creation and no announcement reaches this object.
    DvCoordinator* self = this;
    g_current.compare_exchange_strong(self, nullptr);
    m_listener->running = false;
    m_listener->socket.close();
    // The listener gives up its socket (or its wait for the mutex) at once; it must be gone before
    // the state it shares with this object goes.
    while (m_listenerThread.WaitForClose(50) == TALTHREAD_E_WAIT) {
    }
    m_listenerThread.Close();
    m_listener->mutex.close();
    m_devices = nullptr;
    EventWindow::Destroy();
}

// ---------------------------------------------------------------- members

HRESULT DvCoordinator::InterfaceSupportsErrorInfo(REFIID iid) {
    return iid == IID_IDvCoordinator ? S_OK : S_FALSE;
}

void DvCoordinator::FireDevice(DISPID id, IDvDevice* device) {
    connectionPoint().fire(id, {nvcom::Variant(static_cast<IDispatch*>(device))});
}

HRESULT DvCoordinator::DeviceFocusSet(BSTR bszName, BSTR bszUser, BSTR bszPassword) {
    const std::string name = textOf(bszName);

    // The same device again: nothing to do.
    if (m_focus && !name.empty()) {
        const std::string focusName = deviceText(m_focus.get(), &IDvDevice::get_Name);
        if (!focusName.empty() && (nvtext::equalsNoCaseLatin1(name, focusName) ||
                                   nvtext::equalsNoCaseLatin1(name, deviceText(m_focus.get(), &IDvDevice::get_IPAddress))))
            return S_OK;
    }

    nvcom::ComPtr<IDvDevice> previous = m_focus;
    if (previous) previous->DisconnectAll();

    if (name.empty()) {
        m_focus = nullptr;
    } else {
        const bool dotted = looksDotted(name);
        nvcom::ComPtr<IDvDevice> device;
        LONG count = 0;
        m_devices->get_Count(&count);
        for (LONG i = 1; i <= count && !device; ++i) {
            nvcom::ComPtr<IDvDevice> item;
            if (FAILED(m_devices->get_Item(nvcom::Variant(i), item.put())) || !item) continue;
            const std::string key =
                deviceText(item.get(), dotted ? &IDvDevice::get_IPAddress : &IDvDevice::get_Name);
            if (nvtext::equalsNoCaseLatin1(key, name)) device = item;
        }
        if (!device) {
            // A camera not (yet) in the list: it joins the list when its announcement matches it.
            HRESULT hr = nvcom::createInner<IDvDevice>(CLSID_DvDevice, &device);
            if (FAILED(hr)) return hr;
            nvcom::Bstr value(name);
            if (dotted) device->put_IPAddress(value);
            else device->put_Name(value);
        }
        nvcom::ComPtr<IDvASCIIConnection> ascii;
        device->get_ASCIIConnection(ascii.put());
        if (!ascii && SUCCEEDED(nvcom::createInner<IDvASCIIConnection>(CLSID_DvASCIIConnection, &ascii)))
            device->put_ASCIIConnection(ascii.get());

        m_focus = device;
        device->RefreshInfo();
        if (SysStringLen(bszUser) > 0) device->ConnectASCII(bszUser, bszPassword);
    }

    FireDevice(DISPID_OnDeviceFocus, m_focus.get());
    return S_OK;
}

HRESULT DvCoordinator::DeviceFocusGet(IDvDevice** pVal) { return nvcom::outObject(m_focus, pVal); }

HRESULT DvCoordinator::get_Devices(IDvDeviceCollection** pVal) { return nvcom::outObject(m_devices, pVal); }

HRESULT DvCoordinator::PageHyperlink(BSTR bszPageURL) {
    connectionPoint().fire(DISPID_OnPageHyperlink, {bstrArg(bszPageURL)});
    return S_OK;
}

HRESULT DvCoordinator::RegisterPageHyperlink(BSTR bszPageURL, BSTR bszText) {
    connectionPoint().fire(DISPID_OnPageHyperlinkRegistered, {bstrArg(bszPageURL), bstrArg(bszText)});
    return S_OK;
}

HRESULT DvCoordinator::ClearDevices() {
    connectionPoint().fire(DISPID_OnDeviceListCleared);
    if (m_devices) m_devices->Clear();
    return S_OK;
}

HRESULT DvCoordinator::BroadcastMessage(BSTR bstrSender, BSTR bstrMsg, BSTR bstrParam) {
    connectionPoint().fire(DISPID_OnBroadcastMessage, {bstrArg(bstrSender), bstrArg(bstrMsg), bstrArg(bstrParam)});
    return S_OK;
}

HRESULT DvCoordinator::get_DetectedSerialPorts(SAFEARRAY** ppVal) {
    if (HRESULT hr = nvcom::outValue<SAFEARRAY*>(nullptr, ppVal); FAILED(hr)) return hr;
    if (m_serialPorts.empty()) ScanSerialPorts();
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(m_serialPorts.size()));
    if (!psa) return Fail(E_OUTOFMEMORY, IDS_NO_SERIAL_PORT_ARRAY);
    for (LONG i = 0; i < static_cast<LONG>(m_serialPorts.size()); ++i) {
        nvcom::Bstr port(m_serialPorts[static_cast<size_t>(i)]);
        SafeArrayPutElement(psa, &i, port.get());
    }
    *ppVal = psa;
    return S_OK;
}

HRESULT DvCoordinator::IsDetectedSerialPort(BSTR bszName, VARIANT_BOOL* pVal) {
    std::string name = nvtext::toUpperAscii(nvcom::view(bszName));
    if (name.empty() || m_serialPorts.empty()) return nvcom::outBool(false, pVal);
    if (name.back() != ':') name.push_back(':');
    const bool detected = std::any_of(m_serialPorts.begin(), m_serialPorts.end(), [&](const std::string& port) {
        return nvtext::startsWithNoCase(name, port);
    });
    return nvcom::outBool(detected, pVal);
}

HRESULT DvCoordinator::get_DetectedSerialPortCount(LONG* pVal) {
    return nvcom::outValue(static_cast<LONG>(m_serialPorts.size()), pVal);
}

void DvCoordinator::ScanSerialPorts() {
    m_serialPorts.clear();
    // The devices present join the machine's map first, so a port is listed before anything
    // has opened it.
    nvserial::EnsurePortMap();
    nvreg::Key key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, nvserial::kPortMapKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
    for (DWORD index = 0;; ++index) {
        char valueName[519];
        BYTE data[519];
        DWORD nameLen = sizeof valueName;
        DWORD dataLen = sizeof data;
        DWORD type = 0;
        if (RegEnumValue(key.get(), index, valueName, &nameLen, &type, data, &dataLen) != ERROR_SUCCESS) break;
        size_t n = strnlen(reinterpret_cast<const char*>(data), std::min<size_t>(dataLen, sizeof data));
        m_serialPorts.push_back(std::string(reinterpret_cast<const char*>(data), n) + ":");
    }
}

// A device learned from a datagram is a network device: a name that reads as a serial port
// ("COM1") would have its device open a local port on connect, so such an announcement is dropped.
// Told on the debug channel once per coordinator.
bool DvCoordinator::NamesASerialPort(const DeviceInfo& info) {
    if (!IsSerialPortName(info.name)) return false;
    if (!m_warnedSerialName)
        DebugWndMsg(DWM_WARNING, "Announcement from %s names a serial port (%s); dropped",
                    info.address.ToDotted().c_str(), info.name);
    m_warnedSerialName = true;
    return true;
}

// The list holds kMaxDevices cameras at most, so a flood of made-up announcements cannot grow it
// without end; a new camera past that is dropped (told once until the list has room again).
bool DvCoordinator::ListIsFull(const DeviceInfo& info) {
    LONG count = 0;
    m_devices->get_Count(&count);
    if (count < kMaxDevices) {
        m_warnedListFull = false;
        return false;
    }
    if (!m_warnedListFull)
        DebugWndMsg(DWM_WARNING, "Device list holds %ld cameras; announcement of %s from %s dropped",
                    static_cast<long>(kMaxDevices), info.name, info.address.ToDotted().c_str());
    m_warnedListFull = true;
    return true;
}

void DvCoordinator::DeviceFound(const DeviceInfo& info) {
    if (!m_devices) return;
    const std::string name(info.name);
    auto sameCamera = [&](IDvDevice* d) {
        if (!nvtext::equalsNoCaseLatin1(deviceText(d, &IDvDevice::get_NetworkName), name)) return false;
        auto a = Ipv4Address::FromDotted(deviceText(d, &IDvDevice::get_IPAddress));
        return a && *a == info.address;
    };
    if (NamesASerialPort(info)) return;  // neither a new device nor a listed one takes it

    LONG count = 0;
    m_devices->get_Count(&count);
    for (LONG i = 1; i <= count; ++i) {
        nvcom::ComPtr<IDvDevice> item;
        if (FAILED(m_devices->get_Item(nvcom::Variant(i), item.put())) || !item) continue;
        if (sameCamera(item.get())) {
            item->_UpdateFromData(reinterpret_cast<LONG_PTR>(&info));
            return;
        }
    }
    if (ListIsFull(info)) return;

    nvcom::ComPtr<IDvDevice> device;
    if (m_focus && !deviceText(m_focus.get(), &IDvDevice::get_NetworkName).empty() && sameCamera(m_focus.get()))
        device = m_focus;
    else if (FAILED(nvcom::createInner<IDvDevice>(CLSID_DvDevice, &device)))
        return;
    device->_UpdateFromData(reinterpret_cast<LONG_PTR>(&info));
    m_devices->Add(static_cast<IDispatch*>(device.get()));
    FireDevice(DISPID_OnDeviceDiscovered, device.get());
    connectionPoint().fire(DISPID_OnDeviceStatusChanged,
                           {nvcom::Variant(static_cast<IDispatch*>(device.get())), nvcom::Variant(LONG{info.onlineStatus})});
}

// ---------------------------------------------------------------- factory

HRESULT DvCoordinatorFactory::CreateInstance(IUnknown* outer, REFIID iid, void** ppv) {
    if (outer) return CLASS_E_NOAGGREGATION;
    static std::mutex lock;
    std::lock_guard<std::mutex> g(lock);
    nvcom::ComPtr<IDvCoordinator> instance(DvCoordinator::Current());
    if (!instance) {
        nvcom::ComObject<DvCoordinator>* made = nullptr;
        HRESULT hr = nvcom::ComObject<DvCoordinator>::create(&made);  // runs the creation step
        if (FAILED(hr)) return hr;
        instance = nvcom::ComPtr<IDvCoordinator>::attach(static_cast<IDvCoordinator*>(made));
    }
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An instance made here that the caller does not take goes again when `instance` lets go.
    return instance->QueryInterface(iid, ppv);
}

namespace {
IClassFactory* makeCoordinatorFactory() {
    auto* f = new (std::nothrow) DvCoordinatorFactory();
    if (f) f->AddRef();
    return f;
}
}  // namespace

TAMSYN_CLASS_FACTORY(CLSID_DvCoordinator, makeCoordinatorFactory);

}  // namespace tamsyn

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvCoordinator>() {
    static const DispatchTable t = DispatchTableBuilder<IDvCoordinator>()
                                       .method("DeviceFocusSet", 1, &IDvCoordinator::DeviceFocusSet)
                                       .methodRet("DeviceFocusGet", 5, &IDvCoordinator::DeviceFocusGet)
                                       .get("Devices", 6, &IDvCoordinator::get_Devices)
                                       .method("PageHyperlink", 7, &IDvCoordinator::PageHyperlink)
                                       .method("RegisterPageHyperlink", 8, &IDvCoordinator::RegisterPageHyperlink)
                                       .method("ClearDevices", 9, &IDvCoordinator::ClearDevices)
                                       .method("BroadcastMessage", 10, &IDvCoordinator::BroadcastMessage)
                                       .get("DetectedSerialPorts", 11, &IDvCoordinator::get_DetectedSerialPorts)
                                       .methodRet("IsDetectedSerialPort", 12, &IDvCoordinator::IsDetectedSerialPort)
                                       .get("DetectedSerialPortCount", 13, &IDvCoordinator::get_DetectedSerialPortCount)
                                       .build();
    return t;
}
