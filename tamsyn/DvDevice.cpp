#include "tamsyn/DvDevice.h"
#include "tamsyn/ramdrive.h"

#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/cocreate.h"
#include "platform/com/errorinfo.h"
#include "platform/com/propout.h"
#include "platform/nocase.h"
#include "platform/net/udp.h"
#include "platform/win/runtime.h"
#include "tamsyn/DvASCIIConnection.h"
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
    for (uint32_t raw : nvnet::LocalInterfaceAddresses()) {
        const Ipv4Address a = Ipv4Address::FromNetworkOrder(raw);
        // A loopback source reaches loopback targets only.
        if (a.IsLoopback() && !target.IsLoopback()) continue;
        add(a);
    }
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
        : m_owner(owner), inner(static_cast<IConnectionPointContainer*>(owner), IID__IDvDeviceEvents) {}

    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid != IUnknown::IID_ && iid != IConnectionPoint::IID_) return E_NOINTERFACE;
        *ppv = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<IConnectionPointContainer*>(m_owner)->AddRef(); }
    ULONG Release() override { return static_cast<IConnectionPointContainer*>(m_owner)->Release(); }
    HRESULT GetConnectionInterface(IID* iid) override { return inner.GetConnectionInterface(iid); }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** pp) override {
        return inner.GetConnectionPointContainer(pp);
    }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
        const bool first = inner.sinkCount() == 0;
        if (first) m_owner->RegisterAll();
        HRESULT hr = inner.Advise(sink, cookie);
        if (FAILED(hr) && inner.sinkCount() == 0) m_owner->UnregisterAll();
        return hr;
    }
    HRESULT Unadvise(DWORD cookie) override {
        HRESULT hr = inner.Unadvise(cookie);
        if (SUCCEEDED(hr) && inner.sinkCount() == 0) m_owner->UnregisterAll();
        return hr;
    }
    HRESULT EnumConnections(IEnumConnections** pp) override { return inner.EnumConnections(pp); }

    DvDevice* m_owner;
    nvcom::ConnectionPoint inner;
};

// What a link's handler points at: the device while it follows its links, null afterwards (a
// link may still hold the handler for a moment).
struct DvDevice::HandlerTarget {
    DvDevice* device = nullptr;
};

// ---------------------------------------------------------------- life

DvDevice::DvDevice() : m_point(std::make_unique<EventPoint>(this)) { m_queryMutex.open(kQueryMutexName); }

DvDevice::~DvDevice() {
    m_point->inner.clear();
}

HRESULT DvDevice::FinalConstruct() {
    HRESULT hr = nvcom::createInner<IDvASCIIConnection>(CLSID_DvASCIIConnection, &m_ascii);
    if (FAILED(hr)) return Fail(hr, IDS_NO_ASCII_CONNECTION);
    hr = nvcom::createInner<IDvReportConnection>(CLSID_DvReportConnection, &m_report);
    if (FAILED(hr)) return Fail(hr, IDS_NO_REPORT_CONNECTION);
    hr = nvcom::createInner<IDvImageConnection>(CLSID_DvImageConnection, &m_image);
    if (FAILED(hr)) return Fail(hr, IDS_NO_IMAGE_CONNECTION);
    return S_OK;
}

void DvDevice::FinalRelease() {
    // A device that is going away forwards nothing more.
    UnregisterAll();
    DisconnectAll();
    m_ascii = nullptr;
    m_report = nullptr;
    m_image = nullptr;
    m_queryMutex.close();
}

HRESULT DvDevice::Fail(HRESULT hr, unsigned id, ...) {
    va_list args;
    va_start(args, id);
    hr = ReportComErrorV(CLSID_DvDevice, IID_IDvDevice, hr, id, args);
    va_end(args);
    return hr;
}

void DvDevice::Fire(DISPID id, const std::vector<nvcom::Variant>& args) { m_point->inner.fire(id, args); }

