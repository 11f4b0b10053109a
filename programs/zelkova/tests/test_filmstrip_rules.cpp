// The filmstrip recorder's rules: the filter's entries and the flags each selects, which list the
// filter offers, which records each entry keeps (pass flag, decoded, verification enabled, the
// standard and its status), and the pictures of the toolbar's buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/zelkova/mainwindow/filmstrip_rules.h"

namespace {

using zelkova::FilmstripFilter;
using zelkova::FilmstripRecordFacts;
using zelkova::FilterListKind;

// Flags in the order passed, failed, good, fair, poor, verify-failed.
FilmstripFilter flags(const char* bits) {
    // The characters are read by position, so the string must hold at least six of them, and
    // anything other than '1' counts as false. "001100", for example, sets good and fair and
    // leaves the other four flags off.
    return {bits[0] == '1', bits[1] == '1', bits[2] == '1', bits[3] == '1', bits[4] == '1', bits[5] == '1'};
}

// Finds an entry by the text it displays, searching the entries of both lists; the first match
// wins. Tests can therefore name an entry as the user sees it, but a changed display text has to
// be changed in their tables too.
FilmstripFilter flagsOfText(const std::string& text) {
    for (const zelkova::FilterEntry& e : zelkova::AllFilterEntries())
        if (zelkova::LoadString(e.text) == text) return e.flags;
    // ADD_FAILURE is not fatal: the test is marked failed with the text that was not found, and
    // the caller carries on with a value-initialised filter. Further mismatches reported for the
    // same entry may only follow from this one.
    ADD_FAILURE() << "no entry " << text;
    return {};
}

// Keeps the order in which the list offers its entries, so comparing the result with a literal
// vector catches a missing, extra or moved entry as well as a changed text.
std::vector<std::string> textsOf(FilterListKind kind) {
    std::vector<std::string> out;
    for (const zelkova::FilterEntry& e : zelkova::FilterEntries(kind)) out.push_back(zelkova::LoadString(e.text));
    return out;
}

TEST(FilmstripRules, EachListOffersItsEntriesInOrderWithTheirFlags) {
    EXPECT_EQ(textsOf(FilterListKind::PassFail),
              (std::vector<std::string>{"Passed + Failed", "Failed Only", "Passed Only"}));
    EXPECT_EQ(textsOf(FilterListKind::Verification),
              (std::vector<std::string>{"Verify Good, Fair, Poor, Failed", "Verify Good, Fair, Poor",
                                        "Verify Good, Fair", "Verify Good", "Verify Fair", "Verify Poor",
                                        "Verify Failed", "Verify Poor, Failed", "Verify Fair, Poor, Failed"}));
    struct Case {
        const char* text;
        const char* flags;
    };
    // The two groups use separate flags: pass/fail entries set only the first two positions,
    // verification entries only the last four. "Verify Poor, Failed" is "000011", so its last flag
    // is verify-failed and not the failed flag in position two.
    const Case cases[] = {
        {"Passed + Failed", "110000"},
        {"Failed Only", "010000"},
        {"Passed Only", "100000"},
        {"Verify Good, Fair, Poor, Failed", "001111"},
        {"Verify Good, Fair, Poor", "001110"},
        {"Verify Good, Fair", "001100"},
        {"Verify Good", "001000"},
        {"Verify Fair", "000100"},
        {"Verify Poor", "000010"},
        {"Verify Failed", "000001"},
        {"Verify Poor, Failed", "000011"},
        {"Verify Fair, Poor, Failed", "000111"},
    };
    for (const Case& c : cases) EXPECT_EQ(flagsOfText(c.text), flags(c.flags)) << c.text;
    EXPECT_EQ(zelkova::LoadString(zelkova::IDS_FILMSTRIP_CAPTION), "- Filmstrip Recorder");
}

TEST(FilmstripRules, VerificationEntriesFromSoftwareLevelFourWithVerificationOn) {
    struct Case {
        int16_t level;
        bool on;
        FilterListKind wanted;
    };
    // Both conditions have to hold. Levels 3 and 4 with verification on pin the boundary, level 4
    // with it off shows that the level alone is not enough, and level 9 shows that the rule is "at
    // least 4" rather than "exactly 4".
    const Case cases[] = {
        {0, false, FilterListKind::PassFail},     {0, true, FilterListKind::PassFail},
        {3, true, FilterListKind::PassFail},      {4, false, FilterListKind::PassFail},
        {4, true, FilterListKind::Verification}, {9, true, FilterListKind::Verification},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zelkova::WantedFilterList(c.level, c.on), c.wanted) << c.level << " " << c.on;
}

TEST(FilmstripRules, TheFilterKeepsRecordsByPassFlagOrByGrade) {
    // passed, decoded, verification enabled, report type, status of the standard's report.
    constexpr FilmstripRecordFacts kGood{true, true, true, 1, 3};
    // Status 3 grades good, 2 fair and 1 poor. The report types differ between these records so
    // that the grade is seen to come from the status, whichever known standard supplied it.
    constexpr FilmstripRecordFacts kFair{true, true, true, 5, 2};
    constexpr FilmstripRecordFacts kPoor{true, true, true, 4, 1};
    // Type 6 is a known standard, but status 4 lies outside 1 to 3, so the record has no grade:
    // "Verify Good, Fair, Poor" drops it and "Verify Failed" keeps it.
    constexpr FilmstripRecordFacts kGradedFour{true, true, true, 6, 4};
    // Failed, yet graded good. It matches two verification entries, "Verify Good" through its
    // status and "Verify Failed" through its pass flag, so the two are not exclusive.
    constexpr FilmstripRecordFacts kGoodButFailed{false, true, true, 2, 3};
    // This record and the next three each differ from kGood in a single fact, so when "Verify
    // Good" drops one of them, that fact alone is the reason.
    constexpr FilmstripRecordFacts kGoodNotDecoded{true, false, true, 1, 3};
    constexpr FilmstripRecordFacts kGoodNotEnabled{true, true, false, 1, 3};
    constexpr FilmstripRecordFacts kGoodUnknownType{true, true, true, 7, 3};
    constexpr FilmstripRecordFacts kGoodNoType{true, true, true, 0, 3};
    // Passed without any verification. Under the pass/fail entries it counts as passed, while
    // "Verify Good, Fair, Poor, Failed" keeps it only through the verify-failed flag, since it has
    // no grade.
    constexpr FilmstripRecordFacts kPassedPlain{true, false, false, 0, 0};
    constexpr FilmstripRecordFacts kFailedPlain{false, false, false, 0, 0};
    struct Case {
        const char* entry;
        FilmstripRecordFacts facts;
        bool kept;
    };
    const Case cases[] = {
        // The pass/fail entries look at the pass flag alone.
        {"Passed + Failed", kPassedPlain, true},
        {"Passed + Failed", kFailedPlain, true},
        {"Passed Only", kPassedPlain, true},
        {"Passed Only", kFailedPlain, false},
        {"Passed Only", kGoodButFailed, false},
        {"Failed Only", kGoodButFailed, true},
        {"Failed Only", kGood, false},
        // A grade entry keeps its grade, and only a decoded, verified cycle of a known standard has one.
        {"Verify Good", kGood, true},
        {"Verify Good", kFair, false},
        {"Verify Good", kGoodButFailed, true},
        {"Verify Good", kGoodNotDecoded, false},
        {"Verify Good", kGoodNotEnabled, false},
        {"Verify Good", kGoodUnknownType, false},
        {"Verify Good", kGoodNoType, false},
        {"Verify Fair", kFair, true},
        {"Verify Fair", kPoor, false},
        {"Verify Poor", kPoor, true},
        {"Verify Poor", kGoodButFailed, false},
        {"Verify Good, Fair", kPoor, false},
        {"Verify Good, Fair", kFair, true},
        {"Verify Good, Fair, Poor", kGradedFour, false},
        {"Verify Good, Fair, Poor", kGoodNotDecoded, false},
        // "Verify Failed": not decoded, not verified, graded outside 1-3, and every failed cycle.
        {"Verify Failed", kGoodNotDecoded, true},
        {"Verify Failed", kGoodNotEnabled, true},
        {"Verify Failed", kGoodUnknownType, true},
        {"Verify Failed", kGradedFour, true},
        {"Verify Failed", kGoodButFailed, true},
        {"Verify Failed", kFailedPlain, true},
        {"Verify Failed", kGood, false},
        {"Verify Failed", kPoor, false},
        {"Verify Poor, Failed", kPoor, true},
        {"Verify Poor, Failed", kFair, false},
        {"Verify Fair, Poor, Failed", kGood, false},
        {"Verify Fair, Poor, Failed", kFair, true},
        {"Verify Good, Fair, Poor, Failed", kPassedPlain, true},
        {"Verify Good, Fair, Poor, Failed", kGood, true},
    };
    for (const Case& c : cases) {
        const FilmstripFilter f = flagsOfText(c.entry);
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // filter needs the list kind besides the flags, and it is derived from the entry's text,
        // so a new verification entry in the table must also begin with "Verify".
        const FilterListKind built = std::string(c.entry).rfind("Verify", 0) == 0 ? FilterListKind::Verification
                                                                                   : FilterListKind::PassFail;
        EXPECT_EQ(zelkova::FilmstripKeepsRecord(f, built, c.facts), c.kept)
            << c.entry << ": passed " << c.facts.passed << " decoded " << c.facts.decoded << " enabled "
            << c.facts.verifyEnabled << " type " << c.facts.reportType << " status " << c.facts.status;
    }
}

TEST(FilmstripRules, ButtonsShowTheirStateAndTheRecordButtonBlinks) {
    struct Case {
        const char* button;
        bool on;  // stopped for "go" and "stop", recording for "record"
        const char* shown;
        bool pressed;
        const char* image;
    };
    // The go button works inversely to its flag: it is pressed and lit while not stopped, whereas
    // stop and record are pressed and lit when theirs is true. Each state is tried from different
    // current images, because the result must follow the state and not the image already showing;
    // recording from "rec-red" gives "rec-lit" again.
    const Case cases[] = {
        {"go", false, "go", true, "go-lit"},          {"go", false, "go-lit", true, "go-lit"},
        {"go", true, "go-lit", false, "go"},          {"go", true, "go", false, "go"},
        {"stop", true, "stop", true, "stop-lit"},     {"stop", true, "stop-lit", true, "stop-lit"},
        {"stop", false, "stop-lit", false, "stop"},   {"stop", false, "stop", false, "stop"},
        {"record", true, "rec", true, "rec-lit"},     {"record", true, "rec-red", true, "rec-lit"},
        {"record", true, "rec-lit", true, "rec-lit"}, {"record", false, "rec-lit", false, "rec"},
        {"record", false, "rec-red", false, "rec"},   {"record", false, "rec", false, "rec"},
    };
    for (const Case& c : cases) {
        const std::string button = c.button;
        // Any name other than "go" or "stop" falls through to the record button, so a misspelt
        // name in the table would be checked against the wrong rules.
        const zelkova::FilmstripButtonLook look = button == "go"     ? zelkova::GoButtonLook(c.on, c.shown)
                                                  : button == "stop" ? zelkova::StopButtonLook(c.on, c.shown)
                                                                     : zelkova::RecordButtonLook(c.on, c.shown);
        EXPECT_EQ(look.pressed, c.pressed) << c.button << " " << c.on << " " << c.shown;
        EXPECT_EQ(look.image, c.image) << c.button << " " << c.on << " " << c.shown;
    }
    // Blinking alternates between "rec-lit" and "rec-red". Starting from the unlit "rec", the
    // first step gives "rec-lit" and the next "rec-red"; no step shown here leads back to "rec",
    // which comes from RecordButtonLook when recording is off.
    EXPECT_EQ(zelkova::BlinkedRecordImage("rec-lit"), "rec-red");
    EXPECT_EQ(zelkova::BlinkedRecordImage("rec-red"), "rec-lit");
    EXPECT_EQ(zelkova::BlinkedRecordImage("rec"), "rec-lit");
}

}  // namespace
