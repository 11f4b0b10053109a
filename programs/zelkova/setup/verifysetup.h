// The verification report window, so far its name, its caption and its placement; it shows the
// calibration status.
#pragma once

#include "forms/controls.h"
#include "programs/zelkova/setup/setupwindow.h"

namespace zelkova {

// Stays open when the focus camera changes; shows the program's calibration status text as it
// stands when the window loads.
class VerificationReport final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    VerificationReport();

protected:
    void Form_Load() override;

private:
    nvforms::Label* lblCalibrateStatus = nullptr;
};

}  // namespace zelkova
