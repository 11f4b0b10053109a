// The flex grid as windows drive it: a table of rows and columns, the first ones fixed (header
// rows and caption columns that do not scroll), per-cell text and format, a current cell and a
// selection, column widths and row heights in twips, scrolling, a repaint switch and sorting.
// No toolkit here: GridView (forms/gridview.h) paints a model and feeds clicks back.
//
// Property names are the grid's own (Rows, TextMatrix, CellBackColor...); a getter carries the
// name, its setter "set" + the name. Colours are OLE colours (0x00BBGGRR, or 0x80000000 | n for
// system colour n). Operations that take a row or column answer a GridStatus and change nothing
// when it is not GridStatus::Ok; the cell properties act on the current cell (Row, Col).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nvforms {

using OleColor = std::uint32_t;

// Cell alignment codes of the grid (horizontal part first, then vertical).
enum GridAlignment : int {
    flexAlignLeftTop = 0,
    flexAlignLeftCenter = 1,
    flexAlignLeftBottom = 2,
    flexAlignCenterTop = 3,
    flexAlignCenterCenter = 4,
    flexAlignCenterBottom = 5,
    flexAlignRightTop = 6,
    flexAlignRightCenter = 7,
    flexAlignRightBottom = 8,
    flexAlignGeneral = 9,  // text left, numbers right, vertically centred
};

// Sort codes, as set through setSort.
enum GridSort : int {
    flexSortNone = 0,
    flexSortGenericAscending = 1,  // numbers in numeric order, other texts by character code
    flexSortGenericDescending = 2,
    flexSortNumericAscending = 3,  // every text read as a number; a text that is none reads as 0
    flexSortNumericDescending = 4,
    flexSortStringNoCaseAscending = 5,
    flexSortStringNoCaseDescending = 6,
    flexSortStringAscending = 7,  // character code by character code
    flexSortStringDescending = 8,
    flexSortCustom = 9,  // the compare handler orders each pair
};

enum class GridStatus {
    Ok,
    InvalidRow,    // a row outside 0..Rows-1 (or a cell operation on a grid without rows)
    InvalidCol,    // a column outside 0..Cols-1
    InvalidValue,  // a count, size, code or scroll position the grid does not take
};

// Whether a cell text reads as a number as a whole (blanks around it allowed): such texts sort
// as numbers in a generic sort and stand right in a general-aligned cell.
bool GridTextIsNumber(std::string_view text);

// A picture shown in a cell. The model only holds it; the view knows how to paint its kind
// (GridView paints the pictures made by its MakeGridPicture).
class GridPicture {
public:
    virtual ~GridPicture() = default;
    // An empty picture is a picture object that shows nothing; cells treat it as no picture.
    virtual bool empty() const = 0;
};
using GridPictureRef = std::shared_ptr<const GridPicture>;

// What one cell holds. Unset formats follow the grid: alignment the column's, back colour
// BackColorFixed in fixed cells and BackColor elsewhere, text colour ForeColorFixed / ForeColor.
struct GridCell {
    static constexpr int kUnset = -1;

    std::string text;
    int alignment = kUnset;
    bool bold = false;
    bool hasBackColor = false;
    OleColor backColor = 0;
    bool hasForeColor = false;
    OleColor foreColor = 0;
    GridPictureRef picture;

    bool hasPicture() const { return picture && !picture->empty(); }
};

class GridModel {
public:
    static constexpr int kDefaultColWidth = 960;  // twips
    static constexpr int kDefaultRowHeight = 240;
    static constexpr OleColor kSystemWindow = 0x80000005;
    static constexpr OleColor kSystemWindowText = 0x80000008;
    static constexpr OleColor kSystemButtonFace = 0x8000000F;
    static constexpr OleColor kSystemButtonText = 0x80000012;
    static constexpr OleColor kSystemHighlight = 0x8000000D;
    static constexpr OleColor kSystemHighlightText = 0x8000000E;
    // The grade colours of the verification pages, named in dumps as G, Y and R.
    static constexpr OleColor kGoodColor = 0x80FF80;
    static constexpr OleColor kFairColor = 0x80FFFF;
    static constexpr OleColor kPoorColor = 0x8080FF;

