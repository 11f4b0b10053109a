#include "tamsyn/DvDevice.h"
#include "tamsyn/ramdrive.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/com/cocreate.h"
#include "platform/com/errorinfo.h"
#include "platform/win/runtime.h"
#include "tamsyn/comerror.h"
#include "tamsyn/connection.h"
#include "tamsyn/eventwindow.h"
#include "tamsyn/factories.h"
#include "tamsyn/strings.h"

namespace tamsyn {

namespace {

constexpr const char kQueryMutexName[] = "DEVICE_UDPINFOMUTEX";
constexpr int kQueryWaitMs = 3000;         // per local address
constexpr DWORD kSerialInfoWaitMs = 5000;  // for the serial state reply
constexpr DWORD kOnlineWaitMs = 3000;
constexpr const char kSerialInfoRequest[] = "\x14";
constexpr const char kSerialInfoKeyword[] = "DV_DEVICE ";

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

HRESULT textOut(const std::string& s, BSTR* out) {
    if (!out) return E_POINTER;
    *out = s.empty() ? nullptr : nvcom::allocBstr(s);
    return S_OK;
}

HRESULT longOut(LONG v, LONG* out) {
    if (!out) return E_POINTER;
    *out = v;
    return S_OK;
}

// A link as the VT_DISPATCH argument of the device's connect and disconnect events.
nvcom::Variant linkArg(IUnknown* link) {
    nvcom::ComPtr<IDvConnection> c;
    if (link) link->QueryInterface(IDvConnection::IID_, c.putVoid());
    return nvcom::Variant(static_cast<IDispatch*>(c.get()));
}


}  // namespace

// ---------------------------------------------------------------- local addresses

std::vector<Ipv4Address> LocalQueryAddresses(const Ipv4Address& target) {
    std::vector<Ipv4Address> out;
    auto add = [&](const Ipv4Address& a) {
        if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    };
    if (const char* list = std::getenv("NORVALE_LOCAL_ADDRESSES")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            if (auto a = Ipv4Address::FromDotted(rest.substr(0, comma))) add(*a);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        return out;
    }
    ifaddrs* ifs = nullptr;
    if (::getifaddrs(&ifs) != 0) return out;
    for (ifaddrs* i = ifs; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        Ipv4Address a = Ipv4Address::FromNetworkOrder(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        // A loopback source reaches loopback targets only.
        if (a.IsLoopback() && !target.IsLoopback()) continue;
        add(a);
    }
    ::freeifaddrs(ifs);
    return out;
}

bool IsThisComputersAddress(const Ipv4Address& a) {
    if (a.IsLoopback()) return true;
    for (const Ipv4Address& mine : LocalQueryAddresses(a))
        if (mine == a) return true;
    const std::string& host = GetLocalComputerName();
    if (host.empty()) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0) return false;
    bool found = false;
    for (addrinfo* r = res; r && !found; r = r->ai_next)
        found = Ipv4Address::FromNetworkOrder(reinterpret_cast<sockaddr_in*>(r->ai_addr)->sin_addr.s_addr) == a;
    ::freeaddrinfo(res);
    return found;
}

// ---------------------------------------------------------------- event point and handlers

// The device's connection point for _IDvDeviceEvents: while it has clients, the device listens to
// its links.
struct DvDevice::EventPoint final : public IConnectionPoint {
    explicit EventPoint(DvDevice* owner)
        : owner_(owner), inner(static_cast<IConnectionPointContainer*>(owner), IID__IDvDeviceEvents) {}

    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid != IUnknown::IID_ && iid != IConnectionPoint::IID_) return E_NOINTERFACE;
        *ppv = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<IConnectionPointContainer*>(owner_)->AddRef(); }
    ULONG Release() override { return static_cast<IConnectionPointContainer*>(owner_)->Release(); }
    HRESULT GetConnectionInterface(IID* iid) override { return inner.GetConnectionInterface(iid); }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** pp) override {
        return inner.GetConnectionPointContainer(pp);
    }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
        const bool first = inner.sinkCount() == 0;
        if (first) owner_->RegisterAll();
        HRESULT hr = inner.Advise(sink, cookie);
        if (FAILED(hr) && inner.sinkCount() == 0) owner_->UnregisterAll();
        return hr;
    }
    HRESULT Unadvise(DWORD cookie) override {
        HRESULT hr = inner.Unadvise(cookie);
        if (SUCCEEDED(hr) && inner.sinkCount() == 0) owner_->UnregisterAll();
        return hr;
    }
    HRESULT EnumConnections(IEnumConnections** pp) override { return inner.EnumConnections(pp); }

    DvDevice* owner_;
    nvcom::ConnectionPoint inner;
};

