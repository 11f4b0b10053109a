/*
 * Holds a grid of text cells with their formats, sizes, selection and scroll position, and tells
 * subscribers when it changes. Setters that take a row, column, count or code check it first and
 * answer a status without touching anything when it does not fit; otherwise they write the members
 * and call changed, which runs the handlers unless Redraw is off. Changes of shape pass through
 * clampPositions before that, so handlers find positions that fit the new shape. What a cell shows
 * is worked out on reading, its own format first, then the column's or the grid's.
 */
#include "forms/core/gridmodel.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/nocase.h"

namespace nvforms {

namespace {

bool validAlignment(int code) { return code >= flexAlignLeftTop && code <= flexAlignGeneral; }

// A number at the start of a text after blanks: optional sign, digits, point, digits, exponent.
// whole tells whether nothing but blanks follows it.
struct NumberRead {
    bool found = false;
    bool whole = false;
    double value = 0;
};

// "12abc" is found but not whole, with value 12: a numeric sort uses the 12, while a generic sort
// treats the cell as text. A text that is no number, or one out of a double's range, leaves found
// false and the value 0.
NumberRead readNumber(std::string_view s) {
    NumberRead r;
    size_t i = s.find_first_not_of(' ');
    if (i == std::string_view::npos) return r;
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts no leading plus.
    if (s[i] == '+' || s[i] == '-') {
        negative = s[i] == '-';
        ++i;
    }
    // Requiring a digit or a point here keeps out "inf" and "nan", which from_chars would read as
    // numbers, and a second sign as in "+-5".
    if (i >= s.size() || !((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) return r;
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    auto [end, ec] = std::from_chars(first, last, r.value, std::chars_format::general);
    if (ec != std::errc() || end == first) return r;
    r.found = true;
    if (negative) r.value = -r.value;
    r.whole = std::string_view(end, static_cast<size_t>(last - end)).find_first_not_of(' ') ==
              std::string_view::npos;
    return r;
}

// Gives the direction of a difference rather than the difference cut to an int: 0.50 - 0.25 is
// 0.25, which as an int would be 0 and make the two texts equal.
int sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// Characters compare as unsigned bytes, so codes above 127 come after the ASCII ones. The result
// is brought to -1, 0 or 1, which setSort can negate for a descending sort.
int compareCodes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Ascending order of two texts under a sort code's kind (the direction is applied by the caller).
int compareTexts(int code, const std::string& a, const std::string& b) {
    switch (code) {
    case flexSortGenericAscending:
    case flexSortGenericDescending: {
        const bool numA = GridTextIsNumber(a);
        const bool numB = GridTextIsNumber(b);
        if (numA && numB) return sign(readNumber(a).value - readNumber(b).value);
        // The descending code flips this answer as well, so there the texts come before the
        // numbers.
        if (numA != numB) return numA ? -1 : 1;  // numbers before texts
        return compareCodes(a, b);
    }
    case flexSortNumericAscending:
    case flexSortNumericDescending:
        return sign(readNumber(a).value - readNumber(b).value);
    case flexSortStringNoCaseAscending:
    case flexSortStringNoCaseDescending:
        return compareCodes(nvtext::toUpperLatin1(a), nvtext::toUpperLatin1(b));
    default:
        return compareCodes(a, b);
    }
}

bool descending(int code) {
    return code == flexSortGenericDescending || code == flexSortNumericDescending ||
           code == flexSortStringNoCaseDescending || code == flexSortStringDescending;
}

// Stable merge sort that stays within bounds whatever the comparison answers (a custom compare
// handler need not be a consistent order).
void stableSort(std::vector<int>& v, const std::function<bool(int, int)>& before) {
    std::vector<int> tmp(v.size());
    for (size_t width = 1; width < v.size(); width *= 2) {
        for (size_t lo = 0; lo < v.size(); lo += 2 * width) {
            // Both bounds are cut to the size, as the last run may be short or have no partner;
            // with 3 elements and width 1 the second round has lo 2, mid 3 and hi 3 and just
            // copies.
            const size_t mid = std::min(lo + width, v.size());
            const size_t hi = std::min(lo + 2 * width, v.size());
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) tmp[k++] = before(v[j], v[i]) ? v[j++] : v[i++];
            while (i < mid) tmp[k++] = v[i++];
            while (j < hi) tmp[k++] = v[j++];
        }
        v.swap(tmp);
    }
}

std::string hexColor(OleColor c) {
    char buf[16];
    // A colour with anything in its top byte needs eight digits: 0x8000000F is written in full,
    // while 0xFF is written as 0x0000FF.
    std::snprintf(buf, sizeof buf, (c & 0xFF000000u) ? "0x%08X" : "0x%06X", static_cast<unsigned>(c));
    return buf;
}

// Escapes what dump uses as structure, and the backslash itself, so a '|' or '[' without a
// backslash is a real separator or the start of a format.
void appendEscaped(std::string& out, std::string_view text) {
    for (char ch : text) {
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '|': out += "\\|"; break;
        case '[': out += "\\["; break;
        case '\n': out += "\\n"; break;
        default: out += ch;
        }
    }
}

}  // namespace

bool GridTextIsNumber(std::string_view text) {
    const NumberRead n = readNumber(text);
    return n.found && n.whole;
}

// The vectors must agree with m_cols and the row count from the start, since later code indexes
// them by the same row and column numbers. The scroll position starts at 1 because it may not lie
// inside the fixed row and column.
GridModel::GridModel() : m_cells(2, std::vector<GridCell>(2)), m_cols(2), m_colWidths(2, -1),
                         m_colAlign(2, GridCell::kUnset), m_rowHeights(2, -1) {
    m_fixedRows = m_fixedCols = 1;
    m_row = m_rowSel = m_topRow = 1;
    m_col = m_colSel = m_leftCol = 1;
}

// --- shape -----------------------------------------------------------------------------------

GridStatus GridModel::setRows(int n) {
    if (n < 0) return GridStatus::InvalidValue;
    // New rows are made m_cols wide; every row must have exactly that many cells, because hasCell
    // checks a column against m_cols and not against the row itself.
    m_cells.resize(static_cast<size_t>(n), std::vector<GridCell>(static_cast<size_t>(m_cols)));
    m_rowHeights.resize(static_cast<size_t>(n), -1);
    m_fixedRows = std::min(m_fixedRows, n);
    clampPositions();
    changed();
    return GridStatus::Ok;
}

GridStatus GridModel::setCols(int n) {
    if (n < 0) return GridStatus::InvalidValue;
    for (auto& row : m_cells) row.resize(static_cast<size_t>(n));
    // The column count is kept apart from the cells, so a grid without rows still knows its width
    // when setRows adds some.
    m_cols = n;
    // Columns cut off lose their width and alignment; growing back gives them the defaults, not
    // the former values.
    m_colWidths.resize(static_cast<size_t>(n), -1);
    m_colAlign.resize(static_cast<size_t>(n), GridCell::kUnset);
    m_fixedCols = std::min(m_fixedCols, n);
    clampPositions();
    changed();
    return GridStatus::Ok;
}

GridStatus GridModel::setFixedRows(int n) {
    if (n < 0 || n > Rows()) return GridStatus::InvalidValue;
    m_fixedRows = n;
    clampPositions();
    changed();
    return GridStatus::Ok;
}

GridStatus GridModel::setFixedCols(int n) {
    if (n < 0 || n > m_cols) return GridStatus::InvalidValue;
    m_fixedCols = n;
    clampPositions();
    changed();
    return GridStatus::Ok;
}

// Keeps the current cell and selection inside the shape and the scroll position on a
// scrolling row and column (or just past the fixed ones when there is none).
void GridModel::clampPositions() {
    // The lower bound wins if the two cross. On an empty grid the current cell becomes 0,0, which
    // is no cell, so users of m_row and m_col still have to ask hasCell.
    auto clampTo = [](int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); };
    const int lastRow = std::max(0, Rows() - 1);
    const int lastCol = std::max(0, m_cols - 1);
    m_row = clampTo(m_row, 0, lastRow);
    m_rowSel = clampTo(m_rowSel, 0, lastRow);
    m_col = clampTo(m_col, 0, lastCol);
    m_colSel = clampTo(m_colSel, 0, lastCol);
    // With 2 rows that are both fixed, lastRow is 1 and both bounds become 2, so TopRow is 2, one
    // past the end; loops that start from it must stop at the row count.
    m_topRow = clampTo(m_topRow, m_fixedRows, std::max(m_fixedRows, lastRow));
    m_leftCol = clampTo(m_leftCol, m_fixedCols, std::max(m_fixedCols, lastCol));
}

