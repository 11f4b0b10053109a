// The learn window,
// so far its name, its caption and its placement, and the events the main window listens to.
#pragma once

#include "programs/zelkova/setup/setupwindow.h"

namespace zelkova {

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