// What a link's handler points at: the device while it follows its links, null afterwards (a
// link may still hold the handler for a moment).
struct DvDevice::HandlerTarget {
    DvDevice* device = nullptr;
};

// ---------------------------------------------------------------- life

DvDevice::DvDevice() : point_(std::make_unique<EventPoint>(this)) { queryMutex_.open(kQueryMutexName); }

DvDevice::~DvDevice() {
    point_->inner.clear();
}

HRESULT DvDevice::FinalConstruct() {
    HRESULT hr = nvcom::createInner<IDvASCIIConnection>(CLSID_DvASCIIConnection, &ascii_);
    if (FAILED(hr)) return Fail(hr, 121);
    hr = nvcom::createInner<IDvReportConnection>(CLSID_DvReportConnection, &report_);
    if (FAILED(hr)) return Fail(hr, 122);
    hr = nvcom::createInner<IDvImageConnection>(CLSID_DvImageConnection, &image_);
    if (FAILED(hr)) return Fail(hr, 123);
    return S_OK;
}

void DvDevice::FinalRelease() {
    // A device that is going away forwards nothing more.
    UnregisterAll();
    DisconnectAll();
    ascii_ = nullptr;
    report_ = nullptr;
    image_ = nullptr;
    queryMutex_.close();
}

HRESULT DvDevice::Fail(HRESULT hr, unsigned id, ...) {
    va_list args;
    va_start(args, id);
    hr = ReportComErrorV(CLSID_DvDevice, IID_IDvDevice, hr, id, args);
    va_end(args);
    return hr;
}

void DvDevice::Fire(DISPID id, const std::vector<nvcom::Variant>& args) { point_->inner.fire(id, args); }

HRESULT DvDevice::InterfaceSupportsErrorInfo(REFIID iid) { return iid == IID_IDvDevice ? S_OK : S_FALSE; }

HRESULT DvDevice::EnumConnectionPoints(void** ppEnum) {
    if (ppEnum) *ppEnum = nullptr;
    return E_NOTIMPL;
}

HRESULT DvDevice::FindConnectionPoint(REFIID iid, IConnectionPoint** ppCP) {
    if (!ppCP) return E_POINTER;
    *ppCP = nullptr;
    if (iid != IID__IDvDeviceEvents) return CONNECT_E_NOCONNECTION;
    *ppCP = point_.get();
    point_->AddRef();
    return S_OK;
}

// ---------------------------------------------------------------- following the links

bool DvDevice::HasClients() const { return point_->inner.sinkCount() > 0; }

IUnknown* DvDevice::Link(LinkKind kind) const {
    switch (kind) {
        case LinkAscii: return ascii_.get();
        case LinkReport: return report_.get();
        default: return image_.get();
    }
}

void DvDevice::Register(LinkKind kind) {
    IUnknown* link = Link(kind);
    if (!link || registeredWith_[kind]) return;
    if (!handlers_[kind]) {
        // The handler reaches the device through a target it shares with it, so a link that
        // still holds the handler after the device went calls nothing.
        auto target = std::make_shared<HandlerTarget>();
        target->device = this;
        targets_[kind] = target;
        handlers_[kind] = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [target, kind](DISPID id, DISPPARAMS* p) {
            if (target->device) target->device->OnLinkEvent(kind, id, p);
        });
    }
    if (SUCCEEDED(nvcom::adviseSink(link, IID__IDvConnectionEvents, handlers_[kind].get(), &cookies_[kind])))
        registeredWith_[kind] = link;
}

void DvDevice::Unregister(LinkKind kind) {
    if (!registeredWith_[kind]) return;
    nvcom::unadviseSink(registeredWith_[kind], IID__IDvConnectionEvents, cookies_[kind]);
    registeredWith_[kind] = nullptr;
    cookies_[kind] = 0;
}

void DvDevice::RegisterAll() {
    for (int k = 0; k < LinkCount; ++k) Register(static_cast<LinkKind>(k));
}

