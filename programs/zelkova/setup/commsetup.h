// The communication, part-queue, stored parameter set, I/O and camera settings listing windows,
// each so far its name, its caption and its placement, and the members the main window calls.
#pragma once

#include "platform/com/comptr.h"
#include "tamsyn/IDvDevice.h"
#include "programs/zelkova/setup/setupwindow.h"

namespace zelkova {

// The camera's part queue; a new one each time it opens, handed the focused camera first.
class dlgPartQueueSetup final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    dlgPartQueueSetup() : SetupWindow(kSpec) {}
    void DeviceSet(IDvDevice* device) { m_device = device; }
    IDvDevice* Device() const { return m_device.get(); }

private:
    nvcom::ComPtr<IDvDevice> m_device;
};

// Copies the current settings to a stored parameter set (toPID) or back.
class frmPIDCopy final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmPIDCopy() : SetupWindow(kSpec) {}
    void SetDirection(bool toPID) { m_toPID = toPID; }
    bool ToPID() const { return m_toPID; }

private:
    bool m_toPID = true;
};

// The camera's settings listing, opened from the about box's Details button.
class frmSettings final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmSettings() : SetupWindow(kSpec) {}
};

}  // namespace zelkova