// --- current cell and selection ----------------------------------------------------------------

GridStatus GridModel::setRow(int r) {
    if (r < 0 || r >= Rows()) return GridStatus::InvalidRow;
    // Collapses the selected rows to one, so a range is made by setRow first and setRowSel after
    // it.
    m_row = m_rowSel = r;
    changed();
    return GridStatus::Ok;
}

GridStatus GridModel::setCol(int c) {
    if (c < 0 || c >= m_cols) return GridStatus::InvalidCol;
    m_col = m_colSel = c;
    changed();
    return GridStatus::Ok;
}

GridStatus GridModel::setRowSel(int r) {
    if (r < 0 || r >= Rows()) return GridStatus::InvalidRow;
    m_rowSel = r;
    changed();
    return GridStatus::Ok;
}

GridStatus GridModel::setColSel(int c) {
    if (c < 0 || c >= m_cols) return GridStatus::InvalidCol;
    m_colSel = c;
    changed();
    return GridStatus::Ok;
}

// Null on a grid without rows or columns. The pointer is good only until the cells are resized or
// sorted, so callers fetch it anew for each operation.
GridCell* GridModel::currentCell() {
    return hasCell(m_row, m_col) ? &m_cells[size_t(m_row)][size_t(m_col)] : nullptr;
}