void DvDevice::UnregisterAll() {
    for (int k = 0; k < LinkCount; ++k) Unregister(static_cast<LinkKind>(k));
    for (auto& t : targets_)
        if (t) t->device = nullptr;
    for (auto& t : targets_) t = nullptr;
    for (auto& h : handlers_) h = nullptr;
}

void DvDevice::OnLinkEvent(LinkKind kind, DISPID id, DISPPARAMS* params) {
    // A client may release the device from inside one of the events raised here.
    nvcom::ComPtr<IDvDevice> keep(static_cast<IDvDevice*>(this));
    IUnknown* link = Link(kind);
    if (id == DISPID_OnConnected) {
        Fire(DISPID_DeviceOnConnected, {linkArg(link)});
    } else if (id == DISPID_OnDisconnected) {
        if (kind == LinkAscii) {
            Fire(DISPID_OnControlStatusChanged, {nvcom::Variant(LONG{CTRLSTATUS_RELEASING})});
            Fire(DISPID_DeviceOnDisconnected, {linkArg(link)});
            haveControl_ = false;
            Fire(DISPID_OnControlStatusChanged, {nvcom::Variant(LONG{CTRLSTATUS_RELEASED})});
        } else {
            Fire(DISPID_DeviceOnDisconnected, {linkArg(link)});
        }
    } else if (kind == LinkAscii && (id == DISPID_OnSendingLine || id == DISPID_OnSentCommand)) {
        std::string command;
        if (VARIANT* v = nvcom::eventArg(params, 0)) nvcom::variantToString(*v, &command);
        if (id == DISPID_OnSendingLine) {
            if (equalNoCase(command, "CONTROL")) Fire(DISPID_OnControlStatusChanged, {nvcom::Variant(LONG{CTRLSTATUS_TAKING})});
            else if (equalNoCase(command, "RELEASE"))
                Fire(DISPID_OnControlStatusChanged, {nvcom::Variant(LONG{CTRLSTATUS_RELEASING})});
        } else {
            AfterCommand(command);
        }
    }
}

void DvDevice::AfterCommand(const std::string& command) {
    if (equalNoCase(command, "CONTROL")) {
        RefreshInfo();
        if (controller_.empty()) return;
        if (controller_[0] >= '0' && controller_[0] <= '9') {
            haveControl_ = ControllerIsThisComputer();
        } else if (IsSerialPortName(name_.c_str()) && equalNoCase(controller_, "COM2")) {
            haveControl_ = true;
        }
        if (haveControl_) Fire(DISPID_OnControlStatusChanged, {nvcom::Variant(LONG{CTRLSTATUS_TAKEN})});
    } else if (equalNoCase(command, "RELEASE")) {
        if (!haveControl_) return;
        haveControl_ = false;
        Fire(DISPID_OnControlStatusChanged, {nvcom::Variant(LONG{CTRLSTATUS_RELEASED})});
    }
}

bool DvDevice::ControllerIsThisComputer() const {
    auto a = Ipv4Address::FromDotted(controller_);
    return a && IsThisComputersAddress(*a);
}

// ---------------------------------------------------------------- properties

