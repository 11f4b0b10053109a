#include "programs/zelkova/setup/appsetup.h"

#include "programs/zelkova/setup/stubsize.h"

namespace zelkova {

const nvforms::FormSpec BasicApplication::kSpec{
    .name = "BasicApplication", .caption = "- BasicApplication", .clientWidth = kStubClientWidth,
    .clientHeight = kStubClientHeight};
const nvforms::FormSpec BasicPhotometry::kSpec{
    .name = "BasicPhotometry", .caption = "- BasicPhotometry", .clientWidth = kStubClientWidth,
    .clientHeight = kStubClientHeight};
const nvforms::FormSpec frmBeep::kSpec{
    .name = "frmBeep", .caption = "- frmBeep", .clientWidth = kStubClientWidth,
    .clientHeight = kStubClientHeight};
const nvforms::FormSpec frmMatch::kSpec{
    .name = "frmMatch", .caption = "- frmMatch", .clientWidth = kStubClientWidth,
    .clientHeight = kStubClientHeight};
const nvforms::FormSpec BasicTune::kSpec{
    .name = "BasicTune", .caption = "- BasicTune", .clientWidth = kStubClientWidth,
    .clientHeight = kStubClientHeight};
const nvforms::FormSpec Learn::kSpec{
    .name = "Learn", .caption = "- Learn", .clientWidth = kStubClientWidth,
    .clientHeight = kStubClientHeight};

}  // namespace zelkova
