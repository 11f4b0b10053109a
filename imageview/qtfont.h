// Font objects on the Qt side: the QFont a font object describes. Face names of the other desktop
// ("ARIAL", "Verdana") map to the nearest installed family; size, weight, italic, underline and
// strike-through are kept.
#pragma once
#include <QFont>

#include "platform/com/olefont.h"

namespace tamsynui {

QFont ToQFont(const nvcom::FontInfo& info);
// The font of a font object; Qt's default font when it gives no description.
QFont ToQFont(IFontDisp* font);

// A font object of the given description (null when it cannot be made).
nvcom::ComPtr<IFontDisp> MakeFontObject(const char* name, double sizePoints, SHORT weight, SHORT charset = 0);

}  // namespace tamsynui
