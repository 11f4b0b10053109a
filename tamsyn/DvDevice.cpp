#include "tamsyn/DvDevice.h"
#include "tamsyn/ramdrive.h"

#include <cstdarg>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/com/errorinfo.h"
#include "platform/com/propout.h"
#include "platform/nocase.h"
#include "platform/win/runtime.h"
#include "tamsyn/DvASCIIConnection.h"
#include "tamsyn/comerror.h"
#include "tamsyn/connection.h"
#include "tamsyn/eventwindow.h"
#include "tamsyn/factories.h"
#include "tamsyn/replypairing.h"
#include "tamsyn/strings.h"

namespace tamsyn {

namespace {

constexpr const char kQueryMutexName[] = "DEVICE_UDPINFOMUTEX";
constexpr DWORD kOnlineWaitMs = 3000;

// A link as the VT_DISPATCH argument of the device's connect and disconnect events.
nvcom::Variant linkArg(IUnknown* link) {
    nvcom::ComPtr<IDvConnection> c;
    if (link) link->QueryInterface(IDvConnection::IID_, c.putVoid());
    return nvcom::Variant(static_cast<IDispatch*>(c.get()));
}


}  // namespace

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
            m_controlLate = false;
            DropControlClaim();
        }
        Fire(DISPID_DeviceOnConnected, {linkArg(link)});
    } else if (kind == LinkAscii && id == DISPID_OnConnectionDropped) {
        m_claimPending = false;
        m_controlLate = false;
        DropControlClaim();
    } else if (kind == LinkAscii && id == DISPID_OnNewLine) {
        std::string line;
        if (VARIANT* v = nvcom::eventArg(params, 0)) nvcom::variantToString(*v, &line);
        TakeControlStatus(line);
    } else if (id == DISPID_OnDisconnected) {
        if (kind == LinkAscii) {
            m_claimPending = false;
            m_controlLate = false;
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
                m_controlAnswered = false;
                m_controlLate = false;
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

// The status line of a "CONTROL" that came after its wait ran out is the camera's word on it: an
// acceptance gives this link control (the camera answers the link that asked, and only once), a
// refusal gives nothing. A status line within the wait is settled by the query after the command.
void DvDevice::TakeControlStatus(const std::string& line) {
    const std::optional<ReplyPairing::Status> status = ReplyPairing::StatusOf(line, "CONTROL", false);
    if (!status) return;
    if (!m_controlLate) {
        m_controlAnswered = true;
        return;
    }
    m_controlLate = false;
    if (*status != ReplyPairing::Status::Accepted || AsciiOpening() != m_controlOpening || AsciiEndedByCamera() ||
        m_haveControl)
        return;
    // As after an acknowledgement in time: the camera, asked now, names this program.
    m_ownNameStale = false;
    m_claimPending = true;
    RefreshInfo();
}

void DvDevice::AfterCommand(const std::string& command) {
    if (nvtext::equalsNoCase(command, "CONTROL")) {
        // No status within the wait: the camera's acknowledgement, when it comes, decides.
        m_controlLate = !m_controlAnswered && AsciiOpening() == m_controlOpening;
        // The camera is asked who controls it now. Its answer settles the claim; without one (the
        // query went unanswered, or could not be made just now) the claim waits for the camera's
        // next word: the acknowledgement has come, and the camera names this program from now on.
        m_claimPending = true;
        RefreshInfo();
    } else if (nvtext::equalsNoCase(command, "RELEASE")) {
        m_controlLate = false;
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
