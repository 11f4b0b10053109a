#include "programs/zelkova/setup/commsetup.h"

#include "programs/zelkova/setup/stubsize.h"

namespace zelkova {

const nvforms::FormSpec frmIOSettings::kSpec{
    .name = "frmIOSettings", .caption = "- frmIOSettings", .clientWidth = kStubClientWidth,
    .clientHeight = kStubClientHeight};

}  // namespace zelkova