HRESULT DvDevice::get_Name(BSTR* pVal) { return textOut(name_, pVal); }
HRESULT DvDevice::put_Name(BSTR newVal) {
    name_ = nvcom::toString(newVal);
    return S_OK;
}
HRESULT DvDevice::get_NetworkName(BSTR* pVal) { return textOut(networkName_, pVal); }
HRESULT DvDevice::put_NetworkName(BSTR newVal) {
    networkName_ = nvcom::toString(newVal);
    return S_OK;
}
HRESULT DvDevice::get_OnlineStatus(LONG* pVal) { return longOut(onlineStatus_, pVal); }
HRESULT DvDevice::get_IPAddress(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nvcom::allocBstr(address_.ToDotted());
    return S_OK;
}
HRESULT DvDevice::put_IPAddress(BSTR newVal) {
    // A host name or other text is ignored: the device is addressed by number only.
    if (auto a = Ipv4Address::FromDotted(nvcom::view(newVal))) address_ = *a;
    return S_OK;
}
HRESULT DvDevice::get_TimeStamp(LONG* pVal) { return longOut(static_cast<LONG>(timeStamp_), pVal); }
HRESULT DvDevice::put_TimeStamp(LONG newVal) {
    timeStamp_ = static_cast<DWORD>(newVal);
    return S_OK;
}
HRESULT DvDevice::get_CountCycle(LONG* pVal) { return longOut(countCycle_, pVal); }
HRESULT DvDevice::get_CountPassed(LONG* pVal) { return longOut(countPassed_, pVal); }
HRESULT DvDevice::get_CountAlarms(LONG* pVal) { return longOut(countAlarms_, pVal); }
HRESULT DvDevice::get_NumNetworkConnections(LONG* pVal) { return longOut(numConnections_, pVal); }
HRESULT DvDevice::get_NameOfController(BSTR* pVal) { return textOut(controller_, pVal); }
HRESULT DvDevice::get_DirtyBits(LONG* pVal) { return longOut(static_cast<LONG>(dirtyBits_), pVal); }
HRESULT DvDevice::get_SoftwareVersion(BSTR* pVal) { return textOut(softwareVersion_, pVal); }
HRESULT DvDevice::get_SoftwareCapability(BSTR* pVal) { return textOut(softwareCapability_, pVal); }
HRESULT DvDevice::get_TimeSinceLastRefresh(LONG* pVal) {
    return longOut(static_cast<LONG>(nvrt::GetTickCount() - timeStamp_), pVal);
}

