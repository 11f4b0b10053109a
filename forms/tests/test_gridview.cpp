/*
 * Paints a grid widget into images and checks single pixels or amounts of dark text, then feeds it
 * synthetic mouse events and compares the signals it sends. Each test gets a new view from the
 * fixture, changes it through its model, and reads the outcome back by `shot()`, by the model's
 * getters or by an event log. Cell positions come from `cellRect`, so the pixel checks follow the
 * layout in force when it is called. Cell settings such as colour, text and alignment act on the
 * current cell, so `select` has to come before them.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QApplication>
#include <QMouseEvent>

#include <string>
#include <vector>

#include "forms/core/twips.h"
#include "forms/fontmap.h"
#include "forms/gridview.h"
#include "forms/testing/textfit.h"
#include "forms/tests/forms_testing.h"

namespace {

using nvforms::GridModel;
using nvforms::GridStatus;
using nvforms::GridView;

// Written without an alpha byte, as is `kWindow`; pixels read from an image carry 0xFF there and
// must be masked with 0xFFFFFF before they are compared with it.
constexpr QRgb kButtonFace = 0xC0C0C0;  // the runtime's fixed system palette

// One mouse event as the platform delivers it to the widget.
void sendMouse(QWidget& w, QEvent::Type type, Qt::MouseButton button, QPoint pos) {
    // `buttons()` holds what is down after the event, so a release reports none while a press
    // reports its own button. A move sent with `NoButton` reports none as well.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(pos), w.mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
    // `sendEvent` delivers at once, so the event can live on the stack and every directly
    // connected slot has run by the time this returns.
    QApplication::sendEvent(&w, &e);
}

void click(QWidget& w, Qt::MouseButton button, QPoint pos) {
    sendMouse(w, QEvent::MouseButtonPress, button, pos);
    sendMouse(w, QEvent::MouseButtonRelease, button, pos);
}
constexpr QRgb kWindow = 0xFFFFFF;

// A 6 x 4 grid, one fixed row and column, 1200-twip columns (80 pixels), 300-twip rows (20).
class GridViewTest : public testing::Test {
protected:
    void SetUp() override {
        // Fixes the scale so that pixel positions don't depend on the screen. At 15 twips per
        // pixel the grid takes 320 x 120 pixels, which fits the 400 x 200 view without scrolling
        // and leaves empty space below the last row.
        nvforms::SetTwipsPerPixel(15, 15);
        GridModel& g = view.model();
        ASSERT_EQ(g.setRows(6), GridStatus::Ok);
        ASSERT_EQ(g.setCols(4), GridStatus::Ok);
        for (int c = 0; c < 4; ++c) ASSERT_EQ(g.setColWidth(c, 1200), GridStatus::Ok);
        for (int r = 0; r < 6; ++r) ASSERT_EQ(g.setRowHeight(r, 300), GridStatus::Ok);
        view.resize(400, 200);
    }
    // `grab()` paints the widget even when it was never shown, so tests that only look at pixels
    // need no `show()`. One fixed image format lets whole images be compared with each other.
    QImage shot() { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The colour in the middle of a cell's upper left quarter (clear of centred text).
    QRgb probe(const QImage& img, int r, int c) {
        // For an 80 x 20 cell this is the point 20 pixels right of and 5 below its top left
        // corner.
        const QRect rc = view.cellRect(r, c);
        return img.pixel(rc.left() + rc.width() / 4, rc.top() + rc.height() / 4) & 0xFFFFFF;
    }
    // Pixels of a cell darker than mid-grey (the text's ink), and their mean x from the left edge.
    struct Ink {
        int count = 0;
        double meanX = 0;
    };
    // Only pixels with a grey value below 128 count. The white window and the button face, grey
    // 192, both stay out, so plain and fixed cells can be measured alike.
    Ink ink(const QImage& img, int r, int c) {
        const QRect rc = view.cellRect(r, c).adjusted(0, 0, -1, -1);  // without the grid lines
        Ink out;
        double sum = 0;
        for (int y = rc.top(); y <= rc.bottom(); ++y)
            for (int x = rc.left(); x <= rc.right(); ++x)
                if (qGray(img.pixel(x, y)) < 128) {
                    ++out.count;
                    sum += x - rc.left();
                }
        // A cell without ink keeps a mean of 0 instead of dividing by zero.
        if (out.count) out.meanX = sum / out.count;
        return out;
    }
    // Setting row and column also pulls the selection back to this one cell; the mouse tests rely
    // on that to start each case from 1,1 after an earlier case selected a whole column.
    void select(int r, int c) {
        ASSERT_EQ(view.model().setRow(r), GridStatus::Ok);
        ASSERT_EQ(view.model().setCol(c), GridStatus::Ok);
    }
    GridView view;
};

TEST_F(GridViewTest, CellsShowTheirEffectiveBackgrounds) {
    struct Case {
        const char* name;
        int row, col;
        // `OleColor` keeps red in its low byte and `QRgb` keeps blue there, so set and shown
        // values are mirrored: 0xFFC0C0 has red C0, green C0 and blue FF, and shows as 0xC0C0FF.
        nvforms::OleColor set;  // 0xFFFFFFFF: leave unset
        QRgb shown;
    };
    const std::vector<Case> cases = {
        {"plain cell", 2, 2, 0xFFFFFFFF, kWindow},
        {"fixed row", 0, 2, 0xFFFFFFFF, kButtonFace},
        {"fixed column", 3, 0, 0xFFFFFFFF, kButtonFace},
        {"good colour", 2, 1, GridModel::kGoodColor, 0x80FF80},
        {"poor colour (blue byte high)", 3, 2, GridModel::kPoorColor, 0xFF8080},
        {"light blue on a fixed cell", 0, 3, 0xFFC0C0, 0xC0C0FF},
        {"system button face on a plain cell", 4, 3, GridModel::kSystemButtonFace, kButtonFace},
    };
    // All colours are set before the one picture is taken, so a colour that leaked into another
    // listed cell would show up too.
    for (const Case& tc : cases)
        if (tc.set != 0xFFFFFFFF) {
            select(tc.row, tc.col);
            ASSERT_EQ(view.model().setCellBackColor(tc.set), GridStatus::Ok);
        }
    const QImage img = shot();
    formstest::saveShot(img, "grid_view_colours.png");
    for (const Case& tc : cases)
        EXPECT_EQ(probe(img, tc.row, tc.col), tc.shown) << tc.name;
}

TEST_F(GridViewTest, BoldAndAlignmentShowInTheText) {
    GridModel& g = view.model();
    struct Case {
        int row, col, alignment;
        bool bold;
    };
    // Alignments 1, 4 and 7 put the text left, centre and right. The two fixed cells share text
    // and alignment, so only the weight can make their ink differ.
    const std::vector<Case> cases = {
        {0, 1, 4, true}, {0, 2, 4, false},  // fixed cells, bold against regular
        {1, 1, 1, false}, {1, 2, 4, false}, {1, 3, 7, false},
    };
    for (const Case& tc : cases) {
        select(tc.row, tc.col);
        ASSERT_EQ(g.setText("HHH"), GridStatus::Ok);
        ASSERT_EQ(g.setCellAlignment(tc.alignment), GridStatus::Ok);
        ASSERT_EQ(g.setCellFontBold(tc.bold), GridStatus::Ok);
    }
    const QImage img = shot();
    formstest::saveShot(img, "grid_view_text.png");
    // Bold must have over a fifth more ink: if the regular text has 100 dark pixels, the bold one
    // needs at least 121.
    EXPECT_GT(ink(img, 0, 1).count, ink(img, 0, 2).count * 6 / 5) << "bold text has more ink";
    // Kept as a double so the limits aren't truncated. For 80 pixels the mean must lie below 26.7
    // for left, within 8 of 40 for centre, and above 53.3 for right.
    const double width = view.cellRect(1, 1).width();
    EXPECT_LT(ink(img, 1, 1).meanX, width / 3) << "left";
    EXPECT_NEAR(ink(img, 1, 2).meanX, width / 2, width / 10) << "centre";
    EXPECT_GT(ink(img, 1, 3).meanX, width * 2 / 3) << "right";
    EXPECT_EQ(probe(img, 0, 1), kButtonFace);
}

// No alignment is set here, so the side is chosen from the text itself. `setTextMatrix` names its
// cell directly and needs no `select`.
TEST_F(GridViewTest, GeneralAlignmentPutsNumbersRightAndTextsLeft) {
    ASSERT_EQ(view.model().setTextMatrix(2, 1, "12"), GridStatus::Ok);
    ASSERT_EQ(view.model().setTextMatrix(2, 2, "ab"), GridStatus::Ok);
    const QImage img = shot();
    const double width = view.cellRect(2, 1).width();
    EXPECT_GT(ink(img, 2, 1).meanX, width / 2);
    EXPECT_LT(ink(img, 2, 2).meanX, width / 2);
}

TEST_F(GridViewTest, PicturesArePaintedInTheirCells) {
    // Smaller than the cell, so finding its green at the cell's centre shows that the picture
    // covers the middle and isn't just drawn at a corner.
    QPixmap check(8, 8);
    check.fill(QColor(0, 160, 0));
    select(2, 2);
    ASSERT_EQ(view.model().setCellPicture(nvforms::MakeGridPicture(check)), GridStatus::Ok);
    select(2, 3);
    ASSERT_EQ(view.model().setCellPicture(nvforms::MakeGridPicture(QPixmap())), GridStatus::Ok);
    const QImage img = shot();
    const QPoint centre = view.cellRect(2, 2).center();
    EXPECT_EQ(img.pixel(centre) & 0xFFFFFF, 0x00A000u);
    EXPECT_EQ(img.pixel(view.cellRect(2, 3).center()) & 0xFFFFFF, kWindow);  // empty picture
}

// Rows 1..5 get their own colours; scrolling brings later rows under the frozen header and
// caption column.
TEST_F(GridViewTest, FixedCellsStayWhileTheRestScrolls) {
    GridModel& g = view.model();
    // Entry 0 is a filler that lets the row number serve as index. With red in the low byte, row 1
    // shows red and row 3, set to 0xFF0000, shows blue.
    const nvforms::OleColor colours[] = {0, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF};
    for (int r = 1; r < 6; ++r) {
        select(r, 1);
        ASSERT_EQ(g.setCellBackColor(colours[r]), GridStatus::Ok);
    }
    select(1, 2);
    // A marker for half-done scrolling: if the columns moved but the rows didn't, this colour
    // would appear where the white of row 3, column 2 is expected.
    ASSERT_EQ(g.setCellBackColor(0x123456), GridStatus::Ok);
    view.resize(200, 80);  // two rows and one column of the scrolling part in view
    // Taken before scrolling and used afterwards as fixed places on the screen, whichever cells
    // stand there by then.
    const QRect firstRow = view.cellRect(1, 1), header = view.cellRect(0, 1), secondCol = view.cellRect(1, 2);
    ASSERT_EQ(g.setTopRow(3), GridStatus::Ok);
    ASSERT_EQ(g.setLeftCol(2), GridStatus::Ok);
    const QImage img = shot();
    formstest::saveShot(img, "grid_view_scrolled.png");
    const QPoint inRow1(firstRow.left() + 5, firstRow.top() + 5);
    EXPECT_EQ(img.pixel(header.left() + 5, header.top() + 5) & 0xFFFFFF, kButtonFace);
    EXPECT_EQ(img.pixel(firstRow.left() - 10, firstRow.top() + 5) & 0xFFFFFF, kButtonFace);  // caption column
    // Column 2 now stands where column 1 stood; its row 3 cell is unset.
    EXPECT_EQ(img.pixel(inRow1) & 0xFFFFFF, kWindow);
    // Only the columns go back; row 3 stays on top, so the same point now falls in row 3, column
    // 1.
    ASSERT_EQ(g.setLeftCol(1), GridStatus::Ok);
    const QImage back = shot();
    EXPECT_EQ(back.pixel(inRow1) & 0xFFFFFF, 0x0000FFu) << "row 3 (blue) under the header";
    // One row height further down and in the second scrolling column, this point lies in row 4,
    // column 2, which has no colour of its own.
    EXPECT_EQ(back.pixel(secondCol.left() + 5, secondCol.top() + 5 + firstRow.height()) & 0xFFFFFF, kWindow);
}

TEST_F(GridViewTest, NothingIsRepaintedWhileRedrawIsOff) {
    GridModel& g = view.model();
    select(2, 2);
    // This grab has to come before redraw goes off, since it gives the view the painting it then
    // keeps showing. A view never painted before shows only the workspace, as the next test
    // checks.
    const QImage before = shot();
    g.setRedraw(false);
    ASSERT_EQ(g.setCellBackColor(0x0000FF), GridStatus::Ok);
    ASSERT_EQ(g.setText("new"), GridStatus::Ok);
    // Even removing rows, which changes the layout, must leave the held picture as it was.
    ASSERT_EQ(g.setRows(3), GridStatus::Ok);
    EXPECT_EQ(shot(), before);
    g.setRedraw(true);
    const QImage after = shot();
    EXPECT_EQ(probe(after, 2, 2), 0xFF0000u);
    EXPECT_NE(after, before);
}

TEST_F(GridViewTest, AViewFilledWithRedrawOffShowsNothingUntilItComesBack) {
    GridView fresh;
    fresh.resize(200, 100);
    fresh.model().setRedraw(false);
    ASSERT_EQ(fresh.model().setTextMatrix(1, 1, "x"), GridStatus::Ok);
    const QImage img = fresh.grab().toImage();
    EXPECT_EQ(img.pixel(fresh.cellRect(1, 1).center()) & 0xFFFFFF, 0x808080u);  // workspace grey
    fresh.model().setRedraw(true);
    // Two pixels in from the corner, to stay clear of the "x" in the cell.
    EXPECT_EQ(fresh.grab().toImage().pixel(fresh.cellRect(1, 1).topLeft() + QPoint(2, 2)) & 0xFFFFFF, kWindow);
}

// What the grid's event handlers see, in order.
struct EventLog {
    std::vector<std::string> events;
    // The slots keep pointers to this log and to the view, so both must be alive whenever the view
    // sends a signal. Loops that make a new log per case therefore disconnect the view at the end
    // of each pass.
    void attach(GridView& v) {
        // Reads the model while the signal is being handled, so an entry such as "down 3,2 mouse
        // 3,2 b1" proves that the current cell had already moved when the handler ran.
        auto at = [&v](const char* name) {
            return std::string(name) + " " + std::to_string(v.model().Row()) + "," +
                   std::to_string(v.model().Col()) + " mouse " + std::to_string(v.MouseRow()) + "," +
                   std::to_string(v.MouseCol());
        };
        QObject::connect(&v, &GridView::MouseDown, [this, at](int b, int, float, float) {
            events.push_back(at("down") + " b" + std::to_string(b));
        });
        QObject::connect(&v, &GridView::MouseUp, [this, at](int b, int, float, float) {
            events.push_back(at("up") + " b" + std::to_string(b));
        });
        QObject::connect(&v, &GridView::Click, [this, at] { events.push_back(at("click")); });
        QObject::connect(&v, &GridView::DblClick, [this, at] { events.push_back(at("dblclick")); });
    }
};

TEST_F(GridViewTest, MouseEventsAndTheCurrentCell) {
    struct Case {
        const char* name;
        int row, col;
        Qt::MouseButton button;
        std::vector<std::string> events;
        int rowSel, colSel;
    };
    // Clicking a fixed cell makes the nearest scrolling cell current and stretches the selection
    // to the far end: header 0,3 gives current 1,3 with the selection down to row 5. The right
    // button sends no click and moves only the mouse cell.
    const std::vector<Case> cases = {
        {"left click on a cell makes it current first", 3, 2, Qt::LeftButton,
         {"down 3,2 mouse 3,2 b1", "up 3,2 mouse 3,2 b1", "click 3,2 mouse 3,2"}, 3, 2},
        {"right click leaves the current cell", 3, 2, Qt::RightButton,
         {"down 1,1 mouse 3,2 b2", "up 1,1 mouse 3,2 b2"}, 1, 1},
        {"header click selects the column below", 0, 3, Qt::LeftButton,
         {"down 1,3 mouse 0,3 b1", "up 1,3 mouse 0,3 b1", "click 1,3 mouse 0,3"}, 5, 3},
        {"caption click selects the row beside", 4, 0, Qt::LeftButton,
         {"down 4,1 mouse 4,0 b1", "up 4,1 mouse 4,0 b1", "click 4,1 mouse 4,0"}, 4, 3},
    };
    view.show();
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        select(1, 1);
        EventLog log;
        log.attach(view);
        click(view, tc.button, view.cellRect(tc.row, tc.col).center());
        EXPECT_EQ(log.events, tc.events);
        EXPECT_EQ(view.model().RowSel(), tc.rowSel);
        EXPECT_EQ(view.model().ColSel(), tc.colSel);
        // Drops all connections from the view's signals; otherwise the next case would also call
        // into this pass's destroyed log.
        view.disconnect();
    }
}

// Platforms deliver the second press of a double-click as a press followed by the double-click,
// or as the double-click alone; the grid's events come out the same.
TEST_F(GridViewTest, DoubleClickComesAfterOneClick) {
    const std::vector<std::vector<QEvent::Type>> deliveries = {
        {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
         QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease},
        {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
         QEvent::MouseButtonRelease},
    };
    // The second press gives a down and then a dblclick, with no second click. In the shorter
    // delivery the double-click event alone has to produce both of them.
    const std::vector<std::string> expected = {
        "down 2,3 mouse 2,3 b1", "up 2,3 mouse 2,3 b1", "click 2,3 mouse 2,3",
        "down 2,3 mouse 2,3 b1", "dblclick 2,3 mouse 2,3", "up 2,3 mouse 2,3 b1",
    };
    view.show();
    for (const auto& delivery : deliveries) {
        // The number of events, 5 or 4, tells in a failure message which delivery was running.
        SCOPED_TRACE(delivery.size());
        select(1, 1);
        EventLog log;
        log.attach(view);
        for (QEvent::Type type : delivery) sendMouse(view, type, Qt::LeftButton, view.cellRect(2, 3).center());
        EXPECT_EQ(log.events, expected);
        view.disconnect();
    }
}

TEST_F(GridViewTest, MousePositionsAreInTwips) {
    view.show();
    // Starting at -1 makes a signal that never came fail the checks below, which expect 30 * 15 =
    // 450 and 12 * 15 = 180.
    float x = -1, y = -1;
    QObject::connect(&view, &GridView::MouseDown, [&](int, int, float px, float py) { x = px; y = py; });
    click(view, Qt::LeftButton, QPoint(30, 12));
    EXPECT_FLOAT_EQ(x, 450);
    EXPECT_FLOAT_EQ(y, 180);
}

TEST_F(GridViewTest, MovingTheMouseTracksTheCellUnderIt) {
    std::vector<std::string> moves;
    QObject::connect(&view, &GridView::MouseMove, [&](int b, int, float x, float) {
        moves.push_back(std::to_string(b) + " " + std::to_string(view.MouseRow()) + "," +
                        std::to_string(view.MouseCol()) + " x" + std::to_string(int(x)));
    });
    // Pixel 90,45 lies in column 1 (80 to 159) and row 2 (40 to 59), and 90 * 15 gives x 1350. No
    // button is held, hence the leading 0.
    sendMouse(view, QEvent::MouseMove, Qt::NoButton, QPoint(90, 45));
    sendMouse(view, QEvent::MouseMove, Qt::NoButton, QPoint(10, 5));
    EXPECT_EQ(moves, (std::vector<std::string>{"0 2,1 x1350", "0 0,0 x150"}));
    EXPECT_EQ(view.model().Row(), 1);  // moving selects nothing
}

// The click is still reported, with -1 as mouse row because no row lies there, while x = 100 still
// falls in column 1. The current cell stays at 2,2.
TEST_F(GridViewTest, ClickBelowTheLastRowMovesNothing) {
    view.show();
    select(2, 2);
    EventLog log;
    log.attach(view);
    click(view, Qt::LeftButton, QPoint(100, 190));  // rows end at 120 pixels
    EXPECT_EQ(log.events.back(), "click 2,2 mouse -1,1");
}

TEST_F(GridViewTest, ScrollBarsMoveTopRowAndLeftCol) {
    GridModel& g = view.model();
    ASSERT_EQ(g.setRows(40), GridStatus::Ok);
    ASSERT_EQ(g.setCols(20), GridStatus::Ok);
    view.resize(300, 150);
    view.show();
    QScrollBar* vbar = nullptr;
    QScrollBar* hbar = nullptr;
    // The view doesn't hand out its bars, so they are found among its children and told apart by
    // orientation.
    for (QScrollBar* bar : view.findChildren<QScrollBar*>())
        (bar->orientation() == Qt::Vertical ? vbar : hbar) = bar;
    ASSERT_TRUE(vbar && hbar);
    ASSERT_FALSE(vbar->isHidden());
    ASSERT_FALSE(hbar->isHidden());
    // Row 0 is fixed and never scrolls, so the bar's values are row numbers that start at 1.
    EXPECT_EQ(vbar->minimum(), 1);
    vbar->setValue(7);
    hbar->setValue(4);
    EXPECT_EQ(g.TopRow(), 7);
    EXPECT_EQ(g.LeftCol(), 4);
    // The link works in the other direction too: a top row set in the model moves the bar.
    ASSERT_EQ(g.setTopRow(12), GridStatus::Ok);
    EXPECT_EQ(vbar->value(), 12);
    // The last scroll position still fills the view with rows: the last row is fully visible.
    vbar->setValue(vbar->maximum());
    ASSERT_EQ(g.setRow(39), GridStatus::Ok);
    EXPECT_LE(view.cellRect(39, 1).bottom(), hbar->geometry().top());
    // Together with the check above, this keeps the gap under the last row below 20 pixels. With
    // the bar's top at 130, the row's bottom must lie from 111 to 130, so the view doesn't scroll
    // too far either.
    EXPECT_GT(view.cellRect(39, 1).bottom() + 20, hbar->geometry().top());
    // Grown to hold everything, the grid scrolls back and hides its bars.
    ASSERT_EQ(g.setRows(3), GridStatus::Ok);
    ASSERT_EQ(g.setCols(3), GridStatus::Ok);
    EXPECT_TRUE(vbar->isHidden());
    EXPECT_TRUE(hbar->isHidden());
    EXPECT_EQ(g.TopRow(), 1);
    EXPECT_EQ(g.LeftCol(), 1);
}

}  // namespace

namespace {

// The widest values the suite's grids take, in a column of the grid's default width (960 twips,
// 64 pixels) and the face the grids are laid out in: each is shown whole, or cut at its end.
TEST_F(GridViewTest, TextsTooWideForTheirCellLoseTheirEndNotTheirStart) {
    GridModel& g = view.model();
    ASSERT_EQ(g.setCols(8), GridStatus::Ok);
    for (int c = 0; c < 8; ++c) ASSERT_EQ(g.setColWidth(c, GridModel::kDefaultColWidth), GridStatus::Ok);
    view.setFont(nvforms::MapFont("MS Sans Serif", 8.25));
    // Room for all eight 64-pixel columns with 40 pixels to spare, so every case is in view
    // without scrolling sideways.
    view.resize(8 * 64 + 40, 200);
    struct Case {
        int row, col;
        const char* text;
        bool bold;
        int alignment;  // 9: the grid's general alignment (numbers right, texts left)
        bool whole;     // shown whole in the chosen face
    };
    // The pairs sit close to the limit: "2147483648" just fits, and the minus sign alone makes
    // "-2147483648" too wide.
    const std::vector<Case> cases = {
        {0, 1, "Connections", false, 9, true},  {0, 2, "Memory (MB)", true, 4, false},
        {1, 1, "-2147483648", false, 9, false}, {1, 2, "2147483648", false, 9, true},
        {1, 3, "123456789", false, 9, true},    {1, 4, "5.4.0.12+VERIFY", false, 1, false},
        {1, 5, "Connections", false, 4, true},  {1, 6, "-2147483648", false, 7, false},
        {2, 1, "SW Version", false, 4, true},
    };
    for (const Case& tc : cases) {
        select(tc.row, tc.col);
        ASSERT_EQ(g.setText(tc.text), GridStatus::Ok);
        ASSERT_EQ(g.setCellFontBold(tc.bold), GridStatus::Ok);
        if (tc.alignment != 9) ASSERT_EQ(g.setCellAlignment(tc.alignment), GridStatus::Ok);
    }
    formstest::saveShot(shot(), "grid_view_widest_texts.png");
    for (const Case& tc : cases) {
        EXPECT_TRUE(formstest::ShowsWholeOrCutAtEnd(view, tc.row, tc.col));
        // `shownText` gives the text as it was painted, so it equals the cell's text exactly when
        // nothing was cut.
        EXPECT_EQ(view.shownText(tc.row, tc.col) == QString::fromLatin1(tc.text), tc.whole) << tc.text;
    }
    // the cut right-aligned count still begins with its sign and leading digits
    EXPECT_TRUE(view.shownText(1, 6).startsWith(QStringLiteral("-2147"))) << view.shownText(1, 6).toStdString();
}

}  // namespace
