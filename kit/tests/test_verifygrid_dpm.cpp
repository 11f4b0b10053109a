// The DPM page against listings typed from its cell tables, its grade ranges and its invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kit/tests/verifygrid_testing.h"
#include "kit/verifygrid_dpm.h"
#include "forms/core/format.h"
#include "forms/gridview.h"
#include "forms/tests/forms_testing.h"

namespace {

using vgtest::FakeSetup;
using vgtest::GridWithFakes;
using vgtest::Spread;
using zelkit::kDpmPage;

constexpr std::int32_t kDpmType = 4;

using Scenario = vgtest::PageScenario;

const std::vector<Scenario>& dpmScenarios() {
    static const std::vector<Scenario> list = {
        {"dpm_current_normal.txt", 104600000, 1},
        {"dpm_current_error.txt", 104600000, 4701},
        {"dpm_older_angle_normal.txt", 104599999, 2},
        {"dpm_older_common_normal.txt", 103500000, 3},
        {"dpm_older_below_common_error.txt", 103499999, 0},
    };
    return list;
}

// The read number (1-based) of the first read named `name` that a fill of `setup` makes; 0 none.
int readNumberOf(const FakeSetup& setup, const std::string& name) {
    GridWithFakes g;
    g.feed(setup);
    const auto it = std::find(g.log->reads.begin(), g.log->reads.end(), name);
    return it == g.log->reads.end() ? 0 : static_cast<int>(it - g.log->reads.begin()) + 1;
}

bool wasRead(const GridWithFakes& g, const std::string& name) {
    return std::find(g.log->reads.begin(), g.log->reads.end(), name) != g.log->reads.end();
}

TEST(VerifyGridDpm, PagesEqualTheirTypedListings) {
    vgtest::ExpectScenarioListings(dpmScenarios(),
                                   [](const Scenario& s) { return Spread(kDpmType, s.version, s.status); });
}

// Nothing of one report or layout survives the next fill: every pair of scenarios, in either
// order (20 rows then 18 and back), ends as the second alone.
TEST(VerifyGridDpm, AFillAfterAnotherEqualsItsFillAlone) {
    vgtest::ExpectRefillEqualsFillAlone(
        dpmScenarios(), [](const Scenario& s) { return Spread(kDpmType, s.version, s.status); },
        [](FakeSetup& before) { before.distributions["GradeContrast"].rangeTestEnabled = 'N'; });
}

// Statuses 1, 2 and 3 write the same page; only the overall grade's colour tells them apart.
TEST(VerifyGridDpm, GradedStatusesDifferOnlyInTheOverallGradeColour) {
    for (std::int32_t version : {104600000, 104599999, 103800000, 103500000, 103499999}) {
        std::vector<std::string> pages;
        for (std::int32_t status : {1, 2, 3}) {
            GridWithFakes g;
            ASSERT_EQ(g.feed(Spread(kDpmType, version, status)), S_OK);
            g.page(kDpmPage).setRow(3);
            g.page(kDpmPage).setCol(1);
            g.page(kDpmPage).setCellBackColor(0x123456);
            pages.push_back(g.shown());
        }
        EXPECT_EQ(pages[1], pages[0]) << "version " << version << " status 2";
        EXPECT_EQ(pages[2], pages[0]) << "version " << version << " status 3";
    }
}

// The background of (3,1) follows the verifier status, never the grade or its limits.
TEST(VerifyGridDpm, OverallGradeColourFollowsTheStatus) {
    const struct {
        std::int32_t status;
        const char* cell;  // the listing line of (3,1)
    } cases[] = {
        {3, "3\t1\tF\t7\t0\tG"},       {1, "3\t1\tF\t7\t0\tR"},       {2, "3\t1\tF\t7\t0\tY"},
        {0, "3\t1\t<error>\t7\t0\tN"}, {4, "3\t1\t<error>\t7\t0\tN"}, {-1, "3\t1\t<error>\t7\t0\tN"},
    };
    for (std::int32_t version : {104600000, 103499999}) {
        for (const auto& c : cases) {
            GridWithFakes g;
            FakeSetup s = Spread(kDpmType, version, c.status);
            s.distributions["OverallGrade"].grade = 'F';  // poor by the overall grade's own limits
            ASSERT_EQ(g.feed(s), S_OK);
            EXPECT_EQ(vgtest::ListCell(g.page(kDpmPage), 3, 1), c.cell) << version << " status " << c.status;
        }
    }
}

// The grade and count cells of a row, as listing lines, to compare colours row by row.
std::vector<std::string> gradedCells(nvforms::GridModel& page, int row) {
    std::vector<std::string> cells;
    for (int c = 1; c <= 7; ++c)
        if (c != 2) cells.push_back(vgtest::ListCell(page, row, c));
    return cells;
}

struct RowOfParameter {
    const char* grade;
    int row;
};
const RowOfParameter kGradedRows[] = {
    {"OverallGrade", 3},        {"GradeCellSize", 4},       {"GradeCenterOffset", 5},
    {"GradeSizeOffset", 6},     {"GradeCellModulation", 7}, {"GradeBorderMatch", 9},
    {"GradeContrast", 10},      {"GradeAxialNonuniformity", 11}, {"GradePrintGrowth", 12},
    {"GradeUnusedErrorCorrection", 14}, {"GradeAngleOfDistortion", 15},
};

// Each row is graded by its own parameter's range settings: changing one parameter's settings
// changes the colours of its row and of no other.
TEST(VerifyGridDpm, EachRowIsGradedByItsOwnRangeSettings) {
    const struct {
        const char* what;
        std::int32_t test, good, fair;
        const char* colours;  // grade cell (grade 'C') then the A-F count cells
    } cases[] = {
        {"range test N", 'N', 'B', 'C', "NNNNNN"},
        {"all three codes 0", 0, 0, 0, "RRRRRR"},
        {"lower-case n keeps the test on", 'n', 'A', 'C', "YGYYRR"},
        {"wide limits", 'Y', 'D', 'F', "GGGGGY"},
    };
    for (std::int32_t version : {104600000, 103499999}) {
        GridWithFakes plain;
        ASSERT_EQ(plain.feed(Spread(kDpmType, version, 1)), S_OK);
        for (const RowOfParameter& changed : kGradedRows) {
            for (const auto& c : cases) {
                GridWithFakes g;
                FakeSetup s = Spread(kDpmType, version, 1);
                vgtest::DistributionSetup& d = s.distributions[changed.grade];
                d.grade = 'C';
                d.rangeTestEnabled = c.test;
                d.lowGoodRange = c.good;
                d.lowFairRange = c.fair;
                ASSERT_EQ(g.feed(s), S_OK);
                const std::string what = std::string(changed.grade) + ", " + c.what + ", version " +
                                         std::to_string(version);
                for (const RowOfParameter& other : kGradedRows) {
                    std::vector<std::string> cells = gradedCells(g.page(kDpmPage), other.row);
                    if (other.row != changed.row) {
                        EXPECT_EQ(cells, gradedCells(plain.page(kDpmPage), other.row)) << what << ", row " << other.row;
                        continue;
                    }
                    std::string colours;
                    for (const std::string& cell : cells) colours += cell.back();
                    // (3,1) takes the status colour after the grading.
                    if (other.row == 3) colours[0] = c.colours[0];
                    EXPECT_EQ(colours, c.colours) << what;
                }
            }
        }
    }
}

// The tables hold this report's settings after every fill, of either layout and any status;
// entry 11 and the page-wide limits are no business of this page.
TEST(VerifyGridDpm, RangeTablesHoldTheLastReportsSettings) {
    GridWithFakes g;
    zelkit::GradeLimits& limits = g.grid.gradeLimits();
    limits.m_goodGrade = "g";
    limits.m_fairGrade = "f";
    limits.m_dpmRangeTest[11] = "t";
    limits.m_dpmGoodGrade[11] = "u";
    limits.m_dpmFairGrade[11] = "v";
    const struct {
        std::int32_t version, status;
    } reports[] = {{104600000, 1}, {103499999, 4701}, {104599999, 0}, {104600000, -1}, {103800000, 3}};
    int n = 0;
    for (const auto& r : reports) {
        FakeSetup s = Spread(kDpmType, r.version, r.status);
        int i = 0;
        for (const RowOfParameter& p : kGradedRows) {
            vgtest::DistributionSetup& d = s.distributions[p.grade];
            // Distinct per parameter and per report; the last report's first entry is all zero.
            d.rangeTestEnabled = n == 4 && i == 0 ? 0 : 'a' + n + i;
            d.lowGoodRange = n == 4 && i == 0 ? 0 : 'A' + n + i;
            d.lowFairRange = n == 4 && i == 0 ? 0 : '0' + n + i;
            ++i;
        }
        ASSERT_EQ(g.feed(s), S_OK) << r.version << " " << r.status;
        for (int k = 0; k < 11; ++k) {
            const auto at = static_cast<size_t>(k);
            const bool zero = n == 4 && k == 0;
            EXPECT_EQ(limits.m_dpmRangeTest[at], zero ? std::string(1, '\0') : std::string(1, char('a' + n + k)))
                << "report " << n << " entry " << k;
            EXPECT_EQ(limits.m_dpmGoodGrade[at], zero ? std::string(1, '\0') : std::string(1, char('A' + n + k)))
                << "report " << n << " entry " << k;
            EXPECT_EQ(limits.m_dpmFairGrade[at], zero ? std::string(1, '\0') : std::string(1, char('0' + n + k)))
                << "report " << n << " entry " << k;
        }
        EXPECT_EQ(limits.m_dpmRangeTest[11], "t");
        EXPECT_EQ(limits.m_dpmGoodGrade[11], "u");
        EXPECT_EQ(limits.m_dpmFairGrade[11], "v");
        EXPECT_EQ(limits.m_goodGrade, "g");
        EXPECT_EQ(limits.m_fairGrade, "f");
        ++n;
    }
}

// A second report's limits replace the first's: the same grades change colour with them.
TEST(VerifyGridDpm, ASecondReportGradesByItsOwnLimits) {
    GridWithFakes g;
    FakeSetup strict = Spread(kDpmType, 104600000, 2);
    for (auto& [name, d] : strict.distributions) d.lowGoodRange = d.lowFairRange = 'A';
    ASSERT_EQ(g.feed(strict), S_OK);
    EXPECT_EQ(vgtest::ListCell(g.page(kDpmPage), 4, 1), "4\t1\tA\t7\t0\tG");
    EXPECT_EQ(vgtest::ListCell(g.page(kDpmPage), 6, 1), "6\t1\tB\t7\t0\tR");
    FakeSetup lenient = Spread(kDpmType, 104600000, 2);
    for (auto& [name, d] : lenient.distributions) d.lowGoodRange = d.lowFairRange = 'F';
    ASSERT_EQ(g.feed(lenient), S_OK);
    for (const RowOfParameter& p : kGradedRows) {
        std::string colours;
        for (const std::string& cell : gradedCells(g.page(kDpmPage), p.row)) colours += cell.back();
        EXPECT_EQ(colours, p.row == 3 ? "YGGGGG" : "GGGGGG") << p.grade;
    }
}

// A range code that names no character (a report byte of 0x80 or more arrives negative) ends the
// fill with invalid procedure call, in either field and either layout.
TEST(VerifyGridDpm, ARangeCodeOfNoCharacterEndsTheFill) {
    const HRESULT invalidCall = nvforms::RuntimeErrorHResult(nvforms::kErrInvalidProcedureCall);
    for (std::int32_t version : {104600000, 103499999}) {
        for (std::int32_t code : {-128, -1}) {
            for (int field = 0; field < 3; ++field) {
                GridWithFakes g;
                FakeSetup s = Spread(kDpmType, version, 1);
                vgtest::DistributionSetup& d = s.distributions["GradeAngleOfDistortion"];
                (field == 0 ? d.rangeTestEnabled : field == 1 ? d.lowGoodRange : d.lowFairRange) = code;
                EXPECT_EQ(g.feed(s), invalidCall) << version << " code " << code << " field " << field;
            }
        }
    }
}

// A grade, value or status object the report answers without ends the fill with E_POINTER; a
// failing read ends it with that read's failure.
TEST(VerifyGridDpm, AMissingObjectOrAFailingReadEndsTheFill) {
    const struct {
        const char* read;
        bool missing;  // answer success without the object, else fail the read
        HRESULT expected;
    } cases[] = {
        {"OverallGrade", true, E_POINTER},          {"GradeAngleOfDistortion", true, E_POINTER},
        {"Status", true, E_POINTER},                {"CellModulation2", true, E_POINTER},
        {"GradeCellModulation.Grade", false, vgtest::kInjectedFailure},
        {"Angle", false, vgtest::kInjectedFailure}, {"CalBlackOffset", false, vgtest::kInjectedFailure},
    };
    for (const auto& c : cases) {
        const FakeSetup s = Spread(kDpmType, 104600000, 1);
        const int at = readNumberOf(s, c.read);
        ASSERT_GT(at, 0) << c.read;
        GridWithFakes g;
        (c.missing ? g.log->nullAt : g.log->failAt) = at;
        auto report = vgtest::MakeFakeCycleReport(s, g.log);
        EXPECT_EQ(g.grid.NewRecord(report.get()), c.expected) << c.read;
    }
}

// On a verifier error the symbol's ECC level, height and width are not asked for, at any version.
TEST(VerifyGridDpm, AVerifierErrorReadsNoSymbolSize) {
    for (std::int32_t version : {104600000, 104599999, 103500000, 103499999}) {
        for (std::int32_t status : {0, 4, -1}) {
            GridWithFakes g;
            ASSERT_EQ(g.feed(Spread(kDpmType, version, status)), S_OK);
            for (const char* member : {"ECCLevel", "Height", "Width"})
                EXPECT_FALSE(wasRead(g, member)) << member << " at " << version << " status " << status;
            EXPECT_EQ(g.page(kDpmPage).TextMatrix(1, 0), "Verifier Error = " + std::to_string(status));
            for (int c : {6, 8, 9}) EXPECT_EQ(g.page(kDpmPage).TextMatrix(17, c), "<error>") << version;
        }
    }
}

// The version gates: one below each shows less, the gate itself shows it; the older layout reads
// no light, image or calibration-light member.
TEST(VerifyGridDpm, VersionGatesChooseLayoutAngleAndLabels) {
    const struct {
        std::int32_t version;
        int rows;
        const char* angle;      // (0,10)
        const char* cellUnit;   // (4,10)
        const char* calTarget;  // (17,1) of the older layout, Aperture of the current one
    } cases[] = {
        {104600000, 20, "37", "PIXELS", "15"}, {104599999, 18, "37", "PIXELS", "73"},
        {103800000, 18, "37", "PIXELS", "73"}, {103799999, 18, "", "PIXELS", "73"},
        {103500000, 18, "", "PIXELS", "73"},   {103499999, 18, "", "", ""},
        {-1, 18, "", "", ""},
    };
    for (const auto& c : cases) {
        GridWithFakes g;
        g.page(kDpmPage).setColWidth(1, 1001);
        ASSERT_EQ(g.feed(Spread(kDpmType, c.version, 1)), S_OK) << c.version;
        EXPECT_TRUE(g.log->refused.empty()) << c.version << ": " << g.log->refused.front();
        const nvforms::GridModel& page = g.page(kDpmPage);
        EXPECT_EQ(page.Rows(), c.rows) << c.version;
        EXPECT_EQ(page.ColWidth(0), 2502) << c.version;  // 2.5 times column 1, half to even
        EXPECT_EQ(page.TextMatrix(0, 9), *c.angle ? "Angle" : "") << c.version;
        EXPECT_EQ(page.TextMatrix(0, 10), c.angle) << c.version;
        EXPECT_EQ(page.TextMatrix(4, 10), c.cellUnit) << c.version;
        EXPECT_EQ(page.TextMatrix(10, 10), *c.cellUnit ? "REFL_Cal" : "") << c.version;
        EXPECT_EQ(page.TextMatrix(17, 1), c.calTarget) << c.version;
        if (c.rows == 18) {
            for (const char* member : {"Wavelength", "CalMeanLight", "CalExposure", "XLightChannels",
                                       "SelectedLightName", "TargetCalibReflectance"})
                EXPECT_FALSE(wasRead(g, member)) << member << " at " << c.version;
        }
    }
}

// The light count and its caption follow the channel count of the record.
TEST(VerifyGridDpm, LightCountByChannelCount) {
    const struct {
        std::int32_t channels, selected;
        const char* caption;
        const char* value;
    } cases[] = {{10, 3, "LightChan", "3 of 10"}, {1, 0, "LightChan", "1"}, {1, 5, "LightChan", "1"},
                 {0, 3, "", ""},  {2, 3, "", ""}, {9, 3, "", ""}, {11, 3, "", ""}, {-1, 3, "", ""}};
    for (const auto& c : cases) {
        GridWithFakes g;
        ASSERT_EQ(g.feed(Spread(kDpmType, 104600000, 1)), S_OK);  // leaves "LightChan" and "3 of 10"
        FakeSetup s = Spread(kDpmType, 104600000, 1);
        s.xLightChannels = c.channels;
        s.selectedLight = c.selected;
        ASSERT_EQ(g.feed(s), S_OK);
        EXPECT_EQ(g.page(kDpmPage).TextMatrix(18, 10), c.caption) << c.channels;
        EXPECT_EQ(g.page(kDpmPage).TextMatrix(19, 10), c.value) << c.channels;
    }
}

// Symbol and calibration texts of the current layout's rows 17 and 19.
TEST(VerifyGridDpm, SymbolAndCalibrationTexts) {
    vgtest::TypedSeparator typed;
    const struct {
        const char* member;
        std::int32_t value;
        int row, col;
        const char* text;
    } cases[] = {
        {"Aperture", 0, 17, 1, "AUTO"},        {"Height", -150, 17, 8, "-1.5"},   {"Width", 5, 17, 9, "0.05"},
        {"ECCLevel", 1, 17, 6, "???"},         {"CellUnitReport", 2, 17, 10, "MILS"},
        {"CalBlackOffset", -1, 19, 0, "1250  /  4  /  0x0FFFFFFFF"},
        {"TargetCalibContrast", 0, 19, 1, "0%"}, {"CellUnit", 320, 19, 5, "312"}, {"CellUnit", 0, 19, 5, ""},
        {"Calibrated", 2, 19, 8, "FALSE"},      {"ContrastReport", 1, 10, 10, "UN_Cal"},
        {"Angle", -12, 0, 10, "-12"},
    };
    for (const auto& c : cases) {
        GridWithFakes g;
        FakeSetup s = Spread(kDpmType, 104600000, 3);
        s.numbers[c.member] = c.value;
        ASSERT_EQ(g.feed(s), S_OK) << c.member;
        EXPECT_EQ(g.page(kDpmPage).TextMatrix(c.row, c.col), c.text) << c.member << " " << c.value;
    }
}

// An empty report reference changes nothing: shape, texts, formats and the range tables stay.
TEST(VerifyGridDpm, AnEmptyReportLeavesThePageAsItWas) {
    GridWithFakes g;
    ASSERT_EQ(g.feed(Spread(kDpmType, 104600000, 4701)), S_OK);
    const std::string shown = g.shown();
    const zelkit::GradeLimits limits = g.grid.gradeLimits();
    zelkit::PageWriter writer(g.page(kDpmPage), kDpmPage, g.grid.gradeLimits());
    zelkit::FillDpmPage(writer, g.grid.recordState(), nullptr);
    EXPECT_EQ(g.shown(), shown);
    EXPECT_EQ(g.grid.gradeLimits().m_dpmGoodGrade, limits.m_dpmGoodGrade);
}

// ClearRecord blanks the grades, values and counts and keeps the captions and the bands.
TEST(VerifyGridDpm, ClearRecordBlanksTheValueCells) {
    GridWithFakes g;
    ASSERT_EQ(g.feed(Spread(kDpmType, 104600000, 1)), S_OK);
    const GridWithFakes::Snapshot before = g.snapshot(kDpmPage);
    g.grid.ClearRecord();
    const nvforms::GridModel& page = g.page(kDpmPage);
    for (int r = 0; r < page.Rows(); ++r) {
        for (int c = 0; c < page.Cols(); ++c) {
            const bool blanked = (r >= 3 && r <= 15 && c >= 1) || (r == 0 && c >= 2 && c % 2 == 0);
            const std::string expected = blanked ? "" : before.cells[r][c].text;
            EXPECT_EQ(page.TextMatrix(r, c), expected) << r << "," << c;
            EXPECT_EQ(page.effectiveBackColor(r, c), before.backs[r][c]) << r << "," << c;
        }
    }
}

// The page on screen: the overall grade on the colour of the status, a grade on the colour of its
// own limits, the verifier error on light red.
TEST(VerifyGridDpm, ShowsThePageAsAUserSeesIt) {
    const QColor good(128, 255, 128), fair(255, 255, 128), poor(255, 128, 128);
    const struct {
        const char* shot;
        std::int32_t status;
        int row, col;
        QColor colour;
    } cases[] = {
        {"verifygrid_dpm_current_normal.png", 2, 3, 1, fair},
        {"verifygrid_dpm_current_normal.png", 2, 4, 1, good},
        {"verifygrid_dpm_current_error.png", 4701, 1, 0, poor},
        {"verifygrid_dpm_current_error.png", 4701, 5, 8, poor},
    };
    for (const auto& c : cases) {
        GridWithFakes g;
        g.grid.resize(1100, 560);
        ASSERT_EQ(g.feed(Spread(kDpmType, 104600000, c.status)), S_OK);
        const QImage image = formstest::shot(&g.grid, c.shot);
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(formstest::anyPixelNear(image, g.grid.Grid(kDpmPage).cellRect(c.row, c.col), c.colour))
            << c.shot << " (" << c.row << "," << c.col << ")";
    }
}

}  // namespace