HRESULT DvDevice::get_HaveControl(VARIANT_BOOL* pVal) {
    if (!pVal) return E_POINTER;
    VARIANT_BOOL connected = VARIANT_FALSE;
    if (ascii_) ascii_->get_Connected(&connected);
    *pVal = (ascii_ && connected && haveControl_) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT DvDevice::FilesSend(LONG whichDrv, VARIANT fileOrList) {
    VARIANT_BOOL control = VARIANT_FALSE;
    get_HaveControl(&control);
    RamDriveTarget target;
    target.ascii = ascii_.get();
    target.name = name_;
    target.address = address_.ToDotted();
    target.haveControl = control != VARIANT_FALSE;
    return RamDriveFilesSend(target, whichDrv, fileOrList, CLSID_DvDevice, IID_IDvDevice);
}

// ---------------------------------------------------------------- links

HRESULT DvDevice::get_ASCIIConnection(IDvASCIIConnection** pVal) {
    if (!pVal) return E_POINTER;
    return ascii_.copyTo(pVal);
}
HRESULT DvDevice::get_ReportConnection(IDvReportConnection** pVal) {
    if (!pVal) return E_POINTER;
    return report_.copyTo(pVal);
}
HRESULT DvDevice::get_ImageConnection(IDvImageConnection** pVal) {
    if (!pVal) return E_POINTER;
    return image_.copyTo(pVal);
}

namespace {
// Replaces slot with value's interface I (none when it has not that interface or is null).
template <class I>
HRESULT takeLink(nvcom::ComPtr<I>& slot, IUnknown* value) {
    nvcom::ComPtr<I> next;
    HRESULT hr = S_OK;
    if (value) {
        hr = value->QueryInterface(I::IID_, next.putVoid());
        if (hr == E_NOINTERFACE) hr = S_OK;
    }
    slot = next;
    return hr;
}
}  // namespace

HRESULT DvDevice::put_ASCIIConnection(IDvASCIIConnection* newVal) {
    Unregister(LinkAscii);
    HRESULT hr = takeLink(ascii_, newVal);
    if (HasClients()) Register(LinkAscii);
    return hr;
}
HRESULT DvDevice::put_ReportConnection(IDvReportConnection* newVal) {
    Unregister(LinkReport);
    HRESULT hr = takeLink(report_, newVal);
    if (HasClients()) Register(LinkReport);
    return hr;
}
HRESULT DvDevice::put_ImageConnection(IDvImageConnection* newVal) {
    Unregister(LinkImage);
    HRESULT hr = takeLink(image_, newVal);
    if (HasClients()) Register(LinkImage);
    return hr;
}

HRESULT DvDevice::OpenLink(LinkKind kind) {
    nvcom::ComPtr<IDvConnection> link;
    if (IUnknown* l = Link(kind)) l->QueryInterface(IDvConnection::IID_, link.putVoid());
    if (!link) return Fail(E_UNEXPECTED, 131);
    if (name_.empty()) return Fail(E_UNEXPECTED, 132);
    const std::string target = IsSerialPortName(name_.c_str()) ? name_ : address_.ToDotted();
    nvcom::Bstr t(target);
    HRESULT hr = link->Connect(t);
    if (FAILED(hr)) {
        // The link's own description travels on as the device's.
        nvcom::ErrorDetails d;
        if (nvcom::takeErrorInfo(&d) && !d.description.empty())
            return ReportComErrorText(CLSID_DvDevice, IID_IDvDevice, hr, "%s", d.description.c_str());
        return ReportComErrorText(CLSID_DvDevice, IID_IDvDevice, hr, nullptr);
    }
    return S_OK;
}

// The user name and password are not used: the camera's links have no login. They are neither
// kept nor written anywhere.
HRESULT DvDevice::ConnectASCII(BSTR, BSTR) { return OpenLink(LinkAscii); }
HRESULT DvDevice::ConnectReports(BSTR, BSTR) { return OpenLink(LinkReport); }
HRESULT DvDevice::ConnectImages(BSTR, BSTR) { return OpenLink(LinkImage); }

HRESULT DvDevice::DisconnectAll() {
    // Held while the links close: their events may reach clients that release this device.
    nvcom::ComPtr<IDvASCIIConnection> a = ascii_;
    nvcom::ComPtr<IDvReportConnection> r = report_;
    nvcom::ComPtr<IDvImageConnection> i = image_;
    if (a) a->Disconnect();
    if (r) r->Disconnect();
    if (i) i->Disconnect();
    return S_OK;
}

// ---------------------------------------------------------------- state

HRESULT DvDevice::_UpdateFromData(LONG_PTR data) {
    if (!data) return E_POINTER;
    const DeviceInfo& info = *reinterpret_cast<const DeviceInfo*>(data);
    if (!info.HasMagic()) return S_OK;
    put_TimeStamp(static_cast<LONG>(nvrt::GetTickCount()));
    name_ = info.name;
    networkName_ = info.name;
    address_ = info.address;
    countCycle_ = info.countCycle;
    countPassed_ = info.countPassed;
    countAlarms_ = info.countAlarms;
    numConnections_ = info.numNetworkConnections;
    controller_ = info.controller;
    dirtyBits_ = info.dirtyBits;
    // "2.1.0+AB": version 2.1.0, capability +AB (clients join them again).
    const std::string version = info.version;
    size_t plus = version.rfind('+');
    softwareVersion_ = plus == std::string::npos ? version : version.substr(0, plus);
    softwareCapability_ = plus == std::string::npos ? std::string() : version.substr(plus);
    if (info.onlineStatus != onlineStatus_) {
        onlineStatus_ = info.onlineStatus;
        Fire(DISPID_OnOnlineStatusChanged, {nvcom::Variant(LONG{onlineStatus_})});
    }
    return S_OK;
}

HRESULT DvDevice::RefreshInfo() {
    nvcom::ComPtr<IDvDevice> keep(static_cast<IDvDevice*>(this));
    return IsSerialPortName(name_.c_str()) ? RefreshSerial() : RefreshNetwork();
}

HRESULT DvDevice::RefreshSerial() {
    nvcom::ComPtr<IDvASCIIConnection> link = ascii_;
    if (!link) return Fail(E_UNEXPECTED, 127);
    const std::string name = name_;
    VARIANT_BOOL connected = VARIANT_FALSE;
    link->get_Connected(&connected);
    const bool wasConnected = connected != VARIANT_FALSE;
    if (!wasConnected && FAILED(ConnectASCII(nullptr, nullptr))) return Fail(E_UNEXPECTED, 128, name.c_str());

    HRESULT result = S_OK;
    VARIANT_BOOL busy = VARIANT_FALSE;
    link->get_CommandProcessing(&busy);
    if (!busy) {
        nvcom::Bstr request(kSerialInfoRequest);
        HRESULT hr = link->CommandSend(request, 0);
        if (FAILED(hr)) {
            result = Fail(hr, 129, name.c_str());
        } else {
            const DWORD start = nvrt::GetTickCount();
            for (;;) {
                EventWindow::PumpOne(false);
                nvrt::Sleep(60);
                nvcom::Bstr line;
                link->LineRead(60, line.put());
                const std::string text = line.str();
                size_t at = text.find(kSerialInfoKeyword);
                if (at != std::string::npos) {
                    DeviceInfo info(Ipv4Address{}, std::string_view(text).substr(at));
                    info.SetName(name);
                    _UpdateFromData(reinterpret_cast<LONG_PTR>(&info));
                    break;
                }
                if (nvrt::GetTickCount() - start > kSerialInfoWaitMs) {
                    result = Fail(E_FAIL, 129, name.c_str());
                    break;
                }
            }
        }
    }
    if (!wasConnected) link->Disconnect();
    return result;
}

namespace {

enum class Attempt { Answered, Failed, SocketError };

struct QueryOutcome {
    Attempt attempt = Attempt::Failed;
    unsigned messageId = 175;
    int error = 0;  // errno of a socket error
};

// One query from local address `from`: the reply is taken only from the camera's own address and
// only when it is a device-information datagram.
QueryOutcome queryOnce(const Ipv4Address& from, const Ipv4Address& camera, DeviceInfo* info) {
    QueryOutcome out;
    auto socketError = [&](int fd) {
        out.attempt = Attempt::SocketError;
        out.error = errno;
        if (fd >= 0) ::close(fd);
        return out;
    };
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return socketError(fd);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kDeviceQueryPort);
    local.sin_addr.s_addr = from.ToNetworkOrder();
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return socketError(fd);
    sockaddr_in to = local;
    to.sin_addr.s_addr = camera.ToNetworkOrder();
    ssize_t sent = ::sendto(fd, kDeviceQuery, sizeof kDeviceQuery - 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (sent < 0) return socketError(fd);
    if (sent != static_cast<ssize_t>(sizeof kDeviceQuery - 1)) {
        out.messageId = 176;
        ::close(fd);
        return out;
    }
    const DWORD start = nvrt::GetTickCount();
    for (;;) {
        const DWORD spent = nvrt::GetTickCount() - start;
        if (spent >= static_cast<DWORD>(kQueryWaitMs)) {
            out.messageId = 175;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(kQueryWaitMs - spent));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return socketError(fd);
        if (r == 0) continue;  // the time check above ends the wait
        uint8_t buf[kDatagramLarge + 2] = {};
        sockaddr_in sender{};
        socklen_t len = sizeof sender;
        ssize_t n = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &len);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n < 0) return socketError(fd);
        const Ipv4Address replier = Ipv4Address::FromNetworkOrder(sender.sin_addr.s_addr);
        if (!(replier == camera)) continue;  // somebody else's datagram: dropped
        if (!IsDeviceInfoDatagram(buf, static_cast<size_t>(n))) {
            out.messageId = 130;
            break;
        }
        info->Parse(replier, DatagramText(buf, static_cast<size_t>(n)));
        out.attempt = Attempt::Answered;
        break;
    }
    ::close(fd);
    return out;
}

}  // namespace

