// The camera of a run as the object model gives it: the coordinator's focus device and its
// command link.
#pragma once

#include "platform/com/comptr.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"
#include "programs/flasher/flashrun.h"

namespace cvflasher {

class ComFlashCamera final : public FlashCamera {
public:
    explicit ComFlashCamera(IDvCoordinator* coord) : m_coord(coord) {}
    ~ComFlashCamera() override { stopListening(); }

    bool focus(const std::string& address) override;
    // A device has its name once its camera answered (a discovered or a serial one always has).
    bool answered() override;
    void connect(const std::string& user, const std::string& password) override;
    void commandSend(const std::string& command, int timeoutMs) override;
    std::vector<std::string> lines() override;
    int onlineStatus() override;
    void refreshInfo() override;
    void filesSend(const std::vector<std::string>& paths) override;
    void prepareSerialTransfer() override;
    void disconnectAll() override;
    std::string softwareVersion() override;
    std::string softwareCapability() override;
    void release() override;
    bool holdsDevice() const override { return m_dev.get() != nullptr; }

    // The held device's command link (null before it is connected).
    nvcom::ComPtr<IDvASCIIConnection> connection() const;

private:
    IDvDevice& device() const;

    void stopListening();

    IDvCoordinator* m_coord;
    nvcom::ComPtr<IDvDevice> m_dev;
    // The device follows its command link (so it knows it holds control after "CONTROL", which
    // FilesSend asks) only while someone listens to its events: the run listens, doing nothing.
    nvcom::ComPtr<IDispatch> m_devSink;
    DWORD m_devCookie = 0;
};

// The coordinator's focus device after focusing the camera of that name (null when there is none);
// raises what DeviceFocusSet raises.
nvcom::ComPtr<IDvDevice> FocusDevice(IDvCoordinator& coord, const std::string& name);
// The software version of the camera of that name, nullopt when it cannot be read.
std::optional<std::string> VersionOfCamera(IDvCoordinator& coord, const std::string& name);

}  // namespace cvflasher
