// The ANSI page against listings typed from its cell tables, and the page's invariants: where each
// scan lands, what a verifier error marks and leaves unread, the version gates, and how a fill
// ends on an array or a grade code it cannot show.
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

constexpr int kAnsiPage = 3;

// The spread of the fakes with ratios a record can carry (tenths), so that the simulator's record
// of the end-to-end test shows the same listing.
FakeSetup AnsiSpread(std::int32_t version, std::int32_t status) {
    FakeSetup s = vgtest::Spread(2, version, status);
    s.ratio[0] = 2.5;
    s.ratio[1] = 2.7;
    s.ratio[2] = 3.2;
    return s;
}

using Scenario = vgtest::PageScenario;

const std::vector<Scenario>& ansiScenarios() {
    static const std::vector<Scenario> list = {
        {"ansi_current_normal.txt", 104600000, 1},
        {"ansi_current_error.txt", 104600000, 4701},
        {"ansi_older_angle_normal.txt", 104599999, 1},
        {"ansi_older_below_common_error.txt", 103499999, 0},
    };
    return list;
}

// The parameter rows 8 to 25: member, and whether it is a grade (else a measurement).
struct ParameterRow {
    int row;
    const char* member;
    bool grade;
};
const ParameterRow kParameterRows[] = {
    {8, "GradeScanOverall", true},      {9, "GradeEdgeDeter", true},     {10, "GradeMinReflect", true},
    {11, "PctMaxReflectance", false},   {12, "PctMinReflectance", false}, {13, "GradeRefDecode", true},
    {14, "GradeMinEdgeContrast", true}, {15, "PctMinEdgeContrast", false}, {16, "GradeSymbolContrast", true},
    {17, "PctSymbolContrast", false},   {18, "GradeModulation", true},   {19, "Modulation", false},
    {20, "GradeDefects", true},         {21, "Defects", false},          {22, "GradeDecodability", true},
    {23, "Decodability", false},        {24, "StartQuietZone", false},   {25, "StopQuietZone", false},
};

TEST(VerifyGridAnsi, PagesEqualTheirTypedListings) {
    vgtest::ExpectScenarioListings(ansiScenarios(), [](const Scenario& s) { return AnsiSpread(s.version, s.status); });
}

// Scan n is element n - 1 of every per-scan array, in column n, for every parameter row.
TEST(VerifyGridAnsi, EachScanColumnShowsItsOwnArrayElement) {
    vgtest::TypedSeparator typed;
    for (std::int32_t version : {104600000, 104599999, 103499999}) {
        FakeSetup setup = AnsiSpread(version, 1);
        int m = 0;
        for (auto& [name, g] : setup.ansiGrades) {
            for (int k = 0; k < 10; ++k) g.grades[k] = 'G' + k + (m % 3) * 10;  // letters G to f
            ++m;
        }
        m = 0;
        for (auto& [name, a] : setup.ansiScaled) {
            for (int k = 0; k < 10; ++k) a.values[k] = 100.0 * (m + 1) + k + 0.25;
            ++m;
        }
        GridWithFakes g;
        ASSERT_EQ(g.feed(setup), S_OK) << version;
        const nvforms::GridModel& page = g.page(kAnsiPage);
        for (const ParameterRow& p : kParameterRows) {
            for (int scan = 1; scan <= 10; ++scan) {
                const std::string expected =
                    p.grade ? std::string(1, static_cast<char>(setup.ansiGrades.at(p.member).grades[scan - 1]))
                            : nvforms::Format(setup.ansiScaled.at(p.member).values[scan - 1], "###0.00");
                EXPECT_EQ(page.TextMatrix(p.row, scan), expected)
                    << "version " << version << " " << p.member << " scan " << scan;
            }
        }
    }
}

