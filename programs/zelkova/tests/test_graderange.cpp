// The quality bands: range words and their colours, the grade-button click rule, and the texts the
// window reads back.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "programs/zelkova/verification/graderange.h"

namespace {

using zelkova::ClickedGradeColour;
using zelkova::ColoursOfRange;
using zelkova::kFairColour;
using zelkova::kGoodColour;
using zelkova::kPoorColour;
using zelkova::RangeColours;
using zelkova::RangeOfColours;

// A group's five colours A..F as a range word shows them.
std::array<std::uint32_t, 5> groupOf(const std::string& word) {
    // The optional is read unchecked, so callers pass only words of the table. A is good and F is
    // poor whatever the word says; the word decides B, C and D alone.
    const RangeColours bcd = *ColoursOfRange(word);
    return {kGoodColour, bcd[0], bcd[1], bcd[2], kPoorColour};
}

// The word a group shows after one click on position (0 A ... 4 F).
std::string afterClick(const std::string& word, int position) {
    std::array<std::uint32_t, 5> g = groupOf(word);
    // The neighbours are taken before the click is applied, since the rule weighs them against the
    // button's present colour. A has none before it and F none after it, so 0 is passed there and
    // the array is not read past its ends.
    const std::uint32_t prev = position > 0 ? g[position - 1] : 0;
    const std::uint32_t next = position < 4 ? g[position + 1] : 0;
    g[position] = ClickedGradeColour(position, prev, g[position], next);
    // The word is built from B, C and D only, so a click that changed A or F would not show in it;
    // the two ends are checked here.
    EXPECT_EQ(g[0], kGoodColour);
    EXPECT_EQ(g[4], kPoorColour);
    return RangeOfColours({g[1], g[2], g[3]});
}

// The first letter is the last good grade, the second the last fair one, and the rest are poor: "B
// D" gives B good, C and D fair. The second letter never comes before the first, which leaves ten
// words.
TEST(GradeRange, EveryWordShowsItsColoursAndReadsBack) {
    struct Case {
        const char* word;
        RangeColours bcd;
    };
    const Case cases[] = {
        {"A A", {kPoorColour, kPoorColour, kPoorColour}}, {"A B", {kFairColour, kPoorColour, kPoorColour}},
        {"A C", {kFairColour, kFairColour, kPoorColour}}, {"A D", {kFairColour, kFairColour, kFairColour}},
        {"B B", {kGoodColour, kPoorColour, kPoorColour}}, {"B C", {kGoodColour, kFairColour, kPoorColour}},
        {"B D", {kGoodColour, kFairColour, kFairColour}}, {"C C", {kGoodColour, kGoodColour, kPoorColour}},
        {"C D", {kGoodColour, kGoodColour, kFairColour}}, {"D D", {kGoodColour, kGoodColour, kGoodColour}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Stops the test at a missing word before the next line reads the optional.
        ASSERT_TRUE(ColoursOfRange(c.word).has_value());
        EXPECT_EQ(*ColoursOfRange(c.word), c.bcd);
        EXPECT_EQ(RangeOfColours(c.bcd), c.word);
    }
}

TEST(GradeRange, AnUnknownWordHasNoColoursAndUnknownColoursNoWord) {
    // The match is exact: case, the single space, the order of the letters and a trailing space
    // all count.
    for (const char* word : {"", "b d", "BD", "B  D", "E F", "D A", "B D "}) {
        SCOPED_TRACE(word);
        EXPECT_FALSE(ColoursOfRange(word).has_value());
    }
    // Poor followed by good fits no word, because the colours may only go from good through fair
    // to poor.
    EXPECT_EQ(RangeOfColours({kPoorColour, kGoodColour, kPoorColour}), "");
    EXPECT_EQ(RangeOfColours({kGoodColour, 0x123456, kFairColour}), "");
}

// Every word and every click: the word that follows. A and F never change anything; B, C and D
// move a band boundary and always give a word of the table.
TEST(GradeRange, EveryClickOnEveryWordGivesTheNextWord) {
    struct Case {
        const char* word;
        const char* afterB;
        const char* afterC;
        const char* afterD;
    };
    // A button moves only when its neighbours differ. Between good and poor it goes good, fair,
    // poor and round again; between good and fair, or fair and poor, it swaps those two. In "B D",
    // C lies between good and fair, so its click turns it good and gives "C D"; in "A D" both its
    // neighbours are fair and it stays.
    const Case cases[] = {
        {"A A", "B B", "A A", "A A"}, {"A B", "A A", "A C", "A B"}, {"A C", "B C", "A B", "A D"},
        {"A D", "B D", "A D", "A C"}, {"B B", "A B", "C C", "B B"}, {"B C", "A C", "B B", "B D"},
        {"B D", "A D", "C D", "B C"}, {"C C", "C C", "B C", "D D"}, {"C D", "C D", "B D", "C C"},
        {"D D", "D D", "D D", "C D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(afterClick(c.word, 0), c.word);
        EXPECT_EQ(afterClick(c.word, 1), c.afterB);
        EXPECT_EQ(afterClick(c.word, 2), c.afterC);
        EXPECT_EQ(afterClick(c.word, 3), c.afterD);
        EXPECT_EQ(afterClick(c.word, 4), c.word);
    }
}

TEST(GradeRange, ClickingCOfBBCyclesThroughThreeWords) {
    std::string word = "B B";
    // B stays good and D poor, so C takes all three colours; the fourth click repeats the first
    // result.
    const char* const expected[] = {"C C", "B C", "B B", "C C"};
    for (const char* next : expected) {
        word = afterClick(word, 2);
        EXPECT_EQ(word, next);
    }
}

TEST(GradeRange, ReadBackTextCarriesTheSwitchForParameterGroups) {
    struct Case {
        int group;
        bool reported;
        const char* word;
        const char* text;
    };
    // Group 0 has no switch, so its text is the same for both values of reported; the other groups
    // put Y or N before the word.
    const Case cases[] = {
        {0, true, "B D", "B D"}, {0, false, "B D", "B D"}, {3, false, "A A", "N A A"},
        {1, true, "B D", "Y B D"}, {10, true, "D D", "Y D D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zelkova::GradeRangeText(c.group, c.reported, *ColoursOfRange(c.word)), c.text);
    }
    // Colours outside the table leave the prefix alone.
    EXPECT_EQ(zelkova::GradeRangeText(2, true, {kPoorColour, kGoodColour, kGoodColour}), "Y ");
}

TEST(GradeRange, ParameterTextGivesSwitchAndRange) {
    struct Case {
        const char* text;
        bool reported;
        const char* range;
    };
    // Only a leading N switches reporting off: another letter, or an empty text, leaves it on. A
    // text with nothing after the letter gives an empty range.
    const Case cases[] = {{"N C D", false, "C D"}, {"Y B D", true, "B D"}, {"X A B", true, "A B"},
                          {"N", false, ""},        {"", true, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const zelkova::ParameterText p = zelkova::ParseParameterText(c.text);
        EXPECT_EQ(p.reported, c.reported);
        EXPECT_EQ(p.range, c.range);
    }
}

}  // namespace
