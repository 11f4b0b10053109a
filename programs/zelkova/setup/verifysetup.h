// The symbology and verification window and the verification report window, each so far its name,
// its caption and its placement; the report window shows the calibration status.
#pragma once

#include "forms/controls.h"
#include "programs/zelkova/setup/setupwindow.h"

namespace zelkova {

class Symbology final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    Symbology() : SetupWindow(kSpec) {}
};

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
