// OLE colours on the Qt side: the one conversion every control that paints an OLE colour uses, so
// a system colour looks the same in a grid cell, a label's background and a terminal line.
#pragma once

#include <QColor>

#include "forms/core/olecolor.h"

namespace nvforms {

// The colour an OLE colour stands for (system colours by the runtime's fixed palette). A value that
// names no colour paints black: a property set refuses such a value before it is ever drawn.
inline QColor ToQColor(OleColor c) {
    const OleColor rgb = TryTranslateColor(c).value_or(0);
    return QColor(RedOf(rgb), GreenOf(rgb), BlueOf(rgb));
}

// The plain OLE colour (0x00BBGGRR) of a Qt colour.
inline OleColor FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

}  // namespace nvforms
