// The record display's rules without a window: the count mode and the calibration status rule.
#include <gtest/gtest.h>

#include "forms/core/runtimeerror.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/mainwindow/recorddisplay_rules.h"
#include "programs/zelkova/verification/calstatus_rules.h"

using zelkova::CountMode;

// Grades need all three: level 4 or higher, a decoded result and verification enabled. Any value
// but 0 enables it, as the row with -1 shows. If one is missing the mode is Totals.
TEST(RecordCounts, ModeByGenerationDecodeAndVerification) {
    const struct {
        std::int16_t level;
        bool decoded;
        std::int32_t enabled;
        CountMode mode;
    } cases[] = {
        {3, true, 1, CountMode::Totals}, {4, true, 1, CountMode::Grades},  {9, true, -1, CountMode::Grades},
        {4, false, 1, CountMode::Totals}, {4, true, 0, CountMode::Totals}, {0, false, 0, CountMode::Totals},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zelkova::CountModeOf(c.level, c.decoded, c.enabled), c.mode)
            << c.level << " " << c.decoded << " " << c.enabled;
    EXPECT_FALSE(zelkova::ReadsVerification(3));
    EXPECT_TRUE(zelkova::ReadsVerification(4));
}

TEST(RecordCounts, LabelsColoursAndTotals) {
    const auto& totals = zelkova::CountLook(CountMode::Totals);
    EXPECT_EQ(totals.labelIds, (std::array<int, 3>{1514, 1515, 1516}));
    // The two looks share colours at different positions: 0x80FF80 is second for Totals and first
    // for Grades, while 0x8080FF is third in both.
    EXPECT_EQ(totals.colors, (std::array<unsigned, 3>{0x80000005u, 0x80FF80u, 0x8080FFu}));
    const auto& grades = zelkova::CountLook(CountMode::Grades);
    EXPECT_EQ(grades.labelIds, (std::array<int, 3>{2006, 2007, 2008}));
    EXPECT_EQ(grades.colors, (std::array<unsigned, 3>{0x80FF80u, 0x80FFFFu, 0x8080FFu}));
    // The third count is derived as the first less the second, 25 - 20 = 5.
    EXPECT_EQ(zelkova::TotalCounts(25, 20), (std::array<std::int32_t, 3>{25, 20, 5}));
    try {
        // INT32_MIN - 1 does not fit 32 bits, and it must raise the overflow error instead of
        // wrapping to a large positive count. The failure line after it is reached only when
        // nothing was thrown.
        zelkova::TotalCounts(INT32_MIN, 1);
        ADD_FAILURE() << "a difference beyond 32 bits";
    } catch (const nvforms::RuntimeError& e) {
        EXPECT_EQ(e.number(), nvforms::kErrOverflow);
    }
    for (int t : {1, 2, 3, 4, 5, 6}) EXPECT_TRUE(zelkova::HasGradeStatus(t)) << t;
    for (int t : {0, 7, -1}) EXPECT_FALSE(zelkova::HasGradeStatus(t)) << t;
}

TEST(CalibrationStatus, TableOfSettingsAndReplies) {
    // Exactly "FALSE" means not calibrated. Every other text tried, even "False" or one with a
    // leading blank, counts as calibrated.
    EXPECT_FALSE(zelkova::CalibratedFromSetting("FALSE"));
    for (const char* p : {"False", "false", "TRUE", "", " FALSE"}) EXPECT_TRUE(zelkova::CalibratedFromSetting(p)) << p;

    // The text is what stands between the quotes, commas and blanks included. A pair of quotes
    // with nothing between them is valid and gives an empty text, but a single quote or none
    // raises error 5.
    const struct {
        const char* reply;
        const char* text;  // nullptr: run-time error 5
    } cases[] = {
        {"CALIBRATED_STRING \"ABC\"", "ABC"},
        {"CALIBRATED_STRING \"\"", ""},
        {"CALIBRATED_STRING \"Lab 3, 2026-12-01\"", "Lab 3, 2026-12-01"},
        {"CALIBRATED_STRING \"", nullptr},
        {"CALIBRATED_STRING ", nullptr},
        {"CALIBRATED", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        try {
            const std::string text = zelkova::CalibrationTextOf(c.reply);
            // Fails a reply that should have raised an error, and leaves the test before the next
            // line compares a string with a null pointer.
            ASSERT_NE(c.text, nullptr) << c.reply;
            EXPECT_EQ(text, c.text);
        } catch (const nvforms::RuntimeError& e) {
            // Reached by a throw, so a row that expects a text fails here.
            EXPECT_EQ(c.text, nullptr) << c.reply;
            EXPECT_EQ(e.number(), 5);
            EXPECT_EQ(e.description(), "Invalid procedure call or argument");
        }
    }
    // The calibration text appears only when calibrated; otherwise it is ignored even if one is
    // given.
    EXPECT_EQ(zelkova::CalStatusText(true, "ABC"), "Calibrated : ABC");
    EXPECT_EQ(zelkova::CalStatusText(false, "ABC"), "Not Calibrated");
}

TEST(CalibrationStatus, FailureBoxNamesTheWindow) {
    EXPECT_EQ(zelkova::CalStatusErrorTitle("BasicInterface"), "Calderwyn Zelkova: Error in BasicInterface GetCalStatus");
    // Blanks are compared exactly, with none before the number and two before "described". The hex
    // form shows the same 32 bits as unsigned, so -2147217407 appears as 80041001.
    EXPECT_EQ(zelkova::CalStatusErrorText("BasicInterface", 5, "Invalid procedure call or argument"),
              "BasicInterface GetCalStatus: Found Error Number5 Hex(5)  described as Invalid procedure call or argument");
    EXPECT_EQ(zelkova::CalStatusErrorText("dlgCalibrate", -2147217407, "Time-out"),
              "dlgCalibrate GetCalStatus: Found Error Number-2147217407 Hex(80041001)  described as Time-out");
}