HRESULT DvDevice::InterfaceSupportsErrorInfo(REFIID iid) { return iid == IID_IDvDevice ? S_OK : S_FALSE; }

HRESULT DvDevice::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
    return nvcom::enumConnectionPoints({static_cast<IConnectionPoint*>(m_point.get())}, ppEnum);
}

HRESULT DvDevice::FindConnectionPoint(REFIID iid, IConnectionPoint** ppCP) {
    if (ppCP && iid != IID__IDvDeviceEvents) {
        *ppCP = nullptr;
        return CONNECT_E_NOCONNECTION;
    }
    return nvcom::outObject(static_cast<IConnectionPoint*>(m_point.get()), ppCP);
}

// ---------------------------------------------------------------- following the links

bool DvDevice::HasClients() const { return m_point->inner.sinkCount() > 0; }

IUnknown* DvDevice::Link(LinkKind kind) const {
    switch (kind) {
        case LinkAscii: return m_ascii.get();
        case LinkReport: return m_report.get();
        default: return m_image.get();
    }
}

void DvDevice::Register(LinkKind kind) {
    IUnknown* link = Link(kind);
    if (!link || m_registeredWith[kind]) return;
    if (!m_handlers[kind]) {
        // The handler reaches the device through a target it shares with it, so a link that
        // still holds the handler after the device went calls nothing.
        auto target = std::make_shared<HandlerTarget>();
        target->device = this;
        m_targets[kind] = target;
        m_handlers[kind] = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [target, kind](DISPID id, DISPPARAMS* p) {
            if (target->device) target->device->OnLinkEvent(kind, id, p);
        });
    }
    if (SUCCEEDED(nvcom::adviseSink(link, IID__IDvConnectionEvents, m_handlers[kind].get(), &m_cookies[kind])))
        m_registeredWith[kind] = link;
}

void DvDevice::Unregister(LinkKind kind) {
    if (!m_registeredWith[kind]) return;
    nvcom::unadviseSink(m_registeredWith[kind], IID__IDvConnectionEvents, m_cookies[kind]);
    m_registeredWith[kind] = nullptr;
    m_cookies[kind] = 0;
}

void DvDevice::RegisterAll() {
    for (int k = 0; k < LinkCount; ++k) Register(static_cast<LinkKind>(k));
}

void DvDevice::UnregisterAll() {
    for (int k = 0; k < LinkCount; ++k) Unregister(static_cast<LinkKind>(k));
    for (auto& t : m_targets)
        if (t) t->device = nullptr;
    for (auto& t : m_targets) t = nullptr;
    for (auto& h : m_handlers) h = nullptr;
}

