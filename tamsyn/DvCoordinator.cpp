#include "tamsyn/DvCoordinator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "local/debugmsg.h"
#include "platform/com/cocreate.h"
#include "platform/registry/registry.h"
#include "platform/win/sync.h"
#include "tamsyn/DvDeviceCollection.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/comerror.h"
#include "tamsyn/eventwindow.h"
#include "tamsyn/factories.h"

namespace tamsyn {

namespace {

constexpr const char kListenerMutexName[] = "COORDINATOR_UDPMUTEX";
constexpr const char kSerialCommKey[] = "Hardware\\DEVICEMAP\\SERIALCOMM";
constexpr DWORD kMutexStepMs = 50;       // a listener waiting for the mutex looks at its stop flag this often
constexpr int kMaxDrainPerRound = 256;   // datagrams read in one round at most
constexpr size_t kReceiveBuffer = 130;   // a longer datagram is cut; anything above 128 is refused anyway

std::atomic<DvCoordinator*> g_current{nullptr};

HRESULT Fail(HRESULT hr, unsigned id) { return ReportComError(CLSID_DvCoordinator, IID_IDvCoordinator, hr, id); }

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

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
    int wakeFd = -1;  // written once to end the listener's waits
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
    size_t length = 0;
    Ipv4Address sender;
};

// One datagram without waiting; false when none is waiting or the read failed.
bool receiveOne(int fd, Datagram& d) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(fd, d.data, sizeof d.data, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return false;
    d.length = static_cast<size_t>(n);
    d.sender = Ipv4Address::FromNetworkOrder(from.sin_addr.s_addr);
    return true;
}

void forward(const Datagram& d) {
    std::string text = FormatForwardedText(d.sender, DatagramText(d.data, d.length));
    EventWindow::BroadcastText(EVW_COORDINATOR_BASE, text.c_str());
}

// One round: every datagram waiting is read (so nothing of a wrong size stays in the socket). Of a
// backlog only the two newest announcements are handed on: cameras repeat theirs, and a burst must
// not hold up the newest news.
void receiveRound(int fd) {
    Datagram newest[2];
    int kept = 0;
    Datagram d;
    for (int i = 0; i < kMaxDrainPerRound && receiveOne(fd, d); ++i) {
        if (!IsDeviceInfoDatagram(d.data, d.length)) continue;
        if (kept == 2) {
            newest[0] = newest[1];
            kept = 1;
        }
        newest[kept++] = d;
    }
    for (int i = 0; i < kept; ++i) forward(newest[i]);
}

DWORD listenerProc(void* arg) {
    auto* L = static_cast<DvCoordinator::Listener*>(arg);
    // The machine-wide (per user) right to listen. The wait goes in steps so that a coordinator
    // released meanwhile ends it; a lock left by a dead process is released by the kernel.
    for (;;) {
        DWORD r = L->mutex.wait(kMutexStepMs);
        if (r == WAIT_OBJECT_0) break;
        if (r == WAIT_FAILED || !L->running.load()) return 0;
    }
    if (!L->running.load()) {
        L->mutex.release();
        return 0;
    }

    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(L->endpoint.port));
    a.sin_addr.s_addr = L->endpoint.address.ToNetworkOrder();
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        // This process does not listen; the right passes to the next waiting process.
        handleAssert(__FILE__, __LINE__, "m_devSocket != NULL");
        L->mutex.release();
        return 0;
    }
    L->holdsSocket = true;

    while (L->running.load()) {
        pollfd p[2] = {{fd, POLLIN, 0}, {L->wakeFd, POLLIN, 0}};
        int r = ::poll(p, 2, -1);
        if (!L->running.load() || (r > 0 && p[1].revents)) break;
        if (r <= 0) continue;  // an interrupted wait ends only this round
        if (p[0].revents & POLLERR) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);  // clears a pending error
        }
        if (p[0].revents & POLLNVAL) break;
        if (p[0].revents & POLLIN) receiveRound(fd);
    }

    ::close(fd);
    L->holdsSocket = false;
    L->mutex.release();
    return 0;
}