    using ChangeHandler = std::function<void()>;
    using SubscriptionId = int;
    // Orders rows row1 and row2 for flexSortCustom: below 0, 0 or above 0 as row1 comes first,
    // either may, or row2 comes first. Rows are addressed as they stand before the sort.
    using CompareHandler = std::function<int(int row1, int row2)>;

    // A new grid: 2 rows, 2 columns, 1 fixed row and 1 fixed column, current cell (1,1).
    GridModel();
    GridModel(const GridModel&) = delete;
    GridModel& operator=(const GridModel&) = delete;

    // --- shape: shrinking drops the cells beyond, growing adds empty ones; the fixed counts, the
    // current cell, the selection and the scroll position follow into the new shape.
    int Rows() const { return static_cast<int>(m_cells.size()); }
    int Cols() const { return m_cols; }
    GridStatus setRows(int n);
    GridStatus setCols(int n);
    int FixedRows() const { return m_fixedRows; }
    int FixedCols() const { return m_fixedCols; }
    GridStatus setFixedRows(int n);  // 0..Rows
    GridStatus setFixedCols(int n);  // 0..Cols

    // --- current cell and selection. Setting Row (Col) also sets RowSel (ColSel) to it.
    int Row() const { return m_row; }
    int Col() const { return m_col; }
    int RowSel() const { return m_rowSel; }
    int ColSel() const { return m_colSel; }
    GridStatus setRow(int r);
    GridStatus setCol(int c);
    GridStatus setRowSel(int r);
    GridStatus setColSel(int c);

    // --- texts. TextMatrix does not move the current cell; Text is the current cell's.
    std::string TextMatrix(int r, int c) const;  // "" outside the grid
    GridStatus setTextMatrix(int r, int c, std::string_view text);
    std::string Text() const;
    GridStatus setText(std::string_view text);

    // --- the current cell's format. Getters answer what is shown: an unset alignment reads as
    // the column's, an unset colour as the grid colour that applies.
    int CellAlignment() const;
    GridStatus setCellAlignment(int code);  // 0..9
    bool CellFontBold() const;
    GridStatus setCellFontBold(bool bold);
    OleColor CellBackColor() const;
    GridStatus setCellBackColor(OleColor color);
    OleColor CellForeColor() const;
    GridStatus setCellForeColor(OleColor color);
    GridPictureRef CellPicture() const;
    GridStatus setCellPicture(GridPictureRef picture);  // nullptr removes it

    // --- columns and rows
    int ColAlignment(int c) const;  // flexAlignGeneral until set
    GridStatus setColAlignment(int c, int code);
    int ColWidth(int c) const;  // twips; 0 outside the grid
    GridStatus setColWidth(int c, int twips);  // -1 restores the default
    int RowHeight(int r) const;
    GridStatus setRowHeight(int r, int twips);
    int ColsWidth() const;   // sum of all column widths
    int RowsHeight() const;  // sum of all row heights

    // --- scrolling: the first non-fixed row and column shown; fixed cells never scroll.
    int TopRow() const { return m_topRow; }
    int LeftCol() const { return m_leftCol; }
    GridStatus setTopRow(int r);   // FixedRows..Rows-1
    GridStatus setLeftCol(int c);  // FixedCols..Cols-1
    // The current cell's rectangle in twips from the grid's top left corner, as scrolled: a
    // scrolling cell sits after the fixed ones, counted from TopRow / LeftCol (a cell scrolled
    // out above or left of them gets a position before the fixed area).
    int CellLeft() const;
    int CellTop() const;
    int CellWidth() const;
    int CellHeight() const;
    // Offsets of column c / row r as scrolled (what CellLeft/CellTop give for that cell).
    int colLeft(int c) const;
    int rowTop(int r) const;

