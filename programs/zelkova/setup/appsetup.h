// The application mode, photometry, output, beeper, match, decoder tuning and learn windows, each
// so far its name, its caption and its placement, and the events the main window listens to.
#pragma once

#include "programs/zelkova/setup/setupwindow.h"

namespace zelkova {

class BasicApplication final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    BasicApplication() : SetupWindow(kSpec) {}
};

class BasicPhotometry final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    BasicPhotometry() : SetupWindow(kSpec) {}
};

class frmBeep final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmBeep() : SetupWindow(kSpec) {}
};

class frmMatch final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmMatch() : SetupWindow(kSpec) {}
};

class BasicTune final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    BasicTune() : SetupWindow(kSpec) {}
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
