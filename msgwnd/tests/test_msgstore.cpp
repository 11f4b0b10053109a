// The message list without a window: the entry form, the flag colours, trimming and the two
// automatic scrolling rules.
#include <gtest/gtest.h>

#include <string>

#include "msgwnd/msgstore.h"

using zkmsgwnd::MsgStore;

TEST(MsgEntry, FormatsColourDigitsAndBlanksControlCharacters) {
    struct Case {
        uint32_t colour;
        std::string text;
        std::string entry;
    };
    const Case cases[] = {
        {0x00FF00, "ready", "0000FF00ready"},
        {0x0000FF, "a\tb\rc\nd", "000000FFa b c d"},
        {0x00ABCDEF, "", "00ABCDEF"},
        {0x80000008, "100% done", "80000008100% done"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zkmsgwnd::formatEntry(c.colour, c.text), c.entry) << c.text;
        const zkmsgwnd::ParsedEntry back = zkmsgwnd::parseEntry(c.entry);
        EXPECT_EQ(back.colour, c.colour) << c.entry;
    }
    // Lower-case digits read as upper-case ones; the text is what follows the eight digits.
    const zkmsgwnd::ParsedEntry lower = zkmsgwnd::parseEntry("00abcdefxyz");
    EXPECT_EQ(lower.colour, 0x00ABCDEFu);
    EXPECT_EQ(lower.text, "xyz");
}

TEST(MsgEntry, ColourByTheLowFourBitsOfTheFlags) {
    struct Case {
        uint32_t flags;
        bool shown;
        uint32_t colour;
    };
    const Case cases[] = {
        {1, true, 0x00FF00},       {2, true, 0x00FFFF},       {4, true, 0x0000FF},
        {0x10004, true, 0x0000FF}, {0x10002, true, 0x00FFFF}, {0, false, 0},
        {3, false, 0},             {8, false, 0},             {0x10000, false, 0},
        {0x15, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t colour = 0xDEAD;
        EXPECT_EQ(zkmsgwnd::colourOfFlags(c.flags, &colour), c.shown) << std::hex << c.flags;
        if (c.shown) {
            EXPECT_EQ(colour, c.colour) << std::hex << c.flags;
        }
    }
}

TEST(MsgStore, KeepsTheNewestUpToTheMost) {
    MsgStore s;
    for (int i = 0; i < 1000; ++i) s.add(std::to_string(i), 20);
    EXPECT_EQ(s.count(), 999);
    EXPECT_EQ(s.entry(0), "1");
    EXPECT_EQ(s.entry(998), "999");
    // Lowering the most drops the oldest at once; below 1 keeps one.
    s.setMax(5);
    ASSERT_EQ(s.count(), 5);
    EXPECT_EQ(s.entry(0), "995");
    s.setMax(0);
    EXPECT_EQ(s.max(), 1);
    ASSERT_EQ(s.count(), 1);
    EXPECT_EQ(s.entry(0), "999");
    s.add("next", 20);
    ASSERT_EQ(s.count(), 1);
    EXPECT_EQ(s.entry(0), "next");
}

TEST(MsgStore, FollowsTheNewestLineByHalfAViewAndHoldsTheViewWhileFull) {
    struct Case {
        const char* what;
        int max;
        int before;     // entries before the add
        int viewable;
        int first;      // first shown line before the add
        int expected;   // after it
    };
    const Case cases[] = {
        {"new line just below the view", 999, 100, 20, 80, 90},
        {"new line further below", 999, 101, 20, 90, 90},
        {"view above the end", 999, 100, 20, 10, 10},
        {"half a view rounds down", 999, 100, 21, 79, 89},
        {"fewer lines than the view", 999, 5, 20, 0, 0},
        {"empty list, no window", 999, 0, 0, 0, 0},
        {"full list shifts the view up", 50, 50, 20, 40, 39},
        {"full list, view at the top", 50, 50, 20, 10, 10},
        {"full list of one, no window", 1, 1, 0, 0, 0},  // never below 0
        {"full list, view past the end", 3, 3, 20, 0, 0},
    };
    for (const Case& c : cases) {
        MsgStore s;
        s.setMax(c.max);
        for (int i = 0; i < c.before; ++i) s.add("x", 0);
        s.setFirstLine(c.first);
        s.add("new", c.viewable);
        EXPECT_EQ(s.firstLine(), c.expected) << c.what;
    }
    // The next adds leave the view until the newest line again falls just below it.
    MsgStore s;
    for (int i = 0; i < 100; ++i) s.add("x", 0);
    s.setFirstLine(80);
    int moves = 0;
    for (int i = 0; i < 30; ++i) {
        const int before = s.firstLine();
        s.add("y", 20);
        if (s.firstLine() != before) ++moves;
    }
    EXPECT_EQ(s.firstLine(), 110);  // 80 -> 90 at 101 entries, -> 100 at 111, -> 110 at 121
    EXPECT_EQ(moves, 3);
}

TEST(MsgStore, ScrollingStaysWithinTheList) {
    MsgStore s;
    for (int i = 0; i < 30; ++i) s.add("x", 0);
    EXPECT_TRUE(s.scrollBy(10));
    EXPECT_EQ(s.firstLine(), 10);
    EXPECT_TRUE(s.scrollTo(100));
    EXPECT_EQ(s.firstLine(), 30);  // the count itself: an empty view
    EXPECT_FALSE(s.scrollBy(1));
    EXPECT_TRUE(s.scrollBy(-100));
    EXPECT_EQ(s.firstLine(), 0);
    s.clear();
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(s.firstLine(), 0);
}
