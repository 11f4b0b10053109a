// The about box: the program's title and version; it doubles as the start-up splash. A new one is
// made for each use; its Details button, shown only for a camera of software level 4 or more,
// opens the camera's settings listing.
#pragma once

#include "forms/controls.h"
#include "forms/core/formspec.h"
#include "forms/form.h"

namespace zelkova {

// Loads a new about box (not shown yet) and gives it.
nvforms::Form* LoadAboutBox();

// Lists the about box in the registry of window tables.
void RegisterAboutBox();

class frmAbout final : public nvforms::Form {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    // The lowest camera software level for which Details is offered.
    static constexpr int kDetailsLevel = 4;

    frmAbout();

protected:
    void Form_Load() override;

private:
    void cmdOK_Click();
    void DetailsButton_Click();

    nvforms::CommandButton* cmdOK = nullptr;
    nvforms::CommandButton* DetailsButton = nullptr;
    nvforms::Label* lblTitle = nullptr;
    nvforms::Label* lblDescription = nullptr;
    nvforms::Image* imgCompanyLogo = nullptr;
};

}  // namespace zelkova
