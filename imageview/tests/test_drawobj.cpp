// The default drawing object and the do-nothing one: where handles may go, whole-object moves,
// and what the outline and handles look like.
#include "imageview/tests/imageview_testing.h"

using ivtest::Canvas;
using ivtest::countNear;
using ivtest::kCanvas;
using ivtest::pixel;

namespace {

struct Point {
    double x, y;
};

// The point starts at (-1, -1), a place no test expects, so a GetHandle that succeeds without
// writing still fails the caller's comparison.
Point handle(IDvDrawHandles* obj, LONG i) {
    Point p{-1, -1};
    LONG flags = 0;
    EXPECT_EQ(obj->GetHandle(i, &p.x, &p.y, &flags), S_OK);
    return p;
}

}  // namespace

TEST(DvDrawObjHandles, StartAtTheFourCornersAndMoveOnlyInsideTheImage) {
    auto obj = ivtest::makeDrawObj();
    LONG n = 0;
    ASSERT_EQ(obj->get_NumHandles(&n), S_OK);
    EXPECT_EQ(n, 4);
    const Point start[] = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
    for (LONG i = 0; i < 4; ++i) {
        EXPECT_EQ(handle(obj.get(), i).x, start[i].x);
        EXPECT_EQ(handle(obj.get(), i).y, start[i].y);
    }
    // Zero is accepted while 659 and 494 are refused, so the range includes its lower end and
    // leaves out its upper one.
    const struct {
        double x, y;
        bool moves;
    } cases[] = {{659, 10, false}, {658.9, 10, true}, {-0.1, 10, false}, {0, 0, true},
                 {10, 494, false}, {10, 493.9, true}, {std::nan(""), 10, false}};
    for (const auto& c : cases) {
        // A fresh object for each case, since an accepted move would otherwise change the next
        // one's start.
        auto o = ivtest::makeDrawObj();
        EXPECT_EQ(o->MoveHandleTo(0, c.x, c.y), S_OK);
        const Point p = handle(o.get(), 0);
        EXPECT_EQ(p.x == c.x && p.y == c.y, c.moves) << c.x << "," << c.y;
        // NaN equals nothing, itself included, so the check above passes for that case wherever
        // the handle went; only this one proves the refusal.
        if (!c.moves) {
            EXPECT_EQ(p.x, 100) << "a refused point leaves the handle";
        }
        EXPECT_EQ(handle(o.get(), 1).x, 200) << "only the named handle moves";
    }
}

TEST(DvDrawObjHandles, MoveRelativeMovesAllFourEvenOutOfTheImage) {
    auto obj = ivtest::makeDrawObj();
    ASSERT_EQ(obj->MoveRelative(-150, 0), S_OK);
    // Corners at 100, 200, 200, 100 less 150; MoveRelative applies no bounds, unlike MoveHandleTo.
    const double xs[] = {-50, 50, 50, -50};
    for (LONG i = 0; i < 4; ++i) EXPECT_EQ(handle(obj.get(), i).x, xs[i]);
    VARIANT_BOOL inside = VARIANT_TRUE;
    // The point lies within the moved outline, x -50 to 50 and y 100 to 200, and inside starts
    // true, so the answer must really be written.
    EXPECT_EQ(obj->PointIsInside(0, 150, &inside), S_OK);
    EXPECT_EQ(inside, VARIANT_FALSE) << "never inside";
}

// Drawn as the view draws it: Draw, then each handle.
TEST(DvDrawObjPicture, DottedCyanOutlineWithGreenHandles) {
    Canvas canvas(260, 260);
    auto dc = ivtest::makeDC();
    auto obj = ivtest::makeDrawObj();
    dc->put_hDC(canvas.hdc());
    ASSERT_EQ(ivtest::as<IDvDrawObj>(obj)->Draw(dc.get()), S_OK);
    for (LONG i = 0; i < 4; ++i) ASSERT_EQ(obj->DrawHandle(dc.get(), i), S_OK);
    const QImage& img = canvas.finish();
    formstest::saveShot(img, "drawobj.png");
    const QColor cyan(0, 255, 255), green(0, 255, 0);
    // Each strip skips 10 pixels at both ends, clear of the handles, which reach 3 pixels from a
    // corner.
    const QRect edges[] = {QRect(110, 100, 80, 1), QRect(200, 110, 1, 80), QRect(110, 200, 80, 1),
                           QRect(100, 110, 1, 80)};
    for (const QRect& e : edges) {
        const int n = countNear(img, e, cyan);
        EXPECT_GT(n, 25) << "each edge drawn";
        EXPECT_LT(n, 60) << "with gaps";
        // Every pixel is either pen or canvas, which an opaque background between the dots would
        // break.
        EXPECT_EQ(countNear(img, e, cyan) + countNear(img, e, kCanvas), 80) << "gaps stay unfilled";
    }
    for (const auto& [x, y] : {std::pair{100, 100}, {200, 100}, {200, 200}, {100, 200}}) {
        EXPECT_EQ(pixel(img, x - 3, y), green);
        EXPECT_EQ(pixel(img, x + 3, y - 2), green);
        // One pixel beyond the square, which spans x - 3 to x + 3.
        EXPECT_EQ(pixel(img, x - 4, y - 4), kCanvas);
    }
    EXPECT_EQ(countNear(img, QRect(120, 120, 60, 60), kCanvas), 3600) << "nothing inside";
}

TEST(DvDrawHandlesObject, HasNoHandlesAndLeavesItsArgumentsAlone) {
    auto obj = ivtest::make<tamsynui::CDvDrawHandles, IDvDrawHandles>();
    LONG n = -1;
    EXPECT_EQ(obj->get_NumHandles(&n), S_OK);
    EXPECT_EQ(n, 0);
    // Preset so that a write by GetHandle shows.
    double x = 7, y = 8;
    LONG flags = 9;
    EXPECT_EQ(obj->GetHandle(0, &x, &y, &flags), S_OK);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(flags, 9);
    VARIANT_BOOL inside = VARIANT_TRUE;
    EXPECT_EQ(obj->PointIsInside(1, 1, &inside), S_OK);
    EXPECT_EQ(inside, VARIANT_FALSE);
    EXPECT_EQ(obj->MoveHandleTo(0, 1, 1), S_OK);
    EXPECT_EQ(obj->MoveRelative(1, 1), S_OK);
    EXPECT_EQ(obj->DrawHandle(nullptr, 0), S_OK);
}