void DvDevice::OnLinkEvent(LinkKind kind, DISPID id, DISPPARAMS* params) {
    // A client may release the device from inside one of the events raised here.
    nvcom::ComPtr<IDvDevice> keep(static_cast<IDvDevice*>(this));
    IUnknown* link = Link(kind);
    if (id == DISPID_OnConnected) {
        // A command link opened again (after a drop it reconnects by itself, with no disconnect
        // before) holds no control: the camera gave it to the link that closed.
        if (kind == LinkAscii) {
            m_claimPending = false;
            DropControlClaim();
        }
        Fire(DISPID_DeviceOnConnected, {linkArg(link)});
    } else if (kind == LinkAscii && id == DISPID_OnConnectionDropped) {
        m_claimPending = false;
        DropControlClaim();
    } else if (id == DISPID_OnDisconnected) {
        if (kind == LinkAscii) {
            m_claimPending = false;
            Fire(DISPID_OnControlStatusChanged, {nvcom::Variant(LONG{CTRLSTATUS_RELEASING})});
            Fire(DISPID_DeviceOnDisconnected, {linkArg(link)});
            ForgetOwnController();
            m_haveControl = false;
            Fire(DISPID_OnControlStatusChanged, {nvcom::Variant(LONG{CTRLSTATUS_RELEASED})});
        } else {
            Fire(DISPID_DeviceOnDisconnected, {linkArg(link)});
        }
    } else if (kind == LinkAscii && (id == DISPID_OnSendingLine || id == DISPID_OnSentCommand)) {
        std::string command;
        if (VARIANT* v = nvcom::eventArg(params, 0)) nvcom::variantToString(*v, &command);
        if (id == DISPID_OnSendingLine) {
            if (nvtext::equalsNoCase(command, "CONTROL")) {
                // A flag left from an opening that ended unseen (no client listened then) is no
                // control of the opening the command goes out on.
                if (AsciiOpening() != m_controlOpening) m_haveControl = false;
                m_controlOpening = AsciiOpening();
                m_ownNameStale = false;  // the camera's naming this computer may be its answer now
                m_claimPending = false;  // what the camera says before its acknowledgement is older
                Fire(DISPID_OnControlStatusChanged, {nvcom::Variant(LONG{CTRLSTATUS_TAKING})});
            } else if (nvtext::equalsNoCase(command, "RELEASE")) {
                m_claimPending = false;
                Fire(DISPID_OnControlStatusChanged, {nvcom::Variant(LONG{CTRLSTATUS_RELEASING})});
            }
        } else {
            AfterCommand(command);
        }
    }
}

void DvDevice::AfterCommand(const std::string& command) {
    if (nvtext::equalsNoCase(command, "CONTROL")) {
        // The camera is asked who controls it now. Its answer settles the claim; without one (the
        // query went unanswered, or could not be made just now) the claim waits for the camera's
        // next word: the acknowledgement has come, and the camera names this program from now on.
        m_claimPending = true;
        RefreshInfo();
    } else if (nvtext::equalsNoCase(command, "RELEASE")) {
        if (!m_haveControl) return;
        ForgetOwnController();
        m_haveControl = false;
        Fire(DISPID_OnControlStatusChanged, {nvcom::Variant(LONG{CTRLSTATUS_RELEASED})});
    }
}

uint64_t DvDevice::AsciiOpening() const {
    const auto* own = dynamic_cast<const DvASCIIConnection*>(m_ascii.get());
    return own ? own->LinkOpening() : 0;
}

bool DvDevice::AsciiEndedByCamera() const {
    const auto* own = dynamic_cast<const DvASCIIConnection*>(m_ascii.get());
    return own && own->LinkEndedByCamera();
}

bool DvDevice::ControlHeld() const {
    return m_haveControl && AsciiOpening() == m_controlOpening && !AsciiEndedByCamera();
}

void DvDevice::DropControlClaim() {
    if (!m_haveControl) return;
    Fire(DISPID_OnControlStatusChanged, {nvcom::Variant(LONG{CTRLSTATUS_RELEASING})});
    ForgetOwnController();
    m_haveControl = false;
    Fire(DISPID_OnControlStatusChanged, {nvcom::Variant(LONG{CTRLSTATUS_RELEASED})});
}

// The camera gives up the controller of a link that closed or released, so the name of this
// computer that it reported for the claim just ended is no longer what it would say: no controller
// is known until it reports another, and a report of this computer that it may have sent before it
// let go is not taken (never this computer's own address for control that this program no longer
// holds).
void DvDevice::ForgetOwnController() {
    if (!m_haveControl) return;
    if (ControllerIsThisComputer()) m_controller.clear();
    m_ownNameStale = true;
}

bool DvDevice::ControllerIsThisComputer() const {
    auto a = Ipv4Address::FromDotted(m_controller);
    return a && IsThisComputersAddress(*a);
}

bool DvDevice::ControllerIsThisProgram() const {
    if (m_controller.empty()) return false;
    if (m_controller[0] >= '0' && m_controller[0] <= '9') return ControllerIsThisComputer();
    return IsSerialPortName(m_name.c_str()) && nvtext::equalsNoCase(m_controller, "COM2");
}