HRESULT DvDevice::RefreshNetwork() {
    const bool locked = queryMutex_.wait(INFINITE) == WAIT_OBJECT_0;
    const Ipv4Address camera = address_;
    const std::string dotted = camera.ToDotted();

    std::vector<Ipv4Address> attempts;
    if (rememberedLocal_) attempts.push_back(*rememberedLocal_);
    for (const Ipv4Address& a : LocalQueryAddresses(camera)) attempts.push_back(a);

    HRESULT result = S_OK;
    unsigned lastMessage = 175;
    bool answered = false;
    for (const Ipv4Address& from : attempts) {
        DeviceInfo info(Ipv4Address{}, "");
        QueryOutcome o = queryOnce(from, camera, &info);
        if (o.attempt == Attempt::SocketError) {
            const char* what = std::strerror(o.error);
            result = Fail(E_UNEXPECTED, 174, o.error, what && *what ? what : LoadTamsynString(172));
            break;
        }
        if (o.attempt == Attempt::Answered) {
            _UpdateFromData(reinterpret_cast<LONG_PTR>(&info));
            rememberedLocal_ = from;
            answered = true;
            break;
        }
        rememberedLocal_.reset();
        lastMessage = o.messageId;
    }
    if (result == S_OK && !answered) result = Fail(E_FAIL, lastMessage, dotted.c_str());
    if (locked) queryMutex_.release();
    return result;
}