const GridCell* GridModel::currentCell() const {
    return hasCell(m_row, m_col) ? &m_cells[size_t(m_row)][size_t(m_col)] : nullptr;
}

// --- texts -----------------------------------------------------------------------------------

std::string GridModel::TextMatrix(int r, int c) const {
    return hasCell(r, c) ? m_cells[size_t(r)][size_t(c)].text : std::string();
}

GridStatus GridModel::setTextMatrix(int r, int c, std::string_view text) {
    if (r < 0 || r >= Rows()) return GridStatus::InvalidRow;
    if (c < 0 || c >= m_cols) return GridStatus::InvalidCol;
    m_cells[size_t(r)][size_t(c)].text = text;
    changed();
    return GridStatus::Ok;
}

std::string GridModel::Text() const { return TextMatrix(m_row, m_col); }

GridStatus GridModel::setText(std::string_view text) { return setTextMatrix(m_row, m_col, text); }

// --- current cell's format -----------------------------------------------------------------------

int GridModel::CellAlignment() const { return effectiveAlignment(m_row, m_col); }

// The code is checked before the cell, so a bad code answers InvalidValue even on an empty grid. A
// missing current cell answers InvalidRow, also when it is the columns that are lacking.
GridStatus GridModel::setCellAlignment(int code) {
    if (!validAlignment(code)) return GridStatus::InvalidValue;
    GridCell* cell = currentCell();
    if (!cell) return GridStatus::InvalidRow;
    cell->alignment = code;
    changed();
    return GridStatus::Ok;
}

bool GridModel::CellFontBold() const {
    const GridCell* cell = currentCell();
    return cell && cell->bold;
}

GridStatus GridModel::setCellFontBold(bool bold) {
    GridCell* cell = currentCell();
    if (!cell) return GridStatus::InvalidRow;
    cell->bold = bold;
    changed();
    return GridStatus::Ok;
}

OleColor GridModel::CellBackColor() const { return effectiveBackColor(m_row, m_col); }

GridStatus GridModel::setCellBackColor(OleColor color) {
    GridCell* cell = currentCell();
    if (!cell) return GridStatus::InvalidRow;
    // A flag marks the colour as set because 0 is a real colour, black, and cannot stand for
    // "unset". Clear takes the flag away again.
    cell->hasBackColor = true;
    cell->backColor = color;
    changed();
    return GridStatus::Ok;
}