// A verifier error marks the five symbol measures and the 180 scan cells (text only) and reads
// none of their members; the counts, the final grade's average and counts and the angle stay.
TEST(VerifyGridAnsi, AVerifierErrorMarksTheMeasuresAndScansAndReadsNone) {
    std::set<std::pair<int, int>> marked;
    for (int c = 2; c <= 10; c += 2) marked.insert({2, c});
    for (int r = 8; r <= 25; ++r)
        for (int c = 1; c <= 10; ++c) marked.insert({r, c});
    for (std::int32_t version : {104600000, 104599999, 103499999}) {
        for (std::int32_t status : {0, -1, 4, 4701}) {
            const std::string what = "version " + std::to_string(version) + " status " + std::to_string(status);
            GridWithFakes g;
            ASSERT_EQ(g.feed(AnsiSpread(version, status)), S_OK) << what;
            const nvforms::GridModel& page = g.page(kAnsiPage);
            std::set<std::pair<int, int>> shown;
            for (int r = 2; r <= 25; ++r) {
                if (r > 2 && r < 8) continue;  // rows 2 and 8 to 25
                for (int c = 0; c < 11; ++c)
                    if (page.TextMatrix(r, c) == "<error>") shown.insert({r, c});
            }
            EXPECT_EQ(shown.size(), 185u) << what;
            EXPECT_EQ(shown, marked) << what;
            for (const auto& [r, c] : marked) EXPECT_EQ(page.effectiveBackColor(r, c), page.BackColor()) << what;
            for (const std::string& read : g.log->reads) {
                const bool scanData = read.ends_with(".Grade") || read.ends_with(".Value");
                EXPECT_FALSE(scanData || read == "Score" || read == "OneXDim" || read == "Ratio" ||
                             read == "Height" || read == "Width")
                    << what << ": read " << read;
            }
            EXPECT_EQ(page.TextMatrix(1, 0), "Verifier Error = " + std::to_string(status)) << what;
            EXPECT_EQ(page.effectiveBackColor(1, 0), zelkit::kPoorColor) << what;
            EXPECT_EQ(page.TextMatrix(27, 8), "<error>") << what;
            EXPECT_EQ(page.TextMatrix(27, 9), "<error>") << what;
            EXPECT_EQ(page.TextMatrix(5, 1), "<error>") << what;
            EXPECT_EQ(page.TextMatrix(0, 2), "5000") << what;
            EXPECT_EQ(page.TextMatrix(5, 7), "1005") << what;
        }
    }
}

// An array shorter than the page needs ends the fill with subscript out of range: the cells
// written before stay, the redraw is back on.
TEST(VerifyGridAnsi, AShortArrayEndsTheFillWithSubscriptOutOfRange) {
    const HRESULT outOfRange = nvforms::RuntimeErrorHResult(nvforms::kErrSubscriptOutOfRange);
    const struct {
        const char* key;
        int length;
        int row, lastWrittenCol;  // the cell of the array that stays empty is (row, lastWrittenCol + 1)
    } cases[] = {
        {"GradeDefects.Grade", 9, 20, 9},
        {"StopQuietZone.Value", 9, 25, 9},
        {"GradeScanOverall.Grade", 0, 8, 0},
        {"Ratio", 2, 2, 8},
    };
    for (std::int32_t version : {104600000, 104000000}) {
        for (const auto& c : cases) {
            const std::string what = std::string(c.key) + " at " + std::to_string(version);
            GridWithFakes g;
            FakeSetup setup = AnsiSpread(version, 1);
            setup.arrayLengths[c.key] = c.length;
            EXPECT_EQ(g.feed(setup), outOfRange) << what;
            const nvforms::GridModel& page = g.page(kAnsiPage);
            EXPECT_TRUE(page.Redraw()) << what;
            if (c.lastWrittenCol > 0) {
                EXPECT_NE(page.TextMatrix(c.row, c.lastWrittenCol), "") << what;
            }
            const int empty = c.row == 2 ? c.lastWrittenCol + 2 : c.lastWrittenCol + 1;
            EXPECT_EQ(page.TextMatrix(c.row, empty), "") << what;
            EXPECT_EQ(page.TextMatrix(0, 9), "") << what << ": the angle comes after the scans";
        }
    }
}

