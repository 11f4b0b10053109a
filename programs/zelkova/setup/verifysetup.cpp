/*
 * Lays out a one-label window from a static form description and fills the label when the form
 * loads.
 */
#include "programs/zelkova/setup/verifysetup.h"

#include "forms/formbuilder.h"
#include "programs/zelkova/mainwindow/appstate.h"
#include "programs/zelkova/setup/stubsize.h"

namespace zelkova {

// The label starts at 120 and is 240 narrower than the client area, leaving 120 free on both
// sides.
const nvforms::FormSpec VerificationReport::kSpec{
    .name = "VerificationReport",
    .caption = "- VerificationReport",
    .clientWidth = kStubClientWidth,
    .clientHeight = kStubClientHeight,
    .rows = {
        {.name = "lblCalibrateStatus", .kind = "Label", .rect = {120, 120, kStubClientWidth - 240, 315}},
    }};

VerificationReport::VerificationReport() {
    // Ties the row named lblCalibrateStatus to the member that Form_Load dereferences, so both
    // names must match.
    nvforms::BuildForm(*this, kSpec, {{"lblCalibrateStatus", &VerificationReport::lblCalibrateStatus}});
}

void VerificationReport::Form_Load() { lblCalibrateStatus->setCaption(QString::fromStdString(g_CalStatusText)); }

}  // namespace zelkova
