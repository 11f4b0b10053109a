// Checks that a grid cell's text reads from its start: either the whole text is shown and fits
// the cell, or it is cut at its end with "…" and what is shown fits.
#pragma once

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QString>

#include "forms/gridview.h"

namespace formstest {

inline testing::AssertionResult ShowsWholeOrCutAtEnd(const nvforms::GridView& view, int r, int c) {
    const QString full = QString::fromUtf8(view.model().TextMatrix(r, c));
    const QString shown = view.shownText(r, c);
    QFont font = view.font();
    font.setBold(view.model().cell(r, c).bold);
    const int width = QFontMetrics(font).horizontalAdvance(shown);
    const int room = view.cellRect(r, c).width() - 1;  // the grid line takes the last pixel
    auto tell = [&](const char* what) {
        return testing::AssertionFailure() << "cell (" << r << ", " << c << ") \"" << full.toStdString() << "\" shown as \""
                                           << shown.toStdString() << "\" " << width << " px in " << room << " px: " << what;
    };
    if (width > room) return tell("wider than its cell");
    if (shown == full) return testing::AssertionSuccess();
    if (!shown.endsWith(QChar(0x2026))) return tell("changed but not cut at its end");
    if (!full.startsWith(shown.chopped(1))) return tell("does not keep the start");
    if (shown.size() < 2) return tell("nothing of the text is left");
    return testing::AssertionSuccess();
}

}  // namespace formstest