// The event window's handler of the coordinator's range: 1500 carries a forwarded announcement.
LRESULT coordinatorHandler(UINT code, LPARAM param) {
    if (code != EVW_COORDINATOR_BASE || !param) return 0;
    Ipv4Address sender;
    std::string text;
    if (!SplitForwardedText(reinterpret_cast<const char*>(param), &sender, &text)) return 0;
    DeviceInfo info(sender, text);
    if (DvCoordinator* c = DvCoordinator::Current()) {
        // A client may release the coordinator from inside an event; keep it until done.
        nvcom::ComPtr<IDvCoordinator> keep(static_cast<IDvCoordinator*>(c));
        c->DeviceFound(info);
    }
    return 0;
}

[[maybe_unused]] const bool g_handlerInstalled =
    (EventWindow::SetHandler(EventWindow::RangeCoordinator, &coordinatorHandler), true);

}  // namespace

// ---------------------------------------------------------------- life

DvCoordinator::DvCoordinator()
    : SingleConnectionPointContainer(IID__IDvCoordinatorEvents), listener_(std::make_unique<Listener>()) {}

DvCoordinator::~DvCoordinator() {
    DvCoordinator* self = this;
    g_current.compare_exchange_strong(self, nullptr);
    serialPorts_.clear();
    devices_ = nullptr;
    focus_ = nullptr;
    connectionPoint().clear();
}

DvCoordinator* DvCoordinator::Current() { return g_current.load(); }

bool DvCoordinator::IsListening() const { return listener_->holdsSocket.load(); }

HRESULT DvCoordinator::FinalConstruct() {
    ScanSerialPorts();
    EventWindow::Create();
    HRESULT hr = nvcom::createInner<IDvDeviceCollection>(CLSID_DvDeviceCollection, &devices_);
    if (FAILED(hr)) return Fail(hr, 111);

    g_current = this;
    listener_->running = true;
    listener_->endpoint = DiscoveryEndpointFromEnvironment();
    listener_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    listener_->mutex.open(kListenerMutexName);
    // A listener that cannot start leaves this process relying on another process's listener.
    listenerThread_.Create("DevListener", &listenerProc, listener_.get(), TALTHREAD_PRIORITY_NORMAL, 0, false);
    return S_OK;
}

void DvCoordinator::FinalRelease() {
    // From here on no creation and no announcement reaches this object.
    DvCoordinator* self = this;
    g_current.compare_exchange_strong(self, nullptr);
    listener_->running = false;
    if (listener_->wakeFd >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(listener_->wakeFd, &one, sizeof one);
    }
    // The listener gives up its socket (or its wait for the mutex) at once; it must be gone before
    // the state it shares with this object goes.
    while (listenerThread_.WaitForClose(50) == TALTHREAD_E_WAIT) {
    }
    listenerThread_.Close();
    listener_->mutex.close();
    if (listener_->wakeFd >= 0) ::close(listener_->wakeFd);
    listener_->wakeFd = -1;
    devices_ = nullptr;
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
    if (focus_ && !name.empty()) {
        const std::string focusName = deviceText(focus_.get(), &IDvDevice::get_Name);
        if (!focusName.empty() && (TextEqualNoCase(name, focusName) ||
                                   TextEqualNoCase(name, deviceText(focus_.get(), &IDvDevice::get_IPAddress))))
            return S_OK;
    }

    nvcom::ComPtr<IDvDevice> previous = focus_;
    if (previous) previous->DisconnectAll();

    if (name.empty()) {
        focus_ = nullptr;
    } else {
        const bool dotted = looksDotted(name);
        nvcom::ComPtr<IDvDevice> device;
        LONG count = 0;
        devices_->get_Count(&count);
        for (LONG i = 1; i <= count && !device; ++i) {
            nvcom::ComPtr<IDvDevice> item;
            if (FAILED(devices_->get_Item(nvcom::Variant(i), item.put())) || !item) continue;
            const std::string key =
                deviceText(item.get(), dotted ? &IDvDevice::get_IPAddress : &IDvDevice::get_Name);
            if (TextEqualNoCase(key, name)) device = item;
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

        focus_ = device;
        device->RefreshInfo();
        if (SysStringLen(bszUser) > 0) device->ConnectASCII(bszUser, bszPassword);
    }

    FireDevice(DISPID_OnDeviceFocus, focus_.get());
    return S_OK;
}

HRESULT DvCoordinator::DeviceFocusGet(IDvDevice** pVal) {
    if (!pVal) return E_POINTER;
    return focus_.copyTo(pVal);
}

HRESULT DvCoordinator::get_Devices(IDvDeviceCollection** pVal) {
    if (!pVal) return E_POINTER;
    return devices_.copyTo(pVal);
}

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
    if (devices_) devices_->Clear();
    return S_OK;
}

