// The report grid: its layout (captions, looks, sizes), the cells one real report fills, the number
// forms, the other time, the grade looks, the verification counts by report type, clearing, the
// redraw after a failing report, and the members by dispatch id. Expected cells are typed from
// the control's table, never read back from the code. Looks are written in the grid's dump form:
// text[alignment, b when bold, background (N window, F button face, G/Y/R light green, yellow,
// red, else hex), ":" text colour when one is set].
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kit/reportgrid.h"
#include "kit/tests/reportviews_testing.h"
#include "kit/tests/support/verifygrid_fakes.h"
#include "forms/core/olecolor.h"
#include "forms/core/twips.h"
#include "forms/gridview.h"
#include "forms/tests/forms_testing.h"

namespace {

using nvforms::GridModel;
using nvforms::OleColor;
using rvtest::distinctRecord;
using rvtest::reportOf;

constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

class ReportGridTest : public rvtest::ReportViewTest {
protected:
    GridModel& g() { return grid.Grid().model(); }
    void show(const camsim::CycleRecord& rec, const std::function<void(IDvCycleReport*)>& change = {}) {
        auto report = reportOf(rec);
        ASSERT_TRUE(report);
        if (change) change(report.get());
        ASSERT_EQ(grid.NewRecord(report.get()), S_OK) << tamsyntest::errorText();
    }
    formstest::SeparatorScope m_point{'.'};
    zelkit::ReportGrid grid;
};

// ---- layout -----------------------------------------------------------------------------------

const char* const kFreshLayout[zelkit::kReportGridRows] = {
    "[7bF]|Count[7bF]|Total[7bF]|Passed[7bF]|Failed[7bF]",
    "[9N]|Cycles[7bN:0x000000]|[9N:0x000000]|[9N:0x00C000]|[9N:0x0000FF]",
    "[9N]|Decodes[7bN:0x000000]|[9N:0x000000]|[9N:0x00C000]|[9N:0x0000FF]",
    "[9N]|Located[7bN:0x000000]|[9N:0x000000]|[9N:0x00C000]|[9N:0x0000FF]",
    "[9N]|Matches[7bN:0x000000]|[9N:0x000000]|[9N:0x00C000]|[9N:0x0000FF]",
    "[7bF]|Verify Total[7bF]|Good[7bF]|Fair[7bF]|Poor[7bF]",
    "[7N]|[7N]|[7G]|[7Y]|[7R]",
    "[7bF]|Timing (ms)[7bF]|Value[7bF]|Avg[7bF]|Max[7bF]",
    "[9N]|Cycle Time[7bN]|[9N]|[9N]|[9N]",
    "[9N]|Read Time[7bN]|[9N]|[9N]|[9N]",
    "[9N]|Proc Time[7bN]|[9N]|[9N]|[9N]",
    "[9N]|Acq Time[7bN]|[9N]|[9N]|[9N]",
    "[9N]|Other[7bN]|[9N]|[9N]|[9N]",
    "[7bF]|[7bF]|Alarms[7bF]|Retries[7bF]|PartQ[7bF]",
    "[9N]|[7bN]|[9N]|[9N]|[7N]",
    "[7bF]|[7bF]|Gain[7bF]|Exp[7bF]|[7bF]",
    "[9N]|Photo[7bN]|[9N]|[9N]|[9N]",
    "[7bF]|[7bF]|Decode[7bF]|Trigger[7bF]|Acq[7bF]",
    "[9N]|Overruns[7bN]|[9N]|[9N]|[9N]",
    "[7bF]|[7bF]|Avail[7bF]|Contig[7bF]|Frags[7bF]",
    "[9N]|Memory (MB)[7bN]|[9N]|[9N]|[9N]",
    "[7bF]|[7bF]|Overall[7bF]|Last 20[7bF]|[7bF]",
    "[9N]|Read Rate[7bN]|[9N]|[9N]|[9N]",
    "[7bF]|[7bF]|Overall[7bF]|Worst[7bF]|[7bF]",
    "[9N]|Reads/Min[7bN]|[9N]|[9N]|[9N]",
    "[7b0xFFC0C0]|[7b0xFFC0C0]|Overall[7b0xFFC0C0]|Growth[7b0xFFC0C0]|Contrast[7b0xFFC0C0]",
    "[70xFFC0C0]|AIM Grade[7b0xFFC0C0]|[7N]|[7N]|[7N]",
    "[90xFFC0C0]|[7b0xFFC0C0]|UEC[7b0xFFC0C0]|Axial NU[7b0xFFC0C0]|Value[7b0xFFC0C0]",
    "[70xFFC0C0]|[7b0xFFC0C0]|[7N]|[7N]|[7N]",
};

std::string row(const GridModel& m, int r) {
    std::string out;
    for (int c = 0; c < m.Cols(); ++c) out += (c ? "|" : "") + m.dumpCell(r, c);
    return out;
}

TEST_F(ReportGridTest, AFreshGridShowsTheCaptionsAndLooksOfTheTable) {
    ASSERT_EQ(g().Rows(), zelkit::kReportGridRows);
    ASSERT_EQ(g().Cols(), zelkit::kReportGridCols);
    EXPECT_EQ(g().FixedRows(), 0);
    EXPECT_EQ(g().FixedCols(), 0);
    EXPECT_TRUE(g().Redraw());
    for (int r = 0; r < zelkit::kReportGridRows; ++r) EXPECT_EQ(row(g(), r), kFreshLayout[r]) << "row " << r;
}

// Column 0 is 16 and column 1 85 pixels, in twips of the screen's scale; the rest keep the grid's
// defaults, and the sizes add up every row and column.
TEST_F(ReportGridTest, SizesAreInTwipsOfTheScreensScale) {
    struct Case {
        double twipsPerPixel;
        int col0, col1;
    };
    for (const Case& c : {Case{15, 240, 1275}, Case{12, 192, 1020}, Case{7.5, 120, 638}}) {
        nvforms::SetTwipsPerPixel(c.twipsPerPixel, c.twipsPerPixel);
        zelkit::ReportGrid scaled;
        nvforms::SetTwipsPerPixel(15, 15);
        const GridModel& m = scaled.Grid().model();
        EXPECT_EQ(m.ColWidth(0), c.col0) << c.twipsPerPixel;
        EXPECT_EQ(m.ColWidth(1), c.col1) << c.twipsPerPixel;
        EXPECT_EQ(scaled.GridWidth(), c.col0 + c.col1 + 3 * GridModel::kDefaultColWidth) << c.twipsPerPixel;
        EXPECT_EQ(scaled.GridHeight(), zelkit::kReportGridRows * GridModel::kDefaultRowHeight) << c.twipsPerPixel;
    }
}

// ---- one report ---------------------------------------------------------------------------------

struct Cell {
    int row, col;
    const char* text;
};

TEST_F(ReportGridTest, OneReportFillsEveryValueCellAndNothingElse) {
    show(distinctRecord());
    const Cell cells[] = {
        {1, 2, "10"},   {1, 3, "7"},     {1, 4, "3"},     {2, 3, "21"},     {2, 4, "22"},    {3, 3, "31"},
        {3, 4, "32"},   {4, 3, "41"},    {4, 4, "42"},    {6, 1, "5000"},   {6, 2, "4000"},  {6, 3, "700"},
        {6, 4, "300"},  {8, 2, "100"},   {8, 3, "102"},   {8, 4, "103"},    {9, 2, "30"},    {9, 3, "31"},
        {9, 4, "32"},   {10, 2, "40"},   {10, 3, "41"},   {10, 4, "42"},    {11, 2, "50"},   {11, 3, "51"},
        {11, 4, "52"},  {12, 2, "10"},   {14, 2, "51"},   {14, 3, "52"},    {14, 4, " 3/ 50"}, {16, 2, "250"},
        {16, 3, "10500"}, {18, 2, "61"}, {18, 3, "62"},   {18, 4, "63"},    {20, 2, ".500"}, {20, 3, ".000"},
        {20, 4, "71"},  {22, 2, "100.00%"}, {22, 3, "0.00%"}, {24, 2, "600"}, {24, 3, "550"}, {26, 2, "B"},
        {26, 3, "C"},   {26, 4, "D"},    {28, 2, "A"},    {28, 3, "F"},     {28, 4, "77"},
        // never written
        {2, 2, ""},     {3, 2, ""},      {4, 2, ""},      {12, 3, ""},      {12, 4, ""},     {16, 4, ""},
        {22, 4, ""},    {24, 4, ""},     {28, 0, ""},     {28, 1, ""},      {14, 0, ""},     {14, 1, ""},
    };
    for (const Cell& c : cells) EXPECT_EQ(g().TextMatrix(c.row, c.col), c.text) << c.row << "," << c.col;
    // Captions are untouched.
    for (int r : {0, 5, 7, 13, 25, 27}) EXPECT_EQ(row(g(), r), kFreshLayout[r]) << "row " << r;
    EXPECT_TRUE(g().Redraw());
}

TEST_F(ReportGridTest, NumberFormsOfTheValueCells) {
    struct Case {
        const char* what;
        std::function<void(camsim::CycleRecord&)> record;
        int row, col;
        const char* text;
        std::function<void(IDvCycleReport*)> report = {};
    };
    const Case cases[] = {
        {"more passed than cycles", [](auto& r) { r.CountCycle = 5, r.CountPassed = 7; }, 1, 4, "-2"},
        {"failed count beyond 32 bits", [](auto& r) { r.CountCycle = kMin32, r.CountPassed = 1; }, 1, 4,
         "-2147483649"},
        {"negative counter", [](auto& r) { r.CountDecodeFail = -5; }, 2, 4, "-5"},
        {"part queue off", [](auto& r) { r.PartQActive = 0; }, 14, 4, "disabled"},
        {"part queue negative", [](auto& r) { r.PartQCurrentCount = -1; }, 14, 4, "-1/ 50"},
        {"memory 12.3456 MB", [](auto& r) { r.MemAvail = 12945300; }, 20, 2, "12.346"},
        {"memory 1500 MB", [](auto& r) { r.MemContig = 1500 * 1048576; }, 20, 3, "1500.000"},
        {"rate 99.5", [](auto& r) { r.ReadRate = 99.5f; }, 22, 2, "99.50%"},
        {"rate not a number", [](auto& r) { r.ReadRate = std::nanf(""); }, 22, 2, ""},
        {"rate infinite", [](auto& r) { r.ReadRateWorst = std::numeric_limits<float>::infinity(); }, 22, 3, ""},
        {"no image report, gain", [](auto&) {}, 16, 2, "", [](IDvCycleReport* p) { p->put_ReportImage(nullptr); }},
        {"no image report, exposure", [](auto&) {}, 16, 3, "", [](IDvCycleReport* p) { p->put_ReportImage(nullptr); }},
    };
    for (const Case& c : cases) {
        camsim::CycleRecord rec = distinctRecord();
        c.record(rec);
        show(rec, c.report);
        EXPECT_EQ(g().TextMatrix(c.row, c.col), c.text) << c.what;
    }
}

// Cycle minus (processing + acquisition); when negative, cycle minus (acquisition / 2 + processing)
// rounded half to even, never below 0; the decode time takes no part; no count overflows.
TEST_F(ReportGridTest, OtherTime) {
    struct Case {
        std::int32_t cycle, acq, proc;
        const char* text;
    };
    const Case cases[] = {
        {10, 2, 3, "5"},
        {10, 6, 6, "1"},
        {10, 4, 9, "0"},
        {10, 5, 7, "0"},  // 0.5 to the even neighbour
        {12, 5, 8, "2"},  // 1.5 to the even neighbour
        {0, kMax32, kMax32, "0"},
        {kMax32, kMin32, 0, "4294967295"},
    };
    for (const Case& c : cases) {
        camsim::CycleRecord rec = distinctRecord();
        rec.TimeCycle = c.cycle;
        rec.TimeAcq = c.acq;
        rec.TimeProcessing = c.proc;
        rec.TimeDecode = 1000;
        show(rec);
        EXPECT_EQ(g().TextMatrix(12, 2), c.text) << c.cycle << " " << c.acq << " " << c.proc;
    }
}

// F red and bold, D to A black and regular, whatever the cell showed before; a grade outside 0-4
// shows no letter with the look of its side.
TEST_F(ReportGridTest, GradeCellsTakeTheLookOfTheirGrade) {
    struct Case {
        std::int32_t grade;
        const char* look;
    };
    const Case cases[] = {
        {0, "F[7bN:0x0000FF]"}, {1, "D[7N:0x000000]"},  {2, "C[7N:0x000000]"},   {3, "B[7N:0x000000]"},
        {4, "A[7N:0x000000]"},  {5, "[7N:0x000000]"},   {-1, "[7bN:0x0000FF]"},  {kMin32, "[7bN:0x0000FF]"},
        {kMax32, "[7N:0x000000]"},
    };
    for (std::int32_t before : {0, 4}) {
        for (const Case& c : cases) {
            camsim::CycleRecord rec = distinctRecord();
            rec.OverallGrade = before;
            show(rec);
            rec.OverallGrade = c.grade;
            show(rec);
            EXPECT_EQ(g().dumpCell(26, 2), c.look) << "grade " << c.grade << " after " << before;
        }
    }
}

// A decode result without an older verification result empties the five grade cells and the
// contrast value; the grade cells keep the look of their last grade.
TEST_F(ReportGridTest, NoOlderVerificationResultEmptiesTheGradeBand) {
    show(distinctRecord());
    camsim::CycleRecord rec = distinctRecord();
    rec.VerificationType = 0;
    show(rec);
    const Cell cells[] = {{26, 2, "[7N:0x000000]"}, {26, 3, "[7N:0x000000]"}, {26, 4, "[7N:0x000000]"},
                          {28, 2, "[7N:0x000000]"}, {28, 3, "[7bN:0x0000FF]"}, {28, 4, "[7N]"}};
    for (const Cell& c : cells) EXPECT_EQ(g().dumpCell(c.row, c.col), c.text) << c.row << "," << c.col;
}

// Row 6 shows the Status counts of the report's standard only for a decoded report with
// verification enabled and a type 1-6; otherwise it keeps what it showed.
TEST_F(ReportGridTest, VerificationCountsByReportType) {
    struct Case {
        std::int32_t type, flag, decoded;
        bool written;
    };
    const Case cases[] = {
        {camsim::kVerifyAIM, 2, 1, true},  {camsim::kVerifyANSI, 2, 1, true},   {camsim::kVerifyIAQG, 2, 1, true},
        {camsim::kVerifyDPM, 2, 1, true},  {camsim::kVerifyISO, 2, 1, true},    {camsim::kVerifyISOAIM, 2, 1, true},
        {camsim::kVerifyNone, 2, 1, false}, {7, 2, 1, false},                   {camsim::kVerifyAIM, 2, 0, false},
        {camsim::kVerifyDPM, 0, 1, false},
    };
    const std::vector<std::string> before = {"1", "11", "12", "13"};
    const std::vector<std::string> after = {"5000", "4000", "700", "300"};
    for (const Case& c : cases) {
        camsim::CycleRecord first = distinctRecord();
        first.verify.Status = camsim::StatusValue{1, 1, 11, 12, 13};
        show(first);
        camsim::CycleRecord rec = distinctRecord();
        rec.VerifyType = c.type;
        rec.VerifyFlag = c.flag;
        rec.Decoded = c.decoded;
        show(rec);
        std::vector<std::string> shown;
        for (int col = 1; col <= 4; ++col) shown.push_back(g().TextMatrix(6, col));
        EXPECT_EQ(shown, c.written ? after : before) << "type " << c.type << " flag " << c.flag << " decoded "
                                                     << c.decoded;
    }
}

// ---- clearing -----------------------------------------------------------------------------------

// ClearRecord, and NewRecord with no report, empty the value texts only: captions and looks stay
// as they were, a failing grade cell stays red and bold.
TEST_F(ReportGridTest, ClearingEmptiesTheTextsAndKeepsTheLooks) {
    const std::vector<std::pair<int, int>> gradeCells = {{26, 2}, {26, 3}, {26, 4}, {28, 2}, {28, 3}};
    zelkit::ReportGrid byNothing;
    for (zelkit::ReportGrid* target : {&grid, &byNothing}) {
        auto report = reportOf(distinctRecord());
        ASSERT_EQ(target->NewRecord(report.get()), S_OK);
    }
    grid.ClearRecord();
    ASSERT_EQ(byNothing.NewRecord(nullptr), S_OK);
    EXPECT_EQ(byNothing.Grid().model().dump(), g().dump());
    zelkit::ReportGrid fresh;
    for (int r = 0; r < zelkit::kReportGridRows; ++r) {
        for (int c = 0; c < zelkit::kReportGridCols; ++c) {
            if (std::find(gradeCells.begin(), gradeCells.end(), std::make_pair(r, c)) != gradeCells.end()) continue;
            EXPECT_EQ(g().dumpCell(r, c), fresh.Grid().model().dumpCell(r, c)) << r << "," << c;
        }
    }
    EXPECT_EQ(g().dumpCell(28, 3), "[7bN:0x0000FF]");  // was F
    EXPECT_EQ(g().dumpCell(26, 2), "[7N:0x000000]");   // was B
    EXPECT_TRUE(g().Redraw());
}

// ---- failures -----------------------------------------------------------------------------------

// A report whose members fail ends NewRecord with the failure, and the grid repaints again:
// the next report shows.
TEST_F(ReportGridTest, RedrawComesBackOnAfterAFailingReport) {
    auto log = std::make_shared<vgtest::ReadLog>();
    auto failing = vgtest::MakeFakeCycleReport(vgtest::FakeSetup{}, log);
    const int repaints = g().repaintCount();
    EXPECT_EQ(grid.NewRecord(failing.get()), E_FAIL);
    EXPECT_TRUE(g().Redraw());
    show(distinctRecord());
    EXPECT_EQ(g().TextMatrix(1, 2), "10");
    EXPECT_GT(g().repaintCount(), repaints);
}

// ---- dispatch ----------------------------------------------------------------------------------

TEST_F(ReportGridTest, MembersByDispatchId) {
    IDispatch* d = grid.dispatch();
    auto report = reportOf(distinctRecord());
    ASSERT_EQ(rvtest::invoke(d, 0x60030006, {nvcom::Variant(static_cast<IDispatch*>(report.get()))}), S_OK);
    EXPECT_EQ(g().TextMatrix(1, 2), "10");
    ASSERT_EQ(rvtest::invoke(d, 0x60030007), S_OK);
    EXPECT_EQ(g().TextMatrix(1, 2), "");
    ASSERT_EQ(rvtest::invoke(d, 0x60030006, {nvcom::Variant(static_cast<IDispatch*>(report.get()))}), S_OK);
    ASSERT_EQ(rvtest::invoke(d, 0x60030006, {nvcom::Variant(static_cast<IDispatch*>(nullptr))}), S_OK);
    EXPECT_EQ(g().TextMatrix(1, 2), "");
    nvcom::Variant height, width;
    ASSERT_EQ(rvtest::invoke(d, 0x6003000E, {}, &height), S_OK);
    ASSERT_EQ(rvtest::invoke(d, 0x6003000F, {}, &width), S_OK);
    EXPECT_EQ(height.vt, VT_I4);
    EXPECT_EQ(height.lVal, grid.GridHeight());
    EXPECT_EQ(width.lVal, grid.GridWidth());
    // An object that is no cycle report is refused.
    EXPECT_TRUE(FAILED(rvtest::invoke(d, 0x60030006, {nvcom::Variant(d)})));
}

// ---- on screen ----------------------------------------------------------------------------------

TEST_F(ReportGridTest, RendersTheColouredBands) {
    show(distinctRecord());
    grid.resize(400, 520);
    const QImage img = formstest::shot(&grid, "reportgrid.png");
    const nvforms::GridView& view = grid.Grid();
    struct Probe {
        int row, col;
        QColor color;
    };
    const Probe probes[] = {
        {6, 2, QColor(128, 255, 128)}, {6, 3, QColor(255, 255, 128)}, {6, 4, QColor(255, 128, 128)},
        {25, 2, QColor(192, 192, 255)}, {27, 0, QColor(192, 192, 255)},
    };
    for (const Probe& p : probes) {
        const QRect r = view.cellRect(p.row, p.col).translated(view.pos());
        EXPECT_TRUE(formstest::near(img.pixelColor(r.left() + 3, r.center().y()), p.color)) << p.row << "," << p.col;
    }
    // The passed count is written in green, the failed count in red.
    EXPECT_TRUE(formstest::anyPixelNear(img, view.cellRect(1, 3), QColor(0, 192, 0), 40));
    EXPECT_TRUE(formstest::anyPixelNear(img, view.cellRect(1, 4), QColor(255, 0, 0), 40));
}

}  // namespace
