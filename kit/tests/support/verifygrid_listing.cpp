/*
 * Writes a grid page as tab-separated text that tests compare as a string. ListShown picks the
 * visible page or the waiting label, ListPage writes the size line and walks the cells, and
 * ListCell asks the page for the alignment and background that apply.
 */
#include "kit/tests/support/verifygrid_listing.h"

#include <cstdio>

#include "forms/gridview.h"
#include "forms/labels.h"

namespace vgtest {

namespace {

// Backslash is doubled as well, so a real tab (written \t) differs from a typed backslash and t
// (written \\t).
std::string escaped(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\t') out += "\\t";
        else if (ch == '\n') out += "\\n";
        else if (ch == '\\') out += "\\\\";
        else out += ch;
    }
    return out;
}

// The order settles ties: a colour equal to the page's normal background gives N even if it is
// also the good colour.
std::string backToken(const nvforms::GridModel& page, nvforms::OleColor c) {
    if (c == page.BackColor()) return "N";
    if (c == page.BackColorFixed()) return "F";
    if (c == zelkit::kGoodColor) return "G";
    if (c == zelkit::kFairColor) return "Y";
    if (c == zelkit::kPoorColor) return "R";
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06X", static_cast<unsigned>(c & 0xFFFFFFu));
    return buf;
}

}  // namespace

std::string ListCell(const nvforms::GridModel& page, int row, int col) {
    const nvforms::GridCell cell = page.cell(row, col);
    return std::to_string(row) + "\t" + std::to_string(col) + "\t" + escaped(cell.text) + "\t" +
           std::to_string(page.effectiveAlignment(row, col)) + "\t" + (cell.bold ? "1" : "0") + "\t" +
           backToken(page, page.effectiveBackColor(row, col));
}

std::string ListPage(const nvforms::GridModel& page, int pageIndex) {
    std::string out = std::to_string(page.Rows()) + "\t" + std::to_string(page.Cols()) + "\t" +
                      std::to_string(page.FixedRows()) + "\t" + std::to_string(page.FixedCols()) + "\t" +
                      std::to_string(pageIndex) + "\n";
    for (int r = 0; r < page.Rows(); ++r)
        for (int c = 0; c < page.Cols(); ++c) out += ListCell(page, r, c) + "\n";
    return out;
}

std::string ListShown(const zelkit::VerifyReportGrid& grid) {
    const int page = grid.visiblePage();
    // A negative index means the label shows; its caption is escaped too, which keeps it on one
    // line.
    if (page < 0) return "0\t0\t0\t0\t-1\nlabel\t" + escaped(grid.WaitingLabel().Caption().toStdString()) + "\n";
    return ListPage(grid.Grid(page).model(), page);
}

}  // namespace vgtest