void DvDevice::SettleControlClaim(bool answer) {
    if (!m_claimPending) return;
    VARIANT_BOOL connected = VARIANT_FALSE;
    if (m_ascii) m_ascii->get_Connected(&connected);
    // The link closed or dropped since the command went out: the link open now was given nothing.
    if (!connected || AsciiOpening() != m_controlOpening || AsciiEndedByCamera()) {
        m_claimPending = false;
        return;
    }
    if (ControllerIsThisProgram()) {
        m_claimPending = false;
        m_haveControl = true;
        Fire(DISPID_OnControlStatusChanged, {nvcom::Variant(LONG{CTRLSTATUS_TAKEN})});
    } else if (answer) {
        // Asked after its acknowledgement, the camera names no one or another: the take failed,
        // or control has already gone on. An announcement may have left before the command came.
        m_claimPending = false;
    }
}

// ---------------------------------------------------------------- properties

HRESULT DvDevice::get_Name(BSTR* pVal) { return nvcom::outTextOrNull(m_name, pVal); }
HRESULT DvDevice::put_Name(BSTR newVal) {
    m_name = nvcom::toString(newVal);
    return S_OK;
}
HRESULT DvDevice::get_NetworkName(BSTR* pVal) { return nvcom::outTextOrNull(m_networkName, pVal); }
HRESULT DvDevice::put_NetworkName(BSTR newVal) {
    m_networkName = nvcom::toString(newVal);
    return S_OK;
}
HRESULT DvDevice::get_OnlineStatus(LONG* pVal) { return nvcom::outValue(m_onlineStatus, pVal); }
HRESULT DvDevice::get_IPAddress(BSTR* pVal) { return nvcom::outText(m_address.ToDotted(), pVal); }
HRESULT DvDevice::put_IPAddress(BSTR newVal) {
    // A host name or other text is ignored: the device is addressed by number only.
    if (auto a = Ipv4Address::FromDotted(nvcom::view(newVal))) m_address = *a;
    return S_OK;
}
HRESULT DvDevice::get_TimeStamp(LONG* pVal) { return nvcom::outValue(static_cast<LONG>(m_timeStamp), pVal); }
HRESULT DvDevice::put_TimeStamp(LONG newVal) {
    m_timeStamp = static_cast<DWORD>(newVal);
    return S_OK;
}
HRESULT DvDevice::get_CountCycle(LONG* pVal) { return nvcom::outValue(m_countCycle, pVal); }
HRESULT DvDevice::get_CountPassed(LONG* pVal) { return nvcom::outValue(m_countPassed, pVal); }
HRESULT DvDevice::get_CountAlarms(LONG* pVal) { return nvcom::outValue(m_countAlarms, pVal); }
HRESULT DvDevice::get_NumNetworkConnections(LONG* pVal) { return nvcom::outValue(m_numConnections, pVal); }
HRESULT DvDevice::get_NameOfController(BSTR* pVal) {
    // The command link that held control has ended, and the event that ends the claim is still to
    // come: the camera has already forgotten this computer as the link's controller.
    if (m_haveControl && !ControlHeld() && ControllerIsThisComputer()) return nvcom::outTextOrNull(std::string(), pVal);
    return nvcom::outTextOrNull(m_controller, pVal);
}
HRESULT DvDevice::get_DirtyBits(LONG* pVal) { return nvcom::outValue(static_cast<LONG>(m_dirtyBits), pVal); }
HRESULT DvDevice::get_SoftwareVersion(BSTR* pVal) { return nvcom::outTextOrNull(m_softwareVersion, pVal); }
HRESULT DvDevice::get_SoftwareCapability(BSTR* pVal) { return nvcom::outTextOrNull(m_softwareCapability, pVal); }
HRESULT DvDevice::get_TimeSinceLastRefresh(LONG* pVal) {
    return nvcom::outValue(static_cast<LONG>(nvrt::GetTickCount() - m_timeStamp), pVal);
}

