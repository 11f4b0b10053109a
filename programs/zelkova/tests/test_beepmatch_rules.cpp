// The beeper dialog's and the match string dialog's rules without a window: beep counts as the
// camera sends them, which lines may be written back, the mode letters, what the text frame
// shows, the settings one read asks for, and the lenient reading and limits of the serial fields.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/setup/beeprules.h"
#include "programs/zelkova/setup/matchrules.h"

namespace {

using Texts = std::vector<std::string>;

// A reply that is not all digits has no count at all: empty text, a letter, a sign and a trailing
// blank give nullopt. A long run of digits such as 123456789 still counts as a number, but comes
// back as -1, so it is shown like any other count outside 0 to 3, with text id 0.
TEST(BeepRules, CountsAreDigitsOnlyAndOutsideZeroToThreeShowEmpty) {
    struct Case {
        std::string param;
        std::optional<int> count;
        int textId;
    };
    const Case cases[] = {
        {"0", 0, zelkova::IDS_BEEP_OFF},   {"1", 1, zelkova::IDS_BEEP_ONE}, {"2", 2, zelkova::IDS_BEEP_TWO},
        {"3", 3, zelkova::IDS_BEEP_THREE}, {"7", 7, 0},                     {"123456789", -1, 0},
        {"", std::nullopt, 0},             {"Y", std::nullopt, 0},          {"-1", std::nullopt, 0},
        {"1 ", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        EXPECT_EQ(zelkova::BeepCountOf(c.param), c.count);
        // Rows without a count have no text id to look up, and their 0 in the table is only a
        // filler.
        if (c.count) {
            EXPECT_EQ(zelkova::BeepCountTextId(*c.count), c.textId);
        }
    }
}

TEST(BeepRules, OnlySixCountsMayBeWrittenBack) {
    struct Case {
        Texts params;
        bool complete;
    };
    const Case cases[] = {
        {{"1", "0", "0", "0", "2", "3"}, true},
        {{"1", "0", "0", "0", "2", "3", "X"}, true},  // what follows the six is carried along
        {{"1", "7", "0", "0", "2", "3"}, true},       // a count out of range is still a count
        {{"1", "0"}, false},
        {{"Y", "N", "N", "N", "N", "N"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.params));
        EXPECT_EQ(zelkova::BeepLineComplete(c.params), c.complete);
    }
}

TEST(MatchRules, ModeLettersAndBoxesGoBothWays) {
    struct Case {
        std::string letter;
        bool text, serial;
    };
    // Each letter is checked in both directions, so a mode read from the camera and written back
    // from the two boxes gives the same letter.
    const Case cases[] = {{"N", false, false}, {"T", true, false}, {"S", false, true}, {"B", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        const auto boxes = zelkova::MatchModeOfLetter(c.letter);
        // Stops the test here, since the lines below dereference the result.
        ASSERT_TRUE(boxes);
        EXPECT_EQ(boxes->text, c.text);
        EXPECT_EQ(boxes->serial, c.serial);
        EXPECT_EQ(zelkova::MatchModeLetter({c.text, c.serial}), c.letter);
    }
    // Matching is exact: lower case, empty and doubled letters give no mode, not a default one.
    for (const char* other : {"X", "t", "", "TT"}) EXPECT_FALSE(zelkova::MatchModeOfLetter(other)) << other;
}

TEST(MatchRules, TextFrameShowsTheStringOrTheList) {
    struct Case {
        int level;
        bool text, list;
        bool matchString, listCheck, listFrame;
    };
    // At level 6 the list choice has no effect: the match string follows the text box alone. At
    // level 7 the list check appears with text matching on, and the list frame then takes the
    // place of the match string, so the two are not shown together.
    const Case cases[] = {
        {6, false, false, false, false, false}, {6, false, true, false, false, false},
        {6, true, false, true, false, false},   {6, true, true, true, false, false},
        {7, false, false, false, false, false}, {7, false, true, false, false, false},
        {7, true, false, true, true, false},    {7, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.text << " " << c.list);
        const zelkova::TextMatchingView v = zelkova::TextMatchingShown(c.level, c.text, c.list);
        EXPECT_EQ(v.matchString, c.matchString);
        EXPECT_EQ(v.listCheck, c.listCheck);
        EXPECT_EQ(v.listFrame, c.listFrame);
    }
}

// From level 7 the count is 1 for MATCHEX, 15 for the list entries and 1 for the enable setting,
// in that order; list entries are numbered from 1, so entry n sits at index n.
TEST(MatchRules, OneReadAsksOneSettingBelowTheListLevelAndSeventeenFromIt) {
    EXPECT_EQ(zelkova::MatchQueries(6), Texts{"MATCHEX"});
    const Texts seven = zelkova::MatchQueries(7);
    ASSERT_EQ(seven.size(), 17u);
    EXPECT_EQ(seven.front(), "MATCHEX");
    EXPECT_EQ(seven[1], "MATCH_LIST 1");
    EXPECT_EQ(seven[15], "MATCH_LIST 15");
    EXPECT_EQ(seven.back(), "MATCH_LIST_ENABLE");
}

TEST(MatchRules, NumbersAreReadLeniently) {
    struct Case {
        std::string text;
        std::optional<int32_t> value;
    };
    // The longest numeric start of the text is used, so 12abc gives 12 and 1e gives 1, and text
    // with no number gives 0. Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4. Only a
    // value outside 32 bits gives nullopt, which keeps overflow apart from a plain 0.
    const Case cases[] = {
        {"42", 42},           {"  -5", -5},     {"abc", 0},          {"", 0},
        {"12abc", 12},        {"2.5", 2},       {"3.5", 4},          {"-2.5", -2},
        {"1e3", 1000},        {"1e", 1},        {"+7", 7},           {".5", 0},
        {"2147483647", 2147483647},             {"-2147483648", -2147483647 - 1},
        {"99999999999", std::nullopt},          {"2147483648", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zelkova::ReadMatchNumber(c.text), c.value);
    }
    // The overflow is turned into the largest value, which a later limit can then cut down as
    // usual.
    EXPECT_EQ(zelkova::MatchNumberOrOverflow("99999999999"), 2147483647);
}

TEST(MatchRules, FieldsAreLimitedAndPositionsStayOrdered) {
    struct Case {
        int field;
        int32_t value, other, limited;
    };
    // Field 1 is held at 0 or more and field 2 within -1000 to 1000; both ignore the other value
    // here. Fields 3 and 4 stay within 1 to 1000 and also bound each other: field 3 may not pass
    // the other value (20 against 10 gives 10), field 4 may not fall below it (5 against 9 gives
    // 9). With the other value at 0, the lower limit of 1 wins.
    const Case cases[] = {
        {1, -5, 0, 0},       {1, 2147483647, 0, 2147483647}, {2, 1500, 0, 1000}, {2, -2000, 0, -1000},
        {2, 7, 0, 7},        {3, 0, 10, 1},                  {3, 20, 10, 10},    {3, 5000, 5000, 1000},
        {3, 1, 0, 1},        {4, 5, 9, 9},                   {4, 0, 1, 1},       {4, 0, 0, 1},
        {4, 2147483647, 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " " << c.value << " " << c.other);
        EXPECT_EQ(zelkova::LimitMatchField(c.field, c.value, c.other), c.limited);
    }
}

}  // namespace
