// DvCoordinator: the one per process (its class factory hands every creation the live instance).
// It keeps the discovered cameras as DvDevice objects, the focus device, a broadcast channel
// within the process and the list of serial ports, and runs the "DevListener" thread.
//
// Of all listeners of the user's processes exactly one listens on UDP 49094 for camera
// announcements: the one that holds the named mutex "COORDINATOR_UDPMUTEX". It hands every
// announcement, as "<sender address>:<text>", to the event window of every process (routing code
// 1500), so each process learns of every camera; when it ends (its coordinator is released or its
// process dies) a waiting listener of another process takes over.
//
// For tests the listener's port and bind address can be moved by the environment, read when a
// coordinator is created: NORVALE_DISCOVERY_PORT (default 49094) and NORVALE_DISCOVERY_ADDRESS
// (dotted, default every local address).
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "local/talthread.h"
#include "platform/com/connpoint.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "tamsyn/DeviceInfo.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/IDvDeviceCollection.h"

namespace tamsyn {

// Where the listener binds.
struct DiscoveryEndpoint {
    Ipv4Address address;  // 0.0.0.0: every local address
    int port = kDiscoveryPort;
};
// The endpoint after the environment's overrides.
DiscoveryEndpoint DiscoveryEndpointFromEnvironment();

class DvCoordinator : public nvcom::ComObjectRoot,
                      public nvcom::DispatchImpl<IDvCoordinator>,
                      public ISupportErrorInfo,
                      public nvcom::SingleConnectionPointContainer {
public:
    DvCoordinator();
    ~DvCoordinator();

    NV_COM_MAP_BEGIN(DvCoordinator)
    NV_COM_ENTRY(IDvCoordinator)
    NV_COM_ENTRY_VIA(IDispatch, IDvCoordinator)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_ENTRY(IConnectionPointContainer)
    NV_COM_MAP_END()

    HRESULT FinalConstruct();
    void FinalRelease();

    // IDvCoordinator
    HRESULT DeviceFocusSet(BSTR bszName, BSTR bszUser, BSTR bszPassword) override;
    HRESULT DeviceFocusGet(IDvDevice** pVal) override;
    HRESULT get_Devices(IDvDeviceCollection** pVal) override;
    HRESULT PageHyperlink(BSTR bszPageURL) override;
    HRESULT RegisterPageHyperlink(BSTR bszPageURL, BSTR bszText) override;
    HRESULT ClearDevices() override;
    HRESULT BroadcastMessage(BSTR bstrSender, BSTR bstrMsg, BSTR bstrParam) override;
    HRESULT get_DetectedSerialPorts(SAFEARRAY** ppVal) override;
    HRESULT IsDetectedSerialPort(BSTR bszName, VARIANT_BOOL* pVal) override;
    HRESULT get_DetectedSerialPortCount(LONG* pVal) override;

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

    // Applies one announcement to the device list (apartment thread).
    void DeviceFound(const DeviceInfo& info);
    // The most cameras the device list takes from announcements.
    static constexpr LONG kMaxDevices = 1024;

    // The process's live coordinator, or null.
    static DvCoordinator* Current();
    // Whether this process's listener holds the listening socket now (tests, diagnostics).
    bool IsListening() const;

    // The state the listener thread shares with its coordinator; it outlives neither.
    struct Listener;

private:
    void ScanSerialPorts();
    void FireDevice(DISPID id, IDvDevice* device);
    bool NamesASerialPort(const DeviceInfo& info);
    bool ListIsFull(const DeviceInfo& info);

    nvcom::ComPtr<IDvDeviceCollection> m_devices;
    nvcom::ComPtr<IDvDevice> m_focus;
    std::vector<std::string> m_serialPorts;
    std::unique_ptr<Listener> m_listener;
    TalThread m_listenerThread;
    bool m_warnedSerialName = false;
    bool m_warnedListFull = false;
};

// The class factory of DvCoordinator: never aggregated; every creation gets the live instance.
class DvCoordinatorFactory final : public nvcom::ClassFactoryBase {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override;
};

}  // namespace tamsyn