HRESULT DvDevice::get_HaveControl(VARIANT_BOOL* pVal) {
    VARIANT_BOOL connected = VARIANT_FALSE;
    if (m_ascii && pVal) m_ascii->get_Connected(&connected);
    return nvcom::outBool(m_ascii && connected && ControlHeld(), pVal);
}

// Only the have-control flag is asked here, not whether the link is open: a closed link makes the
// drive command fail, and that failure is what the caller hears.
HRESULT DvDevice::FilesSend(LONG whichDrv, VARIANT fileOrList) {
    RamDriveTarget target;
    target.ascii = m_ascii.get();
    target.name = m_name;
    target.address = m_address.ToDotted();
    target.haveControl = ControlHeld();
    return RamDriveFilesSend(target, whichDrv, fileOrList, CLSID_DvDevice, IID_IDvDevice);
}

// ---------------------------------------------------------------- links

HRESULT DvDevice::get_ASCIIConnection(IDvASCIIConnection** pVal) { return nvcom::outObject(m_ascii, pVal); }
HRESULT DvDevice::get_ReportConnection(IDvReportConnection** pVal) { return nvcom::outObject(m_report, pVal); }
HRESULT DvDevice::get_ImageConnection(IDvImageConnection** pVal) { return nvcom::outObject(m_image, pVal); }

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
    // Control was taken on the link put aside, not on the one that takes its place.
    if (!nvcom::sameObject(m_ascii.get(), newVal)) {
        m_claimPending = false;
        DropControlClaim();
    }
    HRESULT hr = takeLink(m_ascii, newVal);
    if (HasClients()) Register(LinkAscii);
    return hr;
}
HRESULT DvDevice::put_ReportConnection(IDvReportConnection* newVal) {
    Unregister(LinkReport);
    HRESULT hr = takeLink(m_report, newVal);
    if (HasClients()) Register(LinkReport);
    return hr;
}
HRESULT DvDevice::put_ImageConnection(IDvImageConnection* newVal) {
    Unregister(LinkImage);
    HRESULT hr = takeLink(m_image, newVal);
    if (HasClients()) Register(LinkImage);
    return hr;
}

HRESULT DvDevice::OpenLink(LinkKind kind) {
    // The connect runs events, and a client may release the device from one of them.
    nvcom::ComPtr<IDvDevice> keep(static_cast<IDvDevice*>(this));
    nvcom::ComPtr<IDvConnection> link;
    if (IUnknown* l = Link(kind)) l->QueryInterface(IDvConnection::IID_, link.putVoid());
    if (!link) return Fail(E_UNEXPECTED, IDS_NO_CONNECTION_OBJECT);
    if (m_name.empty()) return Fail(E_UNEXPECTED, IDS_NAME_NOT_SET);
    const std::string target = IsSerialPortName(m_name.c_str()) ? m_name : m_address.ToDotted();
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
    nvcom::ComPtr<IDvASCIIConnection> a = m_ascii;
    nvcom::ComPtr<IDvReportConnection> r = m_report;
    nvcom::ComPtr<IDvImageConnection> i = m_image;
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
    m_name = info.name;
    m_networkName = info.name;
    m_address = info.address;
    m_countCycle = info.countCycle;
    m_countPassed = info.countPassed;
    m_countAlarms = info.countAlarms;
    m_numConnections = info.numNetworkConnections;
    m_controller = info.controller;
    if (m_ownNameStale) {
        if (ControllerIsThisComputer())
            m_controller.clear();
        else
            m_ownNameStale = false;
    }
    m_dirtyBits = info.dirtyBits;
    // "2.1.0+AB": version 2.1.0, capability +AB (clients join them again).
    const std::string version = info.version;
    size_t plus = version.rfind('+');
    m_softwareVersion = plus == std::string::npos ? version : version.substr(0, plus);
    m_softwareCapability = plus == std::string::npos ? std::string() : version.substr(plus);
    if (info.onlineStatus != m_onlineStatus) {
        m_onlineStatus = info.onlineStatus;
        Fire(DISPID_OnOnlineStatusChanged, {nvcom::Variant(LONG{m_onlineStatus})});
    }
    // A report from elsewhere (an announcement): a query's answer is settled by the query itself.
    if (!m_takingAnswer) SettleControlClaim(false);
    return S_OK;
}

