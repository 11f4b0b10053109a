// The AIM page against listings typed from its cell tables, and the page's invariants.
#include <gtest/gtest.h>

#include <vector>

#include "kit/tests/verifygrid_testing.h"
#include "forms/core/format.h"

namespace {

using vgtest::FakeSetup;
using vgtest::GridWithFakes;
using vgtest::Spread;

using Scenario = vgtest::PageScenario;

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> list = {
        {"aim_current_normal.txt", 104600000, 1},
        {"aim_current_error.txt", 104600000, 4701},
        {"aim_older_angle_normal.txt", 104500000, 1},
        {"aim_older_below_common_error.txt", 103499999, 0},
    };
    return list;
}

TEST(VerifyGridAim, PagesEqualTheirTypedListings) {
    vgtest::ExpectScenarioListings(scenarios(), [](const Scenario& s) { return Spread(1, s.version, s.status); });
}

// Nothing of one report or layout survives the next fill: every pair of scenarios, in either
// order, ends as the second alone.
TEST(VerifyGridAim, AFillAfterAnotherEqualsItsFillAlone) {
    vgtest::ExpectRefillEqualsFillAlone(
        scenarios(), [](const Scenario& s) { return Spread(1, s.version, s.status); }, vgtest::UseOtherLight);
}

TEST(VerifyGridAim, GradedStatusesOneToThreeShowTheSamePage) {
    for (std::int32_t version : {104600000, 104599999, 103499999}) {
        GridWithFakes one;
        ASSERT_EQ(one.feed(Spread(1, version, 1)), S_OK);
        for (std::int32_t status : {2, 3}) {
            GridWithFakes g;
            ASSERT_EQ(g.feed(Spread(1, version, status)), S_OK);
            EXPECT_EQ(g.shown(), one.shown()) << "version " << version << " status " << status;
        }
    }
}

// The version gates of the page: one below each shows less, the gate itself shows it.
TEST(VerifyGridAim, VersionGatesChooseLayoutAngleAndCommonValues) {
    const struct {
        std::int32_t version;
        int rows;
        const char* angleCaption;
        const char* contrastLabel;  // (4,10)
    } cases[] = {
        {104600000, 13, "Angle", "REFL_Cal"}, {104599999, 11, "Angle", "REFL_Cal"},
        {103800000, 11, "Angle", "REFL_Cal"}, {103799999, 11, "", "REFL_Cal"},
        {103500000, 11, "", "REFL_Cal"},      {103499999, 11, "", ""},
    };
    for (const auto& c : cases) {
        GridWithFakes g;
        ASSERT_EQ(g.feed(Spread(1, c.version, 1)), S_OK) << c.version;
        EXPECT_TRUE(g.log->refused.empty()) << c.version << ": " << g.log->refused.front();
        const nvforms::GridModel& page = g.page(0);
        EXPECT_EQ(page.Rows(), c.rows) << c.version;
        EXPECT_EQ(page.TextMatrix(0, 9), c.angleCaption) << c.version;
        EXPECT_EQ(page.TextMatrix(0, 10), *c.angleCaption ? "37" : "") << c.version;
        EXPECT_EQ(page.TextMatrix(4, 10), c.contrastLabel) << c.version;
    }
}

// The light channel cells follow the channel count of the last current-layout record.
TEST(VerifyGridAim, LightChannelCellsByChannelCount) {
    const struct {
        std::int32_t channels;
        const char* caption;
        const char* value;
    } cases[] = {{10, "LightChan", "3 of 10"}, {1, "LightChan", "1"}, {2, "", ""}, {0, "", ""}};
    for (const auto& c : cases) {
        GridWithFakes g;
        FakeSetup setup = Spread(1, 104600000, 1);
        setup.xLightChannels = c.channels;
        ASSERT_EQ(g.feed(setup), S_OK);
        EXPECT_EQ(g.page(0).TextMatrix(11, 10), c.caption) << c.channels;
        EXPECT_EQ(g.page(0).TextMatrix(12, 10), c.value) << c.channels;
    }
}

// Column 0 is 2.5 times column 1, halves to the even neighbour.
TEST(VerifyGridAim, ColumnZeroIsTwoAndAHalfColumnOnes) {
    const struct {
        int col1;
        int col0;
    } cases[] = {{1000, 2500}, {1001, 2502}, {1003, 2508}, {960, 2400}};
    for (const auto& c : cases) {
        GridWithFakes g;
        g.page(0).setColWidth(1, c.col1);
        ASSERT_EQ(g.feed(Spread(1, 104600000, 1)), S_OK);
        EXPECT_EQ(g.page(0).ColWidth(0), c.col0) << c.col1;
    }
}

}  // namespace
