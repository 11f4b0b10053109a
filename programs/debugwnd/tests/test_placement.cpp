// The placement value: reading it back, when a stored rectangle is applied, and what is stored
// when the window closes in each state.
#include <gtest/gtest.h>

#include "programs/debugwnd/placement.h"

using debugwnd::Placement;
using debugwnd::WorkArea;

// Malformed values and odd fields are treated differently: a wrong comma count or a number out of
// range clears the whole value, while a field that is no number, or an unknown state, becomes 0 by
// itself.
TEST(PosWnd, ReadBackNeedsExactlyFourCommas) {
    struct Case {
        const char* value;
        Placement expected;
    };
    // "0,1,2,3" has three commas and "0,1,2,3,4,5" has five, so both give zeros. 2147483600 is
    // below the int limit of 2147483647 and is kept; 99999999999 is not, and takes the other
    // fields with it.
    const Case cases[] = {
        {"0,120,240,11865,7815", {0, 120, 240, 11865, 7815}},
        {"2,0,0,9000,6000", {2, 0, 0, 9000, 6000}},
        {"", {}},
        {"0,1,2,3", {}},
        {"0,1,2,3,4,5", {}},
        {"0,x,2,3,4", {0, 0, 2, 3, 4}},
        {"0,-15,2,3,4", {0, -15, 2, 3, 4}},
        {"0,2147483600,0,6000,4000", {0, 2147483600, 0, 6000, 4000}},
        // A field beyond the 32-bit range makes the value malformed; a state never written is normal.
        {"0,99999999999,0,6000,4000", {}},
        {"0,1E400,0,6000,4000", {}},
        {"2,0,0,6000,-99999999999", {}},
        {"7,1,2,3,4", {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) EXPECT_EQ(debugwnd::ParsePosWnd(c.value), c.expected) << c.value;
    EXPECT_EQ(debugwnd::FormatPosWnd({2, 15, 30, 11865, 7815}), "2,15,30,11865,7815");
}

// The first argument is the window's own state, separate from the state inside the stored value: a
// stored 2 still applies to a window that is normal.
TEST(PosWnd, StoredRectangleAppliesOnlyInsideTheWorkArea) {
    const WorkArea area{19200, 11520};
    struct Case {
        const char* what;
        int windowState;
        Placement stored;
        bool applied;
    };
    // The edges are inclusive: 0 + 19200 fits, while 100 + 19200 = 19300 and 100 + 11500 = 11600
    // do not. For the rows near the end of the range, 2147483600 + 6000 exceeds int, so a sum that
    // wrapped to a negative number would wrongly pass as inside.
    const Case cases[] = {
        {"fits", 0, {0, 100, 100, 9000, 6000}, true},
        {"fits exactly", 0, {0, 0, 0, 19200, 11520}, true},
        {"maximised value: its normal rectangle", 0, {2, 100, 100, 9000, 6000}, true},
        {"nothing stored", 0, {}, false},
        {"too wide", 0, {0, 100, 100, 19200, 6000}, false},
        {"too high", 0, {0, 100, 100, 9000, 11500}, false},
        {"negative left", 0, {0, -15, 100, 9000, 6000}, false},
        {"zero height", 0, {0, 100, 100, 9000, 0}, false},
        {"negative width", 0, {0, 100, 100, -9000, 6000}, false},
        {"left near the end of the range", 0, {0, 2147483600, 0, 6000, 4000}, false},
        {"top near the end of the range", 0, {0, 0, 2147483600, 6000, 4000}, false},
        {"width near the end of the range", 0, {0, 100, 100, 2147483600, 4000}, false},
        {"window not normal", 2, {0, 100, 100, 9000, 6000}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(debugwnd::ShouldApplyRect(c.windowState, c.stored, area), c.applied) << c.what;
}

TEST(PosWnd, SavedByTheStateTheWindowClosesIn) {
    const WorkArea area{19200, 11520};
    const Placement current{0, 300, 200, 11865, 7815};
    const Placement stored{0, 100, 100, 9000, 6000};
    struct Case {
        const char* what;
        int windowState;
        Placement current;
        Placement stored;
        std::optional<Placement> saved;
    };
    // The normal row ends at 300 + 11865 = 12165 and 200 + 7815 = 8015, inside the area; starting
    // at 15000 it would end at 26865, outside. Maximised with nothing stored gives no value, as
    // there is no normal rectangle to keep.
    const Case cases[] = {
        {"normal: its own rectangle", 0, current, stored, Placement{0, 300, 200, 11865, 7815}},
        {"maximised: state 2 and the stored normal rectangle", 2, current, stored, Placement{2, 100, 100, 9000, 6000}},
        {"maximised with nothing stored", 2, current, {}, std::nullopt},
        {"minimised keeps what was stored", 1, current, stored, std::nullopt},
        {"beyond the work area", 0, {0, 15000, 200, 11865, 7815}, stored, std::nullopt},
        {"negative top", 0, {0, 300, -30, 11865, 7815}, stored, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(debugwnd::PlacementToSave(c.windowState, c.current, c.stored, area), c.saved) << c.what;
}
