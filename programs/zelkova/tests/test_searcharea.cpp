// The two region objects as the image view drives them: where their handles go, what a drag
// reports, how they are hit and drawn.
#include <gtest/gtest.h>


#include <string>
#include <vector>

#include "forms/core/runtimeerror.h"
#include "programs/zelkova/controls/matrixroi.h"
#include "programs/zelkova/controls/searcharea.h"
#include "programs/zelkova/tests/zelkova_drawing_testing.h"

using zelkova::MatrixROI;
using zelkova::SearchArea;

namespace {

// Holds four edges, not a size, in the order in which OnResize reports them.
struct Rect {
    LONG left, top, right, bottom;
    bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << r.left << "," << r.top << "," << r.right << "," << r.bottom;
}

Rect rectOf(SearchArea& a) {
    // The -1 start values make an edge that a getter did not write stand out. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    Rect r{-1, -1, -1, -1};
    EXPECT_EQ(a.get_Left(&r.left), S_OK);
    EXPECT_EQ(a.get_Top(&r.top), S_OK);
    EXPECT_EQ(a.get_Right(&r.right), S_OK);
    EXPECT_EQ(a.get_Bottom(&r.bottom), S_OK);
    return r;
}

// One step of a drag: a handle to a point, or the whole object by an offset (handle -1).
struct Step {
    // Corners count clockwise from the top left: 0 top left, 1 top right, 2 bottom right, 3 bottom
    // left.
    LONG handle;
    double x, y;
};

}  // namespace

TEST(SearchAreaMoves, TableOfDrags) {
    // Edges stay within 0 to 658 across and 0 to 493 down. The dragged edge normally gives way to
    // keep 10 units: handle 1 at y 350 stops at 300 - 10 = 290. Handle 0 is exempt while the
    // opposite corner is still 300/300, so 295 stays; with that corner at 301/300 it is held at
    // 291/290.
    const struct {
        const char* what;
        std::vector<Step> steps;
        Rect expected;
    } cases[] = {
        {"new", {}, {100, 100, 300, 300}},
        {"handle 2 beyond the frame", {{2, 700, 600}}, {100, 100, 658, 493}},
        {"handle 0 near an untouched 300/300 corner keeps 5 by 5", {{0, 295, 295}}, {295, 295, 300, 300}},
        {"handle 0 once the corner left 300/300 keeps 10", {{2, 301, 300}, {0, 295, 295}}, {291, 290, 301, 300}},
        {"handle 1 below the bottom", {{1, 120, 350}}, {100, 290, 120, 300}},
        {"handle 1 left of the left edge", {{1, 50, 150}}, {100, 150, 110, 300}},
        {"handle 3 right of the right edge", {{3, 400, 200}}, {290, 100, 300, 200}},
        {"halves to the even neighbour", {{2, 400.5, 401.5}}, {100, 100, 400, 402}},
        {"halves of the top left corner", {{2, 400, 400}, {0, 10.5, 11.5}}, {10, 12, 400, 400}},
        {"whole object against the left edge", {{2, 120, 300}, {0, 20, 100}, {-1, -50, 0}}, {0, 100, 70, 300}},
        {"whole object shrinks to the minimum", {{-1, -1000, 0}}, {0, 100, 10, 300}},
        {"an index beyond the corners moves nothing", {{7, 500, 500}}, {100, 100, 300, 300}},
        {"a right edge pushed out comes back, the left keeps 10", {{0, 655, 100}, {1, 650, 120}},
         {648, 120, 658, 300}},
        {"a top edge pushed above the frame comes back, the bottom keeps 10", {{-1, 0, -295}}, {100, 0, 300, 10}},
        {"a wild coordinate is held, not overflowed", {{2, 1e12, -1e12}}, {100, 100, 658, 110}},
    };
    for (const auto& c : cases) {
        // A new object for each row, because the result of a drag depends on the corners left by
        // earlier ones.
        auto area = SearchArea::Create();
        ASSERT_TRUE(area);
        for (const Step& s : c.steps) {
            // A negative handle stands for a move of the whole object. Its edges are limited
            // separately, so pushing against the frame shrinks it: left 20 and right 120 moved by
            // -50 become 0 and 70.
            if (s.handle < 0) ASSERT_EQ(area->MoveRelative(s.x, s.y), S_OK);
            else ASSERT_EQ(area->MoveHandleTo(s.handle, s.x, s.y), S_OK);
        }
        EXPECT_EQ(rectOf(*area), c.expected) << c.what;
    }
}