HRESULT DvCoordinator::BroadcastMessage(BSTR bstrSender, BSTR bstrMsg, BSTR bstrParam) {
    connectionPoint().fire(DISPID_OnBroadcastMessage, {bstrArg(bstrSender), bstrArg(bstrMsg), bstrArg(bstrParam)});
    return S_OK;
}

HRESULT DvCoordinator::get_DetectedSerialPorts(SAFEARRAY** ppVal) {
    if (!ppVal) return E_POINTER;
    *ppVal = nullptr;
    if (serialPorts_.empty()) ScanSerialPorts();
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(serialPorts_.size()));
    if (!psa) return Fail(E_OUTOFMEMORY, 112);
    for (LONG i = 0; i < static_cast<LONG>(serialPorts_.size()); ++i) {
        nvcom::Bstr port(serialPorts_[static_cast<size_t>(i)]);
        SafeArrayPutElement(psa, &i, port.get());
    }
    *ppVal = psa;
    return S_OK;
}

HRESULT DvCoordinator::IsDetectedSerialPort(BSTR bszName, VARIANT_BOOL* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = VARIANT_FALSE;
    std::string name = upper(nvcom::view(bszName));
    if (name.empty() || serialPorts_.empty()) return S_OK;
    if (name.back() != ':') name.push_back(':');
    for (const std::string& port : serialPorts_) {
        const std::string p = upper(port);
        if (name.compare(0, p.size(), p) == 0) {
            *pVal = VARIANT_TRUE;
            break;
        }
    }
    return S_OK;
}

HRESULT DvCoordinator::get_DetectedSerialPortCount(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = static_cast<LONG>(serialPorts_.size());
    return S_OK;
}

void DvCoordinator::ScanSerialPorts() {
    serialPorts_.clear();
    reg::Key key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
    for (DWORD index = 0;; ++index) {
        char valueName[519];
        BYTE data[519];
        DWORD nameLen = sizeof valueName;
        DWORD dataLen = sizeof data;
        DWORD type = 0;
        if (RegEnumValue(key.get(), index, valueName, &nameLen, &type, data, &dataLen) != ERROR_SUCCESS) break;
        size_t n = strnlen(reinterpret_cast<const char*>(data), std::min<size_t>(dataLen, sizeof data));
        serialPorts_.push_back(std::string(reinterpret_cast<const char*>(data), n) + ":");
    }
}

void DvCoordinator::DeviceFound(const DeviceInfo& info) {
    if (!devices_) return;
    const std::string name(info.name);
    auto sameCamera = [&](IDvDevice* d) {
        if (!TextEqualNoCase(deviceText(d, &IDvDevice::get_NetworkName), name)) return false;
        auto a = Ipv4Address::FromDotted(deviceText(d, &IDvDevice::get_IPAddress));
        return a && *a == info.address;
    };

    LONG count = 0;
    devices_->get_Count(&count);
    for (LONG i = 1; i <= count; ++i) {
        nvcom::ComPtr<IDvDevice> item;
        if (FAILED(devices_->get_Item(nvcom::Variant(i), item.put())) || !item) continue;
        if (sameCamera(item.get())) {
            item->_UpdateFromData(reinterpret_cast<LONG_PTR>(&info));
            return;
        }
    }

    nvcom::ComPtr<IDvDevice> device;
    if (focus_ && !deviceText(focus_.get(), &IDvDevice::get_NetworkName).empty() && sameCamera(focus_.get()))
        device = focus_;
    else if (FAILED(nvcom::createInner<IDvDevice>(CLSID_DvDevice, &device)))
        return;
    device->_UpdateFromData(reinterpret_cast<LONG_PTR>(&info));
    devices_->Add(static_cast<IDispatch*>(device.get()));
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