HRESULT DvDevice::RefreshInfo() {
    nvcom::ComPtr<IDvDevice> keep(static_cast<IDvDevice*>(this));
    return IsSerialPortName(m_name.c_str()) ? RefreshSerial() : RefreshNetwork();
}

HRESULT DvDevice::RefreshSerial() {
    nvcom::ComPtr<IDvASCIIConnection> link = m_ascii;
    if (!link) return Fail(E_UNEXPECTED, IDS_REFRESH_NO_ASCII);
    const std::string name = m_name;
    VARIANT_BOOL connected = VARIANT_FALSE;
    link->get_Connected(&connected);
    const bool wasConnected = connected != VARIANT_FALSE;
    if (!wasConnected && FAILED(ConnectASCII(nullptr, nullptr))) return Fail(E_UNEXPECTED, IDS_REFRESH_PORT_IN_USE, name.c_str());

    HRESULT result = S_OK;
    bool answered = false;
    VARIANT_BOOL busy = VARIANT_FALSE;
    link->get_CommandProcessing(&busy);
    if (!busy) {
        nvcom::Bstr request(kSerialInfoRequest);
        HRESULT hr = link->CommandSend(request, 0);
        if (FAILED(hr)) {
            result = Fail(hr, IDS_REFRESH_NO_INFO, name.c_str());
        } else {
            const DWORD start = nvrt::GetTickCount();
            for (;;) {
                EventWindow::WaitStep(60);
                nvcom::Bstr line;
                link->LineRead(60, line.put());
                const std::string text = line.str();
                size_t at = text.find(kSerialInfoKeyword);
                if (at != std::string::npos) {
                    DeviceInfo info(Ipv4Address{}, std::string_view(text).substr(at));
                    info.SetName(name);
                    m_takingAnswer = true;
                    _UpdateFromData(reinterpret_cast<LONG_PTR>(&info));
                    m_takingAnswer = false;
                    answered = true;
                    break;
                }
                if (nvrt::GetTickCount() - start > kSerialInfoWaitMs) {
                    result = Fail(E_FAIL, IDS_REFRESH_NO_INFO, name.c_str());
                    break;
                }
            }
        }
    }
    if (!wasConnected) link->Disconnect();
    if (answered) SettleControlClaim(true);
    return result;
}

