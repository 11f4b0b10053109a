// The Symbology window's rules: the BARCODE ENABLE mask, the verification words by firmware level,
// what a read shows and what one write-back sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "forms/core/runtimeerror.h"
#include "programs/zelkova/verification/symbologyrules.h"

namespace {

using zelkova::ParamWrite;

TEST(BarcodeMask, ParsesHexadecimalWithEveryPrefixRemoved) {
    struct Case {
        const char* text;
        std::int32_t mask;
    };
    const Case cases[] = {{"0x805", 0x805}, {"805", 0x805},      {"0x0", 0},       {"0x3FFFF", 0x3FFFF},
                          {"0x20000", 0x20000}, {"0x0x1f", 0x1F}, {"ff", 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zelkova::ParseBarcodeMask(c.text), c.mask);
    }
    EXPECT_THROW(zelkova::ParseBarcodeMask("0xZZ"), nvforms::RuntimeError);
}

TEST(BarcodeMask, WrittenAsUpperCaseHexadecimal) {
    struct Case {
        std::int32_t mask;
        const char* text;
    };
    const Case cases[] = {{0, "0x0"}, {0x801, "0x801"}, {0x3FFFF, "0x3FFFF"}, {0xabc, "0xABC"},
                          {static_cast<std::int32_t>(0x80000001u), "0x80000001"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zelkova::FormatBarcodeMask(c.mask), c.text);
    }
}

TEST(BarcodeMask, ListedItemsByLevelAndBitsWithoutItemKept) {
    EXPECT_EQ(zelkova::BarcodeItemCount(0), 12);
    EXPECT_EQ(zelkova::BarcodeItemCount(3), 12);
    EXPECT_EQ(zelkova::BarcodeItemCount(4), 18);
    EXPECT_EQ(zelkova::BarcodeItemCount(9), 18);

    // Below level 4 only twelve items exist: bit 17 and bit 20 survive any choice in them.
    std::vector<bool> twelve(12, false);
    twelve[0] = twelve[11] = true;
    EXPECT_EQ(zelkova::MaskWithSelection(0x120002, twelve), 0x120801);
    EXPECT_EQ(zelkova::MaskWithSelection(0x20000, std::vector<bool>(12, false)), 0x20000);
    EXPECT_EQ(zelkova::MaskWithSelection(0, std::vector<bool>(18, true)), 0x3FFFF);
    EXPECT_EQ(zelkova::MaskWithSelection(0x3FFFF, std::vector<bool>(18, false)), 0);

    const std::int32_t mask = zelkova::ParseBarcodeMask("0x805");
    for (int item = 0; item < 18; ++item)
        EXPECT_EQ(zelkova::BarcodeItemSelected(mask, item), item == 0 || item == 2 || item == 11) << item;
}

// (level, word read) -> option shown, the window's word, the program's code, the word written back.
TEST(VerifyWords, ReadShowAndWriteByLevel) {
    struct Case {
        int level;
        const char* read;
        int option;
        const char* word;
        std::int32_t code;
        const char* written;
    };
    const Case cases[] = {
        {6, "QELS", 4, "DPM", 4, "QELS"},
        {7, "QELS", 0, "QELS", 4, "QELS"},
        {7, "DPM", 4, "DPM", 4, "DPM"},
        {7, "ISOAIM", 6, "AIMDPM", 6, "ISOAIM"},
        {8, "ISOAIM", 6, "ISOAIM", 6, "ISOAIM"},
        {9, "ISOAIM", 0, "ISOAIM", 6, "ISOAIM"},
        {9, "AIMDPM", 6, "AIMDPM", 6, "AIMDPM"},
        {3, "ANSI", 0, "NONE", 2, "NONE"},
        {3, "AIM", 1, "AIM", 1, "AIM"},
        {4, "ANSI", 2, "ANSI", 2, "ANSI"},
        {5, "ISO", 5, "ISO", 5, "ISO"},
        {9, "XYZ", 0, "XYZ", 0, "XYZ"},
        {3, "XYZ", 0, "XYZ", 0, "XYZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + c.read);
        const zelkova::VerifyRead r = zelkova::ReadVerifyWord(c.read, c.level);
        EXPECT_EQ(r.code, c.code);
        const zelkova::VerifyDisplay d = zelkova::DisplayOfVerifyWord(r.word, c.level);
        const std::string word = d.fallback ? "NONE" : r.word;
        EXPECT_EQ(d.option, c.option);
        EXPECT_EQ(d.dpm, c.option == 4);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(zelkova::WrittenVerifyWord(word, c.level), c.written);
    }
}

TEST(VerifyWords, OptionsChooseWordsAndFrames) {
    struct Case {
        int option;
        int level;
        const char* word;
        bool qualityRange;
        bool dpm;
    };
    const Case cases[] = {
        {0, 3, "NONE", false, false}, {1, 3, "AIM", false, false}, {0, 4, "NONE", true, false},
        {1, 9, "AIM", true, false},   {2, 4, "ANSI", true, false}, {3, 4, "IAQG", true, false},
        {4, 4, "DPM", true, true},    {5, 8, "ISO", true, false},  {6, 8, "ISOAIM", true, false},
        {6, 9, "AIMDPM", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.option) + " at " + std::to_string(c.level));
        EXPECT_EQ(zelkova::WordOfOption(c.option, c.level), c.word);
        EXPECT_EQ(zelkova::QualityRangeShownFor(c.option, c.level), c.qualityRange);
        EXPECT_EQ(zelkova::DpmFrameShownFor(c.option), c.dpm);
    }
    // Refreshing the controls selects nothing for a word no option stands for.
    EXPECT_FALSE(zelkova::OptionOfVerifyWord("QELS", 9).has_value());
    EXPECT_FALSE(zelkova::OptionOfVerifyWord("ISOAIM", 9).has_value());
}

TEST(VerifyWords, BroadcastsByLevel) {
    EXPECT_STREQ(zelkova::VerificationBroadcast(3, "AIM"), "VERIFICATION_OFF");
    EXPECT_STREQ(zelkova::VerificationBroadcast(4, "AIM"), "VERIFICATION_ON");
    EXPECT_STREQ(zelkova::VerificationBroadcast(9, "NONE"), "VERIFICATION_OFF");
    EXPECT_EQ(zelkova::WriteBackBroadcasts(8), std::vector<std::string>{"UPDATEBC"});
    EXPECT_EQ(zelkova::WriteBackBroadcasts(9),
              (std::vector<std::string>{"UPDATEBC", "UPDATEPHOTO", "UPDATEAPPMODE", "UPDATEDROPWHENBUSY"}));
}

std::vector<std::string> commandsOf(const zelkova::WriteBack& w) {
    std::vector<std::string> out;
    for (const ParamWrite& p : w.writes) out.push_back(p.command + "[" + std::to_string(p.index) + "]=" + p.value);
    return out;
}

TEST(WriteBack, SetsEverySettingByLevel) {
    zelkova::SymbologyValues v;
    v.numDM = 3;
    v.numBC = 0;
    v.mask = 0x801;
    v.verify = "DPM";
    v.globalRange = "B D";
    v.parameterTexts.fill("Y B D");
    v.parameterTexts[2] = "N A A";
    v.light.channels = 0;
    v.light.wavelength0 = "640";
    v.light.aliasName0 = "INTERNAL";

    v.level = 3;
    zelkova::WriteBack w = zelkova::SymbologyWriteBack(v);
    EXPECT_EQ(commandsOf(w), (std::vector<std::string>{"NUMDM[0]=3", "NUMBC[0]=0", "BARCODE ENABLE[0]=0x801",
                                                        "VERIFY[0]=QELS"}));
    EXPECT_FALSE(w.verifyType.has_value());

    v.level = 9;
    w = zelkova::SymbologyWriteBack(v);
    const std::vector<std::string> c = commandsOf(w);
    ASSERT_EQ(c.size(), 4u + 2 + 2 + 2 + 30);
    EXPECT_EQ(c[3], "VERIFY[0]=DPM");
    EXPECT_EQ(c[4], "WAVELENGTH[0]=640");
    EXPECT_EQ(c[5], "XLIGHTCHANNEL_0_ALIASNAME[0]=INTERNAL");
    EXPECT_EQ(c[6], "MORPH[0]=NONE");
    EXPECT_EQ(c[7], "NEGATIVE[0]=OFF");
    EXPECT_EQ(c[8], "VERSTATUS[0]=B");
    EXPECT_EQ(c[9], "VERSTATUS[1]=D");
    EXPECT_EQ(c[10], "VERENABLE CS[0]=Y");
    EXPECT_EQ(c[16], "VERENABLE SO[0]=N");
    EXPECT_EQ(c[17], "VERENABLE SO[1]=A");
    EXPECT_EQ(c[39], "VERENABLE AD[2]=D");
    EXPECT_EQ(w.verifyType, 4);
}

TEST(WriteBack, IllumMorphAndNegativeFollowTheWordFromLevel9) {
    struct Case {
        const char* verify;
        bool illum;
        bool morph;
    };
    const Case cases[] = {{"AIMDPM", true, true}, {"NONE", false, false}, {"AIM", false, true}, {"XYZ", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verify);
        zelkova::SymbologyValues v;
        v.level = 9;
        v.verify = c.verify;
        v.globalRange = "B D";
        const std::vector<ParamWrite> w = zelkova::SymbologyWriteBack(v).writes;
        auto has = [&w](const ParamWrite& p) { return std::find(w.begin(), w.end(), p) != w.end(); };
        EXPECT_EQ(has({"ILLUM", 0, "ON"}), c.illum);
        EXPECT_EQ(has({"MORPH", 0, "NONE"}), c.morph);
        EXPECT_EQ(has({"NEGATIVE", 0, "OFF"}), c.morph);
        EXPECT_FALSE(has({"VERENABLE CS", 0, "Y"}));
    }
}

}  // namespace

namespace {

TEST(GuardedError, TitleAndTextNameWindowProcedureAndError) {
    EXPECT_EQ(zelkova::GuardedErrorTitle("Symbology", "m_conn_OnConnectionReset"),
              "Calderwyn Zelkova: Error in Symbology m_conn_OnConnectionReset");
    EXPECT_EQ(zelkova::GuardedErrorText("Symbology", "Verification_Click", 1, "Query Failed VERENABLE CS"),
              "Symbology Verification_Click: Found Error Number1 Hex(1)  described as Query Failed VERENABLE CS");
    EXPECT_EQ(zelkova::GuardedErrorText("Symbology", "ApplyChanges", 91, "x"),
              "Symbology ApplyChanges: Found Error Number91 Hex(5B)  described as x");
}

}  // namespace
