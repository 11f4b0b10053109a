// The Symbology window against a simulated camera: what one read asks and one Apply writes at
// each firmware level, what a read puts right on the camera at once, what starts a read again,
// control of the camera, and the light boxes' input rules.
#include <functional>

#include "forms/timer.h"
#include "programs/zelkova/tests/symbology_testing.h"
#include "programs/zelkova/verification/symbologyrules.h"

namespace {

using symbologytest::SymbologyTest;
using Lines = std::vector<std::string>;

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Lines kSymbologyRead = {"NUMDM ?", "NUMBC ?", "BARCODE ENABLE ?", "VERIFY ?"};
const Lines kLightRead = {"XLIGHTCHANNELS ?", "LIGHT_CTL ?", "WAVELENGTH ?", "XLIGHTCHANNEL_0_ALIASNAME ?",
                          "XLIGHTCHANNEL_1_ALIASNAME ?"};
const Lines kLevel9Read = {"ILLUM ?", "MORPH ?", "NEGATIVE ?"};
const Lines kRangeRead = {"VERSTATUS ?"};

Lines verEnableLines(const std::string& params) {
    Lines out;
    for (const char* command : zelkova::kVerEnableCommands) out.push_back(std::string(command) + " " + params);
    return out;
}

// The broadcasts a write-back sent (the reads' own are left out).
Lines writeBackBroadcasts(const Lines& all) {
    Lines out;
    for (const std::string& b : all)
        if (b != "VERIFICATION_ON" && b != "VERIFICATION_OFF") out.push_back(b);
    return out;
}

struct ApplyCase {
    const char* name;
    int level;
    std::map<std::string, std::string> settings;
    int listItems;
    Lines read;  // the first read, with what it puts right at once
    std::function<void(SymbologyTest&)> edit;
    Lines apply;
    Lines broadcasts;
    Lines reread;  // the read that answers the window's own "UPDATEBC"
};

using SymbologyApply = SymbologyTest;

TEST_F(SymbologyApply, OneReadAndOneApplyByLevel) {
    TEST_PRIVATE_NETWORK();
    const ApplyCase cases[] = {
        {"level 3: counts as read, bits without an item kept, an unknown standard falls back", 3,
         {{"BARCODE ENABLE", "0x20000"}, {"NUMBC", "3"}, {"VERIFY", "ANSI"}}, 12, kSymbologyRead,
         [](SymbologyTest& t) {
             t.click("EnableMatrix");
             t.click("EnableMatrix");
         },
         {"NUMDM 1", "NUMBC 3", "BARCODE ENABLE 0x20000", "VERIFY NONE"}, {"UPDATEBC"}, kSymbologyRead},
        {"level 4: two types picked, DPM with the global range copied to every parameter", 4,
         {{"BARCODE ENABLE", "0x0"}}, 18, kSymbologyRead + kRangeRead,
         [](SymbologyTest& t) {
                          t.pickBarcode(0);
             t.pickBarcode(11);
             t.click("Verification(4)");
             t.click("GradeCommand(2)");
         },
         Lines{"NUMDM 1", "NUMBC 1", "BARCODE ENABLE 0x801", "VERIFY QELS", "VERSTATUS C D"} + verEnableLines("Y C D"),
         {"UPDATEBC"}, kSymbologyRead + kRangeRead + verEnableLines("?")},
        {"level 8: every type, option 6, one external light switched on", 8,
         {{"BARCODE ENABLE", "0x0"}, {"XLIGHTCHANNELS", "1"}, {"LIGHT_CTL", "OFF"}}, 18,
         kSymbologyRead + kLightRead + Lines{"ILLUM OFF"} + kRangeRead,
         [](SymbologyTest& t) {
                          for (int i = 0; i < 18; ++i) t.pickBarcode(i);
             t.click("Verification(6)");
             t.click("Light1Option(1)");
         },
         {"NUMDM 1", "NUMBC 1", "BARCODE ENABLE 0x3FFFF", "VERIFY ISOAIM", "LIGHT_CTL 90", "WAVELENGTH 660",
          "XLIGHTCHANNEL_1_ALIASNAME \"90\"", "VERSTATUS B D"},
         {"UPDATEBC"}, kSymbologyRead + kLightRead + Lines{"ILLUM OFF"} + kRangeRead},
        {"level 9: AIM DPM with the ten-direction light", 9, {{"XLIGHTCHANNELS", "10"}, {"LIGHT_CTL", "30S_W"}}, 18,
         kSymbologyRead + kLightRead + kLevel9Read + kRangeRead,
         [](SymbologyTest& t) { t.click("Verification(6)"); },
         {"NUMDM 1", "NUMBC 1", "BARCODE ENABLE 0x3FFFF", "VERIFY AIMDPM", "LIGHT_CTL 30S_W", "ILLUM ON",
          "MORPH NONE 1", "NEGATIVE OFF", "VERSTATUS B D"},
         {"UPDATEBC", "UPDATEPHOTO", "UPDATEAPPMODE", "UPDATEDROPWHENBUSY"},
         kSymbologyRead + kLightRead + kLevel9Read + kRangeRead},
        {"level 9: no extended channel, its light switched off by the read", 9,
         {{"XLIGHTCHANNELS", "0"}, {"LIGHT_CTL", "90"}}, 18,
         kSymbologyRead + kLightRead + kLevel9Read + Lines{"LIGHT_CTL OFF"} + kRangeRead,
         [](SymbologyTest& t) { t.click("EnableBarcodes"); },
         {"NUMDM 1", "NUMBC 0", "BARCODE ENABLE 0x3FFFF", "VERIFY AIM", "WAVELENGTH 660",
          "XLIGHTCHANNEL_0_ALIASNAME \"INTERNAL\"", "MORPH NONE 1", "NEGATIVE OFF", "VERSTATUS B D"},
         {"UPDATEBC", "UPDATEPHOTO", "UPDATEAPPMODE", "UPDATEDROPWHENBUSY"},
         kSymbologyRead + kLightRead + kLevel9Read + kRangeRead},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        m_broadcasts.clear();
        startCamera(c.level, c.settings, true);
        const size_t start = logSize();
        open();
        EXPECT_EQ(sentSince(start), c.read);
        EXPECT_EQ(child<zelkova::SelectList>("Barcodes")->ListCount(), c.listItems);
        c.edit(*this);
        EXPECT_TRUE(m_window->changed());
        const size_t before = logSize();
        const size_t reads = readsSeen();
        m_broadcasts.clear();
        pressApply();
        ASSERT_TRUE(waitForRead(0));
        EXPECT_EQ(sentSince(before), c.apply + c.reread);
        EXPECT_EQ(writeBackBroadcasts(m_broadcasts), c.broadcasts);
        EXPECT_EQ(readsSeen(), 1u) << reads;
        EXPECT_FALSE(m_window->changed());
    }
}

}  // namespace
