// The ISO 15415 page (4) and the ISO/AIM DPM page (5) against listings typed from their cell
// tables, their version gates, what they read at each version, and the texts of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/tests/verifygrid_testing.h"
#include "kit/verifygrid_isofamily.h"
#include "kit/verifygrid_isoaim.h"
#include "forms/core/format.h"
#include "forms/core/runtimeerror.h"
#include "forms/gridview.h"
#include "forms/qtcolor.h"
#include "forms/tests/forms_testing.h"

namespace {

using vgtest::FakeSetup;
using vgtest::GridWithFakes;
using vgtest::IsoSpread;

constexpr std::int32_t kIsoType = 5;
constexpr std::int32_t kIsoAimType = 6;

int pageOf(std::int32_t type) { return zelkit::PageOfReportType(type); }

struct IsoScenario {
    const char* golden;
    std::int32_t type;
    std::int32_t version;
    std::int32_t status;
};

const std::vector<IsoScenario>& isoScenarios() {
    static const std::vector<IsoScenario> list = {
        {"iso_current_normal.txt", kIsoType, 104600000, 1},
        {"iso_current_error.txt", kIsoType, 104600000, 4701},
        {"iso_older_angle_normal.txt", kIsoType, 104599999, 1},
        {"iso_older_below_common_error.txt", kIsoType, 103499999, 0},
        {"isoaim_current_normal.txt", kIsoAimType, 104600000, 1},
        {"isoaim_current_error.txt", kIsoAimType, 104600000, 4701},
        {"isoaim_older_angle_normal.txt", kIsoAimType, 104599999, 1},
        {"isoaim_older_below_common_error.txt", kIsoAimType, 103499999, 0},
    };
    return list;
}

// The listings are typed with "." as the decimal separator.
class VerifyGridIso : public ::testing::Test {
protected:
    void SetUp() override { nvforms::SetDecimalSeparator('.'); }
    void TearDown() override { nvforms::SetDecimalSeparator(0); }
};

TEST_F(VerifyGridIso, PagesEqualTheirTypedListings) {
    vgtest::ExpectScenarioListings(isoScenarios(),
                                   [](const IsoScenario& s) { return IsoSpread(s.type, s.version, s.status); });
}

// Nothing of one report or layout survives the next fill of the same page: every pair of
// scenarios, in either order, ends as the second alone.
TEST_F(VerifyGridIso, AFillAfterAnotherEqualsItsFillAlone) {
    vgtest::ExpectRefillEqualsFillAlone(
        isoScenarios(), [](const IsoScenario& s) { return IsoSpread(s.type, s.version, s.status); }, vgtest::UseOtherLight,
        [](const IsoScenario& first, const IsoScenario& second) { return first.type == second.type; });
}

TEST_F(VerifyGridIso, GradedStatusesOneToThreeShowTheSamePage) {
    for (std::int32_t type : {kIsoType, kIsoAimType}) {
        for (std::int32_t version : {104600000, 104599999, 103500000, 103499999}) {
            GridWithFakes one;
            ASSERT_EQ(one.feed(IsoSpread(type, version, 1)), S_OK);
            for (std::int32_t status : {2, 3}) {
                GridWithFakes g;
                ASSERT_EQ(g.feed(IsoSpread(type, version, status)), S_OK);
                EXPECT_EQ(g.shown(), one.shown()) << "type " << type << " version " << version << " status " << status;
            }
        }
    }
}

// The version gates of both pages: one below each shows less, the gate itself shows it.
TEST_F(VerifyGridIso, VersionGatesChooseLayoutAngleAndCommonValues) {
    const struct {
        std::int32_t version;
        int isoRows;
        int isoAimRows;
        const char* angle;       // (0,10); "Angle" stands in (0,9) when it is shown
        const char* contrast;    // (4,10)
        const char* cellUnit;    // (13,10) of the older layout, (13,10) and (14,10) of the current ones
        const char* calTarget;   // (15,1) of the older layout
    } cases[] = {
        {104600000, 18, 19, "37", "REFL_Cal", "PIXELS", nullptr},
        {104599999, 16, 16, "37", "REFL_Cal", "PIXELS", "73"},
        {103800000, 16, 16, "37", "REFL_Cal", "PIXELS", "73"},
        {103799999, 16, 16, "", "REFL_Cal", "PIXELS", "73"},
        {103500000, 16, 16, "", "REFL_Cal", "PIXELS", "73"},
        {103499999, 16, 16, "", "", "", ""},
    };
    for (std::int32_t type : {kIsoType, kIsoAimType}) {
        for (const auto& c : cases) {
            GridWithFakes g;
            ASSERT_EQ(g.feed(IsoSpread(type, c.version, 1)), S_OK) << c.version;
            EXPECT_TRUE(g.log->refused.empty()) << c.version << ": " << g.log->refused.front();
            const nvforms::GridModel& page = g.page(pageOf(type));
            const std::string what = "type " + std::to_string(type) + " version " + std::to_string(c.version);
            EXPECT_EQ(page.Rows(), type == kIsoType ? c.isoRows : c.isoAimRows) << what;
            const bool angleShown = *c.angle != 0;
            EXPECT_EQ(page.TextMatrix(0, 9), angleShown ? "Angle" : "") << what;
            EXPECT_EQ(page.TextMatrix(0, 10), c.angle) << what;
            EXPECT_EQ(page.effectiveBackColor(0, 10), angleShown ? page.BackColor() : page.BackColorFixed()) << what;
            EXPECT_EQ(page.TextMatrix(4, 10), c.contrast) << what;
            const bool current = c.calTarget == nullptr;
            const int cellUnitRow = current && type == kIsoAimType ? 14 : 13;
            EXPECT_EQ(page.TextMatrix(cellUnitRow, 10), c.cellUnit) << what;
            if (current) continue;
            EXPECT_EQ(page.TextMatrix(15, 1), c.calTarget) << what;
            EXPECT_EQ(page.TextMatrix(15, 0), *c.calTarget ? "Space20x = TRUE" : "") << what;
            EXPECT_EQ(page.TextMatrix(15, 10), c.cellUnit) << what;
        }
    }
}

int readsOf(const GridWithFakes& g, const std::string& name) {
    return static_cast<int>(std::count(g.log->reads.begin(), g.log->reads.end(), name));
}

// Members only the current layouts show, and the light members of the cycle report.
const char* const kCurrentOnly[] = {
    "Wavelength",    "TargetCalibReflectance", "CalExposure",        "CalGain",
    "CalBlackOffset", "CalMeanLight",          "XDimensionMin",      "XDimensionMax",
    "AperturePercentage", "CurrentMeanLight",  "GradeMinReflectance", "MinReflectance",
    "MeanLight",     "SelectedLight",          "SelectedLightName",  "XLightChannels",
};

// A record that carries some current members but predates the current layout is shown without
// them: the strict fake would serve them, and the log shows they are not asked for.
TEST_F(VerifyGridIso, OlderFillsReadNoCurrentOnlyMember) {
    for (std::int32_t type : {kIsoType, kIsoAimType}) {
        for (std::int32_t version : {104300000, 104599999}) {
            for (std::int32_t status : {1, 0}) {
                GridWithFakes g;
                ASSERT_EQ(g.feed(IsoSpread(type, version, status)), S_OK);
                const std::string what = "type " + std::to_string(type) + " version " + std::to_string(version) +
                                         " status " + std::to_string(status);
                for (const char* member : kCurrentOnly) EXPECT_EQ(readsOf(g, member), 0) << what << ": " << member;
                // The overall grade is read as a grade only by its own row, and not on an error.
                EXPECT_EQ(readsOf(g, "OverallGrade.Grade"), status == 1 ? 1 : 0) << what;
            }
        }
    }
}

// On a verifier error the symbol members whose cells carry "<error>" are not read; every other
// cell of the symbol and calibration rows is written as without the error.
TEST_F(VerifyGridIso, AVerifierErrorReadsNoMemberOfTheMarkedCells) {
    const struct {
        std::int32_t type;
        std::int32_t version;
        std::vector<const char*> unread;
        std::vector<const char*> readOnce;
    } cases[] = {
        {kIsoType, 104600000, {"Quality20Z", "ECCLevel", "Height", "Width"}, {"Aperture", "Wavelength"}},
        // The aperture is read once, for the overall grade text.
        {kIsoAimType, 104600000, {"AperturePercentage", "CurrentMeanLight", "ECCLevel", "Height", "Width"},
         {"Aperture", "XDimensionMax"}},
        {kIsoType, 104599999, {"Quality20Z", "ECCLevel", "Height", "Width"}, {"Aperture", "TargetCalibContrast"}},
        {kIsoAimType, 103500000, {"Quality20Z", "ECCLevel", "Height", "Width"}, {"Aperture", "TargetCalibContrast"}},
    };
    for (const auto& c : cases) {
        for (std::int32_t status : {0, -1, 4}) {
            GridWithFakes g;
            ASSERT_EQ(g.feed(IsoSpread(c.type, c.version, status)), S_OK);
            const std::string what = "type " + std::to_string(c.type) + " version " + std::to_string(c.version) +
                                     " status " + std::to_string(status);
            for (const char* member : c.unread) EXPECT_EQ(readsOf(g, member), 0) << what << ": " << member;
            for (const char* member : c.readOnce) EXPECT_EQ(readsOf(g, member), 1) << what << ": " << member;
            EXPECT_EQ(g.page(pageOf(c.type)).TextMatrix(1, 0), "Verifier Error = " + std::to_string(status)) << what;
        }
    }
}

// A grade threshold that is no character code (a byte from 0x80) ends the fill with the frame's
// error, in both layouts of both pages, before any count or grade is written.
TEST_F(VerifyGridIso, AThresholdCodeOutsideTheCharactersEndsTheFill) {
    const HRESULT invalidCall = nvforms::RuntimeErrorHResult(nvforms::kErrInvalidProcedureCall);
    for (std::int32_t type : {kIsoType, kIsoAimType}) {
        for (std::int32_t version : {104600000, 104599999}) {
            for (std::int32_t code : {-128, -1}) {
                GridWithFakes g;
                FakeSetup s = IsoSpread(type, version, 1);
                s.distributions["OverallGrade"].lowFairRange = code;
                EXPECT_EQ(g.feed(s), invalidCall) << type << " " << version << " " << code;
                const nvforms::GridModel& page = g.page(pageOf(type));
                EXPECT_TRUE(page.Redraw());
                EXPECT_EQ(page.TextMatrix(0, 1), "Total") << "the layout came first";
                EXPECT_EQ(page.TextMatrix(0, 2), "") << "no count after the thresholds";
                EXPECT_EQ(page.TextMatrix(3, 1), "");
            }
        }
    }
}

// ClearRecord blanks rows 3 to 11 of the ISO 15415 page, and every row from 3 down to the last of
// the ISO/AIM DPM page as it stands, in columns 1 to 10, and the value cells of row 0.
TEST_F(VerifyGridIso, ClearingBlanksEachPagesValueRows) {
    const struct {
        std::int32_t type;
        std::int32_t version;
        int lastBlankRow;
    } cases[] = {
        {kIsoType, 104600000, 11},
        {kIsoType, 104599999, 11},
        {kIsoAimType, 104600000, 18},
        {kIsoAimType, 104599999, 15},
    };
    for (const auto& c : cases) {
        GridWithFakes g;
        ASSERT_EQ(g.feed(IsoSpread(c.type, c.version, 1)), S_OK);
        const int index = pageOf(c.type);
        const GridWithFakes::Snapshot before = g.snapshot(index);
        g.grid.ClearRecord();
        const nvforms::GridModel& page = g.page(index);
        for (int r = 0; r < page.Rows(); ++r) {
            for (int c2 = 0; c2 < page.Cols(); ++c2) {
                const bool blank =
                    (r >= 3 && r <= c.lastBlankRow && c2 >= 1) || (r == 0 && c2 >= 2 && c2 % 2 == 0);
                const std::string& was = before.cells[static_cast<size_t>(r)][static_cast<size_t>(c2)].text;
                EXPECT_EQ(page.TextMatrix(r, c2), blank ? "" : was)
                    << "type " << c.type << " version " << c.version << " cell " << r << "," << c2;
            }
        }
    }
}

// A failing report member ends the fill where it happens: NewRecord answers its failure, no
// member is read after it, and the page's redraw is back on.
TEST_F(VerifyGridIso, AFailureAtAnyReadEndsTheFill) {
    for (std::int32_t type : {kIsoType, kIsoAimType}) {
        for (std::int32_t version : {104600000, 104599999, 103499999}) {
            for (std::int32_t status : {1, 4701}) {
                GridWithFakes clean;
                ASSERT_EQ(clean.feed(IsoSpread(type, version, status)), S_OK);
                const std::vector<std::string> reads = clean.log->reads;
                // One control for all the failures: the reads of a fill do not depend on what the
                // page held before.
                GridWithFakes g;
                for (int n = 1; n <= static_cast<int>(reads.size()); ++n) {
                    g.log->failAt = n;
                    const std::string what = "type " + std::to_string(type) + " version " +
                                             std::to_string(version) + " status " + std::to_string(status) +
                                             " read " + std::to_string(n) + " " + reads[static_cast<size_t>(n - 1)];
                    EXPECT_EQ(g.feed(IsoSpread(type, version, status)), vgtest::kInjectedFailure) << what;
                    EXPECT_EQ(g.log->count(), n) << what;
                    EXPECT_TRUE(g.page(pageOf(type)).Redraw()) << what;
                }
            }
        }
    }
}

// Both pages as a user sees them, normal and with a verifier error (pictures kept when
// NORVALE_TEST_SHOTS names a folder): the error cell is light red, the caption rows of the body
// keep the header colour, and the overall grade text of the ISO/AIM DPM page stands on white.
TEST_F(VerifyGridIso, ShowsThePagesAsAUserSeesThem) {
    const struct {
        std::int32_t type;
        std::int32_t status;
        const char* shot;
        int captionRow;
    } cases[] = {
        {kIsoType, 1, "verifygrid_iso_normal.png", 14},
        {kIsoType, 4701, "verifygrid_iso_error.png", 16},
        {kIsoAimType, 1, "verifygrid_isoaim_normal.png", 15},
        {kIsoAimType, 4701, "verifygrid_isoaim_error.png", 17},
    };
    for (const auto& c : cases) {
        GridWithFakes g;
        g.grid.resize(1000, 480);
        ASSERT_EQ(g.feed(IsoSpread(c.type, 104600000, c.status)), S_OK);
        const QImage image = formstest::shot(&g.grid, c.shot);
        ASSERT_FALSE(image.isNull()) << c.shot;
        const nvforms::GridView& view = g.grid.Grid(pageOf(c.type));
        const bool error = c.status == 4701;
        EXPECT_EQ(formstest::anyPixelNear(image, view.cellRect(1, 0), QColor(255, 128, 128)), error) << c.shot;
        EXPECT_TRUE(formstest::anyPixelNear(image, view.cellRect(3, 1), error ? QColor(255, 128, 128)
                                                                                : QColor(128, 255, 128)))
            << c.shot;
        const QColor header = nvforms::ToQColor(view.model().BackColorFixed());
        EXPECT_TRUE(formstest::anyPixelNear(image, view.cellRect(c.captionRow, 5), header)) << c.shot;
    }
}

// --- the texts of the two pages --------------------------------------------------------------------

TEST_F(VerifyGridIso, OverallGradeTextOfTheDpmPage) {
    const struct {
        std::int32_t grade;
        std::int32_t aperture;
        std::int32_t wavelength;
        const char* light;
        const char* text;
    } cases[] = {
        {'A', 5, 660, "", "DPM4.0/05/660/"},
        {'D', 10, 660, "Red", "DPM1.0/10/660/Red"},
        {'F', 12, 590, "", "DPM0.0/12/590/"},
        {72, 12, 590, "", "DPM0.0/12/590/"},
        {'B', 125, 0, "Blue", "DPM3.0/125/0/Blue"},
        {'C', 0, -1, "", "DPM2.0/00/-1/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zelkit::DpmOverallGradeText(c.grade, c.aperture, c.wavelength, c.light), c.text) << c.grade;
}

TEST_F(VerifyGridIso, XDimensionTextInTenths) {
    const struct {
        std::int32_t min, max;
        const char* text;
    } cases[] = {{5, 123, "0.5 / 12.3"}, {0, 0, "0.0 / 0.0"}, {10, 9, "1.0 / 0.9"}};
    for (const auto& c : cases) EXPECT_EQ(zelkit::XDimensionText(c.min, c.max), c.text) << c.min << " " << c.max;
    nvforms::SetDecimalSeparator(',');
    EXPECT_EQ(zelkit::XDimensionText(5, 123), "0,5 / 12,3");
}

TEST_F(VerifyGridIso, Space20xTextOfTheQuality20ZCode) {
    const struct {
        std::int32_t code;
        const char* text;
    } cases[] = {{0, "Space20x = FALSE"}, {1, "Space20x = TRUE"}, {2, "Space20x = "}};
    for (const auto& c : cases) EXPECT_EQ(zelkit::Space20xText(c.code), c.text) << c.code;
}

}  // namespace
