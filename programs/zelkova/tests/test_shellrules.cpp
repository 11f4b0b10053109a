// The main program's rules that need no window, as tables of inputs and what each gives.
#include <gtest/gtest.h>

#include <climits>

#include "forms/core/runtimeerror.h"
#include "programs/zelkova/base/shellrules.h"

using namespace zelkova;

// One argument is a mask and the other the value looked at: 6 is binary 110, so 4 is found in it
// and 1 is not. Bit 31 does not count even when both sides have it, which leaves bit 30
// (0x40000000) as the highest that does.
TEST(ShellRules, BitIsSetIgnoresTheTopBit) {
    EXPECT_TRUE(BitIsSet(4, 6));
    EXPECT_FALSE(BitIsSet(1, 6));
    EXPECT_FALSE(BitIsSet(INT32_MIN, INT32_MIN));
    EXPECT_TRUE(BitIsSet(0x40000000, -1));
}

// A code does not lead back to one word: DPM and QELS share 4, ISOAIM and AIMDPM share 6. An
// unknown word gives the same 0 as NONE, and "ISO " is unknown because nothing is trimmed.
TEST(ShellRules, VerifyTypeCodeIsExactAndCaseSensitive) {
    const std::pair<const char*, int> cases[] = {{"NONE", 0}, {"AIM", 1},   {"ANSI", 2},   {"IAQG", 3},
                                                 {"DPM", 4},  {"QELS", 4},  {"ISO", 5},    {"ISOAIM", 6},
                                                 {"AIMDPM", 6}, {"iso", 0}, {"ISO ", 0},   {"", 0}};
    for (const auto& [word, code] : cases) EXPECT_EQ(GetVerifyTypeCode(word), code) << word;
}

// The digits are hexadecimal with or without the prefix: "1000" is bit 12, which has no name here
// and gives NONE; "1001" adds bit 0 and gives 128. A repeated prefix is skipped, and two named
// bits, as in 6, give MULTIPLE.
TEST(ShellRules, BarcodeTypeNameOfTheEnabledMask) {
    const std::pair<const char*, const char*> cases[] = {
        {"0x0004", "Code 93 "}, {"6", "MULTIPLE"},  {"0", "NONE"},        {"1000", "NONE"},
        {"0x0001", "128"},      {"0x800", "Pharma "}, {"0x0x0100", "PDF417 "}, {"1001", "128"},
    };
    for (const auto& [param, name] : cases) EXPECT_EQ(BarcodeTypeNameOfMask(param), name) << param;
    for (const char* bad : {"", "xyz", "0x", "12 34"}) {
        try {
            BarcodeTypeNameOfMask(bad);
            ADD_FAILURE() << "no error for \"" << bad << "\"";
        } catch (const nvforms::RuntimeError& e) {
            EXPECT_EQ(e.number(), 13) << bad;
        }
    }
}

TEST(ShellRules, TiffIsChosenByTheFormatPreference) {
    EXPECT_TRUE(IsTifImageFormat("TIF"));
    EXPECT_TRUE(IsTifImageFormat("tif"));
    EXPECT_FALSE(IsTifImageFormat("BMP"));
    EXPECT_FALSE(IsTifImageFormat("TIFF"));
    EXPECT_FALSE(IsTifImageFormat(""));
}

TEST(ShellRules, ClampToWorkAreaAtTheScreenOrigin) {
    struct Case {
        int in[4];
        int out[4];
        bool unchanged;
    } cases[] = {
        {{100, 200, 3000, 2000}, {100, 200, 3000, 2000}, true},
        {{-300, 200, 3000, 2000}, {0, 200, 3000, 2000}, false},
        {{100, -5, 3000, 2000}, {100, 0, 3000, 2000}, false},
        {{100, 200, 20000, 2000}, {0, 200, 14400, 2000}, false},     // too wide: cut, then moved to fit
        {{14000, 200, 3000, 2000}, {11400, 200, 3000, 2000}, false}, // right edge past the area
        {{100, 10000, 3000, 2000}, {100, 8800, 3000, 2000}, false},  // bottom edge past the area
        {{100, 200, 3000, 50000}, {100, 0, 3000, 10800}, false},
    };
    for (const Case& c : cases) {
        // Copies, since the call changes its arguments in place. A width of 20000 is first cut to
        // 14400, then the left edge moves to 14400 - 14400 = 0.
        int l = c.in[0], t = c.in[1], w = c.in[2], h = c.in[3];
        EXPECT_EQ(ClampToWorkArea(l, t, w, h, 14400, 10800), c.unchanged);
        EXPECT_EQ((std::vector<int>{l, t, w, h}), (std::vector<int>{c.out[0], c.out[1], c.out[2], c.out[3]}));
    }
}

TEST(ShellRules, ImageFileNamesStayInTheirFolder) {
    struct Case {
        const char* folder;
        const char* camera;
        int count;
        bool tif;
        const char* name;
    } cases[] = {
        {"/img", "COM1:", 42, true, "/img/COM1_000000042.tif"},
        {"/img/", "10.1.2.3", 1, false, "/img/10.1.2.3_000000001.bmp"},
        {"", "cam", 7, true, "./cam_000000007.tif"},
        {"/img", "../x", 3, true, "/img/x_000000003.tif"},
        {"/img", "a/b\\c:d", 3, true, "/img/abcd_000000003.tif"},
        {"/img", ".:.", 3, true, "/img/_000000003.tif"},
        {"/img", "cam\n\x01", 3, true, "/img/cam_000000003.tif"},
        {"/img", "cam", -42, false, "/img/cam_-000000042.bmp"},
        {"/img", "cam", 1234567890, false, "/img/cam_1234567890.bmp"},
        {"/img", "cam", INT32_MIN, false, "/img/cam_-2147483648.bmp"},
    };
    for (const Case& c : cases) EXPECT_EQ(MakeImageFileName(c.folder, c.camera, c.count, c.tif), c.name) << c.camera;
}
