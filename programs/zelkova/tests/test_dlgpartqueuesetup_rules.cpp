// The part queue dialog's rules without a window: words matched exactly, the enabling table, the
// mode an "On" writes, the capacity text of a short reply, and the order in which OK's checks
// refuse (a refused OK copies nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "programs/zelkova/setup/dlgpartqueuesetup_rules.h"

namespace {

using zelkova::ParamEdit;
using zelkova::QueueField;
using zelkova::QueueRefusal;

// A word's index is its zero-based position in the list that the qualifier flag picks, and -1
// means no match. Case counts ("failed" and "decfl" miss), a number such as "0" is not taken as an
// index, and an empty word matches no entry.
TEST(PartQueueRules, CameraWordsSelectTheirEntryOnlyWhenTheyMatchExactly) {
    const struct {
        bool qualifier;
        const char* word;
        int index;
    } cases[] = {
        {true, "ALL", 0},         {true, "FAILED", 2},          {true, "VER_FAIR_POOR_FAILED", 11},
        {true, "failed", -1},     {true, "0", -1},              {true, "", -1},
        {false, "DECFL", 2},      {false, "RTE", 4},            {false, "decfl", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const auto list = c.qualifier ? zelkova::QualifierEntries() : zelkova::SpecificFailureEntries();
        EXPECT_EQ(zelkova::QueueWordIndex(list, c.word), c.index);
    }
    // The sizes tie the cases to the ends of the lists: "VER_FAIR_POOR_FAILED" at 11 is the last
    // of twelve and "RTE" at 4 the last of five. An entry appended to either list fails here even
    // though every word above still matches.
    EXPECT_EQ(zelkova::QualifierEntries().size(), 12u);
    EXPECT_EQ(zelkova::SpecificFailureEntries().size(), 5u);
}

// The states form a chain, each needing the one before: control gives OK, control and on give the
// qualifier, and "failed" on top gives the specific failure. The FTP record limit also needs FTP
// and, as the last two rows show, level 7.
TEST(PartQueueRules, EnablingFollowsControlTheQueueTheQualifierAndTheSaveMethod) {
    struct Case {
        zelkova::QueueStateInputs in;
        bool ok, qualifier, failure, ftpRecords, disableSaving;
    };
    // The first row has every input but control set, so it shows that losing control alone turns
    // everything off and asks for saving to be disabled. The last two rows differ only in the
    // level, 7 against 6, and so only in ftpRecords.
    const Case cases[] = {
        {{.control = false, .on = true, .failed = true, .ftp = true, .level = 7}, false, false, false, false, true},
        {{.control = true, .on = false, .failed = true, .ftp = false, .level = 7}, true, false, false, false, false},
        {{.control = true, .on = true, .failed = false, .ftp = false, .level = 7}, true, true, false, false, false},
        {{.control = true, .on = true, .failed = true, .ftp = true, .level = 7}, true, true, true, true, false},
        {{.control = true, .on = true, .failed = true, .ftp = true, .level = 6}, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        const zelkova::QueueControlStates s = zelkova::QueueControlStatesFor(c.in);
        EXPECT_EQ(s.ok, c.ok);
        // The on/off choice is expected to follow OK in each row, which is why Case has no column
        // of its own for it.
        EXPECT_EQ(s.onOff, c.ok);
        EXPECT_EQ(s.qualifier, c.qualifier);
        EXPECT_EQ(s.specificFailure, c.failure);
        EXPECT_EQ(s.ftpRecords, c.ftpRecords);
        EXPECT_EQ(s.disableSaving, c.disableSaving);
    }
}

// A made choice wins over the camera's mode: Yes gives "Y" even from "R", and No gives "R" even
// from "Y". With no choice (-1) the camera's "Y" or "R" stays, but "N" cannot stand for an "On"
// and becomes "R".
TEST(PartQueueRules, AnOnWritesTheModeOfTheSaveImagesChoiceOrKeepsTheCamerasOwn) {
    const struct {
        int saveImages;
        const char* camera;
        const char* mode;
    } cases[] = {
        {zelkova::kYesIndex, "R", "Y"}, {zelkova::kNoIndex, "Y", "R"}, {-1, "Y", "Y"}, {-1, "R", "R"}, {-1, "N", "R"},
    };
    for (const auto& c : cases) EXPECT_EQ(zelkova::QueueOnMode(c.saveImages, c.camera), c.mode);
}

// The flag picks which parameter is shown, true the first and false the second. One value is
// therefore enough for true but not for false, and a missing one gives an empty text instead of a
// caption without a number.
TEST(PartQueueRules, TheCapacityTextNeedsTheParameterItShows) {
    EXPECT_EQ(zelkova::CapacityText({"100", "500"}, true), "Capacity = ~ 100");
    EXPECT_EQ(zelkova::CapacityText({"100", "500"}, false), "Capacity = ~ 500");
    EXPECT_EQ(zelkova::CapacityText({"100"}, false), "");
    EXPECT_EQ(zelkova::CapacityText({}, true), "");
}

TEST(PartQueueRules, RepliesShortOfAParameterAreIncomplete) {
    // A null pointer means both replies are long enough; otherwise the result names the setting
    // that is short. The first list needs three values and the second one.
    EXPECT_EQ(zelkova::IncompleteQueueSetting({"Y", "ALL", "100"}, {"ALL"}), nullptr);
    EXPECT_STREQ(zelkova::IncompleteQueueSetting({"Y", "ALL"}, {"ALL"}), "PARTQ");
    EXPECT_STREQ(zelkova::IncompleteQueueSetting({"Y", "ALL", "100"}, {}), "PARTQFAIL");
    // Values that are just a pair of quotes still count as present, so four are enough at level 6.
    // Level 7 needs more than these four.
    EXPECT_TRUE(zelkova::FtpReplyComplete({"\"\"", "\"\"", "N", "N"}, 6));
    EXPECT_FALSE(zelkova::FtpReplyComplete({"\"\"", "\"\"", "N", "N"}, 7));
}

// An FTP form at level 7 that passes every check; each case spoils one thing.
zelkova::QueueForm ftpForm() {
    // Results are saved and images are not, so a case that turns saveResults off leaves nothing to
    // save. A change to these defaults can alter which check the cases below reach first.
    return {.level = 7, .onOff = zelkova::kOnIndex, .qualifier = 0, .specificFailure = 0, .size = "100",
            .saveMethodEnabled = true, .saveMethod = zelkova::kFtpIndex, .host = "10.0.0.9", .path = "/queue",
            .saveResults = zelkova::kYesIndex, .saveImages = zelkova::kNoIndex, .ftpSize = "50", .cameraMode = "Y"};
}

// Cases with two faults fix the order of the checks: the size comes before the missing host, that
// before the FTP size, and that before "nothing to save". The path and host text cases have one
// fault each, so they show the refusal but not its place in the order.
TEST(PartQueueRules, OkRefusesAtTheFirstFailedCheckAndThenCopiesNothing) {
    struct Case {
        const char* name;
        // The lambdas below capture nothing, which is what lets them convert to this plain
        // function pointer.
        void (*spoil)(zelkova::QueueForm&);
        QueueRefusal refusal;
        QueueField focus;
    };
    const Case cases[] = {
        {"size and host", [](zelkova::QueueForm& f) { f.size = "x"; f.host = ""; }, QueueRefusal::MaxRecords,
         QueueField::Size},
        {"host and FTP size", [](zelkova::QueueForm& f) { f.host = ""; f.ftpSize = "x"; },
         QueueRefusal::HostAndPathNeeded, QueueField::None},
        {"quoted path", [](zelkova::QueueForm& f) { f.path = "/a\"b"; }, QueueRefusal::PathText, QueueField::Path},
        {"host outside Latin-1", [](zelkova::QueueForm& f) { f.host = "\u0434\u043e\u043c"; }, QueueRefusal::HostText,
         QueueField::Host},
        {"FTP size and nothing saved",
         [](zelkova::QueueForm& f) { f.ftpSize = "10000"; f.saveResults = zelkova::kNoIndex; },
         QueueRefusal::MaxFtpRecords, QueueField::FtpSize},
        {"nothing saved", [](zelkova::QueueForm& f) { f.saveResults = zelkova::kNoIndex; },
         QueueRefusal::NothingToSave, QueueField::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh valid form, so faults do not add up from one case to the
        // next.
        zelkova::QueueForm f = ftpForm();
        c.spoil(f);
        const zelkova::QueueOk ok = zelkova::CollectQueueOk(f);
        EXPECT_EQ(ok.refusal, c.refusal);
        EXPECT_EQ(ok.focus, c.focus);
        EXPECT_TRUE(ok.edits.empty());
    }
}

// The host and path as typed (UTF-8) go in the camera's characters, one byte each.
TEST(PartQueueRules, AnAccentedPathGoesInTheCamerasCharacters) {
    zelkova::QueueForm f = ftpForm();
    f.path = "/r\u00e9sultats";
    const zelkova::QueueOk ok = zelkova::CollectQueueOk(f);
    // This has to stop the test on a refusal, since a refused OK has no edits to search.
    ASSERT_EQ(ok.refusal, QueueRefusal::None);
    // The two UTF-8 bytes of the accented letter become the single byte E9, and the text is sent
    // inside quotes. The hex escape ends at the "s" because that is no hex digit; a letter from a
    // to f there would be read as part of it.
    EXPECT_NE(std::find(ok.edits.begin(), ok.edits.end(), ParamEdit{"PARTQFTPEX", 1, "\"/r\xe9sultats\""}),
              ok.edits.end());
}

TEST(PartQueueRules, BelowLevelSevenTheFtpSettingHasNoRecordLimit) {
    zelkova::QueueForm f = ftpForm();
    f.level = 6;
    // At level 7 a size that is no number is refused with MaxFtpRecords, so passing here shows
    // that the field is skipped.
    f.ftpSize = "not looked at";
    const zelkova::QueueOk ok = zelkova::CollectQueueOk(f);
    EXPECT_EQ(ok.refusal, QueueRefusal::None);
    // The whole vector is compared, so the order counts too: the size (parameter 2) goes before
    // the qualifier (parameter 1). The mode is "R" because images are not saved, although the
    // camera had "Y". With the qualifier at "ALL" there is no PARTQFAIL edit, and the FTP values
    // go to PARTQFTP, not to the PARTQFTPEX of level 7.
    EXPECT_EQ(ok.edits, (std::vector<ParamEdit>{{"PARTQ", 0, "R"},
                                                {"PARTQ", 2, "100"},
                                                {"PARTQ", 1, "ALL"},
                                                {"PARTQFTP", 0, "\"10.0.0.9\""},
                                                {"PARTQFTP", 1, "\"/queue\""},
                                                {"PARTQFTP", 2, "Y"},
                                                {"PARTQFTP", 3, "N"}}));
}

}  // namespace
