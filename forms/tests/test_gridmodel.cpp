/*
 * Exercises the grid's data model on its own, with no window: a test shapes a GridModel, changes
 * it through setters that answer with a GridStatus, and reads the result back through getters or a
 * text dump. Formats, Text and the cell rectangle belong to the current cell, so setRow and setCol
 * come before them. Many tests start from cells that hold their own position, which makes a moved
 * or lost cell visible. The sorting tests share a fixture whose rows carry tags, so an order can
 * be compared as one string.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "forms/core/gridmodel.h"

namespace {

using nvforms::GridModel;
using nvforms::GridStatus;
using nvforms::OleColor;

// A grid whose cells name themselves: cell (r,c) holds "rc".
void fillNamed(GridModel& g, int rows, int cols) {
    // The shape comes first, because writing a text outside it is refused. A failed ASSERT leaves
    // only this helper, not the test that called it. The names are unambiguous while both counts
    // stay at ten or below: cell (1,2) holds "12".
    ASSERT_EQ(g.setRows(rows), GridStatus::Ok);
    ASSERT_EQ(g.setCols(cols), GridStatus::Ok);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            ASSERT_EQ(g.setTextMatrix(r, c, std::to_string(r) + std::to_string(c)), GridStatus::Ok);
}

// Texts only, rows joined by '/', cells by ',' (for shape and order checks).
std::string texts(const GridModel& g) {
    // A grid of two by two gives "00,01/10,11". Empty cells keep their separators, so a row of
    // three empty cells reads ",,", and a grid without rows gives an empty string.
    std::string out;
    for (int r = 0; r < g.Rows(); ++r) {
        if (r) out += '/';
        for (int c = 0; c < g.Cols(); ++c) out += (c ? "," : "") + g.TextMatrix(r, c);
    }
    return out;
}

TEST(GridModel, NewGridHasTheGridsDefaults) {
    GridModel g;
    EXPECT_EQ(g.Rows(), 2);
    EXPECT_EQ(g.Cols(), 2);
    EXPECT_EQ(g.FixedRows(), 1);
    EXPECT_EQ(g.FixedCols(), 1);
    EXPECT_EQ(g.Row(), 1);
    EXPECT_EQ(g.Col(), 1);
    EXPECT_EQ(g.ColWidth(0), 960);
    EXPECT_EQ(g.RowHeight(1), 240);
    // In an OLE colour the high byte 0x80 marks an index into the system colours instead of an RGB
    // value, so these defaults are not literal colours.
    EXPECT_EQ(g.BackColor(), 0x80000005u);
    EXPECT_EQ(g.BackColorFixed(), 0x8000000Fu);
    EXPECT_TRUE(g.Redraw());
    // In the dump a cell is its text followed by its format in brackets: the alignment code, then
    // letters. Here 9 is the default alignment, F a fixed cell's colour and N a normal one's. With
    // one fixed row and one fixed column only cell (1,1) is normal.
    EXPECT_EQ(g.dump(), "[9F]|[9F]\n[9F]|[9N]\n");
}

// Shrinking drops cells, growing adds empty ones; the fixed counts, the current cell and the
// scroll position follow into the new shape.
TEST(GridModel, ResizeKeepsWhatFitsAndDropsTheRest) {
    // Each change is applied to a grid of three by three with the current cell at (2,2), the last
    // corner, so a loss of rows or columns has to move it.
    struct Case {
        const char* name;
        std::function<void(GridModel&)> change;
        const char* texts;
        int fixedRows, fixedCols, row, col;
    };
    // An index that no longer fits falls to the last one left: two rows make row 2 become 1, one
    // column makes column 2 become 0. Growing again does not bring it back, as the case with the
    // dropped cells shows by ending at (0,0). With no rows at all, the row index and the fixed row
    // count are both 0.
    const std::vector<Case> cases = {
        {"fewer rows", [](GridModel& g) { (void)g.setRows(2); }, "00,01,02/10,11,12", 1, 1, 1, 2},
        {"more rows", [](GridModel& g) { (void)g.setRows(4); },
         "00,01,02/10,11,12/20,21,22/,,", 1, 1, 2, 2},
        {"fewer columns", [](GridModel& g) { (void)g.setCols(1); }, "00/10/20", 1, 1, 2, 0},
        {"dropped cells come back empty",
         [](GridModel& g) { (void)g.setRows(1); (void)g.setCols(1); (void)g.setRows(3); (void)g.setCols(3); },
         "00,,/,,/,,", 1, 1, 0, 0},
        {"no rows at all", [](GridModel& g) { (void)g.setRows(0); }, "", 0, 1, 0, 2},
        {"fixed rows beyond the rows shrink with them",
         [](GridModel& g) { (void)g.setFixedRows(3); (void)g.setRows(2); }, "00,01,02/10,11,12", 2, 1, 1, 2},
        {"fixed counts may cover the whole grid",
         [](GridModel& g) { (void)g.setFixedRows(3); (void)g.setFixedCols(3); },
         "00,01,02/10,11,12/20,21,22", 3, 3, 2, 2},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        GridModel g;
        fillNamed(g, 3, 3);
        ASSERT_EQ(g.setRow(2), GridStatus::Ok);
        ASSERT_EQ(g.setCol(2), GridStatus::Ok);
        tc.change(g);
        EXPECT_EQ(texts(g), tc.texts);
        EXPECT_EQ(g.FixedRows(), tc.fixedRows);
        EXPECT_EQ(g.FixedCols(), tc.fixedCols);
        EXPECT_EQ(g.Row(), tc.row);
        EXPECT_EQ(g.Col(), tc.col);
        // The first scrolled row never lies inside the fixed ones. When all three rows are fixed,
        // this requires a top row of at least 3, one past the last row.
        EXPECT_GE(g.TopRow(), g.FixedRows());
    }
}

TEST(GridModel, ResizeDropsFormatsWithTheirCells) {
    GridModel g;
    fillNamed(g, 3, 3);
    ASSERT_EQ(g.setRow(2), GridStatus::Ok);
    ASSERT_EQ(g.setCol(2), GridStatus::Ok);
    ASSERT_EQ(g.setCellFontBold(true), GridStatus::Ok);
    // Poor colour and bold go to cell (2,2) and the height to row 2, so the next resize drops the
    // cell and its row settings together.
    ASSERT_EQ(g.setCellBackColor(GridModel::kPoorColor), GridStatus::Ok);
    ASSERT_EQ(g.setRowHeight(2, 500), GridStatus::Ok);
    ASSERT_EQ(g.setRows(2), GridStatus::Ok);
    // The regrown row must be a new one: had the old cell or height been kept in storage, the bold
    // flag, the colour or the 500 would reappear here.
    ASSERT_EQ(g.setRows(3), GridStatus::Ok);
    EXPECT_EQ(g.dumpCell(2, 2), "[9N]");
    EXPECT_EQ(g.RowHeight(2), 240);
}

// Addressing outside the shape or giving a value the grid does not take changes nothing.
TEST(GridModel, RefusedOperationsChangeNothing) {
    struct Case {
        const char* name;
        std::function<GridStatus(GridModel&)> op;
        GridStatus expected;
    };
    // The grid has three rows and columns, so 3 is the first index out of range. A fixed count may
    // still be 3, covering the whole grid, which makes 4 the first one refused. For a width -1 is
    // a legal value, so the refusal starts at -2.
    const std::vector<Case> cases = {
        {"row below 0", [](GridModel& g) { return g.setRow(-1); }, GridStatus::InvalidRow},
        {"row past the last", [](GridModel& g) { return g.setRow(3); }, GridStatus::InvalidRow},
        {"column past the last", [](GridModel& g) { return g.setCol(3); }, GridStatus::InvalidCol},
        {"selection row", [](GridModel& g) { return g.setRowSel(3); }, GridStatus::InvalidRow},
        {"selection column", [](GridModel& g) { return g.setColSel(-1); }, GridStatus::InvalidCol},
        {"text past the last row", [](GridModel& g) { return g.setTextMatrix(3, 0, "x"); }, GridStatus::InvalidRow},
        {"text past the last column", [](GridModel& g) { return g.setTextMatrix(0, 3, "x"); }, GridStatus::InvalidCol},
        {"negative rows", [](GridModel& g) { return g.setRows(-1); }, GridStatus::InvalidValue},
        {"more fixed rows than rows", [](GridModel& g) { return g.setFixedRows(4); }, GridStatus::InvalidValue},
        {"more fixed columns than columns", [](GridModel& g) { return g.setFixedCols(4); }, GridStatus::InvalidValue},
        {"alignment code 10", [](GridModel& g) { return g.setCellAlignment(10); }, GridStatus::InvalidValue},
        {"column alignment code -1", [](GridModel& g) { return g.setColAlignment(1, -1); }, GridStatus::InvalidValue},
        {"column width below -1", [](GridModel& g) { return g.setColWidth(1, -2); }, GridStatus::InvalidValue},
        {"row height of a missing row", [](GridModel& g) { return g.setRowHeight(3, 100); }, GridStatus::InvalidRow},
        {"top row inside the fixed rows", [](GridModel& g) { return g.setTopRow(0); }, GridStatus::InvalidValue},
        {"left column past the last", [](GridModel& g) { return g.setLeftCol(3); }, GridStatus::InvalidValue},
        {"sort code 10", [](GridModel& g) { return g.setSort(10); }, GridStatus::InvalidValue},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        GridModel g;
        fillNamed(g, 3, 3);
        // The dump covers texts and formats but not the current cell, the scroll position or the
        // widths, so those are compared separately below.
        const std::string before = g.dump();
        const int row = g.Row(), col = g.Col(), top = g.TopRow(), left = g.LeftCol();
        EXPECT_EQ(tc.op(g), tc.expected);
        EXPECT_EQ(g.dump(), before);
        EXPECT_EQ(g.Row(), row);
        EXPECT_EQ(g.Col(), col);
        EXPECT_EQ(g.TopRow(), top);
        EXPECT_EQ(g.LeftCol(), left);
        EXPECT_EQ(g.ColWidth(1), 960);
    }
}

TEST(GridModel, CellOperationsOnAGridWithoutRowsAreRefused) {
    GridModel g;
    ASSERT_EQ(g.setRows(0), GridStatus::Ok);
    // The columns are still there after setRows(0), so it is the row that is reported as missing.
    EXPECT_EQ(g.setText("x"), GridStatus::InvalidRow);
    EXPECT_EQ(g.setCellFontBold(true), GridStatus::InvalidRow);
    EXPECT_EQ(g.setCellBackColor(0xFF), GridStatus::InvalidRow);
    // Reading is milder than writing: with no current cell the getter answers with an empty text.
    EXPECT_EQ(g.Text(), "");
    EXPECT_EQ(g.dump(), "");
}

// Setting Row or Col makes the selection the single current cell; TextMatrix moves nothing.
TEST(GridModel, CurrentCellAndSelection) {
    GridModel g;
    fillNamed(g, 4, 4);
    ASSERT_EQ(g.setRow(1), GridStatus::Ok);
    ASSERT_EQ(g.setCol(1), GridStatus::Ok);
    // Setting RowSel and ColSel after Row and Col stretches the selection from (1,1) to (3,3) and
    // leaves the current cell where it is.
    ASSERT_EQ(g.setRowSel(3), GridStatus::Ok);
    ASSERT_EQ(g.setColSel(3), GridStatus::Ok);
    EXPECT_EQ(g.RowSel(), 3);
    ASSERT_EQ(g.setTextMatrix(0, 0, "x"), GridStatus::Ok);
    EXPECT_EQ(g.Row(), 1);
    EXPECT_EQ(g.RowSel(), 3);
    // Setting the row collapses the selection in that direction only: RowSel becomes 2 while
    // ColSel stays at 3 until setCol is called.
    ASSERT_EQ(g.setRow(2), GridStatus::Ok);
    EXPECT_EQ(g.RowSel(), 2);
    EXPECT_EQ(g.ColSel(), 3);
    ASSERT_EQ(g.setCol(0), GridStatus::Ok);
    EXPECT_EQ(g.ColSel(), 0);
    // Text acts on the current cell only, even with a wider selection.
    ASSERT_EQ(g.setRowSel(3), GridStatus::Ok);
    ASSERT_EQ(g.setText("t"), GridStatus::Ok);
    // The selection spans rows 2 and 3 of column 0, yet only (2,0) became "t" and (3,0) still
    // holds "30".
    EXPECT_EQ(texts(g), "x,01,02,03/10,11,12,13/t,21,22,23/30,31,32,33");
    EXPECT_EQ(g.Text(), "t");
}

// What a cell shows: unset formats follow the grid and the column, set ones stay with the cell.
TEST(GridModel, EffectiveFormats) {
    struct Case {
        const char* name;
        int row, col;
        std::function<void(GridModel&)> format;
        const char* dump;
    };
    // The letters after the alignment code follow the colour: N normal, F fixed, G good, Y fair, R
    // poor. Another colour is written out in hex right behind the code, so "90xFFC0C0" is
    // alignment 9 and colour 0xFFC0C0. A b marks bold, and a colon introduces a text colour. Black
    // is a set colour like the rest, so 0 must not be taken for unset. Characters that the dump
    // uses as separators are escaped in the text.
    const std::vector<Case> cases = {
        {"plain cell", 2, 2, [](GridModel&) {}, "22[9N]"},
        {"fixed row cell", 0, 2, [](GridModel&) {}, "02[9F]"},
        {"fixed column cell", 2, 0, [](GridModel&) {}, "20[9F]"},
        {"good", 2, 2, [](GridModel& g) { (void)g.setCellBackColor(0x80FF80); }, "22[9G]"},
        {"fair", 2, 2, [](GridModel& g) { (void)g.setCellBackColor(0x80FFFF); }, "22[9Y]"},
        {"poor on a fixed cell", 0, 2, [](GridModel& g) { (void)g.setCellBackColor(0x8080FF); }, "02[9R]"},
        {"fixed colour on a plain cell", 2, 2,
         [](GridModel& g) { (void)g.setCellBackColor(g.BackColorFixed()); }, "22[9F]"},
        {"normal colour on a fixed cell", 0, 2,
         [](GridModel& g) { (void)g.setCellBackColor(g.BackColor()); }, "02[9N]"},
        {"other colour", 2, 2, [](GridModel& g) { (void)g.setCellBackColor(0xFFC0C0); }, "22[90xFFC0C0]"},
        {"system colour", 2, 2, [](GridModel& g) { (void)g.setCellBackColor(0x80000001); }, "22[90x80000001]"},
        {"black", 2, 2, [](GridModel& g) { (void)g.setCellBackColor(0); }, "22[90x000000]"},
        {"unset colour follows a changed BackColor", 2, 2,
         [](GridModel& g) { g.setBackColor(0x80FF80); }, "22[9N]"},
        {"bold right", 2, 2,
         [](GridModel& g) { (void)g.setCellFontBold(true); (void)g.setCellAlignment(7); }, "22[7bN]"},
        {"column alignment applies to unset cells", 2, 2,
         [](GridModel& g) { (void)g.setColAlignment(2, 4); }, "22[4N]"},
        {"cell alignment wins over the column's", 2, 2,
         [](GridModel& g) { (void)g.setColAlignment(2, 4); (void)g.setCellAlignment(1); }, "22[1N]"},
        {"text colour", 2, 2, [](GridModel& g) { (void)g.setCellForeColor(0x0000FF); }, "22[9N:0x0000FF]"},
        {"text to escape", 2, 2, [](GridModel& g) { (void)g.setText("a|b[c\\d\ne"); },
         "a\\|b\\[c\\\\d\\ne[9N]"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        GridModel g;
        fillNamed(g, 3, 3);
        ASSERT_EQ(g.setRow(tc.row), GridStatus::Ok);
        ASSERT_EQ(g.setCol(tc.col), GridStatus::Ok);
        tc.format(g);
        // Only the formatted cell is dumped, as its own text and format; the row separators of the
        // full dump do not appear here.
        EXPECT_EQ(g.dumpCell(tc.row, tc.col), tc.dump);
    }
}

TEST(GridModel, CellGettersAnswerWhatIsShown) {
    GridModel g;
    fillNamed(g, 3, 3);
    ASSERT_EQ(g.setRow(0), GridStatus::Ok);
    // Cell (0,1) has no colour of its own, so the getter answers with the one it is drawn in as
    // part of the fixed row.
    EXPECT_EQ(g.CellBackColor(), g.BackColorFixed());
    EXPECT_EQ(g.CellForeColor(), g.ForeColorFixed());
    // The current column is still the initial 1, so this column alignment is the one the next line
    // sees.
    ASSERT_EQ(g.setColAlignment(1, 7), GridStatus::Ok);
    EXPECT_EQ(g.CellAlignment(), 7);
    ASSERT_EQ(g.setCellBackColor(0x123456), GridStatus::Ok);
    EXPECT_EQ(g.CellBackColor(), 0x123456u);
    // The colour went to cell (0,1) alone; its neighbour in the same row stays unset and goes on
    // following the grid.
    EXPECT_FALSE(g.cell(0, 2).hasBackColor);
}

// The smallest possible picture: it holds no image and only says whether it is empty, which is
// what these tests need from one.
struct TestPicture : nvforms::GridPicture {
    explicit TestPicture(bool isEmpty) : m_empty(isEmpty) {}
    bool empty() const override { return m_empty; }
    bool m_empty;
};

TEST(GridModel, PicturesAreHeldPerCellAndAnEmptyPictureShowsNone) {
    GridModel g;
    fillNamed(g, 3, 3);
    auto check = std::make_shared<TestPicture>(false);
    ASSERT_EQ(g.setCellPicture(check), GridStatus::Ok);
    // The pointers are compared, so the cell has to hold the very object it was given and not a
    // copy.
    EXPECT_EQ(g.CellPicture(), check);
    // The letter p stands for the picture. The cell is (1,1), because filling the grid does not
    // move the current cell.
    EXPECT_EQ(g.dumpCell(1, 1), "11[9pN]");
    ASSERT_EQ(g.setCol(2), GridStatus::Ok);
    // An empty picture is accepted with Ok, but the cell then counts as having none, and no p
    // shows in its dump.
    ASSERT_EQ(g.setCellPicture(std::make_shared<TestPicture>(true)), GridStatus::Ok);
    EXPECT_FALSE(g.cell(1, 2).hasPicture());
    EXPECT_EQ(g.dumpCell(1, 2), "12[9N]");
    ASSERT_EQ(g.setCol(1), GridStatus::Ok);
    // A null pointer takes the picture away again, so the getter answers with null.
    ASSERT_EQ(g.setCellPicture(nullptr), GridStatus::Ok);
    EXPECT_EQ(g.CellPicture(), nullptr);
}

TEST(GridModel, ClearEmptiesTextsAndFormatsAndKeepsTheShape) {
    GridModel g;
    fillNamed(g, 3, 4);
    ASSERT_EQ(g.setFixedRows(2), GridStatus::Ok);
    ASSERT_EQ(g.setColWidth(3, 1500), GridStatus::Ok);
    ASSERT_EQ(g.setRow(2), GridStatus::Ok);
    ASSERT_EQ(g.setCol(3), GridStatus::Ok);
    ASSERT_EQ(g.setCellFontBold(true), GridStatus::Ok);
    ASSERT_EQ(g.setCellAlignment(4), GridStatus::Ok);
    ASSERT_EQ(g.setCellBackColor(GridModel::kGoodColor), GridStatus::Ok);
    ASSERT_EQ(g.setCellForeColor(0xFF), GridStatus::Ok);
    ASSERT_EQ(g.setCellPicture(std::make_shared<TestPicture>(false)), GridStatus::Ok);
    // Clear removes what belongs to the cells. The shape, the fixed counts, the column width and
    // the current cell are expected to survive it, as the checks after the dump show.
    g.Clear();
    EXPECT_EQ(g.dump(),
              "[9F]|[9F]|[9F]|[9F]\n"
              "[9F]|[9F]|[9F]|[9F]\n"
              "[9F]|[9N]|[9N]|[9N]\n");
    EXPECT_EQ(g.Rows(), 3);
    EXPECT_EQ(g.Cols(), 4);
    EXPECT_EQ(g.FixedRows(), 2);
    EXPECT_EQ(g.ColWidth(3), 1500);
    EXPECT_EQ(g.Row(), 2);
    EXPECT_EQ(g.Col(), 3);
}

// Column widths col0..col4 500, 1000, 1500, 2000, default; row heights row0 300, row3 400,
// the others default; one fixed row and column.
TEST(GridModel, CellRectangleAfterScrolling) {
    struct Case {
        int topRow, leftCol, row, col;
        int left, top, width, height;
    };
    // A scrolled cell starts after the fixed part plus whatever lies between the first scrolled
    // row or column and itself. With top row 3, cell (4,2) begins at 300 + 400 = 700. A cell
    // scrolled out goes the other way: with left column 2, column 1 starts at 500 - 1000 = -500,
    // and with top row 3, row 1 starts at 300 - 240 - 240 = -180.
    const std::vector<Case> cases = {
        {1, 1, 1, 1, 500, 300, 1000, 240},
        {1, 1, 0, 0, 0, 0, 500, 300},
        {1, 1, 2, 4, 500 + 1000 + 1500 + 2000, 300 + 240, 960, 240},
        {1, 3, 1, 3, 500, 300, 2000, 240},     // scrolled left: column 3 follows the fixed one
        {1, 3, 0, 4, 2500, 0, 960, 300},       // fixed row scrolls sideways only
        {3, 1, 4, 2, 1500, 700, 1500, 240},    // row 3 (400 high) is the first below the fixed row
        {3, 2, 3, 0, 0, 300, 500, 400},        // fixed column does not scroll
        {3, 2, 1, 1, -500, -180, 1000, 240},   // cells scrolled out lie before the fixed ones
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "top " << tc.topRow << " left " << tc.leftCol << " cell ("
                                        << tc.row << "," << tc.col << ")");
        GridModel g;
        ASSERT_EQ(g.setRows(6), GridStatus::Ok);
        ASSERT_EQ(g.setCols(5), GridStatus::Ok);
        const int widths[] = {500, 1000, 1500, 2000};
        // Only four of the five columns get a width; the last keeps the default of 960 that the
        // expected values use.
        for (int c = 0; c < 4; ++c) ASSERT_EQ(g.setColWidth(c, widths[c]), GridStatus::Ok);
        ASSERT_EQ(g.setRowHeight(0, 300), GridStatus::Ok);
        ASSERT_EQ(g.setRowHeight(3, 400), GridStatus::Ok);
        ASSERT_EQ(g.setTopRow(tc.topRow), GridStatus::Ok);
        ASSERT_EQ(g.setLeftCol(tc.leftCol), GridStatus::Ok);
        // The rectangle getters take no arguments and answer for the current cell, so the cell has
        // to be chosen first.
        ASSERT_EQ(g.setRow(tc.row), GridStatus::Ok);
        ASSERT_EQ(g.setCol(tc.col), GridStatus::Ok);
        EXPECT_EQ(g.CellLeft(), tc.left);
        EXPECT_EQ(g.CellTop(), tc.top);
        EXPECT_EQ(g.CellWidth(), tc.width);
        EXPECT_EQ(g.CellHeight(), tc.height);
        // The total sizes do not depend on scrolling: they must come out the same in each case,
        // whatever the top row and the left column are.
        EXPECT_EQ(g.ColsWidth(), 500 + 1000 + 1500 + 2000 + 960);
        EXPECT_EQ(g.RowsHeight(), 300 + 400 + 4 * 240);
    }
}

TEST(GridModel, ScrollPositionFollowsAShrinkingGrid) {
    GridModel g;
    ASSERT_EQ(g.setRows(10), GridStatus::Ok);
    ASSERT_EQ(g.setCols(10), GridStatus::Ok);
    ASSERT_EQ(g.setTopRow(8), GridStatus::Ok);
    ASSERT_EQ(g.setLeftCol(9), GridStatus::Ok);
    ASSERT_EQ(g.setRows(5), GridStatus::Ok);
    ASSERT_EQ(g.setCols(3), GridStatus::Ok);
    // Top row 8 is gone once five rows are left, so it falls back to the last one, 4; in the same
    // way left column 9 becomes 2 of three.
    EXPECT_EQ(g.TopRow(), 4);
    EXPECT_EQ(g.LeftCol(), 2);
    ASSERT_EQ(g.setFixedRows(3), GridStatus::Ok);
    ASSERT_EQ(g.setTopRow(3), GridStatus::Ok);
    // Here the push comes from the other side: with four fixed rows, top row 3 would be a fixed
    // one, so it moves on to 4.
    ASSERT_EQ(g.setFixedRows(4), GridStatus::Ok);
    EXPECT_EQ(g.TopRow(), 4);
}

// Changes repaint while Redraw is on; while it is off nothing repaints, and switching it on
// repaints exactly once.
TEST(GridModel, RedrawCountsRepaints) {
    struct Step {
        const char* name;
        std::function<void(GridModel&)> op;
        int repaints;  // added by this step
    };
    // The steps run on one grid, one after another, and each relies on the Redraw state the last
    // one left, so their order matters. Switching on repaints even if nothing changed meanwhile,
    // but only when Redraw was really off; a refused change adds nothing.
    const std::vector<Step> steps = {
        {"text while on", [](GridModel& g) { (void)g.setTextMatrix(1, 1, "a"); }, 1},
        {"format while on", [](GridModel& g) { (void)g.setCellFontBold(true); }, 1},
        {"switching off", [](GridModel& g) { g.setRedraw(false); }, 0},
        {"many changes while off",
         [](GridModel& g) {
             (void)g.setRows(5);
             (void)g.setText("b");
             (void)g.setCellBackColor(0xFF);
             // Clearing, resizing and sorting count as changes too; while Redraw is off they must
             // not add to the count.
             g.Clear();
             (void)g.setSort(nvforms::flexSortStringAscending);
         },
         0},
        {"off again", [](GridModel& g) { g.setRedraw(false); }, 0},
        {"back on", [](GridModel& g) { g.setRedraw(true); }, 1},
        {"on again", [](GridModel& g) { g.setRedraw(true); }, 0},
        {"off and on without a change", [](GridModel& g) { g.setRedraw(false); g.setRedraw(true); }, 1},
        {"a refused change", [](GridModel& g) { (void)g.setRow(99); }, 0},
    };
    GridModel g;
    int notified = 0;
    g.subscribe([&] { ++notified; });
    int expected = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.op(g);
        // The expected count adds up over the steps, because neither counter is reset between
        // them.
        expected += s.repaints;
        EXPECT_EQ(g.repaintCount(), expected);
        // Subscribers are told exactly once for each counted repaint, so the two numbers must stay
        // equal.
        EXPECT_EQ(notified, expected);
    }
}

TEST(GridModel, UnsubscribedHandlersAreNotCalled) {
    GridModel g;
    int a = 0, b = 0;
    const auto idA = g.subscribe([&] { ++a; });
    g.subscribe([&] { ++b; });
    (void)g.setText("x");
    g.unsubscribe(idA);
    // An id that was not handed out is ignored and must not remove another handler: the second one
    // still counts both changes.
    g.unsubscribe(12345);
    (void)g.setText("y");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

// Rows 1-6 under a header: a tag in column 0 and a key in column 1. Row "k4" carries formats
// and a height that must travel with it.
class GridSort : public testing::Test {
protected:
    // Besides the normal run before each test, one test calls this again in a loop to restore the
    // rows after a sort.
    void SetUp() override {
        ASSERT_EQ(g.setRows(7), GridStatus::Ok);
        ASSERT_EQ(g.setCols(2), GridStatus::Ok);
        // The keys are chosen to tell the sort codes apart: "10" and "9" order differently as
        // numbers and as texts, "b" and "B" differ only in case, and the two "9" show whether
        // equal rows keep their order.
        const char* keys[] = {"10", "9", "b", "B", "a", "9"};
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(g.setTextMatrix(i + 1, 0, "k" + std::to_string(i + 1)), GridStatus::Ok);
            ASSERT_EQ(g.setTextMatrix(i + 1, 1, keys[i]), GridStatus::Ok);
        }
        ASSERT_EQ(g.setTextMatrix(0, 1, "key"), GridStatus::Ok);
        // The current column is 1 here, so the formats land on the key cell of row k4 and not on
        // its tag.
        ASSERT_EQ(g.setRow(4), GridStatus::Ok);
        ASSERT_EQ(g.setCellFontBold(true), GridStatus::Ok);
        ASSERT_EQ(g.setCellBackColor(GridModel::kGoodColor), GridStatus::Ok);
        ASSERT_EQ(g.setRowHeight(4, 500), GridStatus::Ok);
    }
    // The tags from row 1 down.
    std::string order() const {
        std::string out;
        // Starts at 1, so the header row is left out of the compared order.
        for (int r = 1; r < g.Rows(); ++r) out += (r > 1 ? " " : "") + g.TextMatrix(r, 0);
        return out;
    }
    // The order of the calls matters: setRow pulls RowSel back to the same row, so RowSel has to
    // be set after it. setCol narrows the key to one column. A range given upwards, with from
    // greater than to, is allowed.
    void selectRows(int from, int to, int col) {
        ASSERT_EQ(g.setRow(from), GridStatus::Ok);
        ASSERT_EQ(g.setRowSel(to), GridStatus::Ok);
        ASSERT_EQ(g.setCol(col), GridStatus::Ok);
    }
    GridModel g;
};

TEST_F(GridSort, EachCodeOrdersTheRowsStably) {
    struct Case {
        int code;
        const char* order;
    };
    // The generic codes put numbers before texts and order both by their kind, so 9, 9, 10 come
    // before B, a, b. The numeric codes treat letters as 0, which places k3, k4 and k5 before the
    // 9s. In both directions equal keys keep their order: k2 stays before k6 even when descending,
    // so a descending sort is not simply the ascending one reversed.
    const std::vector<Case> cases = {
        {nvforms::flexSortNone, "k1 k2 k3 k4 k5 k6"},
        {nvforms::flexSortGenericAscending, "k2 k6 k1 k4 k5 k3"},
        {nvforms::flexSortGenericDescending, "k3 k5 k4 k1 k2 k6"},
        {nvforms::flexSortNumericAscending, "k3 k4 k5 k2 k6 k1"},
        {nvforms::flexSortNumericDescending, "k1 k2 k6 k3 k4 k5"},
        {nvforms::flexSortStringNoCaseAscending, "k1 k2 k6 k5 k3 k4"},
        {nvforms::flexSortStringNoCaseDescending, "k3 k4 k5 k2 k6 k1"},
        {nvforms::flexSortStringAscending, "k1 k2 k6 k4 k5 k3"},
        {nvforms::flexSortStringDescending, "k3 k5 k4 k2 k6 k1"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "sort code " << tc.code);
        g.Clear();  // the fixture afresh: no format or height left where the last case put it
        // Clear leaves the row heights alone, so they are put back here; -1 returns a row to the
        // default height.
        for (int r = 0; r < g.Rows(); ++r) ASSERT_EQ(g.setRowHeight(r, -1), GridStatus::Ok);
        SetUp();
        selectRows(1, 6, 1);
        ASSERT_EQ(g.setSort(tc.code), GridStatus::Ok);
        EXPECT_EQ(order(), tc.order);
        EXPECT_EQ(g.TextMatrix(0, 1), "key");
        for (int r = 1; r < g.Rows(); ++r) {
            const bool k4 = g.TextMatrix(r, 0) == "k4";
            EXPECT_EQ(g.cell(r, 1).bold, k4) << "row " << r;
            // Looks for the bold flag directly followed by the good colour, so both have to arrive
            // in the same cell.
            EXPECT_EQ(g.dumpCell(r, 1).find("bG") != std::string::npos, k4) << "row " << r;
            EXPECT_EQ(g.RowHeight(r), k4 ? 500 : 240) << "row " << r;
        }
    }
}

TEST_F(GridSort, OnlyTheSelectedRowsMoveWhicheverWayTheyWereSelected) {
    selectRows(5, 2, 1);  // k2..k5, selected upwards
    ASSERT_EQ(g.setSort(nvforms::flexSortStringAscending), GridStatus::Ok);
    // Among k2 to k5 the keys 9, b, B, a sort to 9, B, a, b. Row k6 also has the key "9", but it
    // lies outside the selection and stays last.
    EXPECT_EQ(order(), "k1 k2 k4 k5 k3 k6");
}

TEST_F(GridSort, LaterKeyColumnsBreakTies) {
    ASSERT_EQ(g.setCols(3), GridStatus::Ok);
    const char* second[] = {"x", "a", "y", "y", "x", "z"};
    for (int i = 0; i < 6; ++i) ASSERT_EQ(g.setTextMatrix(i + 1, 2, second[i]), GridStatus::Ok);
    // The column selection then runs from 2 back to 1, and the keys are still taken from left to
    // right.
    selectRows(1, 6, 2);
    ASSERT_EQ(g.setColSel(1), GridStatus::Ok);  // keys: column 1, then column 2
    ASSERT_EQ(g.setSort(nvforms::flexSortStringDescending), GridStatus::Ok);
    // The two rows with "9" tie on column 1, and descending "z" before "a" puts k6 ahead of k2. If
    // column 2 led instead, k6 would be the first row of all.
    EXPECT_EQ(order(), "k3 k5 k4 k6 k2 k1");
}

TEST_F(GridSort, CustomOrderAsksTheHandlerAboutRowsAsTheyStood) {
    std::vector<std::string> seen;
    g.setCompareHandler([&](int a, int b) {
        // The handler gets row numbers and reads the grid in the middle of the sort, so the rows
        // must not move until the order is settled.
        seen.push_back(g.TextMatrix(a, 0) + g.TextMatrix(b, 0));
        // A positive answer puts the first row after the second. For rows 1 and 2 it is 1, so row
        // 2 comes first.
        return b - a;  // later rows first
    });
    selectRows(1, 6, 1);
    ASSERT_EQ(g.setSort(nvforms::flexSortCustom), GridStatus::Ok);
    EXPECT_EQ(order(), "k6 k5 k4 k3 k2 k1");
    // Two tags make four characters. The header has no tag, so a pair that included it would be
    // shorter.
    for (const std::string& pair : seen) EXPECT_EQ(pair.size(), 4u) << pair;  // real rows only

    g.setCompareHandler([](int, int) { return 0; });  // leaves every pair unordered
    ASSERT_EQ(g.setSort(nvforms::flexSortCustom), GridStatus::Ok);
    // With every pair equal, the stable sort keeps the order the previous sort left behind, which
    // is the reversed one.
    EXPECT_EQ(order(), "k6 k5 k4 k3 k2 k1");
}

TEST_F(GridSort, AnInconsistentHandlerStillYieldsEveryRowOnce) {
    int calls = 0;
    // The answers run 0, 1, -1 and round again whatever the rows are, so they contradict each
    // other. The sort has to finish all the same and may not lose or double a row.
    g.setCompareHandler([&](int, int) { return (++calls % 3) - 1; });
    selectRows(1, 6, 1);
    ASSERT_EQ(g.setSort(nvforms::flexSortCustom), GridStatus::Ok);
    std::string tags = order();
    // Six rows hold one tag each, so finding all six tags means that each is there once. The order
    // itself is left open.
    for (const char* k : {"k1", "k2", "k3", "k4", "k5", "k6"}) EXPECT_NE(tags.find(k), std::string::npos);
}

TEST_F(GridSort, CustomWithoutAHandlerKeepsTheOrder) {
    selectRows(1, 6, 1);
    // Sorting by a handler that was not set is not refused: it answers Ok and moves nothing.
    ASSERT_EQ(g.setSort(nvforms::flexSortCustom), GridStatus::Ok);
    EXPECT_EQ(order(), "k1 k2 k3 k4 k5 k6");
}

}  // namespace
