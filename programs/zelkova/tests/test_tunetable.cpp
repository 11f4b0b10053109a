// The decoder tuning table: pages and rows by firmware level, the re-read's order, typed numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "programs/zelkova/setup/tunetable.h"

namespace zelkova::tune {
namespace {

std::vector<int> captionIds(const PageDef& page) {
    std::vector<int> ids;
    for (const RowDef& r : page.rows) ids.push_back(r.captionId);
    return ids;
}

struct LevelCase {
    int level;
    std::vector<int> titles;
    std::vector<int> page2;
    std::vector<int> page3;
    std::vector<int> page4;
    std::vector<int> page5;
    size_t page1Rows;
};

TEST(TuneTable, PagesAndRowsByLevel) {
    const std::vector<int> dm{952, 953, 954, 955, 956, 957, 958, 959, 960, 961, 962, 963, 964, 965, 966, 967, 968};
    const std::vector<LevelCase> cases{
        {0, {986, 987, 988}, {982, 983, 984, 985}, {}, {}, {}, 13},
        {3, {986, 987, 988}, {982, 983, 984, 985}, {}, {}, {}, 13},
        {4, {986, 987, 988, 2201, 2202, 2203}, {982, 983, 984, 985, 2238, 2239, 2247},
         {2209, 2210, 2211, 2212, 2213, 2214, 2215, 2216, 2217, 2223}, {2218, 2219, 2220, 2221}, {2222}, 18},
        {5, {986, 987, 988, 2201, 2202, 2203, 2240, 2241}, {982, 983, 984, 985, 2238, 2239, 2247},
         {2209, 2210, 2211, 2242, 2243, 2214, 2215, 2216, 2217, 2223}, {2218, 2219, 2244, 2245, 2221}, {2222, 2218},
         18},
        {6, {986, 987, 988, 2201, 2202, 2203, 2240, 2241}, {982, 983, 984, 985, 2238, 2239, 2247},
         {2209, 2210, 2211, 2242, 2243, 2214, 2215, 2216, 2217, 2223}, {2218, 2219, 2244, 2245, 2221}, {2222, 2218},
         18},
        {7, {986, 987, 988, 2201, 2202, 2203, 2240, 2241, 2248}, {982, 983, 984, 985, 2238, 2239, 2247},
         {2209, 2210, 2211, 2242, 2243, 2214, 2215, 2216, 2217, 2223}, {2218, 2219, 2244, 2245, 2221}, {2222, 2218},
         18},
        {9, {986, 987, 988, 2201, 2202, 2203, 2240, 2241, 2248}, {982, 983, 984, 985, 2253, 2254, 2247},
         {2209, 2210, 2211, 2242, 2243, 2214, 2215, 2216, 2217, 2223}, {2218, 2219, 2244, 2245, 2221}, {2222, 2218},
         18},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.level);
        std::vector<PageDef> pages = BuildPages(c.level);
        ASSERT_EQ(static_cast<int>(pages.size()), PagesInUse(c.level));
        std::vector<int> titles;
        for (const PageDef& p : pages) titles.push_back(p.titleId);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(captionIds(pages[0]), dm);
        EXPECT_EQ(pages[1].rows.size(), c.page1Rows);
        EXPECT_EQ(pages[1].rows[12].command, kBarcodeEnableCommand);
        EXPECT_EQ(pages[1].rows[12].editor, Editor::Window);
        EXPECT_EQ(captionIds(pages[2]), c.page2);
        if (pages.size() > 3) {
            EXPECT_EQ(captionIds(pages[3]), c.page3);
            EXPECT_EQ(captionIds(pages[4]), c.page4);
            EXPECT_EQ(captionIds(pages[5]), c.page5);
        }
        for (const PageDef& p : pages) EXPECT_LE(static_cast<int>(p.rows.size()), kMaxRowsPerPage);
    }
}

TEST(TuneTable, RowsCarryTheirCommandParameterAndChoices) {
    std::vector<PageDef> pages = BuildPages(9);
    const RowDef& cols = pages[0].rows[1];
    EXPECT_EQ(cols.command, "COLS");
    ASSERT_EQ(cols.choices.size(), 138u);
    EXPECT_EQ(cols.choices.front(), "AUTO");
    EXPECT_EQ(cols.choices[1], "8");
    EXPECT_EQ(cols.choices.back(), "144");
    EXPECT_EQ(pages[0].rows[9].editor, Editor::Typed);
    EXPECT_EQ(pages[2].rows[4].command, "XDIMENSION");
    EXPECT_EQ(pages[2].rows[4].paramIndex, 1);
    EXPECT_EQ(pages[2].rows[5].paramIndex, 0);
    EXPECT_EQ(pages[6].rows[1].command, "BCCHKSUMEX BAR39");
    EXPECT_EQ(pages[6].rows[1].paramIndex, 1);
    EXPECT_EQ(pages[3].rows[0].choices, (std::vector<std::string>{"ON", "OFF"}));
    EXPECT_EQ(pages[5].rows[0].choices, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
    // Every pair of optional checksum rows starts on an even row, so the row's parity is its parameter.
    for (const PageDef& p : pages)
        for (size_t r = 0; r < p.rows.size(); ++r)
            EXPECT_EQ(ListParamIndex(p.rows[r].command, static_cast<int>(r)),
                      p.rows[r].command.rfind("BCCHKSUMEX", 0) == 0 ? p.rows[r].paramIndex : 0);
}

TEST(TuneTable, ReReadOrderByLevel) {
    struct Case {
        int level;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        std::string last;
    };
    const std::vector<Case> cases{
        {3, {"NUMDM", "PROBE THRESHOLD", "BARNUM MAX"}, {"BARQZ", "BCPOL", "BARCODE ENABLE"}, "PHOTOEX"},
        {4, {"NO_TOP_TIMING_BORDER", "NO_RIGHT_TIMING_BORDER", "BCCHKSUM"},
         {"DM_IGNORE_SINGLE_EDGES", "BCCHKSUMEX BAR412", "CONTRAST_REPORT", "APERTURE"}, "QRFINDER"},
        {5, {"DM_IGNORE_SINGLE_EDGES", "DM_FINETUNE_RESERVED", "BCCHKSUMEX BAR412"},
         {"NO_TOP_TIMING_BORDER", "BCCHKSUM", "APERTURE"}, "BCCHKSUMEX BAR39"},
        {6, {"CONTRAST_REPORT", "CELL_UNIT_REPORT", "APERTURE"}, {"XDIMENSION", "BC_UPC_AS_EAN"}, "BCCHKSUMEX BAR39"},
        {7, {"CONTRAST_REPORT", "BC_UPC_AS_EAN"}, {"XDIMENSION"}, "BC_UPC_AS_EAN"},
        {9, {"XDIMENSION", "APERTURE"}, {"CONTRAST_REPORT", "CELL_UNIT_REPORT"}, "BC_UPC_AS_EAN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        std::vector<std::string> q = ReReadCommands(c.level);
        for (const std::string& s : c.present) EXPECT_NE(std::find(q.begin(), q.end(), s), q.end()) << s;
        for (const std::string& s : c.absent) EXPECT_EQ(std::find(q.begin(), q.end(), s), q.end()) << s;
        EXPECT_EQ(q.back(), c.last);
        EXPECT_EQ(q.front(), "NUMDM");
    }
    std::vector<std::string> nine = ReReadCommands(9);
    auto photo = std::find(nine.begin(), nine.end(), "PHOTOEX");
    ASSERT_NE(photo, nine.end());
    EXPECT_EQ(*(photo + 1), "XDIMENSION");
    EXPECT_EQ(*(photo + 2), "APERTURE");
    EXPECT_EQ(*(photo + 3), "POSITION_ENHANCE_ENABLED");
}

TEST(TuneTable, ContrastCellUnitAndApertureShownFromLevelSix) {
    for (const char* cmd : {"CONTRAST_REPORT", "CELL_UNIT_REPORT", "APERTURE"}) {
        EXPECT_FALSE(ValueShown(4, cmd));
        EXPECT_FALSE(ValueShown(5, cmd));
        EXPECT_TRUE(ValueShown(6, cmd));
    }
    EXPECT_TRUE(ValueShown(4, "BCPOL"));
}

TEST(TuneTable, TypedNumbers) {
    struct Case {
        const char* command;
        int16_t param;
        const char* typed;
        const char* partner;
        TypedOutcome outcome;
        const char* box;
    };
    const std::vector<Case> cases{
        {"TIMEOUT READ", 0, "abc", "", TypedOutcome::Ignore, "abc"},
        {"TIMEOUT READ", 0, "", "", TypedOutcome::Ignore, ""},
        {"TIMEOUT READ", 0, "123456", "", TypedOutcome::OutOfRange, "99999"},
        {"TIMEOUT READ", 0, "40000", "", TypedOutcome::OutOfRange, "40000"},
        {"TIMEOUT READ", 0, "-7", "", TypedOutcome::Write, "0"},
        {"TIMEOUT READ", 0, "10000", "", TypedOutcome::OutOfRange, "10000"},
        {"TIMEOUT READ", 0, "9999", "", TypedOutcome::Write, "9999"},
        {"TIMEOUT READ", 0, " 250.5 ", "", TypedOutcome::Write, "250"},
        {"TIMEOUT READ", 0, "251.5", "", TypedOutcome::Write, "252"},
        {"PHOTOEX", 6, "40", "40", TypedOutcome::MaxLessThanMin, "40"},
        {"PHOTOEX", 5, "40", "40", TypedOutcome::MaxLessThanMin, "40"},
        {"PHOTOEX", 3, "30", "31", TypedOutcome::Write, "30"},
        {"PHOTOEX", 3, "29", "31", TypedOutcome::OutOfRange, "29"},
        {"PHOTOEX", 4, "20001", "31", TypedOutcome::OutOfRange, "20001"},
        // The comparison comes before the bounds.
        {"PHOTOEX", 6, "2000", "3000", TypedOutcome::MaxLessThanMin, "2000"},
        {"PHOTOEX", 6, "1024", "3", TypedOutcome::OutOfRange, "1024"},
        {"PHOTOEX", 5, "1023", "1024", TypedOutcome::OutOfRange, "1023"},
        {"XDIMENSION", 1, "10", "990", TypedOutcome::Write, "10"},
        {"XDIMENSION", 1, "9", "990", TypedOutcome::OutOfRange, "9"},
        {"XDIMENSION", 0, "991", "10", TypedOutcome::OutOfRange, "991"},
        {"XDIMENSION", 0, "10", "10", TypedOutcome::MaxLessThanMin, "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.typed);
        TypedCheck r = CheckTyped(c.command, c.param, c.typed, c.partner);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.boxText, c.box);
    }
}

TEST(TuneTable, PartnersOfTypedRows) {
    EXPECT_EQ(PartnerIndex("PHOTOEX", 3), 4);
    EXPECT_EQ(PartnerIndex("PHOTOEX", 4), 3);
    EXPECT_EQ(PartnerIndex("PHOTOEX", 5), 6);
    EXPECT_EQ(PartnerIndex("PHOTOEX", 6), 5);
    EXPECT_EQ(PartnerIndex("XDIMENSION", 0), 1);
    EXPECT_EQ(PartnerIndex("XDIMENSION", 1), 0);
    EXPECT_FALSE(PartnerIndex("TIMEOUT READ", 0).has_value());
}

}  // namespace
}  // namespace zelkova::tune
