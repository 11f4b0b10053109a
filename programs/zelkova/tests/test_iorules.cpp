// The I/O assignment rules and the I/O settings dialog's rules without a window: tags and types by
// level, number reading, the argument corrections, the criteria parameters as written, the frame
// captions, the GPIO_OUT1 exclusion, the modes by level and the duration rule.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "programs/zelkova/setup/iorules.h"
#include "programs/zelkova/setup/iosettingsrules.h"

namespace {

using zelkova::ArgumentTexts;
using Texts = std::vector<std::string>;

// The last tag grows with the level, but TagPosition takes no level: LIGHT_CTL_BIT_1 is found at
// 25 although only levels 8 and 9 reach that far.
TEST(IoRules, LastTagByLevelAndTagPositionsIgnoreTheLevel) {
    struct Case {
        int level;
        int last;
        const char* lastWord;
    };
    for (const Case c : {Case{4, 19, "MATCH_SET"}, Case{5, 19, "MATCH_SET"}, Case{6, 20, "CALIBRATE"},
                         Case{7, 24, "MATCH_BIT_4"}, Case{8, 28, "LIGHT_CTL_BIT_4"}, Case{9, 28, "LIGHT_CTL_BIT_4"}}) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(zelkova::LastTagPosition(c.level), c.last);
        EXPECT_STREQ(zelkova::TagWord(c.last), c.lastWord);
    }
    struct Word {
        const char* word;
        int position;
    };
    // The word must match exactly, with case and spaces: "ready" and "PASS " are not found. A word
    // not found gives 0, not a negative number, so a caller can't tell it from position 0.
    for (const Word w : {Word{"LIGHT_CTL_BIT_1", 25}, Word{"ready", 0}, Word{"READY", 12}, Word{"PASS", 1},
                         Word{"", 0}, Word{"READ_A", 13}, Word{"CALIBRATE", 20}, Word{"PASS ", 0}}) {
        SCOPED_TRACE(w.word);
        EXPECT_EQ(zelkova::TagPosition(w.word), w.position);
    }
}

TEST(IoRules, InputTagsTypesAndLines) {
    // The input tags are one unbroken run, READ_A (13) to CALIBRATE (20). A tag put in before or
    // inside that run moves these bounds and the positions used throughout these tests.
    for (int t = 0; t < zelkova::kTagCount; ++t) EXPECT_EQ(zelkova::IsInputTag(t), t >= 13 && t <= 20) << t;
    for (int t = 0; t < zelkova::kTypeCount; ++t) EXPECT_EQ(zelkova::IsInputType(t), t >= 4) << t;
    const Texts captions{"OPTO_OUT1", "OPTO_OUT2", "OPTO_OUT3", "GPIO_OUT1", "GPIO_OUT2", "GPIO_OUT3", "GPIO_OUT4"};
    for (int line = 0; line < zelkova::kIoLineCount; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(zelkova::IoLineWord(line), captions[line]);
        EXPECT_EQ(zelkova::IoLineCaption(line, false), captions[line]);
        EXPECT_EQ(zelkova::IsGPIOLine(line), line >= 3);
        // A GPIO line gives its own line number, 3 to 6, and the opto lines share 0.
        EXPECT_EQ(zelkova::AssignExNumber(line), line >= 3 ? line : 0);
    }
    EXPECT_EQ(zelkova::IoLineCaption(5, true), "GPIO_IN3");
    EXPECT_EQ(zelkova::IoLineCaption(1, true), "OPTO_OUT2");
}

