// The communication, part-queue, stored parameter set, I/O and camera settings listing windows,
// each so far its name, its caption and its placement, and the members the main window calls.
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
