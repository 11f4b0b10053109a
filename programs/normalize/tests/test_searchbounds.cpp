// The search area's rectangle: 16-bit edges held inside the camera image, corners dragged with
// rounding half to even, the whole rectangle moved, and the inside test with its edges.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "programs/normalize/searchbounds.h"

using normalize::SearchBounds;
using Edge = SearchBounds::Edge;

namespace {

// One row of the table: change runs on a fresh 100 by 100 rectangle, and the four edges are what
// must stand afterwards, also when the change was refused. Changes that return nothing use the
// comma operator to report true.
struct BoundsCase {
    const char* name;
    std::function<bool(SearchBounds&)> change;  // false: the change was refused
    bool accepted;
    int left, top, right, bottom;
};

// Sets only two edges; left and top stay at the 0 a new SearchBounds starts with.
SearchBounds square100() {
    SearchBounds b;
    b.setEdge(Edge::Right, 100);
    b.setEdge(Edge::Bottom, 100);
    return b;
}

TEST(NormalizeSearchBounds, ChangesClampAndRound) {
    // A single edge beyond 16 bits (40000 is over 32767) is refused, while a dragged corner at 1e9
    // is clamped. In the 20.5/-0.5 move, left 0 + 20.5 ends at 20 and top 10 - 0.5 at 10, each tie
    // going to the even number. In the last row only the horizontal move is dropped: top and
    // bottom still go down by 5.
    const BoundsCase table[] = {
        {"left -20 stores 0", [](SearchBounds& b) { return b.setEdge(Edge::Left, -20); }, true, 0, 0, 100, 100},
        {"right 700 stores 659", [](SearchBounds& b) { return b.setEdge(Edge::Right, 700); }, true, 0, 0, 659, 100},
        {"right below left is kept",
         [](SearchBounds& b) { return b.setEdge(Edge::Left, 200) && b.setEdge(Edge::Right, 10); }, true, 200, 0, 10,
         100},
        {"40000 overflows, nothing changes", [](SearchBounds& b) { return b.setEdge(Edge::Top, 40000); }, false, 0,
         0, 100, 100},
        {"-40000 overflows too", [](SearchBounds& b) { return b.setEdge(Edge::Bottom, -40000); }, false, 0, 0, 100,
         100},
        {"corner 2 to 659.5/493.5: rounds to 660/494, clamped",
         [](SearchBounds& b) { return b.moveHandleTo(2, 659.5, 493.5), true; }, true, 0, 0, 659, 493},
        {"corner 0 to 10.5/11.5: halves to even", [](SearchBounds& b) { return b.moveHandleTo(0, 10.5, 11.5), true; },
         true, 10, 12, 100, 100},
        {"corner 3 moves left and bottom", [](SearchBounds& b) { return b.moveHandleTo(3, 5, 60), true; }, true, 5,
         0, 100, 60},
        {"another corner changes nothing", [](SearchBounds& b) { return b.moveHandleTo(4, 5, 5), true; }, true, 0, 0,
         100, 100},
        {"a far drag is clamped, never refused",
         [](SearchBounds& b) { return b.moveHandleTo(0, -1e9, -1e9), b.moveHandleTo(2, 1e9, 1e9), true; }, true, 0,
         0, 659, 493},
        {"move by -30: left edge held, rectangle shrinks",
         [](SearchBounds& b) { return b.moveRelative(-30, 0), true; }, true, 0, 0, 70, 100},
        {"move by 20.5/-0.5", [](SearchBounds& b) { return b.setEdge(Edge::Top, 10) && (b.moveRelative(20.5, -0.5), true); },
         true, 20, 10, 120, 100},
        {"a drag that is not a number changes nothing",
         [](SearchBounds& b) { return b.moveRelative(std::nan(""), 5), true; }, true, 0, 5, 100, 105},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        SearchBounds b = square100();
        // Runs the change, so it has to come before the edges are read.
        EXPECT_EQ(c.change(b), c.accepted);
        EXPECT_EQ(b.Left(), c.left);
        EXPECT_EQ(b.Top(), c.top);
        EXPECT_EQ(b.Right(), c.right);
        EXPECT_EQ(b.Bottom(), c.bottom);
    }
}

TEST(NormalizeSearchBounds, StartsAsTheWholeImageInCyan) {
    const SearchBounds b;
    EXPECT_EQ(b.Left(), 0);
    EXPECT_EQ(b.Top(), 0);
    EXPECT_EQ(b.Right(), 659);
    EXPECT_EQ(b.Bottom(), 493);
    // The colour has blue in its high byte and red in its low one, so full blue and green without
    // red is cyan.
    EXPECT_EQ(b.Color(), 0xFFFF00);
}

TEST(NormalizeSearchBounds, HandlesAndInsideTest) {
    SearchBounds b;
    ASSERT_TRUE(b.setEdge(Edge::Left, 210) && b.setEdge(Edge::Top, 128) && b.setEdge(Edge::Right, 450) &&
                b.setEdge(Edge::Bottom, 368));
    // Clockwise from the top left, the same numbering moveHandleTo uses: corner 2 is right and
    // bottom, corner 3 left and bottom.
    const std::pair<double, double> corners[] = {{210, 128}, {450, 128}, {450, 368}, {210, 368}};
    for (int i = 0; i < 4; ++i) {
        const auto h = b.handle(i);
        // Stops the test here, because reading an empty optional below would be undefined.
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(h->x, corners[i].first) << i;
        EXPECT_EQ(h->y, corners[i].second) << i;
    }
    // Numbers outside 0 to 3 give no corner at all.
    EXPECT_FALSE(b.handle(4).has_value());
    EXPECT_FALSE(b.handle(-1).has_value());
    // All four edges belong to the rectangle: 450,368 is inside, while one pixel further out, at
    // 209 or 369, is not.
    const struct {
        double x, y;
        bool inside;
    } points[] = {{210, 128, true}, {450, 368, true}, {209, 128, false}, {300, 369, false}, {300.5, 200.25, true}};
    for (const auto& p : points) EXPECT_EQ(b.pointIsInside(p.x, p.y), p.inside) << p.x << "," << p.y;
}

}  // namespace