OleColor GridModel::CellForeColor() const { return effectiveForeColor(m_row, m_col); }

GridStatus GridModel::setCellForeColor(OleColor color) {
    GridCell* cell = currentCell();
    if (!cell) return GridStatus::InvalidRow;
    cell->hasForeColor = true;
    cell->foreColor = color;
    changed();
    return GridStatus::Ok;
}

GridPictureRef GridModel::CellPicture() const {
    const GridCell* cell = currentCell();
    return cell ? cell->picture : nullptr;
}

GridStatus GridModel::setCellPicture(GridPictureRef picture) {
    GridCell* cell = currentCell();
    if (!cell) return GridStatus::InvalidRow;
    cell->picture = std::move(picture);
    changed();
    return GridStatus::Ok;
}

// --- columns and rows ----------------------------------------------------------------------------

int GridModel::ColAlignment(int c) const {
    if (c < 0 || c >= m_cols || m_colAlign[size_t(c)] == GridCell::kUnset) return flexAlignGeneral;
    return m_colAlign[size_t(c)];
}

GridStatus GridModel::setColAlignment(int c, int code) {
    if (c < 0 || c >= m_cols) return GridStatus::InvalidCol;
    if (!validAlignment(code)) return GridStatus::InvalidValue;
    m_colAlign[size_t(c)] = code;
    changed();
    return GridStatus::Ok;
}

int GridModel::ColWidth(int c) const {
    if (c < 0 || c >= m_cols) return 0;
    const int w = m_colWidths[size_t(c)];
    // Only a negative entry means the default; a width of 0 is kept as 0. A new grid's two columns
    // thus add up to 1920 twips in ColsWidth.
    return w < 0 ? kDefaultColWidth : w;
}

GridStatus GridModel::setColWidth(int c, int twips) {
    if (c < 0 || c >= m_cols) return GridStatus::InvalidCol;
    if (twips < -1) return GridStatus::InvalidValue;
    m_colWidths[size_t(c)] = twips;
    changed();
    return GridStatus::Ok;
}

int GridModel::RowHeight(int r) const {
    if (r < 0 || r >= Rows()) return 0;
    const int h = m_rowHeights[size_t(r)];
    return h < 0 ? kDefaultRowHeight : h;
}

GridStatus GridModel::setRowHeight(int r, int twips) {
    if (r < 0 || r >= Rows()) return GridStatus::InvalidRow;
    if (twips < -1) return GridStatus::InvalidValue;
    m_rowHeights[size_t(r)] = twips;
    changed();
    return GridStatus::Ok;
}

int GridModel::ColsWidth() const {
    int sum = 0;
    for (int c = 0; c < m_cols; ++c) sum += ColWidth(c);
    return sum;
}

int GridModel::RowsHeight() const {
    int sum = 0;
    for (int r = 0; r < Rows(); ++r) sum += RowHeight(r);
    return sum;
}

// --- scrolling and the cell rectangle --------------------------------------------------------------

GridStatus GridModel::setTopRow(int r) {
    // With 5 rows and 1 fixed, 1 to 4 are accepted. When all rows are fixed, no value is.
    if (r < m_fixedRows || r >= Rows()) return GridStatus::InvalidValue;
    m_topRow = r;
    changed();
    return GridStatus::Ok;
}

GridStatus GridModel::setLeftCol(int c) {
    if (c < m_fixedCols || c >= m_cols) return GridStatus::InvalidValue;
    m_leftCol = c;
    changed();
    return GridStatus::Ok;
}

// Fixed columns are summed from the left edge and ignore scrolling; the others start after the
// fixed ones, counted from LeftCol. With widths of 960, 1 fixed column and LeftCol 3, column 4 is
// at 960 + 960 = 1920 and column 1 at 960 - 2 * 960 = -960. At most one of the last two loops
// runs.
int GridModel::colLeft(int c) const {
    int x = 0;
    if (c < m_fixedCols) {
        for (int i = 0; i < c; ++i) x += ColWidth(i);
        return x;
    }
    for (int i = 0; i < m_fixedCols; ++i) x += ColWidth(i);
    for (int i = m_leftCol; i < c; ++i) x += ColWidth(i);
    for (int i = c; i < m_leftCol; ++i) x -= ColWidth(i);
    return x;
}