HRESULT DvDevice::put_OnlineStatus(LONG newVal) {
    nvcom::ComPtr<IDvASCIIConnection> link = ascii_;
    VARIANT_BOOL connected = VARIANT_FALSE;
    if (link) link->get_Connected(&connected);
    if (!link || !connected) return Fail(E_UNEXPECTED, 124);
    if (newVal == onlineStatus_) return S_OK;
    const char* command = newVal == ONSTATUS_ONLINE ? "ON" : newVal == ONSTATUS_OFFLINE ? "OFF" : nullptr;
    if (!command) return Fail(E_INVALIDARG, 125);
    nvcom::Bstr cmd(command);
    HRESULT hr = link->CommandSend(cmd, 3000);
    if (FAILED(hr)) return hr;
    nvcom::ComPtr<IDvDevice> keep(static_cast<IDvDevice*>(this));
    const DWORD start = nvrt::GetTickCount();
    for (;;) {
        nvrt::Sleep(100);
        RefreshInfo();
        if (onlineStatus_ == newVal) return S_OK;
        if (nvrt::GetTickCount() - start > kOnlineWaitMs) return Fail(E_FAIL, 126);
    }
}

TAMSYN_CLASS_FACTORY(CLSID_DvDevice, tamsyn::makeStandardFactory<DvDevice>);

}  // namespace tamsyn

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvDevice>() {
    static const DispatchTable t =
        DispatchTableBuilder<IDvDevice>()
            .get("Name", 1, &IDvDevice::get_Name)
            .put("Name", 1, &IDvDevice::put_Name)
            .get("NetworkName", 2, &IDvDevice::get_NetworkName)
            .put("NetworkName", 2, &IDvDevice::put_NetworkName)
            .get("ASCIIConnection", 3, &IDvDevice::get_ASCIIConnection)
            .putRef("ASCIIConnection", 3, &IDvDevice::put_ASCIIConnection)
            .put("ASCIIConnection", 3, &IDvDevice::put_ASCIIConnection)
            .get("OnlineStatus", 4, &IDvDevice::get_OnlineStatus)
            .put("OnlineStatus", 4, &IDvDevice::put_OnlineStatus)
            .get("IPAddress", 5, &IDvDevice::get_IPAddress)
            .put("IPAddress", 5, &IDvDevice::put_IPAddress)
            .get("TimeStamp", 6, &IDvDevice::get_TimeStamp)
            .put("TimeStamp", 6, &IDvDevice::put_TimeStamp)
            .method("RefreshInfo", 7, &IDvDevice::RefreshInfo)
            .method("ConnectASCII", 8, &IDvDevice::ConnectASCII)
            .method("DisconnectAll", 9, &IDvDevice::DisconnectAll)
            .method("_UpdateFromData", 10, &IDvDevice::_UpdateFromData)
            .method("ConnectReports", 11, &IDvDevice::ConnectReports)
            .method("ConnectImages", 12, &IDvDevice::ConnectImages)
            .get("ReportConnection", 13, &IDvDevice::get_ReportConnection)
            .putRef("ReportConnection", 13, &IDvDevice::put_ReportConnection)
            .put("ReportConnection", 13, &IDvDevice::put_ReportConnection)
            .get("ImageConnection", 14, &IDvDevice::get_ImageConnection)
            .putRef("ImageConnection", 14, &IDvDevice::put_ImageConnection)
            .put("ImageConnection", 14, &IDvDevice::put_ImageConnection)
            .get("CountCycle", 15, &IDvDevice::get_CountCycle)
            .get("CountPassed", 16, &IDvDevice::get_CountPassed)
            .get("CountAlarms", 17, &IDvDevice::get_CountAlarms)
            .get("NumNetworkConnections", 18, &IDvDevice::get_NumNetworkConnections)
            .get("NameOfController", 19, &IDvDevice::get_NameOfController)
            .get("HaveControl", 20, &IDvDevice::get_HaveControl)
            .get("DirtyBits", 21, &IDvDevice::get_DirtyBits)
            .method("FilesSend", 22, &IDvDevice::FilesSend)
            .get("SoftwareVersion", 23, &IDvDevice::get_SoftwareVersion)
            .get("TimeSinceLastRefresh", 24, &IDvDevice::get_TimeSinceLastRefresh)
            .get("SoftwareCapability", 25, &IDvDevice::get_SoftwareCapability)
            .build();
    return t;
}
