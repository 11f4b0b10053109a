// The image view library's controls as kinds of the forms runtime's builder: "DvImageView" and
// "TimePlot". A window that places them calls this once before it is built (calling it again does
// nothing more).
#pragma once

#include "platform/wintypes.h"

namespace tamsynui {

NV_EXPORT void RegisterImageViewKinds();

}  // namespace tamsynui