int GridModel::rowTop(int r) const {
    int y = 0;
    if (r < m_fixedRows) {
        for (int i = 0; i < r; ++i) y += RowHeight(i);
        return y;
    }
    for (int i = 0; i < m_fixedRows; ++i) y += RowHeight(i);
    for (int i = m_topRow; i < r; ++i) y += RowHeight(i);
    for (int i = r; i < m_topRow; ++i) y -= RowHeight(i);
    return y;
}

int GridModel::CellLeft() const { return colLeft(m_col); }
int GridModel::CellTop() const { return rowTop(m_row); }
int GridModel::CellWidth() const { return ColWidth(m_col); }
int GridModel::CellHeight() const { return RowHeight(m_row); }

// --- grid colours ------------------------------------------------------------------------------

void GridModel::setBackColor(OleColor c) { m_backColor = c; changed(); }
void GridModel::setBackColorFixed(OleColor c) { m_backColorFixed = c; changed(); }
void GridModel::setForeColor(OleColor c) { m_foreColor = c; changed(); }
void GridModel::setForeColorFixed(OleColor c) { m_foreColorFixed = c; changed(); }
void GridModel::setBackColorSel(OleColor c) { m_backColorSel = c; changed(); }
void GridModel::setForeColorSel(OleColor c) { m_foreColorSel = c; changed(); }

// --- repainting, clearing, sorting ---------------------------------------------------------------

void GridModel::setRedraw(bool on) {
    if (on == m_redraw) return;
    // Set before calling changed, which returns at once while the switch is off. However many
    // changes were held back, subscribers are called once, even when there were none.
    m_redraw = on;
    if (on) changed();
}

void GridModel::Clear() {
    for (auto& row : m_cells)
        for (auto& cell : row) cell = GridCell();
    changed();
}

GridStatus GridModel::setSort(int code) {
    if (code < flexSortNone || code > flexSortCustom) return GridStatus::InvalidValue;
    // An empty grid has to stop here, since its current cell of 0,0 would be used as an index
    // below.
    if (code == flexSortNone || Rows() == 0 || m_cols == 0) return GridStatus::Ok;
    if (code == flexSortCustom && !m_compare) return GridStatus::Ok;
    const int firstRow = std::min(m_row, m_rowSel), lastRow = std::max(m_row, m_rowSel);
    const int firstCol = std::min(m_col, m_colSel), lastCol = std::max(m_col, m_colSel);

    // Rows are compared as they stand; the new order is applied once it is known.
    auto order = [&](int a, int b) {
        if (code == flexSortCustom) return m_compare(a, b);
        for (int c = firstCol; c <= lastCol; ++c) {
            const int k = compareTexts(code, m_cells[size_t(a)][size_t(c)].text,
                                       m_cells[size_t(b)][size_t(c)].text);
            // Flipping the sign instead of reversing the finished order leaves equal rows in their
            // old order in a descending sort too.
            if (k != 0) return descending(code) ? -k : k;
        }
        return 0;
    };
    std::vector<int> rows;
    for (int r = firstRow; r <= lastRow; ++r) rows.push_back(r);
    // Only row numbers are sorted here. If rows 1 to 3 hold "10", "9" and "abc", the generic
    // ascending code gives 2, 1, 3, the descending one 3, 1, 2, and the numeric ascending one 3,
    // 2, 1, as "abc" counts as 0.
    stableSort(rows, [&](int a, int b) { return order(a, b) < 0; });

    // All rows are taken out before any is put back, because a target place may still hold a row
    // that has yet to move. Row heights go along; the current cell and the selection stay at their
    // positions and so may now point at other content.
    std::vector<std::vector<GridCell>> moved;
    std::vector<int> heights;
    for (int r : rows) {
        moved.push_back(std::move(m_cells[size_t(r)]));
        heights.push_back(m_rowHeights[size_t(r)]);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        m_cells[size_t(firstRow) + i] = std::move(moved[i]);
        m_rowHeights[size_t(firstRow) + i] = heights[i];
    }
    changed();
    return GridStatus::Ok;
}

