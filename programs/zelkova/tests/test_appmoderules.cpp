// The application mode dialog's rules without a window.
#include <gtest/gtest.h>

#include "programs/zelkova/setup/appmoderules.h"

namespace zelkova {
namespace {

// Checks the dialog's decisions as plain functions, with tables of input words and expected
// results, so no window or camera is needed. The rules cover the mode derived from the camera's
// words, the changes a mode brings, the lighting and retry lists, and the treatment of typed
// numbers. Some results feed the next rule: the layout found for a retry line decides which retry
// modes are offered, and a retry word's area together with its acquisition flag selects the list
// entry. The tests share no state, so their order is free.
TEST(AppModeRules, DerivedModeFirstMatchWins) {
    struct Case {
        const char *retry, *trig, *photo, *mode;
    } cases[] = {
        {"NONE", "T", "AUTO", kModeStopAndScan},
        {"SUPERMARKET", "C", "AUTO", kModeSupermarket},
        {"SUPERMARKET", "T", "MANUAL", kModeSupermarket},
        {"TIME", "C", "AUTO", kModeDemo},
        {"NONE", "T", "MANUAL", kModeMotion},
        {"LIST", "t", "AUTO", kModeDemo},  // only "T" is triggered
        {"", "T", "auto", kModeMotion},    // only "AUTO" is automatic
    };
    // The third row also holds the T and MANUAL that give Motion elsewhere, so it fixes the order:
    // SUPERMARKET is tested before trigger and photometry. Words that fit no rule, such as TIME,
    // C, AUTO, end as Demo.
    for (const Case& c : cases)
        EXPECT_STREQ(DerivedMode(c.retry, c.trig, c.photo), c.mode) << c.retry << " " << c.trig << " " << c.photo;
}

TEST(AppModeRules, ModeChangeLinesAndRetryWrite) {
    struct Case {
        const char* mode;
        // The words are filled by position: trigger, photometry, retry, illumination. All are
        // strings, so a swapped pair still compiles.
        CurrentWords now;
        std::vector<std::string> lines;
        // Separate from the lines shown to the user: Supermarket over C, AUTO, LIST, ON has no
        // line to confirm, yet its retry is written.
        bool writesRetry;
    } cases[] = {
        {kModeMotion,
         {"C", "AUTO", "LIST", "ON"},
         {"Trigger to Use Trigger", "Photometry to Manual", "Illumination to Power Strobe"},
         false},
        {kModeSupermarket, {"C", "AUTO", "LIST", "ON"}, {}, true},
        {kModeSupermarket, {"T", "MANUAL", "NONE", "OFF"},
         {"Trigger to Continuous", "Photometry to Automatic", "Retry to Supermarket", "Illumination to ON"}, true},
        {kModeDemo, {"C", "AUTO", "TIME", "STROBE"}, {"Retry to None", "Illumination to ON"}, true},
        {kModeStopAndScan, {"T", "AUTO", "NONE", "STROBE"}, {}, true},
        {"Something else", {"C", "AUTO", "NONE", "ON"}, {}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModeChangeLines(c.mode, c.now), c.lines) << c.mode;
        EXPECT_EQ(ModeWritesRetry(c.mode, c.now.retry), c.writesRetry) << c.mode;
    }
    // An unknown mode gives an empty result, which is why the next line asserts a value before it
    // is dereferenced.
    EXPECT_FALSE(ValuesOfMode("Something else"));
    ASSERT_TRUE(ValuesOfMode(kModeMotion));
    EXPECT_STREQ(ValuesOfMode(kModeMotion)->photo, "MANUAL");
}

TEST(AppModeRules, LightingChoicesByLevel) {
    struct Case {
        // Levels 3 and 4 sit on either side of the step from six choices to ten.
        int level;
        size_t count;
        bool checked;
    } cases[] = {{0, 6, false}, {3, 6, false}, {4, 10, true}, {9, 10, true}};
    for (const Case& c : cases) {
        const std::vector<LightingChoice> choices = LightingChoicesForLevel(c.level);
        EXPECT_EQ(choices.size(), c.count) << c.level;
        EXPECT_EQ(ExternalLightingChecked(c.level), c.checked) << c.level;
        // Index 5 is valid in the short and the long list alike, so the four extra choices must be
        // added after it.
        EXPECT_STREQ(choices[5].word, "EXTERN");
        EXPECT_TRUE(choices[5].external);
        EXPECT_FALSE(choices[4].external);
    }
    EXPECT_STREQ(LightingChoicesForLevel(4)[9].word, "ON_AND_PSTROBED_AND_EXT");
}

TEST(AppModeRules, IlluminationAndRetryLightWordsDifferInTheirLast) {
    struct Case {
        const char* word;
        // Entry 0 is a real one (OFF), so a missing face needs -1. The two tables differ at entry
        // 9, and each rejects the other's spelling.
        int illumEntry, illumLine;  // -1: unknown
        int lightEntry, lightLine;
    } cases[] = {
        {"OFF", 0, 1637, 0, 1651},
        {"ON_AND_STROBED", 4, 1641, 4, 1656},
        {"EXTERNAL", 5, 1642, 5, 1657},
        {"EXTERN", -1, 0, -1, 0},
        {"ON_AND_STROBED_AND_EXT", 9, 2237, -1, 0},
        {"ON_AND_STROBED_EXT", -1, 0, 9, 2233},
        {"on", -1, 0, -1, 0},
    };
    for (const Case& c : cases) {
        const auto illum = IlluminationFace(c.word);
        const auto light = RetryLightFace(c.word);
        EXPECT_EQ(illum ? illum->entry : -1, c.illumEntry) << c.word;
        EXPECT_EQ(illum ? illum->summaryId : 0, c.illumLine) << c.word;
        EXPECT_EQ(light ? light->entry : -1, c.lightEntry) << c.word;
        EXPECT_EQ(light ? light->summaryId : 0, c.lightLine) << c.word;
    }
}

TEST(AppModeRules, RetryLineLayout) {
    struct Case {
        size_t count;
        // Counts only for the old format, which has no light parameter of its own: 4 parameters
        // after 7 keep 7, while 10 parameters after 19 give 7.
        int previous;
        bool oldFormat;
        int light;
        size_t modes;
    } cases[] = {
        {3, 0, true, 0, 5}, {4, 7, true, 7, 5}, {5, 0, false, 7, 8},
        {10, 19, false, 7, 8}, {11, 0, false, 19, 8}, {22, 7, false, 19, 8},
        {0, 19, true, 19, 5},
    };
    for (const Case& c : cases) {
        const RetryLayout layout = LayoutOfRetryLine(c.count, c.previous);
        EXPECT_EQ(layout.oldFormat, c.oldFormat) << c.count;
        EXPECT_EQ(layout.lightParam, c.light) << c.count;
        EXPECT_EQ(RetryModesFor(layout.oldFormat).size(), c.modes) << c.count;
    }
    // The list starts at parameter 4 and ends before the light parameter: 7 - 4 = 3 and 19 - 4 =
    // 15. Without a light parameter the result is 0, not -4.
    EXPECT_EQ(ListEntries(7), 3);
    EXPECT_EQ(ListEntries(19), 15);
    EXPECT_EQ(ListEntries(0), 0);
}

TEST(AppModeRules, RetryModeEntries) {
    const std::vector<RetryModeEntry> modes = RetryModesFor(false);
    ASSERT_EQ(modes.size(), 8u);
    EXPECT_STREQ(modes[5].word, "LIST");
    EXPECT_STREQ(modes[5].acquire, "N");
    EXPECT_STREQ(modes[6].acquire, "A");
    EXPECT_EQ(modes[6].textId, 1646);
    EXPECT_STREQ(modes[7].word, "LIGHT");
    struct Case {
        const char* word;
        const char* flag;
        int entry;
    } cases[] = {{"NONE", "", 0}, {"TIME", "", 1}, {"COUNT", "", 2}, {"GPIO", "", 3}, {"SUPERMARKET", "", 4},
                 {"LIST", "N", 5}, {"LIST", "A", 6}, {"LIST", "", 5}, {"LIGHT", "", 7}, {"none", "", -1}};
    // The flag separates the two LIST entries: A gives 6, while N or an empty flag gives 5.
    for (const Case& c : cases) EXPECT_EQ(RetryModeEntryOf(AreaOfRetryWord(c.word), c.flag), c.entry) << c.word;
}

TEST(AppModeRules, ListTextAndGrowingBoxes) {
    std::vector<std::string> p22 = {"LIST", "500", "3", "250"};
    // Four leading values, these 15 sets and three closing values make 22, which puts the light
    // word at index 19.
    for (int i = 1; i <= 15; ++i) p22.push_back(std::to_string(i));
    p22.insert(p22.end(), {"ON", "0", "N"});
    EXPECT_EQ(RetryListText(p22, 19), "1,2,3,4,5\r\n6,7,8,9,10,11,12,13,14,15");
    const std::vector<std::string> p10 = {"LIST", "500", "3", "250", "3", "0", "7", "ON", "0", "N"};
    EXPECT_EQ(RetryListText(p10, 7), "3,0,7");
    EXPECT_EQ(RetryListText(p10, 0), "");
    // Boxes show up to and including the first "0", so the 5 behind it stays hidden.
    EXPECT_EQ(PidBoxesShown({"3", "0", "0", "5"}), (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(PidBoxesShown({"3", "4", "0"}), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(PidBoxesShown({"0", "0"}), (std::vector<bool>{true, false}));
}

TEST(AppModeRules, TypedNumbers) {
    struct Case {
        const char* text;
        long long top;
        std::optional<long long> value;
    } timeouts[] = {
        {"12000", kReadTimeoutTop, 9999}, {"-5", kReadTimeoutTop, 0}, {"x", kReadTimeoutTop, std::nullopt},
        {"", kReadTimeoutTop, std::nullopt}, {"61", kDwellTop, 60}, {"2.5", kDwellTop, 2}, {"3.5", kDwellTop, 4},
        {" 250 ", kReadTimeoutTop, 250},
    };
    // Halves round to the even neighbour, 2.5 to 2 and 3.5 to 4, before the limits apply. Text
    // that is no number gives no value instead of 0.
    for (const Case& c : timeouts) EXPECT_EQ(ClampedTimeout(c.text, c.top), c.value) << c.text;
    struct RetryCase {
        const char* text;
        long long value;
        bool refused;
    } retries[] = {{"20", 35, true}, {"x", 35, true}, {"35", 35, false}, {"60000", 60000, false},
                   {"70000", 60000, true}, {"500", 500, false}};
    // Unlike the time-outs, a bad entry still yields a usable value: 20 and "x" become 35, 70000
    // becomes 60000, each marked as refused.
    for (const RetryCase& c : retries) {
        const RetryTimeValue v = RetryTimeRule(c.text);
        EXPECT_EQ(v.value, c.value) << c.text;
        EXPECT_EQ(v.refused, c.refused) << c.text;
    }
    // The text is compared as a number, so "0.0" counts as zero, but an empty box does not.
    EXPECT_TRUE(InfiniteWait("0"));
    EXPECT_TRUE(InfiniteWait("0.0"));
    EXPECT_FALSE(InfiniteWait("250"));
    EXPECT_FALSE(InfiniteWait(""));
}

}  // namespace
}  // namespace zelkova
