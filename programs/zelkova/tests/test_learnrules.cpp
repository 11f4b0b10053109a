// The learn window's rules: options and their stored words, learn lines, result texts, undo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/zelkova/setup/learnrules.h"

namespace zelkova::learn {
namespace {

TEST(LearnRules, StoredWordsAndOptions) {
    struct Case {
        const char* word;
        int option;
    };
    // Matching is exact: lower case and a trailing blank both miss. A miss gives 0, the same
    // answer as PHOTO, so a caller cannot tell an unknown word from that option.
    for (const Case& c : {Case{"DECODER", 1}, Case{"PHOTO", 0}, Case{"BOTH", 2}, Case{"decoder", 0}, Case{"", 0},
                          Case{"BOTH ", 0}}) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(OptionOfWord(c.word), c.option);
    }
    for (int o = 0; o < kOptionCount; ++o) EXPECT_EQ(OptionOfWord(WordOfOption(o)), o);
    // The default has to be a word the lookup knows, since a miss would come back as 0 instead of
    // 1.
    EXPECT_EQ(OptionOfWord(kDefaultOptionWord), 1);
}

TEST(LearnRules, LearnLines) {
    EXPECT_EQ(LearnLine(0), "LEARNEX NONE PHOTO");
    EXPECT_EQ(LearnLine(1), "LEARNEX BOTH NONE");
    EXPECT_EQ(LearnLine(2), "LEARNEX BOTH PHOTO");
    // Corners are written as x y pairs in the order given, then the two strings, then DL for true
    // or LD for false. In the second call 150.5 becomes 150 and 151.5 becomes 152, and -0.5 must
    // print as 0 without a minus sign.
    EXPECT_EQ(AssistLine({{{100, 100}, {200, 100}, {200, 200}, {100, 200}}}, "8", "8", true),
              "LEARNASSIST 100 100 200 100 200 200 100 200 8 8 DL");
    // Halves go to the even neighbour.
    EXPECT_EQ(AssistLine({{{150.5, 151.5}, {0.5, 1.5}, {2.5, -0.5}, {99.4, 99.6}}}, "12", "144", false),
              "LEARNASSIST 150 152 0 2 2 0 99 100 12 144 LD");
}

TEST(LearnRules, ResultTexts) {
    const StatusTexts t{"Failed", "1D OK", "2D OK", "Photometry Learned", "Barcode Type ="};
    int asked = 0;
    auto name = [&] {
        ++asked;
        return std::string("CODE128");
    };
    struct Case {
        int status;
        int option;
        const char* text;
    };
    // The rows fit a status whose low two bits are the decoder result and whose 4 is photometry.
    // So 5 gives 1D OK plus photometry, and 4 with option 2 gives Failed plus photometry. Low bits
    // of 3 leave the decoder text empty but keep its line.
    const std::vector<Case> cases{
        {2, 1, "Decoder Learn Status = 2D OK\r\n"},
        {4, 0, "Photometry Learned"},
        {4, 2, "Decoder Learn Status = Failed\r\nPhotometry Learned"},
        {5, 2, "Decoder Learn Status = 1D OK\r\nBarcode Type = CODE128\r\nPhotometry Learned"},
        {3, 1, "Decoder Learn Status = \r\n"},
        {7, 2, "Decoder Learn Status = \r\nPhotometry Learned"},
        {2, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.option));
        EXPECT_EQ(FormatLearnStatus(c.status, c.option, t, name), c.text);
    }
    // The counter runs across the whole table, and only the status 5 row may ask for the name.
    // Another row that prints a barcode type needs a higher count here.
    EXPECT_EQ(asked, 1);
}

TEST(LearnRules, UndoByOption) {
    struct Case {
        int option;
        std::vector<std::string> commands;
        std::vector<std::string> broadcasts;
        const char* status;
    };
    // For option 2 the steps run photometry first, while the status text names UNLEARN first.
    const std::vector<Case> cases{
        {0, {"PHOTO AUTO"}, {"UPDATEPHOTO"}, "PHOTO AUTO command sent"},
        {1, {"UNLEARN"}, {"UNLEARN"}, "UNLEARN command sent"},
        {2, {"PHOTO AUTO", "UNLEARN"}, {"UPDATEPHOTO", "UNLEARN"}, "UNLEARN command sent\r\nPHOTO AUTO command sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        std::vector<std::string> commands, broadcasts;
        for (const UndoStep& s : UndoSteps(c.option)) {
            commands.push_back(s.command);
            broadcasts.push_back(s.broadcast);
        }
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(broadcasts, c.broadcasts);
        EXPECT_EQ(UndoStatus(c.option, "command sent"), c.status);
        EXPECT_EQ(WantsPhotometry(c.option), c.option != 1);
        EXPECT_EQ(WantsDecoder(c.option), c.option != 0);
    }
}

}  // namespace
}  // namespace zelkova::learn
