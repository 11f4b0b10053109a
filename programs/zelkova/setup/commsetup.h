// The I/O settings window, so far its name, its caption and its placement.
#pragma once

#include "programs/zelkova/setup/setupwindow.h"

namespace zelkova {

// Trigger, I/O mode and output polarities.
class frmIOSettings final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmIOSettings() : SetupWindow(kSpec) {}
};

}  // namespace zelkova
