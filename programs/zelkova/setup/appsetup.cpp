#include "programs/zelkova/setup/appsetup.h"

#include "programs/zelkova/setup/stubsize.h"

namespace zelkova {

const nvforms::FormSpec frmOutput::kSpec{
    .name = "frmOutput", .caption = "- frmOutput", .clientWidth = kStubClientWidth,
    .clientHeight = kStubClientHeight};
const nvforms::FormSpec BasicOutput::kSpec{
    .name = "BasicOutput", .caption = "- BasicOutput", .clientWidth = kStubClientWidth,
    .clientHeight = kStubClientHeight};
const nvforms::FormSpec Learn::kSpec{
    .name = "Learn", .caption = "- Learn", .clientWidth = kStubClientWidth,
    .clientHeight = kStubClientHeight};

}  // namespace zelkova