// Both pages: a failure at any read of a fill is NewRecord's result and nothing is read after it;
// a value member that answers success without its object ends the fill with E_POINTER. Redraw is
// back on either way.
TEST(VerifyGridAnsiAndIaqg, AFailedReadOrMissingObjectEndsTheFillWithRedrawOn) {
    const std::set<std::string> objectMembers = {
        "ReportDecode", "ReportImage", "Status", "OverallGrade", "GradeScanOverall", "GradeEdgeDeter",
        "GradeMinReflect", "GradeRefDecode", "GradeMinEdgeContrast", "GradeSymbolContrast", "GradeModulation",
        "GradeDefects", "GradeDecodability", "PctMaxReflectance", "PctMinReflectance", "PctMinEdgeContrast",
        "PctSymbolContrast", "Modulation", "Defects", "Decodability", "StartQuietZone", "StopQuietZone",
        "GradeDotSize", "GradeDotCenter", "GradeAngleOfDistortion", "GradeOvality", "CellSize", "DotSizeOffset1",
        "DotSizeOffset2", "DotCenterOffset1", "DotCenterOffset2", "AngleOfDistortion", "CellFillX", "CellFillY",
        "Ovality"};
    for (std::int32_t type : {2, 3}) {
        const int page = zelkit::PageOfReportType(type);
        for (std::int32_t version : {104600000, 104599999, 103499999}) {
            for (std::int32_t status : {1, 4701}) {
                const FakeSetup setup = type == 2 ? AnsiSpread(version, status) : vgtest::Spread(3, version, status);
                GridWithFakes clean;
                ASSERT_EQ(clean.feed(setup), S_OK);
                const std::vector<std::string> reads = clean.log->reads;
                for (int n = 1; n <= static_cast<int>(reads.size()); ++n) {
                    const std::string what = "type " + std::to_string(type) + " version " + std::to_string(version) +
                                             " status " + std::to_string(status) + " read " + std::to_string(n) +
                                             " " + reads[static_cast<size_t>(n - 1)];
                    GridWithFakes failing;
                    failing.log->failAt = n;
                    auto report = vgtest::MakeFakeCycleReport(setup, failing.log);
                    EXPECT_EQ(failing.grid.NewRecord(report.get()), vgtest::kInjectedFailure) << what;
                    EXPECT_EQ(failing.log->count(), n) << what;
                    EXPECT_TRUE(failing.page(page).Redraw()) << what;

                    GridWithFakes missing;
                    missing.log->nullAt = n;
                    report = vgtest::MakeFakeCycleReport(setup, missing.log);
                    const bool object = objectMembers.count(reads[static_cast<size_t>(n - 1)]) != 0;
                    EXPECT_EQ(missing.grid.NewRecord(report.get()), object ? E_POINTER : S_OK) << what;
                    EXPECT_TRUE(missing.page(page).Redraw()) << what;
                }
            }
        }
    }
}

// Grade codes that are no character end the fill with invalid procedure call; a limit that fails
// keeps the text of the fill before.
TEST(VerifyGridAnsi, ANegativeGradeCodeEndsTheFill) {
    const HRESULT invalidCall = nvforms::RuntimeErrorHResult(nvforms::kErrInvalidProcedureCall);
    const struct {
        const char* what;
        std::int32_t lowGood, lowFair, scanGrade;
        const char* goodAfter;
        const char* fairAfter;
    } cases[] = {
        {"good limit", -128, 'D', 'A', "B", "C"},
        {"fair limit", 'A', -1, 'A', "A", "C"},
        {"scan grade", 'A', 'D', -66, "A", "D"},
    };
    for (const auto& c : cases) {
        GridWithFakes g;
        ASSERT_EQ(g.feed(AnsiSpread(104600000, 1)), S_OK);
        FakeSetup setup = AnsiSpread(104600000, 1);
        setup.ansiGrades["GradeScanOverall"].lowGoodRange = c.lowGood;
        setup.ansiGrades["GradeScanOverall"].lowFairRange = c.lowFair;
        setup.ansiGrades["GradeModulation"].grades[4] = c.scanGrade;
        EXPECT_EQ(g.feed(setup), invalidCall) << c.what;
        EXPECT_TRUE(g.page(kAnsiPage).Redraw()) << c.what;
        EXPECT_EQ(g.grid.gradeLimits().m_goodGrade, c.goodAfter) << c.what;
        EXPECT_EQ(g.grid.gradeLimits().m_fairGrade, c.fairAfter) << c.what;
    }
}

