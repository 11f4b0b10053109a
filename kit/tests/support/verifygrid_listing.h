// The page a VerifyReportGrid shows, as text to compare with cell tables kept outside the code.
//
// First line: rows, columns, fixed rows, fixed columns and the page index, tab-separated (while
// the label shows: "0\t0\t0\t0\t-1", then one line "label\t" and its caption). Then one line per
// cell, row by row: row, column, text (tab, line break and backslash written \t, \n and \\),
// alignment code, bold 0/1 and the background that applies: N the grid's normal background, F its
// fixed-cell background, G, Y and R the good, fair and poor colours (R is also the error colour),
// any other as 0x and six upper-case hex digits (0xBBGGRR).
#pragma once

#include <string>

#include "kit/verifygrid.h"

namespace vgtest {

std::string ListPage(const nvforms::GridModel& page, int pageIndex);
std::string ListShown(const zelkit::VerifyReportGrid& grid);

// The line of one cell as ListPage writes it (without the line break), for one-cell checks.
std::string ListCell(const nvforms::GridModel& page, int row, int col);

}  // namespace vgtest
