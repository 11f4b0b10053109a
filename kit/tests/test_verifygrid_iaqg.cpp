// The IAQG page against listings typed from its cell tables, and the page's invariants: what a
// verifier error marks in each layout, the version gates and the cells ClearRecord blanks.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kit/tests/verifygrid_testing.h"
#include "forms/core/format.h"
#include "forms/tests/forms_testing.h"

namespace {

using vgtest::FakeSetup;
using vgtest::GridWithFakes;
using vgtest::Spread;

constexpr int kIaqgPage = 1;

using Scenario = vgtest::PageScenario;

const std::vector<Scenario>& iaqgScenarios() {
    static const std::vector<Scenario> list = {
        {"iaqg_current_normal.txt", 104600000, 1},
        {"iaqg_current_error.txt", 104600000, 4701},
        {"iaqg_older_angle_normal.txt", 104599999, 1},
        {"iaqg_older_no_ovality_normal.txt", 103500000, 2},
        {"iaqg_older_below_common_error.txt", 103499999, 0},
    };
    return list;
}

TEST(VerifyGridIaqg, PagesEqualTheirTypedListings) {
    vgtest::ExpectScenarioListings(iaqgScenarios(), [](const Scenario& s) { return Spread(3, s.version, s.status); });
}

// A verifier error marks exactly the ECC level and symbol size of row 14, the grade column of the
// distribution rows and the value column of rows 4 to 12 (row 12 where the layout shows it); the
// older layout does not read the three values of row 14 it marks.
TEST(VerifyGridIaqg, AVerifierErrorMarksExactlyTheListedCells) {
    const struct {
        std::int32_t version;
        bool ovality;
        bool readsSymbolValues;
    } cases[] = {
        {104600000, true, true},
        {104599999, true, false},
        {103600000, true, false},
        {103599999, false, false},
        {103499999, false, false},
    };
    for (const auto& c : cases) {
        std::set<std::pair<int, int>> expected = {{14, 6}, {14, 8}, {14, 9}};
        std::set<std::pair<int, int>> poor;
        for (int r : {3, 5, 7, 9}) poor.insert({r, 1});
        for (int r = 4; r <= 11; ++r) poor.insert({r, 8});
        if (c.ovality) poor.insert({{12, 1}, {12, 8}});
        expected.insert(poor.begin(), poor.end());
        for (std::int32_t status : {0, -1, 4, 4701}) {
            const std::string what = "version " + std::to_string(c.version) + " status " + std::to_string(status);
            GridWithFakes g;
            ASSERT_EQ(g.feed(Spread(3, c.version, status)), S_OK) << what;
            EXPECT_TRUE(g.log->refused.empty()) << what << ": " << g.log->refused.front();
            const nvforms::GridModel& page = g.page(kIaqgPage);
            std::set<std::pair<int, int>> shown;
            for (int r = 0; r < page.Rows(); ++r)
                for (int col = 0; col < page.Cols(); ++col)
                    if (page.TextMatrix(r, col) == "<error>") shown.insert({r, col});
            EXPECT_EQ(shown, expected) << what;
            for (const auto& [r, col] : poor) EXPECT_EQ(page.effectiveBackColor(r, col), zelkit::kPoorColor) << what;
            EXPECT_EQ(page.TextMatrix(1, 0), "Verifier Error = " + std::to_string(status)) << what;
            EXPECT_EQ(page.effectiveBackColor(1, 0), zelkit::kPoorColor) << what;
            bool readSymbolValue = false;
            for (const std::string& read : g.log->reads)
                readSymbolValue |= read == "ECCLevel" || read == "Height" || read == "Width";
            EXPECT_EQ(readSymbolValue, c.readsSymbolValues) << what;
            // Averages and counts are still the report's.
            EXPECT_EQ(page.TextMatrix(3, 2), "1.10") << what;
            EXPECT_EQ(page.TextMatrix(9, 7), "1085") << what;
            EXPECT_EQ(page.TextMatrix(11, 9), nvforms::Format(412.75, "###0.00")) << what;
        }
    }
}

TEST(VerifyGridIaqg, GradedStatusesOneToThreeShowTheSamePage) {
    for (std::int32_t version : {104600000, 104599999, 103599999, 103499999}) {
        GridWithFakes one;
        ASSERT_EQ(one.feed(Spread(3, version, 1)), S_OK);
        for (std::int32_t status : {2, 3}) {
            GridWithFakes g;
            ASSERT_EQ(g.feed(Spread(3, version, status)), S_OK);
            EXPECT_EQ(g.shown(), one.shown()) << "version " << version << " status " << status;
        }
    }
}

// Nothing of one report or layout survives the next fill: every pair of scenarios, in either
// order (17 rows to 15 and back), ends as the second alone.
TEST(VerifyGridIaqg, AFillAfterAnotherEqualsItsFillAlone) {
    vgtest::ExpectRefillEqualsFillAlone(
        iaqgScenarios(), [](const Scenario& s) { return Spread(3, s.version, s.status); }, vgtest::UseOtherLight);
}

// The version gates: one below each shows less, the gate itself shows it; no gated member is
// read below its gate.
TEST(VerifyGridIaqg, VersionGatesChooseLayoutAngleOvalityAndRecordValues) {
    const struct {
        std::int32_t version;
        int rows;
        const char* angleCaption;
        const char* unit;     // (4,10)
        const char* ovality;  // (12,0)
        const char* cell14_1;
        const char* ecc;      // (14,6)
    } cases[] = {
        {104600000, 17, "Angle", "PIXELS", "Ovality", "15", "ECC200"},
        {104599999, 15, "Angle", "PIXELS", "Ovality", "73", "ECC200"},
        {103800000, 15, "Angle", "PIXELS", "Ovality", "73", "ECC200"},
        {103799999, 15, "", "PIXELS", "Ovality", "73", "ECC200"},
        {103600000, 15, "", "PIXELS", "Ovality", "73", "ECC200"},
        {103599999, 15, "", "PIXELS", "", "73", "ECC200"},
        {103500000, 15, "", "PIXELS", "", "73", "ECC200"},
        {103499999, 15, "", "", "", "", ""},
        {0, 15, "", "", "", "", ""},
        {-1, 15, "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        GridWithFakes g;
        ASSERT_EQ(g.feed(Spread(3, c.version, 1)), S_OK) << c.version;
        EXPECT_TRUE(g.log->refused.empty()) << c.version << ": " << g.log->refused.front();
        const nvforms::GridModel& page = g.page(kIaqgPage);
        EXPECT_EQ(page.Rows(), c.rows) << c.version;
        EXPECT_EQ(page.FixedRows(), 3) << c.version;
        EXPECT_EQ(page.TextMatrix(0, 9), c.angleCaption) << c.version;
        EXPECT_EQ(page.TextMatrix(0, 10), *c.angleCaption ? "37" : "") << c.version;
        EXPECT_EQ(page.TextMatrix(4, 10), c.unit) << c.version;
        EXPECT_EQ(page.TextMatrix(12, 0), c.ovality) << c.version;
        EXPECT_EQ(page.TextMatrix(12, 1), *c.ovality ? "F" : "") << c.version;
        EXPECT_EQ(page.TextMatrix(14, 1), c.cell14_1) << c.version;
        EXPECT_EQ(page.TextMatrix(14, 6), c.ecc) << c.version;
    }
}

TEST(VerifyGridIaqg, LightChannelCellsByChannelCount) {
    const struct {
        std::int32_t channels;
        const char* caption;
        const char* value;
    } cases[] = {{10, "LightChan", "3 of 10"}, {1, "LightChan", "1"}, {2, "", ""}, {-1, "", ""}, {0, "", ""}};
    for (const auto& c : cases) {
        GridWithFakes g;
        FakeSetup setup = Spread(3, 104600000, 1);
        setup.xLightChannels = c.channels;
        ASSERT_EQ(g.feed(setup), S_OK);
        EXPECT_EQ(g.page(kIaqgPage).TextMatrix(15, 10), c.caption) << c.channels;
        EXPECT_EQ(g.page(kIaqgPage).TextMatrix(16, 10), c.value) << c.channels;
    }
}

// The limits of the overall grade colour every distribution row; a limit that is no character
// ends the fill with invalid procedure call and keeps the text of the fill before.
TEST(VerifyGridIaqg, TheOverallGradeLimitsColourEveryRowAndANegativeLimitEndsTheFill) {
    FakeSetup setup = Spread(3, 104600000, 1);
    setup.distributions["OverallGrade"].lowGoodRange = 'F';
    setup.distributions["OverallGrade"].lowFairRange = 'F';
    setup.distributions["GradeDotCenter"].lowGoodRange = 'A';  // not the page's limits
    GridWithFakes g;
    ASSERT_EQ(g.feed(setup), S_OK);
    for (int r : {3, 5, 7, 9, 12})
        for (int c = 1; c <= 7; c += (c == 1 ? 2 : 1))
            EXPECT_EQ(g.page(kIaqgPage).effectiveBackColor(r, c), zelkit::kGoodColor) << r << "," << c;

    FakeSetup bad = Spread(3, 104600000, 1);
    bad.distributions["OverallGrade"].lowGoodRange = -1;
    EXPECT_EQ(g.feed(bad), nvforms::RuntimeErrorHResult(nvforms::kErrInvalidProcedureCall));
    EXPECT_TRUE(g.page(kIaqgPage).Redraw());
    EXPECT_EQ(g.grid.gradeLimits().m_goodGrade, "F");
    EXPECT_EQ(g.grid.gradeLimits().m_fairGrade, "F");
}

// ClearRecord blanks rows 3 to 11 in columns 1 to 10 and the value cells of row 0, nothing else.
TEST(VerifyGridIaqg, ClearRecordBlanksTheValueCellsOnly) {
    std::set<std::pair<int, int>> values;
    for (int r = 3; r <= 11; ++r)
        for (int c = 1; c <= 10; ++c) values.insert({r, c});
    for (int c = 2; c <= 10; c += 2) values.insert({0, c});
    for (std::int32_t version : {104600000, 104000000}) {
        GridWithFakes g;
        ASSERT_EQ(g.feed(Spread(3, version, 1)), S_OK);
        vgtest::ExpectClearRecordBlanksExactly(g, kIaqgPage, values, std::to_string(version));
    }
}

// The page as a user sees it (kept as PNGs when NORVALE_TEST_SHOTS names a folder).
TEST(VerifyGridIaqg, PagesRenderOffscreen) {
    for (const Scenario& s : iaqgScenarios()) {
        GridWithFakes g;
        ASSERT_EQ(g.feed(Spread(3, s.version, s.status)), S_OK);
        g.grid.resize(1100, 420);
        const std::string name = std::string("verifygrid_") + s.golden;
        EXPECT_FALSE(formstest::shot(&g.grid, (name.substr(0, name.size() - 4) + ".png").c_str()).isNull()) << s.golden;
    }
}

}  // namespace
