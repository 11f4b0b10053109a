// Fonts named by window layouts ("MS Sans Serif", "Courier New", "Terminal", ...) come from
// another desktop; here they map to the nearest installed family, and the point size is kept.
#pragma once

#include <QFont>
#include <QString>

namespace nvforms {

// The installed family that stands in for a layout's font name: fixed-pitch names give
// "DejaVu Sans Mono", serif names "DejaVu Serif", every other name (and an empty one) "DejaVu Sans".
QString MapFontFamily(const QString& name);

// The style flags a layout or the font chooser gives with a font name.
struct FontStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
};

// A font of the mapped family at the given size in points (sizes of 0 or less keep the default).
QFont MapFont(const QString& name, double sizePoints, bool bold = false);
QFont MapFont(const QString& name, double sizePoints, const FontStyle& style);

}  // namespace nvforms