// The limits of the overall scan grade colour every grade cell, the final grade's included.
TEST(VerifyGridAnsi, TheOverallScanGradeLimitsColourEveryGradeCell) {
    using zelkit::kFairColor;
    using zelkit::kGoodColor;
    using zelkit::kPoorColor;
    const struct {
        std::int32_t lowGood, lowFair;
        nvforms::OleColor a, c, f;
    } cases[] = {
        {'B', 'C', kGoodColor, kFairColor, kPoorColor},
        {'F', 'F', kGoodColor, kGoodColor, kGoodColor},
        {'A', 'D', kGoodColor, kFairColor, kPoorColor},
        {'@', '@', kPoorColor, kPoorColor, kPoorColor},
    };
    for (const auto& c : cases) {
        FakeSetup setup = AnsiSpread(104600000, 1);
        setup.ansiGrades["GradeScanOverall"].lowGoodRange = c.lowGood;
        setup.ansiGrades["GradeScanOverall"].lowFairRange = c.lowFair;
        // The other grade members keep limits of their own that the page does not use.
        setup.ansiGrades["GradeDecodability"].grades[0] = 'A';
        setup.ansiGrades["GradeDecodability"].grades[1] = 'C';
        setup.ansiGrades["GradeDecodability"].grades[2] = 'F';
        setup.distributions["OverallGrade"].grade = 'C';
        GridWithFakes g;
        ASSERT_EQ(g.feed(setup), S_OK);
        const nvforms::GridModel& page = g.page(kAnsiPage);
        const std::string what = std::string(1, static_cast<char>(c.lowGood)) + static_cast<char>(c.lowFair);
        EXPECT_EQ(page.effectiveBackColor(22, 1), c.a) << what;
        EXPECT_EQ(page.effectiveBackColor(22, 2), c.c) << what;
        EXPECT_EQ(page.effectiveBackColor(22, 3), c.f) << what;
        EXPECT_EQ(page.effectiveBackColor(5, 1), c.c) << what;
        EXPECT_EQ(page.effectiveBackColor(5, 3), c.a) << what;
        EXPECT_EQ(page.effectiveBackColor(5, 7), c.f) << what;
    }
}

TEST(VerifyGridAnsi, GradedStatusesOneToThreeShowTheSamePage) {
    for (std::int32_t version : {104600000, 104599999, 103499999}) {
        GridWithFakes one;
        ASSERT_EQ(one.feed(AnsiSpread(version, 1)), S_OK);
        for (std::int32_t status : {2, 3}) {
            GridWithFakes g;
            ASSERT_EQ(g.feed(AnsiSpread(version, status)), S_OK);
            EXPECT_EQ(g.shown(), one.shown()) << "version " << version << " status " << status;
        }
    }
}

// Nothing of one report or layout survives the next fill: every pair of scenarios, in either
// order (30 rows to 28 and back), ends as the second alone.
TEST(VerifyGridAnsi, AFillAfterAnotherEqualsItsFillAlone) {
    vgtest::ExpectRefillEqualsFillAlone(
        ansiScenarios(), [](const Scenario& s) { return AnsiSpread(s.version, s.status); }, vgtest::UseOtherLight);
}

// The version gates: one below each shows less, the gate itself shows it; no gated member is
// read below its gate.
TEST(VerifyGridAnsi, VersionGatesChooseLayoutAngleAndRecordValues) {
    const struct {
        std::int32_t version;
        int rows;
        const char* angleCaption;
        const char* cell27_1;  // aperture (current) or target contrast (older)
        const char* height;    // (27,8)
    } cases[] = {
        {104600000, 30, "Angle", "15", "12.34"}, {104599999, 28, "Angle", "73", "12.34"},
        {103800000, 28, "Angle", "73", "12.34"}, {103799999, 28, "", "73", "12.34"},
        {103500000, 28, "", "73", "12.34"},      {103499999, 28, "", "", ""},
        {0, 28, "", "", ""},                     {-1, 28, "", "", ""},
    };
    for (const auto& c : cases) {
        GridWithFakes g;
        ASSERT_EQ(g.feed(AnsiSpread(c.version, 1)), S_OK) << c.version;
        EXPECT_TRUE(g.log->refused.empty()) << c.version << ": " << g.log->refused.front();
        const nvforms::GridModel& page = g.page(kAnsiPage);
        EXPECT_EQ(page.Rows(), c.rows) << c.version;
        EXPECT_EQ(page.FixedRows(), 8) << c.version;
        EXPECT_EQ(page.TextMatrix(0, 9), c.angleCaption) << c.version;
        EXPECT_EQ(page.TextMatrix(0, 10), *c.angleCaption ? "37" : "") << c.version;
        EXPECT_EQ(page.effectiveBackColor(0, 10), *c.angleCaption ? page.BackColor() : page.BackColorFixed())
            << c.version;
        EXPECT_EQ(page.TextMatrix(27, 1), c.cell27_1) << c.version;
        EXPECT_EQ(page.TextMatrix(27, 8), c.height) << c.version;
    }
}