namespace {

enum class Attempt { Answered, Failed, SocketError };

struct QueryOutcome {
    Attempt attempt = Attempt::Failed;
    unsigned messageId = IDS_DEVICE_NO_RESPONSE;
    int error = 0;  // errno of a socket error
};

QueryOutcome socketError(const nvnet::UdpSocket& s) {
    QueryOutcome out;
    out.attempt = Attempt::SocketError;
    out.error = s.lastError();
    return out;
}

// One query from local address `from`: the reply is taken only from the camera's own address and
// only when it is a device-information datagram. A reply that names the camera as a serial port
// is refused like any other invalid reply: a camera reached over the network is a network camera,
// and a name such as COM1 would have its device open a local port on the next connect.
QueryOutcome queryOnce(const Ipv4Address& from, const Ipv4Address& camera, DeviceInfo* info) {
    QueryOutcome out;
    nvnet::UdpSocket s;
    if (!s.open(from.ToNetworkOrder(), kDeviceQueryPort)) return socketError(s);
    const long sent = s.sendTo(kDeviceQuery, sizeof kDeviceQuery - 1, camera.ToNetworkOrder(), kDeviceQueryPort);
    if (sent < 0) return socketError(s);
    if (sent != static_cast<long>(sizeof kDeviceQuery - 1)) {
        out.messageId = IDS_UDP_QUERY_FAILED;
        return out;
    }
    // With a wait pump on the thread (a program with windows) the wait runs in slices with the
    // thread's events in between, so the window stays responsive for the seconds a silent camera
    // costs; a reply that waits when the time is up still counts, however long an event took.
    const DWORD start = nvrt::GetTickCount();
    for (;;) {
        const DWORD spent = nvrt::GetTickCount() - start;
        const int left = spent >= static_cast<DWORD>(kQueryWaitMs) ? 0 : static_cast<int>(kQueryWaitMs - spent);
        uint8_t buf[kDatagramLarge] = {};
        nvnet::UdpDatagram got;
        const nvnet::UdpWait w = s.receive(buf, sizeof buf, EventWindow::WaitSlice(left), &got);
        if (w == nvnet::UdpWait::TimedOut) {
            if (left == 0) return out;  // timed out
            EventWindow::WaitStep(0);
            continue;
        }
        if (w != nvnet::UdpWait::Received) return socketError(s);
        const Ipv4Address replier = Ipv4Address::FromNetworkOrder(got.address);
        if (!(replier == camera)) {  // somebody else's datagram: dropped
            EventWindow::WaitStep(0);
            continue;
        }
        if (got.fullLength != got.length || !IsDeviceInfoDatagram(buf, got.length)) {
            out.messageId = IDS_INVALID_UDP_REPLY;
            return out;
        }
        info->Parse(replier, DatagramText(buf, got.length));
        if (IsSerialPortName(info->name)) {
            out.messageId = IDS_INVALID_UDP_REPLY;
            return out;
        }
        out.attempt = Attempt::Answered;
        return out;
    }
}

// The UDP queries on this thread's stack. Their waits run the thread's events, and an event may
// ask for another query. None can be made while a wait is under way (the waiting one holds the
// machine's query port), nor for another device while one holds the query mutex (it would wait
// for a mutex that its own thread holds); the holder itself may ask again, from an event raised
// as its reply is taken over, as the mutex counts its nesting.
struct QueryStack {
    const void* holder = nullptr;  // the device whose query holds or awaits the mutex
    bool waiting = false;          // a wait of a query runs events
};
thread_local QueryStack t_queries;

// Sets a value for the life of the object and puts the one before back.
template <class T>
class ScopedValue {
public:
    ScopedValue(T& place, T value) : m_place(place), m_was(place) { m_place = value; }
    ~ScopedValue() { m_place = m_was; }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& m_place;
    T m_was;
};

// Waits without limit for the machine's query mutex, which another process's query may hold for
// seconds: in slices with the thread's events in between, or (without a wait pump) in one wait.
bool TakeQueryMutex(nvrt::NamedMutex& mutex) {
    for (;;) {
        const DWORD r = mutex.wait(static_cast<DWORD>(EventWindow::WaitSlice(std::numeric_limits<int>::max())));
        if (r == WAIT_OBJECT_0) return true;
        if (r != WAIT_TIMEOUT) return false;
        EventWindow::WaitStep(0);
    }
}

}  // namespace

