// The output strings dialogs' rules: command parts, mark words, the fixed buffer length, and the
// editors' insertion of keywords.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/zelkova/setup/outputrules.h"

namespace {

using namespace zelkova;

TEST(OutputRules, ChannelItemsMakeTheEightCommandsInReadingOrder) {
    std::vector<std::string> commands;
    // Each item is only the last word of a command. MakeOutputCommand puts "OUTPUT" and the
    // channel's word before it, so channel 2 with "RTE" gives "OUTPUT TCP2 RTE".
    for (const std::string& item : ChannelItems()) commands.push_back(MakeOutputCommand(ChannelWord(2), item));
    EXPECT_EQ(commands, (std::vector<std::string>{"OUTPUT TCP2 OKDEC", "OUTPUT TCP2 DECFL", "OUTPUT TCP2 LOCFL",
                                                  "OUTPUT TCP2 OKMATCH", "OUTPUT TCP2 MATCHFL", "OUTPUT TCP2 RTE",
                                                  "OUTPUT TCP2 H_T", "OUTPUT TCP2 FIXED"}));
    EXPECT_EQ(ChannelWord(0), "STANDARD");
    EXPECT_EQ(ChannelKey(4), "(tcp4)");
    // Row -1 and a row past the end both give an empty text, so a caller may pass a row without
    // checking it first.
    EXPECT_EQ(ConditionForRow(-1), "");
    EXPECT_EQ(ConditionForRow(6), "");
    EXPECT_EQ(ResultCommand(2), "RTE");
    EXPECT_EQ(ResultCommand(6), "");
}

TEST(OutputRules, HeaderAndTrailerFlagsMakeTheMarkWordAndBack) {
    struct Case { bool header, trailer; const char* word; };
    // These are all four flag combinations, so the word and the two flags convert both ways
    // without loss.
    for (const Case& c : {Case{true, true, "H_T"}, Case{true, false, "H"}, Case{false, true, "T"},
                          Case{false, false, "NONE"}}) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(HeaderTrailerWord(c.header, c.trailer), c.word);
        EXPECT_EQ(SendsHeader(c.word), c.header);
        EXPECT_EQ(SendsTrailer(c.word), c.trailer);
    }
    EXPECT_FALSE(SendsHeader("h_t"));  // exact, as the camera writes it
}

TEST(OutputRules, FixedBufferLengthIsRoundedAndLimited) {
    struct Case { const char* typed; int length; bool on; };
    // 300 is cut to 254, yet 99999999999 gives 0 instead of the limit. Halves go to the even
    // neighbour: 2.5 gives 2 and 3.5 gives 4. Blanks around a number are accepted, but trailing
    // letters or a hex prefix make the whole text 0. Length 1 is kept but still counts as off; 2
    // is the first tested length that is on.
    for (const Case& c : {Case{"300", 254, true}, Case{"1", 1, false}, Case{"-5", 0, false}, Case{"abc", 0, false},
                          Case{"", 0, false}, Case{"2.5", 2, true}, Case{"3.5", 4, true}, Case{" 17 ", 17, true},
                          Case{"99999999999", 0, false}, Case{"12abc", 0, false}, Case{"0x10", 0, false}}) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(FixedBufferLength(c.typed), c.length);
        EXPECT_EQ(FixedBufferOn(FixedBufferLength(c.typed)), c.on);
    }
}

TEST(OutputRules, InsertionPutsTheTextAtTheCaretAndTheCaretAfterIt) {
    struct Case { const char* text; int caret; const char* insert; const char* result; int after; };
    // The caret ends at its old place plus the inserted length, 2 + 6 = 8 for "xxABxx". A caret
    // past the end is first pulled back to it: 40 in "ab" becomes 2, which again gives 8.
    for (const Case& c : {Case{"abc", 0, "(DATA)", "(DATA)abc", 6}, Case{"abc", 3, "(DATA)", "abc(DATA)", 9},
                          Case{"xxABxx", 2, "(DATA)", "xx(DATA)ABxx", 8}, Case{"", 0, kNewLineEscape, "\\0d\\0a", 6},
                          Case{"ab", 40, "(PID#)", "ab(PID#)", 8}}) {
        SCOPED_TRACE(c.result);
        // Starts at a value no case expects, so a caret that is never written back fails the
        // check.
        int after = -1;
        EXPECT_EQ(InsertAtCaret(c.text, c.caret, c.insert, &after), c.result);
        EXPECT_EQ(after, c.after);
    }
}

TEST(OutputRules, KeywordTextsAreFixedAndCodesAreTheCaptionsFirstSixCharacters) {
    EXPECT_EQ(KeywordText(0), "(DATA)");
    EXPECT_EQ(KeywordText(13), "\\0d\\0a");
    // The line end is six visible characters, backslashes included, not the two control bytes it
    // describes.
    EXPECT_EQ(std::string(KeywordText(13)).size(), 6u);
    EXPECT_EQ(KeywordText(16), "(UII_WITH_INFO)");
    EXPECT_EQ(KeywordText(17), "");
    EXPECT_EQ(CodeOfCaption("(CD07) Count of successful decodes"), "(CD07)");
    EXPECT_EQ(CodeOfCaption("(ID02) Image Data as TIFF"), "(ID02)");
    EXPECT_EQ(BasicKeywordText(0), "(DATA)");
    // The basic list has its own numbering: the line end is entry 7 here but 13 in the full list.
    EXPECT_EQ(BasicKeywordText(7), "\\0d\\0a");
    EXPECT_EQ(BasicOutputQueries().front(), "OKDEC");
    EXPECT_EQ(BasicOutputQueries().size(), 10u);
}

}  // namespace