TEST(SearchAreaMoves, EveryMoveReportsOnceWithTheClampedRectangle) {
    auto area = SearchArea::Create();
    std::vector<Rect> reported;
    // A lambda connected without a context object is called directly, so the report is already in
    // the vector when the move returns.
    QObject::connect(area.get(), &SearchArea::OnResize,
                     [&](int l, int t, int r, int b) { reported.push_back({l, t, r, b}); });
    ASSERT_EQ(area->MoveHandleTo(2, 700, 600), S_OK);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], (Rect{100, 100, 658, 493}));
    ASSERT_EQ(area->MoveHandleTo(2, 658, 493), S_OK);
    // A move by nothing must still report, so listeners cannot take a report as proof of a change.
    ASSERT_EQ(area->MoveRelative(0, 0), S_OK);
    ASSERT_EQ(reported.size(), 3u) << "also when nothing changed";
    EXPECT_EQ(reported[2], (Rect{100, 100, 658, 493}));
}

TEST(SearchAreaHandles, CornersHitTestAndColour) {
    auto area = SearchArea::Create();
    ASSERT_EQ(area->MoveHandleTo(2, 200, 250), S_OK);
    LONG n = 0;
    ASSERT_EQ(area->get_NumHandles(&n), S_OK);
    EXPECT_EQ(n, 4);
    const double corners[4][2] = {{100, 100}, {200, 100}, {200, 250}, {100, 250}};
    for (LONG i = 0; i < 4; ++i) {
        double x = -1, y = -1;
        // The start value 9 shows that flags is really set to 0, and not just left alone.
        LONG flags = 9;
        ASSERT_EQ(area->GetHandle(i, &x, &y, &flags), S_OK);
        EXPECT_EQ(x, corners[i][0]) << i;
        EXPECT_EQ(y, corners[i][1]) << i;
        EXPECT_EQ(flags, 0);
    }
    // An index past the last corner still returns S_OK and clears flags, but x and y must keep
    // their values; a caller cannot detect the bad index from the result. MatrixROI answers the
    // same case with an error.
    double x = -7, y = -8;
    LONG flags = 9;
    EXPECT_EQ(area->GetHandle(4, &x, &y, &flags), S_OK);
    EXPECT_EQ(x, -7) << "an index beyond the corners leaves x and y";
    EXPECT_EQ(y, -8);
    EXPECT_EQ(flags, 0);

    // The edges belong to the area, and the point is compared unrounded: 99.9 is outside although
    // it would round to the edge at 100.
    const struct {
        double x, y;
        bool inside;
    } points[] = {{100, 100, true}, {200, 250, true}, {150, 180, true}, {99.9, 150, false}, {150, 250.1, false}};
    for (const auto& p : points) {
        VARIANT_BOOL inside = VARIANT_FALSE;
        ASSERT_EQ(area->PointIsInside(p.x, p.y, &inside), S_OK);
        EXPECT_EQ(inside == VARIANT_TRUE, p.inside) << p.x << "," << p.y;
    }
    DWORD color = 0;
    EXPECT_EQ(area->get_Color(&color), S_OK);
    EXPECT_EQ(color, 0xFFFF00u);
    EXPECT_EQ(area->put_Color(0xFF0000), S_OK);
    EXPECT_EQ(area->get_Color(&color), S_OK);
    EXPECT_EQ(color, 0xFF0000u);
    EXPECT_EQ(area->get_Left(nullptr), E_POINTER);
}

TEST(SearchAreaPicture, OutlineThenHandleMarksFourScreenPixelsOut) {
    auto area = SearchArea::Create();
    auto dc = zelkovatest::makeRecordingDC();
    // At scale 0.5 four screen pixels are 4 / 0.5 = 8 image units, so the mark around corner
    // 300,300 runs from 292 to 308 and keeps its size on screen at any zoom.
    dc->scale = 0.5;
    ASSERT_EQ(area->Draw(dc.get()), S_OK);
    ASSERT_EQ(area->DrawHandle(dc.get(), 2), S_OK);
    const std::vector<std::string> expected = {
        "SetPen 0 2 FFFF00", "SetNullBrush",      "MoveTo 100 100",  "LineTo 300 100", "LineTo 300 300",
        "LineTo 100 300",    "LineTo 100 100",    "SetPen 0 3 FF00", "Rectangle 292 292 308 308",
    };
    EXPECT_EQ(dc->calls, expected);
}

