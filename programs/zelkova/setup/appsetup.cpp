/*
 * Defines the form spec that the Learn constructor hands to its SetupWindow base.
 */
#include "programs/zelkova/setup/appsetup.h"

#include "programs/zelkova/setup/stubsize.h"

namespace zelkova {

const nvforms::FormSpec Learn::kSpec{
    .name = "Learn", .caption = "- Learn", .clientWidth = kStubClientWidth,
    .clientHeight = kStubClientHeight};

}  // namespace zelkova