    // --- colours of the grid
    OleColor BackColor() const { return m_backColor; }
    OleColor BackColorFixed() const { return m_backColorFixed; }
    OleColor ForeColor() const { return m_foreColor; }
    OleColor ForeColorFixed() const { return m_foreColorFixed; }
    OleColor BackColorSel() const { return m_backColorSel; }
    OleColor ForeColorSel() const { return m_foreColorSel; }
    void setBackColor(OleColor c);
    void setBackColorFixed(OleColor c);
    void setForeColor(OleColor c);
    void setForeColorFixed(OleColor c);
    void setBackColorSel(OleColor c);
    void setForeColorSel(OleColor c);

    // --- repainting. While Redraw is off changes repaint nothing; switching it on repaints once.
    bool Redraw() const { return m_redraw; }
    void setRedraw(bool on);
    // Repaints asked of the subscribers so far.
    int repaintCount() const { return m_repaints; }

    // Empties every cell's text and format; rows, columns, sizes and the current cell stay.
    void Clear();

    // Sorts the rows Row..RowSel (either order) by the columns Col..ColSel, left to right as
    // keys, with a GridSort code. Rows that compare equal keep their order; formats move with
    // their rows. flexSortCustom without a compare handler leaves the order as it is.
    GridStatus setSort(int code);
    void setCompareHandler(CompareHandler handler) { m_compare = std::move(handler); }

    // --- reading back
    bool hasCell(int r, int c) const { return r >= 0 && r < Rows() && c >= 0 && c < m_cols; }
    bool isFixed(int r, int c) const { return r < m_fixedRows || c < m_fixedCols; }
    // A cell as stored (an empty cell outside the grid).
    GridCell cell(int r, int c) const;
    int effectiveAlignment(int r, int c) const;
    OleColor effectiveBackColor(int r, int c) const;
    OleColor effectiveForeColor(int r, int c) const;

    // One line per row, each ending in '\n'; cells separated by '|'. A cell is its text, then in
    // brackets: the alignment digit that applies (9 general), "b" when bold, "p" when it shows a
    // picture, the background that applies, and ":" plus the text colour when one is set.
    // Backgrounds: N the grid's BackColor, F its BackColorFixed, G / Y / R the good, fair and
    // poor grade colours, any other as 0x plus six (system colours eight) upper-case hex digits.
    // The grid colours win over G/Y/R when equal. In texts '\' '|' '[' and a line break are
    // written \\ \| \[ \n.
    // Example: "Grade[4bF]|A[7G]|0.50[7N]|[9N:0x0000FF]\n"
    std::string dump() const;
    // The same for one cell.
    std::string dumpCell(int r, int c) const;

    // Change notification: handlers run after every change while Redraw is on (each run counts
    // as a repaint), once when Redraw comes back on. Unsubscribing an unknown id is ignored.
    SubscriptionId subscribe(ChangeHandler handler);
    void unsubscribe(SubscriptionId id);

private:
    struct Subscriber {
        SubscriptionId id;
        ChangeHandler handler;
    };

    GridCell* currentCell();
    const GridCell* currentCell() const;
    void clampPositions();
    void changed();
    std::string backToken(OleColor c) const;

    std::vector<std::vector<GridCell>> m_cells;  // m_cells[row][col]
    int m_cols = 0;
    int m_fixedRows = 0;
    int m_fixedCols = 0;
    std::vector<int> m_colWidths;  // -1: default
    std::vector<int> m_colAlign;   // GridCell::kUnset: general
    std::vector<int> m_rowHeights;
    int m_row = 0;
    int m_col = 0;
    int m_rowSel = 0;
    int m_colSel = 0;
    int m_topRow = 0;
    int m_leftCol = 0;
    OleColor m_backColor = kSystemWindow;
    OleColor m_backColorFixed = kSystemButtonFace;
    OleColor m_foreColor = kSystemWindowText;
    OleColor m_foreColorFixed = kSystemButtonText;
    OleColor m_backColorSel = kSystemHighlight;
    OleColor m_foreColorSel = kSystemHighlightText;
    bool m_redraw = true;
    int m_repaints = 0;
    CompareHandler m_compare;
    std::vector<Subscriber> m_subscribers;
    SubscriptionId m_nextId = 1;
};

}  // namespace nvforms