HRESULT DvDevice::RefreshNetwork() {
    // Asked for from an event that a wait of another query of this thread runs (see QueryStack).
    if (t_queries.waiting || (t_queries.holder && t_queries.holder != this)) return FailSocketError(EBUSY);
    ScopedValue<const void*> holder(t_queries.holder, this);
    bool locked;
    {
        ScopedValue<bool> waiting(t_queries.waiting, true);
        locked = TakeQueryMutex(m_queryMutex);
    }
    const Ipv4Address camera = m_address;
    const std::string dotted = camera.ToDotted();

    std::vector<Ipv4Address> attempts;
    if (m_rememberedLocal) attempts.push_back(*m_rememberedLocal);
    for (const Ipv4Address& a : LocalQueryAddresses(camera)) attempts.push_back(a);

    HRESULT result = S_OK;
    unsigned lastMessage = IDS_DEVICE_NO_RESPONSE;
    bool answered = false;
    for (const Ipv4Address& from : attempts) {
        DeviceInfo info(Ipv4Address{}, "");
        QueryOutcome o;
        {
            ScopedValue<bool> waiting(t_queries.waiting, true);
            o = queryOnce(from, camera, &info);
        }
        if (o.attempt == Attempt::SocketError) {
            result = FailSocketError(o.error);
            break;
        }
        if (o.attempt == Attempt::Answered) {
            ScopedValue<bool> taking(m_takingAnswer, true);
            _UpdateFromData(reinterpret_cast<LONG_PTR>(&info));
            m_rememberedLocal = from;
            answered = true;
            break;
        }
        m_rememberedLocal.reset();
        lastMessage = o.messageId;
    }
    if (result == S_OK && !answered) result = Fail(E_FAIL, lastMessage, dotted.c_str());
    if (locked) m_queryMutex.release();
    // The camera's answer to a query sent after control was taken is what it knows now: when it
    // names no controller, or not this computer, the claim is stale (another client took control,
    // or released it for us), and the clients hear that it ended. An announcement is not enough:
    // it may have left the camera before the control command did.
    if (answered && m_haveControl && !ControllerIsThisComputer()) DropControlClaim();
    if (answered) SettleControlClaim(true);
    return result;
}

HRESULT DvDevice::FailSocketError(int error) {
    const char* what = std::strerror(error);
    return Fail(E_UNEXPECTED, IDS_REFRESHINFO_ERROR, error, what && *what ? what : LoadTamsynString(IDS_UNKNOWN_ERROR_TEXT));
}

HRESULT DvDevice::put_OnlineStatus(LONG newVal) {
    nvcom::ComPtr<IDvASCIIConnection> link = m_ascii;
    VARIANT_BOOL connected = VARIANT_FALSE;
    if (link) link->get_Connected(&connected);
    if (!link || !connected) return Fail(E_UNEXPECTED, IDS_ONLINE_NOT_CONNECTED);
    if (newVal == m_onlineStatus) return S_OK;
    const char* command = newVal == ONSTATUS_ONLINE ? "ON" : newVal == ONSTATUS_OFFLINE ? "OFF" : nullptr;
    if (!command) return Fail(E_INVALIDARG, IDS_INVALID_ONLINE_STATUS);
    nvcom::Bstr cmd(command);
    HRESULT hr = link->CommandSend(cmd, 3000);
    if (FAILED(hr)) return hr;
    nvcom::ComPtr<IDvDevice> keep(static_cast<IDvDevice*>(this));
    const DWORD start = nvrt::GetTickCount();
    for (;;) {
        nvrt::Sleep(100);
        RefreshInfo();
        if (m_onlineStatus == newVal) return S_OK;
        if (nvrt::GetTickCount() - start > kOnlineWaitMs) return Fail(E_FAIL, IDS_ONLINE_TIMEOUT);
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
            .put("ASCIIConnection", 3, &IDvDevice::put_ASCIIConnection)
            .putRef("ASCIIConnection", 3, &IDvDevice::put_ASCIIConnection)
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
            .put("ReportConnection", 13, &IDvDevice::put_ReportConnection)
            .putRef("ReportConnection", 13, &IDvDevice::put_ReportConnection)
            .get("ImageConnection", 14, &IDvDevice::get_ImageConnection)
            .put("ImageConnection", 14, &IDvDevice::put_ImageConnection)
            .putRef("ImageConnection", 14, &IDvDevice::put_ImageConnection)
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