// --- reading back ------------------------------------------------------------------------------

GridCell GridModel::cell(int r, int c) const {
    return hasCell(r, c) ? m_cells[size_t(r)][size_t(c)] : GridCell();
}

int GridModel::effectiveAlignment(int r, int c) const {
    // The cell's own code wins, then the column's, then general. Outside the grid this still
    // answers, with the column's code if the column exists.
    if (hasCell(r, c) && m_cells[size_t(r)][size_t(c)].alignment != GridCell::kUnset)
        return m_cells[size_t(r)][size_t(c)].alignment;
    return ColAlignment(c);
}

OleColor GridModel::effectiveBackColor(int r, int c) const {
    if (hasCell(r, c) && m_cells[size_t(r)][size_t(c)].hasBackColor)
        return m_cells[size_t(r)][size_t(c)].backColor;
    return isFixed(r, c) ? m_backColorFixed : m_backColor;
}

OleColor GridModel::effectiveForeColor(int r, int c) const {
    if (hasCell(r, c) && m_cells[size_t(r)][size_t(c)].hasForeColor)
        return m_cells[size_t(r)][size_t(c)].foreColor;
    return isFixed(r, c) ? m_foreColorFixed : m_foreColor;
}

std::string GridModel::backToken(OleColor c) const {
    // Tested first, so when BackColor and BackColorFixed are the same colour, fixed cells are
    // written as N too.
    if (c == m_backColor) return "N";
    if (c == m_backColorFixed) return "F";
    if (c == kGoodColor) return "G";
    if (c == kFairColor) return "Y";
    if (c == kPoorColor) return "R";
    return hexColor(c);
}

std::string GridModel::dumpCell(int r, int c) const {
    // Both branches give a temporary, a copy of the cell or an empty one, which the reference
    // keeps alive to the end of the method.
    const GridCell& cl = hasCell(r, c) ? m_cells[size_t(r)][size_t(c)] : GridCell();
    std::string out;
    appendEscaped(out, cl.text);
    out += '[';
    // One character is enough because the setters admit only codes 0 to 9 and an unset one
    // resolves to the column's or 9.
    out += static_cast<char>('0' + effectiveAlignment(r, c));
    if (cl.bold) out += 'b';
    if (cl.hasPicture()) out += 'p';
    out += backToken(effectiveBackColor(r, c));
    if (cl.hasForeColor) out += ':' + hexColor(cl.foreColor);
    out += ']';
    return out;
}

// A grid without rows gives the empty text; rows without columns give a bare line break each.
std::string GridModel::dump() const {
    std::string out;
    for (int r = 0; r < Rows(); ++r) {
        for (int c = 0; c < m_cols; ++c) {
            if (c) out += '|';
            out += dumpCell(r, c);
        }
        out += '\n';
    }
    return out;
}

// --- change notification -------------------------------------------------------------------------

GridModel::SubscriptionId GridModel::subscribe(ChangeHandler handler) {
    // Numbers go up and are not reused when a handler leaves, so an old id cannot remove a later
    // subscriber.
    const SubscriptionId id = m_nextId++;
    m_subscribers.push_back({id, std::move(handler)});
    return id;
}

// A handler removed by another one during a notification can still be called in that round, as
// changed goes through a copy; what it refers to must live until the round ends.
void GridModel::unsubscribe(SubscriptionId id) {
    std::erase_if(m_subscribers, [id](const Subscriber& s) { return s.id == id; });
}

// Called last by the setters, since handlers run at once and may read the model. A handler that
// itself changes the model starts a nested round, so it needs a condition that ends this.
void GridModel::changed() {
    if (!m_redraw) return;
    ++m_repaints;
    // A handler may subscribe or unsubscribe; it runs over the list as it stood.
    const std::vector<Subscriber> subscribers = m_subscribers;
    for (const Subscriber& s : subscribers)
        if (s.handler) s.handler();
}

}  // namespace nvforms
