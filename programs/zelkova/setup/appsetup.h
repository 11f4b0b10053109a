// The output and learn windows, each
// so far its name, its caption and its placement, and the events the main window listens to.
#pragma once

#include "programs/zelkova/setup/setupwindow.h"

namespace zelkova {

// The output strings for every camera software but 1.0.x.
class frmOutput final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmOutput() : SetupWindow(kSpec) {}
};

// The output strings for camera software 1.0.x.
class BasicOutput final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    BasicOutput() : SetupWindow(kSpec) {}
};

class Learn final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    Learn() : SetupWindow(kSpec) {}

signals:
    // Declared for the main window, which listens; the learn window raises neither.
    void ShowROI();
    void HideROI();
};

}  // namespace zelkova
