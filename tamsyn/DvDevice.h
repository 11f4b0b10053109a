// DvDevice: one camera. It keeps the camera's last reported state, owns the camera's three link
// objects (ASCII command link, report link, image link), asks the camera for its state (over UDP,
// or over the serial command link), switches it online or offline, and follows whether this PC
// holds control of it.
//
// While at least one client listens to the device's events, the device listens to its links'
// events too: it forwards their connects and disconnects and watches the "CONTROL" and "RELEASE"
// commands that go out on the command link.
//
// For tests the list of local addresses a UDP query is sent from can be given by the environment:
// NORVALE_LOCAL_ADDRESSES, dotted addresses separated by commas, in the order they are tried.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/connpoint.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "platform/win/sync.h"
#include "tamsyn/DeviceInfo.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/IDvReportConnection.h"

namespace tamsyn {

class DvDevice : public nvcom::ComObjectRoot,
                 public nvcom::DispatchImpl<IDvDevice>,
                 public ISupportErrorInfo,
                 public IConnectionPointContainer {
public:
    DvDevice();
    ~DvDevice();

    NV_COM_MAP_BEGIN(DvDevice)
    NV_COM_ENTRY(IDvDevice)
    NV_COM_ENTRY_VIA(IDispatch, IDvDevice)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_ENTRY(IConnectionPointContainer)
    NV_COM_MAP_END()

    HRESULT FinalConstruct();
    void FinalRelease();

    // IDvDevice
    HRESULT get_Name(BSTR* pVal) override;
    HRESULT put_Name(BSTR newVal) override;
    HRESULT get_NetworkName(BSTR* pVal) override;
    HRESULT put_NetworkName(BSTR newVal) override;
    HRESULT get_ASCIIConnection(IDvASCIIConnection** pVal) override;
    HRESULT put_ASCIIConnection(IDvASCIIConnection* newVal) override;
    HRESULT get_OnlineStatus(LONG* pVal) override;
    HRESULT put_OnlineStatus(LONG newVal) override;
    HRESULT get_IPAddress(BSTR* pVal) override;
    HRESULT put_IPAddress(BSTR newVal) override;
    HRESULT get_TimeStamp(LONG* pVal) override;
    HRESULT put_TimeStamp(LONG newVal) override;
    HRESULT RefreshInfo() override;
    HRESULT ConnectASCII(BSTR bszUserName, BSTR bszPassword) override;
    HRESULT DisconnectAll() override;
    HRESULT _UpdateFromData(LONG_PTR data) override;
    HRESULT ConnectReports(BSTR bszUserName, BSTR bszPassword) override;
    HRESULT ConnectImages(BSTR bszUserName, BSTR bszPassword) override;
    HRESULT get_ReportConnection(IDvReportConnection** pVal) override;
    HRESULT put_ReportConnection(IDvReportConnection* newVal) override;
    HRESULT get_ImageConnection(IDvImageConnection** pVal) override;
    HRESULT put_ImageConnection(IDvImageConnection* newVal) override;
    HRESULT get_CountCycle(LONG* pVal) override;
    HRESULT get_CountPassed(LONG* pVal) override;
    HRESULT get_CountAlarms(LONG* pVal) override;
    HRESULT get_NumNetworkConnections(LONG* pVal) override;
    HRESULT get_NameOfController(BSTR* pVal) override;
    HRESULT get_HaveControl(VARIANT_BOOL* pVal) override;
    HRESULT get_DirtyBits(LONG* pVal) override;
    HRESULT FilesSend(LONG whichDrv, VARIANT fileOrList) override;
    HRESULT get_SoftwareVersion(BSTR* pVal) override;
    HRESULT get_TimeSinceLastRefresh(LONG* pVal) override;
    HRESULT get_SoftwareCapability(BSTR* pVal) override;

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

    // IConnectionPointContainer (one point, for _IDvDeviceEvents)
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** ppCP) override;

    // The three kinds of link the device holds.
    enum LinkKind { LinkAscii = 0, LinkReport, LinkImage, LinkCount };
    struct EventPoint;
    struct HandlerTarget;

private:
    friend struct EventPoint;

    // Registers or unregisters the device's handler with the held link of that kind.
    void Register(LinkKind kind);
    void Unregister(LinkKind kind);
    void RegisterAll();
    void UnregisterAll();
    bool HasClients() const;
    IUnknown* Link(LinkKind kind) const;