TEST(VerifyGridAnsi, LightChannelCellsByChannelCount) {
    const struct {
        std::int32_t channels;
        const char* caption;
        const char* value;
    } cases[] = {{10, "LightChan", "3 of 10"}, {1, "LightChan", "1"}, {2, "", ""}, {9, "", ""}, {0, "", ""}};
    for (const auto& c : cases) {
        GridWithFakes g;
        FakeSetup setup = AnsiSpread(104600000, 1);
        setup.xLightChannels = c.channels;
        ASSERT_EQ(g.feed(setup), S_OK);
        EXPECT_EQ(g.page(kAnsiPage).TextMatrix(28, 10), c.caption) << c.channels;
        EXPECT_EQ(g.page(kAnsiPage).TextMatrix(29, 10), c.value) << c.channels;
    }
}

// ClearRecord blanks the scan table, the value cells of rows 0 and 2 and the final grade row,
// and nothing else.
TEST(VerifyGridAnsi, ClearRecordBlanksTheValueCellsOnly) {
    std::set<std::pair<int, int>> values;
    for (int r = 8; r <= 25; ++r)
        for (int c = 1; c <= 10; ++c) values.insert({r, c});
    for (int r : {0, 2})
        for (int c = 2; c <= 10; c += 2) values.insert({r, c});
    for (int c = 1; c <= 7; ++c) values.insert({5, c});
    for (std::int32_t version : {104600000, 104000000}) {
        GridWithFakes g;
        ASSERT_EQ(g.feed(AnsiSpread(version, 1)), S_OK);
        vgtest::ExpectClearRecordBlanksExactly(g, kAnsiPage, values, std::to_string(version));
    }
}

// Column 0 is 2.5 times column 1, halves to the even neighbour, in both layouts.
TEST(VerifyGridAnsi, ColumnZeroIsTwoAndAHalfColumnOnes) {
    const struct {
        int col1, col0;
    } cases[] = {{1000, 2500}, {1001, 2502}, {1003, 2508}};
    for (std::int32_t version : {104600000, 104599999}) {
        for (const auto& c : cases) {
            GridWithFakes g;
            g.page(kAnsiPage).setColWidth(1, c.col1);
            ASSERT_EQ(g.feed(AnsiSpread(version, 1)), S_OK);
            EXPECT_EQ(g.page(kAnsiPage).ColWidth(0), c.col0) << c.col1;
            ASSERT_EQ(g.feed(AnsiSpread(version, 1)), S_OK);
            EXPECT_EQ(g.page(kAnsiPage).ColWidth(0), c.col0) << c.col1 << " again";
        }
    }
}

// The page as a user sees it, in both layouts and with a verifier error (kept as PNGs when
// NORVALE_TEST_SHOTS names a folder).
TEST(VerifyGridAnsi, PagesRenderOffscreen) {
    for (const Scenario& s : ansiScenarios()) {
        GridWithFakes g;
        ASSERT_EQ(g.feed(AnsiSpread(s.version, s.status)), S_OK);
        g.grid.resize(1100, 700);
        const std::string name = std::string("verifygrid_") + s.golden;
        EXPECT_FALSE(formstest::shot(&g.grid, (name.substr(0, name.size() - 4) + ".png").c_str()).isNull()) << s.golden;
    }
}

}  // namespace
