// Font objects on the Qt side. Their faces are mapped by the forms runtime's font map, as every other
// control's are, so the image view's text has the widths the layouts were sized for.
#pragma once
#include <QFont>

#include "platform/com/olefont.h"

namespace tamsynui {

// The font of a font object (nvforms::MapFontObject); Qt's default font when it gives no description.
QFont ToQFont(IFontDisp* font);

// A font object of the given description (null when it cannot be made).
nvcom::ComPtr<IFontDisp> MakeFontObject(const char* name, double sizePoints, SHORT weight, SHORT charset = 0);

}  // namespace tamsynui