    // A link's event, as the device's handler receives it.
    void OnLinkEvent(LinkKind kind, DISPID id, DISPPARAMS* params);
    // A line of the command link: the late status line of "CONTROL" settles it.
    void TakeControlStatus(const std::string& line);
    void AfterCommand(const std::string& command);
    // The command link's opening now (0 for a link of another kind, put in by a client).
    uint64_t AsciiOpening() const;
    // Whether the camera has closed the command link, before the link has handled its drop.
    bool AsciiEndedByCamera() const;
    // The have-control flag, while the link it was taken on is the one still open and the camera
    // has not closed it.
    bool ControlHeld() const;
    // Gives up a claim of control that the link open now does not hold: released, told to clients.
    void DropControlClaim();
    bool ControllerIsThisComputer() const;
    // Whether the controller the camera names now is this program's command link: this computer's
    // address, or the far end of the serial line for a serial camera.
    bool ControllerIsThisProgram() const;
    // A "CONTROL" that the camera has not yet been heard to bear out becomes this program's control
    // once the camera names this program, on the link it went out on. answer: the camera's answer
    // to a query just asked, which also ends the claim when it names anyone else or no one.
    void SettleControlClaim(bool answer);
    void ForgetOwnController();

    HRESULT OpenLink(LinkKind kind);
    HRESULT RefreshSerial();
    HRESULT RefreshNetwork();
    // The error of a query that the socket library refused (errno error).
    HRESULT FailSocketError(int error);
    void Fire(DISPID id, const std::vector<nvcom::Variant>& args = {});
    HRESULT Fail(HRESULT hr, unsigned id, ...);

    nvcom::ComPtr<IDvASCIIConnection> m_ascii;
    nvcom::ComPtr<IDvReportConnection> m_report;
    nvcom::ComPtr<IDvImageConnection> m_image;

    std::string m_name;
    std::string m_networkName;
    Ipv4Address m_address;
    std::optional<Ipv4Address> m_rememberedLocal;  // the local address that last reached the camera
    LONG m_onlineStatus = ONSTATUS_UNKNOWN;
    LONG m_countCycle = 0, m_countPassed = 0, m_countAlarms = 0, m_numConnections = 0;
    std::string m_controller;
    uint32_t m_dirtyBits = 0;
    std::string m_softwareVersion = "0.0.0.0";
    std::string m_softwareCapability;
    DWORD m_timeStamp = 0;
    bool m_haveControl = false;
    // The opening of the command link that "CONTROL" went out on (DvASCIIConnection::LinkOpening):
    // control is held only while that opening lasts.
    uint64_t m_controlOpening = 0;
    // This program's control has ended, and the camera may still name this computer for it (an
    // announcement sent before the camera let go arrives after): until the camera names anyone
    // else or no one, or this program asks for control again, that name is old news.
    bool m_ownNameStale = false;
    // "CONTROL" went out (on m_controlOpening) and the camera has not named a controller since
    // in an answer of its own: the first report that names this program makes the claim.
    bool m_claimPending = false;
    // "CONTROL" went out on m_controlOpening: whether its status line came within its wait, and
    // whether it is still awaited after its wait ran out (the camera's late acknowledgement then
    // decides whether it gave control).
    bool m_controlAnswered = false;
    bool m_controlLate = false;
    // A query of this device is taking over the camera's answer (its own outcome settles a claim).
    bool m_takingAnswer = false;
    nvrt::NamedMutex m_queryMutex;

    std::unique_ptr<EventPoint> m_point;
    nvcom::ComPtr<IDispatch> m_handlers[LinkCount];
    std::shared_ptr<HandlerTarget> m_targets[LinkCount];
    IUnknown* m_registeredWith[LinkCount] = {};  // the link each handler is registered with
    DWORD m_cookies[LinkCount] = {};
};

// The local IPv4 addresses a UDP query may be sent from to reach target: the addresses of the
// interfaces that are up, loopback ones only for a loopback target (NORVALE_LOCAL_ADDRESSES
// replaces the list).
std::vector<Ipv4Address> LocalQueryAddresses(const Ipv4Address& target);

// Whether a controller address names this computer: a loopback address, an address of one of its
// interfaces, or an address its computer name resolves to.
bool IsThisComputersAddress(const Ipv4Address& a);

}  // namespace tamsyn
