// Fonts named by window layouts ("MS Sans Serif", "Courier New", "Arial Black", ...) come from
// another desktop; here they map to installed faces of the same widths where there are such, so
// text sized for the layout's cells still fits them, and the point size is kept.
#pragma once

#include <QFont>
#include <QString>

#include "platform/com/olefont.h"

namespace nvforms {

// The installed family that stands in for a layout's font name: the Arial-compatible
// "Liberation Sans" for the sans-serif faces (and any name not known, an empty one included),
// "Liberation Serif" for Times New Roman and the other serif faces, "Liberation Mono" for
// Courier New and Courier, and "DejaVu Sans Mono" for the other fixed-pitch faces (Lucida Console,
// Terminal, Fixedsys, ...), which are wider than Courier.
QString MapFontFamily(const QString& name);

// The style flags a layout or the font chooser gives with a font name.
struct FontStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
};

// A font of the mapped family at the given size in points (sizes of 0 or less keep the default).
// A heavy face such as "Arial Black" is asked for at the heaviest weight, so it comes out as the
// heaviest face at hand; otherwise bold chooses bold or regular.
QFont MapFont(const QString& name, double sizePoints, bool bold = false);
QFont MapFont(const QString& name, double sizePoints, const FontStyle& style);

// The font a font object describes, its face mapped as above; weight, italic, underline and
// strike-through kept. Qt's default font when there is no object.
QFont MapFontObject(IFontDisp* font);

}  // namespace nvforms
