// The photometry window's decisions without a display.
#include <gtest/gtest.h>

#include "programs/zelkova/setup/photometryrules.h"

namespace {

using namespace zelkova;

// Each expected tick is a tenth of the span between the two limits, and an exact half goes to the
// even neighbour: 25 / 10 = 2.5 gives 2 while 35 / 10 = 3.5 gives 4. The lower limit is subtracted
// first, so 30 to 20000 gives 19970 / 10 = 1997.
TEST(PhotometryRules, TickSpacingRoundsHalvesToEven) {
    const struct {
        int min, max, tick;
    } cases[] = {{0, 1023, 102}, {30, 20000, 1997}, {30, 1000, 97}, {0, 25, 2}, {0, 35, 4}, {0, 36, 4}, {0, 10, 1}};
    for (const auto& c : cases) EXPECT_EQ(TickSpacing(c.min, c.max), c.tick) << c.min << "-" << c.max;
}

// Only the exact upper-case strobe words lower the maximum to 1000; "power_strobe" falls to 20000
// like "ON". An absent word stays absent, so a caller must handle having no maximum at all.
TEST(PhotometryRules, IlluminationSetsTheExposureMaximum) {
    const struct {
        std::optional<std::string> illum;
        std::optional<int> max;
    } cases[] = {{"POWER_STROBE", 1000}, {"ON_AND_PSTROBED", 1000}, {"ON_AND_STROBED", 1000}, {"ON", 20000},
                 {"power_strobe", 20000}, {"", 20000},           {std::nullopt, std::nullopt}};
    // value_or lets the failure message print a row whose word is absent.
    for (const auto& c : cases) EXPECT_EQ(ExposureMaxForIllumination(c.illum), c.max) << c.illum.value_or("(none)");
}

TEST(PhotometryRules, MorphWordsSelectListEntries) {
    // Matching is case-sensitive, and an unknown word gives no index, which keeps it apart from
    // index 0, the entry for "NONE".
    EXPECT_EQ(MorphMethodIndex("NONE"), 0);
    EXPECT_EQ(MorphMethodIndex("CLOSE"), 4);
    EXPECT_EQ(MorphMethodIndex("erode"), std::nullopt);
    // The list index is the iteration count less one, so "1" to "5" give 0 to 4. "12" must fail as
    // a whole rather than be read by its first digit.
    EXPECT_EQ(MorphIterationsIndex("1"), 0);
    EXPECT_EQ(MorphIterationsIndex("5"), 4);
    for (const char* bad : {"0", "6", "", "12"}) EXPECT_EQ(MorphIterationsIndex(bad), std::nullopt) << bad;
    // A stored count needs a reset when it is no number or lies below 1; "1" itself is kept.
    const struct {
        const char* stored;
        bool reset;
    } resets[] = {{"0", true}, {"", true}, {"x", true}, {"-2", true}, {"1", false}, {"4", false}};
    for (const auto& c : resets) EXPECT_EQ(IterationsNeedReset(c.stored), c.reset) << c.stored;
}

// Words are accepted in more than one case, and a number is true when it is not zero, so "-1" and
// "2.5" are true. The whole text must parse: "1x" gives no value, which is not the same as false.
TEST(PhotometryRules, CalibratedValuesReadAsBoolean) {
    const struct {
        const char* value;
        std::optional<bool> read;
    } cases[] = {{"TRUE", true}, {"FALSE", false}, {"True", true}, {"0", false}, {"1", true}, {"-1", true},
                 {"2.5", true},  {"", std::nullopt}, {"YES", std::nullopt}, {"1x", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(ReadBooleanSetting(c.value), c.read) << c.value;
}

// All three conditions must hold together: level 9, calibrated, and a type from 1 to 5. The rows
// test both ends of the type range, its neighbours 0 and 6, and then each other condition failing
// alone.
TEST(PhotometryRules, WarningOnlyForCalibratedStandardsOneToFive) {
    const struct {
        int level;
        bool calibrated;
        int type;
        bool shown;
    } cases[] = {{9, true, 1, true},   {9, true, 5, true},  {9, true, 0, false},
                 {9, true, 6, false},  {9, false, 1, false}, {8, true, 1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(CalibrationWarningShown(c.level, c.calibrated, c.type), c.shown) << c.level << c.type;
}

TEST(PhotometryRules, EnablingByLevelControlFilesAndVerification) {
    const struct {
        // Rows name only the fields that matter to them; the fields left out keep the defaults of
        // PhotometryState.
        PhotometryState s;
        bool photometry, preprocessing;
    } cases[] = {
        {{.level = 8, .settingsRead = true, .haveControl = true}, true, true},
        {{.level = 8, .settingsRead = true, .haveControl = false}, false, false},
        {{.level = 8, .settingsRead = true, .haveControl = true, .usingImageFiles = true}, false, true},
        {{.level = 8, .settingsRead = true, .haveControl = false, .usingImageFiles = true}, false, false},
        {{.level = 8, .settingsRead = true, .haveControl = true, .verifyType = 6, .verificationOn = true}, true, true},
        {{.level = 9, .settingsRead = true, .haveControl = true}, true, true},
        {{.level = 9, .settingsRead = true, .haveControl = true, .verifyType = 1, .verificationOn = true}, true, false},
        {{.level = 9, .settingsRead = true, .haveControl = true, .verifyType = 6, .verificationOn = true}, false, false},
        {{.level = 9, .settingsRead = true, .haveControl = true, .usingImageFiles = true}, false, false},
        {{.level = 9, .settingsRead = false, .haveControl = true}, false, false},
    };
    // Image files switch off photometry alone at level 8 but both groups at level 9. Verification
    // matters only in the level 9 rows: type 1 takes away preprocessing, type 6 takes away both.
    for (const auto& c : cases) {
        const PhotometryEnabling e = EnablingFor(c.s);
        EXPECT_EQ(e.photometry, c.photometry) << c.s.level << c.s.haveControl << c.s.usingImageFiles << c.s.verifyType;
        EXPECT_EQ(e.preprocessing, c.preprocessing) << c.s.level << c.s.haveControl << c.s.usingImageFiles
                                                    << c.s.verifyType;
    }
}

TEST(PhotometryRules, PhotoInfoLine) {
    EXPECT_EQ(PhotoInfoText("Exp =", 1500, "usec", "Gain =", 300, "dB"), "Exp = 1500 usec, Gain = 300 dB");
}

TEST(PhotometryRules, TypedNumbersAndKeys) {
    // The text must be digits from end to end and fit an int, so a leading blank, a lone sign and
    // 99999999999 all give no value. Leading zeros do not make it octal: "007" is 7.
    EXPECT_EQ(ParseTypedWhole("2500"), 2500);
    EXPECT_EQ(ParseTypedWhole("007"), 7);
    for (const char* bad : {"", "12a", "99999999999", " 5", "+"}) EXPECT_EQ(ParseTypedWhole(bad), std::nullopt) << bad;
    EXPECT_EQ(ClampToRange(5000, 30, 1000), 1000);
    EXPECT_EQ(ClampToRange(10, 30, 1000), 30);
    EXPECT_EQ(ClampToRange(500, 30, 1000), 500);
    // The braces around the characters turn them into int, because all elements of the list must
    // have one type. Codes 8 and 16 pass beside the digits, while 13 and 0 do not.
    for (int k : {int{'0'}, int{'9'}, 8, 16}) EXPECT_TRUE(DigitKeyAllowed(k)) << k;
    for (int k : {int{'a'}, int{'-'}, int{' '}, 13, 0}) EXPECT_FALSE(DigitKeyAllowed(k)) << k;
}

// The line must start with the upper-case name and carry something after the blank. A line break
// inside it is refused, so one accepted line cannot carry a second command such as the RESET in
// the table.
TEST(PhotometryRules, ContrastCalLineSentBackOnlyWhenItNamesTheSetting) {
    EXPECT_TRUE(ContrastCalLineOk("CONTRASTCAL 75 10500 250"));
    for (const char* bad : {"", "CONTRASTCAL", "CONTRASTCAL ", "OK", "CONTRASTCAL 75\r\nRESET", "contrastcal 75"})
        EXPECT_FALSE(ContrastCalLineOk(bad)) << bad;
}

}  // namespace