TEST(MatrixROIHandles, CornersMoveFreelyAndIndexFiveIsAnError) {
    auto roi = MatrixROI::Create();
    ASSERT_TRUE(roi);
    ASSERT_EQ(roi->MoveHandleTo(1, 400, 50), S_OK);
    // Moving corner 1 leaves its neighbours where they were, so the shape need not stay a
    // rectangle. Index 4 is accepted and reads 0,0; the first index refused is 5.
    const double corners[5][2] = {{100, 100}, {400, 50}, {200, 200}, {100, 200}, {0, 0}};
    for (LONG i = 0; i < 5; ++i) {
        double x = -1, y = -1;
        LONG flags = 9;
        ASSERT_EQ(roi->GetHandle(i, &x, &y, &flags), S_OK) << i;
        EXPECT_EQ(x, corners[i][0]) << i;
        EXPECT_EQ(y, corners[i][1]) << i;
        EXPECT_EQ(flags, 0);
    }
    // The expected result is run-time error 9 wrapped as an HRESULT, and all three handle methods
    // must return it.
    const HRESULT badIndex = nvforms::RuntimeErrorHResult(nvforms::kErrSubscriptOutOfRange);
    double x = 0, y = 0;
    LONG flags = 0;
    auto dc = zelkovatest::makeRecordingDC();
    EXPECT_EQ(roi->GetHandle(5, &x, &y, &flags), badIndex);
    EXPECT_EQ(roi->MoveHandleTo(5, 1, 1), badIndex);
    EXPECT_EQ(roi->DrawHandle(dc.get(), 5), badIndex);
    EXPECT_EQ(roi->GetHandle(-1, &x, &y, &flags), badIndex);
    EXPECT_EQ(nvforms::ErrNumberFromHResult(badIndex), 9);

    ASSERT_EQ(roi->MoveHandleTo(2, 250.5, 301.5), S_OK);
    ASSERT_EQ(roi->MoveHandleTo(0, -700, 2000), S_OK);
    // The edges come straight from corner 0 (left, top) and corner 2 (right, bottom) without
    // sorting, so top 2000 may lie below bottom 302. Rounding takes 250.5 to 250 and 301.5 to 302.
    const struct {
        HRESULT (MatrixROI::*get)(LONG*);
        LONG expected;
    } props[] = {{&MatrixROI::get_Left, -700}, {&MatrixROI::get_Top, 2000},
                 {&MatrixROI::get_Right, 250}, {&MatrixROI::get_Bottom, 302}};
    for (const auto& p : props) {
        LONG v = 0;
        // Calls the getter through its member pointer, so one loop covers all four edges.
        ASSERT_EQ(((*roi).*p.get)(&v), S_OK);
        EXPECT_EQ(v, p.expected) << "corners 0 and 2, halves to even, no limits";
    }
}

// The smallest x and y are sought starting from 1000, so a shape wholly beyond 1000 gets a box
// that begins there. Moved by 2000 the corners lie at 2100 to 2200, yet x 1000 still hits and 999
// does not.
TEST(MatrixROIHandles, HitTestIsTheBoundingBoxOfRunningBoundsFrom1000) {
    const struct {
        const char* what;
        std::vector<Step> corners;
        double x, y;
        // The test uses the box, not the outline: with corner 1 at 400,50 the box is 100 to 400 by
        // 50 to 200, and 390,190 hits although it lies outside the skewed shape.
        bool inside;
    } cases[] = {
        {"inside the square", {}, 150, 150, true},
        {"on an edge", {}, 200, 100, true},
        {"beside it", {}, 201, 150, false},
        {"in the box of a skewed shape", {{1, 400, 50}}, 390, 190, true},
        {"above the box", {{1, 400, 50}}, 390, 49, false},
        {"a far corner widens the box", {{2, 5000, 200}}, 1500, 150, true},
        {"a shape right of 1000 reaches back to 1000", {{-1, 2000, 0}}, 1000, 150, true},
        {"but not below it", {{-1, 2000, 0}}, 999, 150, false},
        {"after a whole move", {{-1, 10, 20}}, 205, 215, true},
    };
    for (const auto& c : cases) {
        auto roi = MatrixROI::Create();
        for (const Step& s : c.corners) {
            if (s.handle < 0) ASSERT_EQ(roi->MoveRelative(s.x, s.y), S_OK);
            else ASSERT_EQ(roi->MoveHandleTo(s.handle, s.x, s.y), S_OK);
        }
        VARIANT_BOOL inside = VARIANT_FALSE;
        ASSERT_EQ(roi->PointIsInside(c.x, c.y, &inside), S_OK);
        EXPECT_EQ(inside == VARIANT_TRUE, c.inside) << c.what;
    }
}

TEST(MatrixROIPicture, DottedOutlineAndStandardHandleMarks) {
    auto roi = MatrixROI::Create();
    auto dc = zelkovatest::makeRecordingDC();
    ASSERT_EQ(roi->Draw(dc.get()), S_OK);
    for (LONG i = 0; i < 4; ++i) ASSERT_EQ(roi->DrawHandle(dc.get(), i), S_OK);
    // The outline returns to its first corner to close. Handle marks are left to the drawing
    // context's own DrawHandle, unlike SearchArea, which draws its rectangle itself, so no scale
    // enters here.
    const std::vector<std::string> expected = {
        "SetPen 2 1 FFFF00",         "SetNullBrush",   "MoveTo 100 100",  "LineTo 200 100",
        "LineTo 200 200",            "LineTo 100 200", "LineTo 100 100",  "DrawHandle 100 100 FF00 0",
        "DrawHandle 200 100 FF00 0", "DrawHandle 200 200 FF00 0", "DrawHandle 100 200 FF00 0",
    };
    EXPECT_EQ(dc->calls, expected);
}
