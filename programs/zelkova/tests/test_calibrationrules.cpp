/*
 * Checks the calibration rules as plain functions on values and reply texts, with no window and no
 * camera. The tables follow a calibration through its stages: the temporary settings sent before
 * it and undone after it, the record that comes back and how it changes a light's entry, and the
 * stored state read from the camera later. The remaining tests cover the texts around that path,
 * such as target values, dates, restore commands and the size of a printed report. Each test
 * builds its own values, so no order between them matters.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "programs/zelkova/verification/calibrationrules.h"

namespace {

using zelkova::CalEntry;
using zelkova::CalItem;
using zelkova::CalRecord;
using zelkova::CalRecordUse;
using zelkova::TempChange;

// The camera's words for TRIG, NUMBC, NUMDM and VERIFY, and what goes out before and after.
TEST(CalibrationPlan, ChangesAndRestoresFollowTheRepliesInOrder) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    // An item gets a change only when the camera's word calls for one. In the first row all four
    // differ, so four commands go out and the restores come in the opposite order, VERIFY first
    // and TRIG last. Words left alone, such as TRIG E, VERIFY DPM, a lower case c or an empty
    // reply, add neither a change nor a restore.
    const Case cases[] = {
        {{"C", "1", "0", "ANSI"},
         {"TRIG T", "NUMBC 0", "NUMDM 1", "VERIFY AIM"},
         {"VERIFY ANSI", "NUMDM 0", "NUMBC 1", "TRIG C"}},
        {{"T", "0", "1", "AIM"}, {}, {}},
        {{"C", "0", "1", "NONE"}, {"TRIG T", "VERIFY AIM"}, {"VERIFY NONE", "TRIG C"}},
        {{"c", "2", "", "ISO"}, {}, {}},
        {{"E", "1", "0", "DPM"}, {"NUMBC 0", "NUMDM 1"}, {"NUMDM 0", "NUMBC 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1] + " " + c.words[2] + " " + c.words[3]);
        std::vector<TempChange> made;
        std::vector<std::string> before;
        for (int i = 0; i < 4; ++i) {
            // The word index and the item index must agree, as the words are listed in the order
            // of kCalItems. Only changes really made are collected, which is what keeps RestoresOf
            // from touching the other settings.
            if (auto change = zelkova::TemporaryChangeFor(zelkova::kCalItems[i], c.words[i])) {
                before.push_back(change->command);
                made.push_back(*change);
            }
        }
        EXPECT_EQ(before, c.before);
        EXPECT_EQ(zelkova::RestoresOf(made), c.after);
    }
    EXPECT_STREQ(zelkova::CalItemQuery(CalItem::Trig), "TRIG");
    EXPECT_STREQ(zelkova::CalItemQuery(CalItem::Verify), "VERIFY");
}

TEST(CalibrationLights, NamesWithAndWithoutAlias) {
    struct Case {
        int light;
        bool alias;
        const char* name;
    };
    // The alias replaces the name of lights 0 and 1 only; lights 2 and 10 keep theirs even with
    // the alias on. Numbers outside the table, here 11 and -1, read as OFF.
    const Case cases[] = {{0, false, "INTERNAL"}, {0, true, "Ring"}, {1, false, "90"},    {1, true, "Ring"},
                          {2, true, "D"},         {3, false, "45Q"}, {6, false, "30Q"},   {10, true, "30S_W"},
                          {11, false, "OFF"},     {-1, true, "OFF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.light);
        EXPECT_EQ(zelkova::XLightName(c.light, c.alias, "Ring"), c.name);
    }
}

TEST(CalibrationLights, StatusCodeTexts) {
    EXPECT_EQ(zelkova::VerificationErrorText(4650), "Verification contrast calibration failure");
    EXPECT_EQ(zelkova::VerificationErrorText(4711),
              "ISO Verification aperture too small. Cell Size is out of spec > .025 inches");
    EXPECT_EQ(zelkova::VerificationErrorText(4722), "ISO Verification cell size greater than Max X");
    EXPECT_EQ(zelkova::VerificationErrorText(9999), "Unknown error = 9999");
    // A code lying between known ones gets no neighbour's text; it falls back to the unknown form
    // with its number.
    EXPECT_EQ(zelkova::VerificationErrorText(4703), "Unknown error = 4703");
}

// A record that passes in every respect. The tests below change one field at a time, so a
// different outcome can be put down to that field.
CalRecord passRecord(int light) {
    CalRecord r;
    r.learnExecuted = true;
    r.selectedLight = light;
    r.decoded = true;
    r.verifyEnabled = 1;
    r.reportType = 1;
    r.cellUnit = 12;
    r.contrastMax = 200;
    r.contrastMin = 30;
    r.calMeanLight = 77;
    return r;
}

TEST(CalibrationRecords, OutcomeOfEachKindOfRecord) {
    struct Case {
        const char* what;
        CalRecord record;
        CalRecordUse use;
        CalEntry entry;  // the entry after the record, from one holding exposure 5 and gain 6
    };
    CalRecord failed = passRecord(3);
    failed.status = 4711;
    CalRecord unknown = passRecord(3);
    unknown.status = 9999;
    CalRecord undecoded = passRecord(2);
    undecoded.decoded = false;
    undecoded.decodeFailString = "No symbol found";
    CalRecord verifyOff = passRecord(2);
    verifyOff.verifyEnabled = 0;
    verifyOff.decodeFailString = "off";
    CalRecord ansi = passRecord(1);
    ansi.reportType = 2;
    CalRecord noLearn = passRecord(1);
    noLearn.learnExecuted = false;
    CalRecord iso = passRecord(0);
    iso.reportType = 5;
    // The last four numbers are cell unit, highest contrast, lowest contrast and reflectance. A
    // pass replaces them with the record's 12, 200, 30 and 77; a failure sets them to 100, 255, 0
    // and 0, clears the date and stores the reason. Exposure 5 and gain 6 survive both.
    const CalEntry before{"old", "", 5, 6, 1, 2, 3, 4};
    const Case cases[] = {
        {"pass", passRecord(4), CalRecordUse::Stored, {"NOW", "", 5, 6, 12, 200, 30, 77}},
        {"iso pass", iso, CalRecordUse::Stored, {"NOW", "", 5, 6, 12, 200, 30, 77}},
        {"4711", failed, CalRecordUse::Stored,
         {"", "ISO Verification aperture too small. Cell Size is out of spec > .025 inches", 5, 6, 100, 255, 0, 0}},
        {"9999", unknown, CalRecordUse::Stored, {"", "Unknown error = 9999", 5, 6, 100, 255, 0, 0}},
        {"undecoded", undecoded, CalRecordUse::Stored, {"", "No symbol found", 5, 6, 100, 255, 0, 0}},
        {"verification off", verifyOff, CalRecordUse::Stored, {"", "off", 5, 6, 100, 255, 0, 0}},
        {"ansi", ansi, CalRecordUse::Ignored, before},
        {"no learn", noLearn, CalRecordUse::Ignored, before},
        {"light 11", passRecord(11), CalRecordUse::OutOfRange, before},
        {"light -1", passRecord(-1), CalRecordUse::OutOfRange, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each row, so the ignored and out of range rows also prove that the
        // entry is left exactly as it was.
        CalEntry entry = before;
        EXPECT_EQ(zelkova::ApplyCalRecord(c.record, "NOW", entry), c.use);
        EXPECT_EQ(entry, c.entry);
    }
}

TEST(CalibrationRecords, EntryFromWhatTheCameraKeeps) {
    struct Case {
        const char* flag;
        const char* stored;
        bool named;
        const char* status;
        const char* error;
        int reflectance;
    };
    // The flag decides which text is filled, and the other is emptied, so the old x and y never
    // remain. Only a FALSE flag with no stored text on a named light means a reset camera: it asks
    // for recalibration and sets reflectance to 0. The short form of the same reply leaves both
    // texts empty and reflectance at 9.
    const Case cases[] = {
        {"TRUE", "May 01 2026  10:00:00", false, "May 01 2026  10:00:00", "", 9},
        {"TRUE", "", true, "Calibrated, Date Unknown", "", 9},
        {"TRUE", "", false, "Calibrated, Date Unknown", "", 9},
        {"FALSE", "too dark", true, "", "too dark", 9},
        {"FALSE", "", true, "", "Recalibrate - Camera was Reset", 0},
        {"FALSE", "", false, "", "", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.flag) + "/" + c.stored + (c.named ? "/named" : "/short"));
        CalEntry entry{"x", "y", 1, 2, 3, 4, 5, 9};
        zelkova::ReadCalEntry(c.flag, c.stored, c.named, entry);
        EXPECT_EQ(entry.statusText, c.status);
        EXPECT_EQ(entry.errorText, c.error);
        EXPECT_EQ(entry.reflectance, c.reflectance);
        EXPECT_EQ(entry.exposure, 1);
    }
}

TEST(CalibrationRecords, StoredTextDropsItemAndQuotes) {
    EXPECT_EQ(zelkova::StoredCalText("CALIBRATED_STRING \"May 01\"", "CALIBRATED_STRING"), "May 01");
    // An empty quoted text is a valid answer and gives an empty string. A lone quote or an empty
    // reply gives nullopt, so the caller can tell nothing stored from nothing readable.
    EXPECT_EQ(zelkova::StoredCalText("CALIBRATED_STRING 30Q \"\"", "CALIBRATED_STRING 30Q"), "");
    EXPECT_EQ(zelkova::StoredCalText("CALIBRATED_STRING \"", "CALIBRATED_STRING"), std::nullopt);
    EXPECT_EQ(zelkova::StoredCalText("", "CALIBRATED_STRING"), std::nullopt);
}

TEST(CalibrationTargets, NumericRoundedHalfToEvenWithinOneToNinetyNine) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    // The range is applied after rounding: 0.5 becomes 0 and 99.5 becomes 100, so both are
    // refused, while 1.5 and 2.5 both become 2. Blanks around the number are accepted, but the
    // rest must be a number as a whole, so 12abc is refused.
    const Case cases[] = {{"0", std::nullopt},   {"100", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
                          {"99.5", std::nullopt}, {"0.5", std::nullopt}, {"1.5", 2},            {"2.5", 2},
                          {"1", 1},               {"99", 99},            {" 42 ", 42},          {"-3", std::nullopt},
                          {"4e1", 40},            {"1.2.3", std::nullopt}, {"12abc", std::nullopt}, {".", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zelkova::CalTargetValue(c.text), c.value);
    }
}

TEST(CalibrationTexts, DateTextHasFullMonthTwoBlanksAndTwentyFourHours) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    // Months count from zero in std::tm, so 8 is September; the day and the hour are padded to two
    // digits.
    t.tm_mon = 8;
    t.tm_mday = 4;
    t.tm_hour = 17;
    t.tm_min = 5;
    t.tm_sec = 9;
    EXPECT_EQ(zelkova::CalDateText(t), "September 04 2026  17:05:09");
    t.tm_mon = 0;
    t.tm_hour = 0;
    EXPECT_EQ(zelkova::CalDateText(t), "January 04 2026  00:05:09");
}

TEST(CalibrationTexts, CameraTextIsSentBackOnlyWhenClean) {
    // Quotes and line ends are dropped, not replaced by blanks, which is why hi and now run
    // together. A quote left inside would end the quoted argument early.
    EXPECT_EQ(zelkova::CalStringCommand("say \"hi\"\r\nnow"), "CALIBRATED_STRING \"say hinow\"");
    EXPECT_EQ(zelkova::CalStringCommand(""), "CALIBRATED_STRING \"\"");
    // Longer than the limit on purpose: only the first 255 characters are sent, and the
    // surrounding quotes are not counted in them.
    const std::string longText(300, 'a');
    EXPECT_EQ(zelkova::CalStringCommand(longText), "CALIBRATED_STRING \"" + std::string(255, 'a') + "\"");

    struct Case {
        const char* reply;
        std::optional<std::string> trig;
        std::optional<std::string> light;
    };
    // Both functions take the second word of the reply without checking the first, which is why
    // LIGHT_CTL OFF also yields TRIG OFF. The word itself must fit: 90 and 30S_W are refused as
    // trigger words, C is refused as a light, and quotes or a semicolon are refused by both.
    // Further words are dropped.
    const Case cases[] = {
        {"TRIG C", "TRIG C", std::nullopt},
        {"LIGHT_CTL 30S_W", std::nullopt, "LIGHT_CTL 30S_W"},
        {"LIGHT_CTL OFF", "TRIG OFF", "LIGHT_CTL OFF"},
        {"TRIG \"C\"", std::nullopt, std::nullopt},
        {"TRIG C;RESET", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"LIGHT_CTL", std::nullopt, std::nullopt},
        {"LIGHT_CTL 90 extra", std::nullopt, "LIGHT_CTL 90"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(zelkova::TrigRestoreCommand(c.reply), c.trig);
        EXPECT_EQ(zelkova::LightCtlRestoreCommand(c.reply), c.light);
    }
}

TEST(CalibrationTexts, ReplyWords) {
    // Words are numbered from zero, so index 2 is the third word, and a run of blanks separates
    // just once. An index past the last word gives nullopt.
    EXPECT_EQ(zelkova::ReplyWord("CONTRAST 200 30", 2), "30");
    EXPECT_EQ(zelkova::ReplyWord("  A   B ", 1), "B");
    EXPECT_EQ(zelkova::ReplyWord("A", 1), std::nullopt);
}

TEST(ReportPrinting, WiderWindowScalesToThePageWidth) {
    struct Case {
        int w, h, page;
        zelkova::PrintSize size;
    };
    // Height shrinks by the same factor as width and is rounded: 7001 * 9000 / 12000 is 5250.75,
    // giving 5251. A window as wide as the page or narrower keeps its size; it is not enlarged.
    const Case cases[] = {{12000, 6000, 9000, {9000, 4500}},
                          {12000, 7001, 9000, {9000, 5251}},
                          {8000, 6000, 9000, {8000, 6000}},
                          {9000, 6000, 9000, {9000, 6000}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        EXPECT_EQ(zelkova::PrintSizeOf(c.w, c.h, c.page), c.size);
    }
}

}  // namespace
