// The camera settings listing: the hardware settings, customer settings and manufacturing data
// the focused camera keeps from its manufacture, each the reply of one command, read again at
// every connection reset of the window's own wrapper. The program's one instance, opened from the
// about box; it changes nothing in the camera.
#pragma once

#include "forms/controls.h"
#include "kit/connection_interfaces.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/setupwindow.h"

namespace zelkova {

class frmSettings final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmSettings();
    ~frmSettings() override;

protected:
    void Form_Load() override;
    void Form_Unload(int& Cancel) override;

private:
    void onConnectionEvent(int dispid, const QVariantList& args);
    void m_conn_OnConnectionReset();
    // One pass over the three blocks; false when a command failed (its box shown) or the window went.
    bool readBlocks();
    nvforms::TextBox* box(int block) const;

    nvcom::ComPtr<_CommandConnection> m_conn;
    zelkit::EventAdaptor m_events;
    bool m_reading = false;
    bool m_readAgain = false;  // a reset came while a pass waited for the camera

    nvforms::Frame* HardwareFrame = nullptr;
    nvforms::TextBox* HardwareText = nullptr;
    nvforms::Frame* CustomerFrame = nullptr;
    nvforms::TextBox* CustomerText = nullptr;
    nvforms::Frame* ManufacturingFrame = nullptr;
    nvforms::TextBox* ManufacturingText = nullptr;
};

}  // namespace zelkova