TEST(IoRules, TagDefaults) {
    struct Case {
        int tag;
        const char* type;
        // An empty optional means the tag brings no default text for that argument. It compares
        // unequal to an empty string and to "0", so the three can't be swapped in the table.
        std::optional<std::string> arg1, arg2;
        bool shown1, shown2;
        const char *label1, *label2;
    };
    // One row for each kind of default: no arguments, two arguments, a mask with one, and an input
    // tag with its delay and latch. The mask default is spelled with &H here; the mask test below
    // shows the same value rewritten with 0x.
    const Case cases[] = {
        {0, "BOOL", {}, {}, false, false, "", ""},
        {1, "BOOL", {}, {}, false, false, "", ""},
        {8, "NOMINAL_DEV", "0", "15", true, true, "Nominal", "Dev"},
        {9, "MASK", "&H7FFFFFFF", {}, true, false, "Mask", ""},
        {14, "INPUT_POS", "0", "0", true, true, "Delay", "Latch"},
        {25, "BOOL", {}, {}, false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const zelkova::TagDefaults d = zelkova::DefaultsOfTag(c.tag);
        EXPECT_STREQ(zelkova::TypeWord(d.type), c.type);
        EXPECT_EQ(d.arg1Text, c.arg1);
        EXPECT_EQ(d.arg2Text, c.arg2);
        EXPECT_EQ(d.face.arg1.shown, c.shown1);
        EXPECT_EQ(d.face.arg2.shown, c.shown2);
        EXPECT_STREQ(d.face.arg1.label, c.label1);
        EXPECT_STREQ(d.face.arg2.label, c.label2);
    }
}

TEST(IoRules, NumbersAreReadFromTheirLeadingPart) {
    struct Case {
        const char* text;
        long long value;
    };
    // Blanks are dropped even between digits, so "1 2" is 12, and reading stops at the first
    // character that can't belong to the number. A half goes to the even neighbour: 2.5 gives 2
    // and 3.5 gives 4. &H reads hexadecimal and &O octal (1 * 8 + 7 = 15). Text without a number
    // gives 0, and so does 1e400, which is too large for a double.
    for (const Case c : {Case{"12abc", 12}, Case{"abc", 0}, Case{"1 2", 12}, Case{"2.5", 2}, Case{"3.5", 4},
                         Case{"&H10", 16}, Case{"&O17", 15}, Case{" -7\t", -7}, Case{"1e3", 1000}, Case{"", 0},
                         Case{"1e400", 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zelkova::ReadNumber(c.text), c.value);
    }
}

TEST(IoRules, MasksShownAndWritten) {
    struct Shown {
        const char* typed;
        const char* shown;
    };
    // Digits are hexadecimal with or without a prefix, and reading stops at the first other
    // character, so "12G" is 0x12. FFFFFFFF and the nine digits 123456789 lie above 7FFFFFFF and
    // come out as 0x0, not as the largest mask.
    for (const Shown c : {Shown{"&H7FFFFFFF", "0x7FFFFFFF"}, Shown{"&HFFFFFFFF", "0x0"}, Shown{"12G", "0x12"},
                          Shown{"xyz", "0x0"}, Shown{"FFFF", "0xFFFF"}, Shown{"0x1f", "0x1F"},
                          Shown{"123456789", "0x0"}}) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(zelkova::MaskText(c.typed), c.shown);
        // Leaving the first box of a mask criterion must show the same text as MaskText, so both
        // are held to one table.
        EXPECT_EQ(zelkova::Argument1Rule(9, zelkova::kMask, c.typed, "").edited, c.shown);
    }
    struct Written {
        const char* arg1;
        const char* param1;
    };
    // Writing only settles the prefix: &H becomes 0x, a missing one is added, and an empty text
    // leaves the bare prefix. The second argument is dropped for a mask, but its place stays as an
    // empty string.
    for (const Written c : {Written{"&H7FFFFFFF", "0x7FFFFFFF"}, Written{"0x7FFFFFFF", "0x7FFFFFFF"},
                            Written{"1F", "0x1F"}, Written{"", "0x"}}) {
        SCOPED_TRACE(c.arg1);
        EXPECT_EQ(zelkova::CriteriaParams("MASK", c.arg1, "ignored"), (Texts{"MASK", c.param1, ""}));
    }
}

TEST(IoRules, CriteriaParametersByType) {
    struct Case {
        const char* type;
        Texts params;
    };
    // A known type gives three entries, with empty strings for arguments it doesn't use, as BOOL
    // shows. The type word is matched with its case: "bool" is unknown and comes back alone, so
    // the length of the result differs.
    const Case cases[] = {
        {"BOOL", {"BOOL", "", ""}},
        {"NOMINAL_DEV", {"NOMINAL_DEV", "a", "b"}},
        {"MAX_MIN", {"MAX_MIN", "a", "b"}},
        {"INPUT_BOTH", {"INPUT_BOTH", "a", "b"}},
        {"bool", {"bool"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(zelkova::CriteriaParams(c.type, "a", "b"), c.params);
    }
}

// Which box was left, the tag and type of the line, both texts, and what the two boxes show after.
struct ArgumentCase {
    const char* what;
    // 1 runs Argument1Rule; any other value runs Argument2Rule.
    int box;
    int tag;
    int type;
    const char *arg1, *arg2;
    const char *shown1, *shown2;
};

TEST(IoRules, ArgumentsAreCorrectedByTagAndType) {
    using namespace zelkova;
    constexpr int kAngle = 8, kLocate = 9, kDecode = 10, kPass = 1, kReadA = 13;
    // Out of range is not treated alike everywhere: an angle of 400 falls to 0, while a decode
    // nominal of 1500 is held at 1000. When Max and Min cross, the box just left wins and the
    // other follows: Min 200 lifts Max 100 to 200, and Max 50 lowers Min 200 to 50. Both steps can
    // meet: an angle Max of 360 becomes 0, and Min 20, now above it, becomes 0 as well. Locate's
    // Max and Min have no such limit at 5000 and -7000.
    const ArgumentCase cases[] = {
        {"angle nominal 400", 1, kAngle, kNominalDev, "400", "15", "0", "15"},
        {"angle deviation -5", 2, kAngle, kNominalDev, "0", "-5", "0", "0"},
        {"angle nominal 359", 1, kAngle, kNominalDev, "359", "15", "359", "15"},
        {"angle Min 200 under Max 100", 2, kAngle, kMaxMin, "100", "200", "200", "200"},
        {"angle Max 50 over Min 200", 1, kAngle, kMaxMin, "50", "200", "50", "50"},
        {"angle Max 360", 1, kAngle, kMaxMin, "360", "20", "0", "0"},
        {"locate Max 5000", 1, kLocate, kMaxMin, "5000", "-7000", "5000", "-7000"},
        {"locate Min -7000", 2, kLocate, kMaxMin, "5000", "-7000", "5000", "-7000"},
        {"locate Min 6000 under Max 5000", 2, kLocate, kMaxMin, "5000", "6000", "6000", "6000"},
        {"decode nominal 1500", 1, kDecode, kNominalDev, "1500", "0", "1000", "0"},
        {"decode deviation -2000", 2, kDecode, kNominalDev, "0", "-2000", "0", "-1000"},
        {"bool argument", 1, kPass, kBool, "12abc", "", "12", ""},
        {"input delay 20000", 1, kReadA, kInputPos, "20000", "0", "10000", "0"},
        {"input latch -3", 2, kReadA, kInputNeg, "0", "-3", "0", "0"},
        {"mask argument 2", 2, kLocate, kMask, "0x1F", "5000", "0x1F", "1000"},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ArgumentTexts r = c.box == 1 ? Argument1Rule(c.tag, c.type, c.arg1, c.arg2)
                                           : Argument2Rule(c.tag, c.type, c.arg1, c.arg2);
        // The rule fills in the other box only when it has to change it; otherwise the text passed
        // in still stands.
        const std::string other = r.other.value_or(c.box == 1 ? c.arg2 : c.arg1);
        EXPECT_EQ(c.box == 1 ? r.edited : other, c.shown1);
        EXPECT_EQ(c.box == 1 ? other : r.edited, c.shown2);
    }
    struct Opto {
        const char* typed;
        const char* shown;
    };
    // The opto input time is held between 0 and 10000, and text without a number counts as 0.
    for (const Opto c : {Opto{"20000", "10000"}, Opto{"-3", "0"}, Opto{"10000", "10000"}, Opto{"abc", "0"}})
        EXPECT_EQ(OptoInputText(c.typed), c.shown) << c.typed;
}

TEST(IoRules, Gpio1ExclusionFromLightingSettingsAndTheApplicationDialog) {
    struct Case {
        const char* what;
        std::string illum;
        Texts retry;
        std::string mode, retryLighting, lighting;
        bool allowed;
        // Whether any of the three dialog callbacks ran. They may run only when neither the
        // illumination setting nor the retry parameters have already refused the line.
        bool dialogAsked;
    };
    // Only entry 19 holds EXT, and inside other letters, so the row passes only if that entry is
    // searched for the substring.
    const Texts retry20 = [] {
        Texts t(20, "0");
        t[0] = "LIGHT";
        t[19] = "xEXTx";
        return t;
    }();
    const Texts retry8{"LIGHT", "1", "2", "3", "4", "5", "6", "EXTERNAL"};
    const Texts retry4{"LIGHT", "EXT", "EXT", "EXT"};
    // Entry 7 is EXT here too, yet it must not block: a list of 12 is not read like the list of 8,
    // and it has no entry 19, so the decision goes on to the dialog.
    const Texts retry12Short = [] {
        Texts t(12, "EXT");
        t[0] = "LIGHT";
        return t;
    }();
    // The sources are tried in order: illumination setting, retry parameters, dialog. Settings are
    // searched for upper-case EXT and the dialog's texts for Ext, both with case. The dialog's
    // retry lighting counts only when its mode is exactly Light.
    const Case cases[] = {
        {"illum holds EXT", "xEXTx", {}, "", "", "", false, false},
        {"illum lower case", "ext", {}, "", "", "", true, true},
        {"retry of 20, parameter 19", "STROBE", retry20, "", "", "Ext", false, false},
        {"retry of 8, parameter 7", "STROBE", retry8, "", "", "", false, false},
        {"retry of 4 never blocks", "STROBE", retry4, "", "", "", true, true},
        {"retry mode not LIGHT", "STROBE", Texts{"NONE", "1", "2", "3", "4", "5", "6", "EXT"}, "", "", "", true, true},
        {"retry too short for parameter 19", "STROBE", retry12Short, "", "", "", true, true},
        {"retry too short, the dialog decides", "STROBE", retry12Short, "", "", "External", false, true},
        {"dialog retry Light with Ext", "STROBE", {}, "Light", "Ext 1", "", false, true},
        {"dialog retry light in lower case", "STROBE", {}, "light", "Ext 1", "", true, true},
        {"dialog lighting Ext", "STROBE", {}, "", "", "Ext", false, true},
        {"dialog lighting ext", "STROBE", {}, "", "", "ext", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool asked = false;
        // Builds a callback that notes it was called before it answers. It holds a reference to
        // the flag of this round, so it must not outlive the round.
        const auto answer = [&asked](std::string text) {
            return [&asked, text] {
                asked = true;
                return text;
            };
        };
        const zelkova::LightingChoices choices{answer(c.mode), answer(c.retryLighting), answer(c.lighting)};
        EXPECT_EQ(zelkova::Gpio1AssignmentAllowed(c.illum, c.retry, choices), c.allowed);
        EXPECT_EQ(asked, c.dialogAsked);
    }
    // A caller with no dialog to ask may pass empty choices; nothing then blocks the line.
    EXPECT_TRUE(zelkova::Gpio1AssignmentAllowed("", {}, {}));
}

TEST(IoRules, TypeMessagesNameCalibrateFromLevelSix) {
    // The list of tags follows LastTagPosition: level 5 ends at MATCH_SET (19) and level 6 adds
    // CALIBRATE (20). Level 8 names no more, as the tags above 20 are not inputs.
    EXPECT_EQ(zelkova::InputTypeRefused("INPUT_NEG", 5),
              "INPUT_NEG is only valid with the inputs READ_A, READ_B, READ_C, READ_D, RETRY, LEARN, and MATCH_SET");
    EXPECT_EQ(zelkova::InputTypeRefused("INPUT_POS", 6),
              "INPUT_POS is only valid with the inputs READ_A, READ_B, READ_C, READ_D, RETRY, LEARN, MATCH_SET, and "
              "CALIBRATE");
    EXPECT_EQ(zelkova::OutputTypeRefused(5), "Only INPUT_POS, INPUT_NEG, and INPUT_BOTH may be used with the inputs "
                                             "READ_A, READ_B, READ_C, READ_D, RETRY, LEARN, and MATCH_SET");
    EXPECT_EQ(zelkova::OutputTypeRefused(8), "Only INPUT_POS, INPUT_NEG, and INPUT_BOTH may be used with the inputs "
                                             "READ_A, READ_B, READ_C, READ_D, RETRY, LEARN, MATCH_SET, and CALIBRATE");
}

TEST(IoSettingsRules, ModesQueriesAndLineLabelsByLevel) {
    EXPECT_EQ(zelkova::IOModesForLevel(3).size(), 5u);
    EXPECT_EQ(zelkova::IOModesForLevel(4).size(), 9u);
    // The longer list of level 4 ends with this mode, so level 3 doesn't know it. A word not found
    // gives -1 here, unlike TagPosition's 0.
    EXPECT_EQ(zelkova::IOModePosition("DV_3LINE_PULSE", 4), 8);
    EXPECT_EQ(zelkova::IOModePosition("DV_3LINE_PULSE", 3), -1);
    EXPECT_EQ(zelkova::IOModePosition("dv_pulse", 3), -1);
    EXPECT_EQ(zelkova::IOSettingsQueries(3),
              (Texts{"TRIG", "TRIG U", "TE", "SIGOUT PASS", "SIGOUT FAIL", "SIGOUT DV", "SIGOUT RTE", "IO_MODE"}));
    // From level 4 the outputs are asked for by line, seven of them, instead of by PASS, FAIL and
    // DV. The queries before and after them keep their order.
    EXPECT_EQ(zelkova::IOSettingsQueries(4),
              (Texts{"TRIG", "TRIG U", "TE", "SIGOUT OPTO_OUT1", "SIGOUT OPTO_OUT2", "SIGOUT OPTO_OUT3",
                     "SIGOUT GPIO_OUT1", "SIGOUT GPIO_OUT2", "SIGOUT GPIO_OUT3", "SIGOUT GPIO_OUT4", "SIGOUT RTE",
                     "IO_MODE"}));
    using L = std::vector<bool>;
    //                                  Pass   Fail   DV     RTE    Good   Fair   Poor
    EXPECT_EQ(zelkova::LineLabelsOfMode(0), (L{false, false, false, false, false, false, false}));
    EXPECT_EQ(zelkova::LineLabelsOfMode(2), (L{true, true, true, true, false, false, false}));
    // Modes 5 and 7 show the same labels, and so do 6 and 8, which add Fair.
    EXPECT_EQ(zelkova::LineLabelsOfMode(5), (L{false, false, true, true, true, false, true}));
    EXPECT_EQ(zelkova::LineLabelsOfMode(6), (L{false, false, true, true, true, true, true}));
    EXPECT_EQ(zelkova::LineLabelsOfMode(7), (L{false, false, true, true, true, false, true}));
    EXPECT_EQ(zelkova::LineLabelsOfMode(8), (L{false, false, true, true, true, true, true}));
}

TEST(IoSettingsRules, DurationIsAWholeNumberUpTo1500) {
    struct Case {
        const char* typed;
        const char* shown;
    };
    // Unlike ReadNumber, the whole text must be a number, so "12abc" gives 0 and not 12. The limit
    // has to be applied before the value becomes an integer: 1e30 fits no integer type but must
    // still show 1500.
    for (const Case c : {Case{"2000", "1500"}, Case{"-5", "0"}, Case{"x", "0"}, Case{"", "0"}, Case{"50", "50"},
                         Case{"12abc", "0"}, Case{"2.5", "2"}, Case{"1e30", "1500"}}) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(zelkova::DurationText(c.typed), c.shown);
    }
}

}  // namespace
