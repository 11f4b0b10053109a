/*
 * Gives each of the three setup windows the FormSpec that its constructor hands to SetupWindow: a
 * name, a caption and one shared client size, with no rows for controls.
 */
#include "programs/zelkova/setup/commsetup.h"

#include "programs/zelkova/setup/stubsize.h"

namespace zelkova {

const nvforms::FormSpec dlgPartQueueSetup::kSpec{
    .name = "dlgPartQueueSetup", .caption = "- dlgPartQueueSetup", .clientWidth = kStubClientWidth,
    .clientHeight = kStubClientHeight};
const nvforms::FormSpec frmPIDCopy::kSpec{
    .name = "frmPIDCopy", .caption = "- frmPIDCopy", .clientWidth = kStubClientWidth,
    .clientHeight = kStubClientHeight};
const nvforms::FormSpec frmSettings::kSpec{
    .name = "frmSettings", .caption = "- frmSettings", .clientWidth = kStubClientWidth,
    .clientHeight = kStubClientHeight};

}  // namespace zelkova
