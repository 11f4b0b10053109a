// Records the camera simulator encodes, read by the record reader into the real report objects
// and shown by the control: the ANSI and IAQG pages show the values the simulator was told, cell
// by cell as their typed listings have them (a mixed-up offset, getter or scan shows in some cell).
#include <gtest/gtest.h>

#include "kit/tests/verifygrid_testing.h"
#include "forms/core/format.h"
#include "tamsyn/tests/tamsyn_reports_testing.h"

namespace {

using vgtest::SimDistribution;
using vgtest::SimScaled;

// Per-scan grades of the spread: parameter i, scan k shows the letter (i + k) mod 5 of "ABCDF".
camsim::AnsiGradeValue simScanGrades(int i) {
    static constexpr char kLetters[] = "ABCDF";
    camsim::AnsiGradeValue g;
    for (int k = 0; k < 10; ++k) g.grade[k] = kLetters[(i + k) % 5];
    g.rangeTestEnabled = 'Y';
    g.lowGoodRange = 'B';
    g.lowFairRange = 'C';
    return g;
}

// Per-scan measurements of the spread: parameter i, scan k shows 500 + 10 i + k + 0.5 (halves).
camsim::AnsiScaledValue simScanMeasures(int i) {
    camsim::AnsiScaledValue a;
    a.scale = 2;
    for (int k = 0; k < 10; ++k) a.value[k] = 2 * (500 + 10 * i + k) + 1;
    return a;
}

// The record of the ANSI page's spread (vgtest::Spread(2, ...) with ratios of whole tenths).
camsim::CycleRecord ansiRecord() {
    camsim::CycleRecord r = vgtest::SimSpreadRecord(camsim::kVerifyANSI);
    camsim::VerifyFields::Ansi& a = r.verify.ansi;
    a.Score = 35;
    a.OneXDim = 125;
    a.Ratio[0] = 25;
    a.Ratio[1] = 27;
    a.Ratio[2] = 32;
    a.GradeScanOverall = simScanGrades(0);
    a.GradeEdgeDeter = simScanGrades(1);
    a.GradeMinReflect = simScanGrades(2);
    a.GradeRefDecode = simScanGrades(3);
    a.GradeMinEdgeContrast = simScanGrades(4);
    a.GradeSymbolContrast = simScanGrades(5);
    a.GradeModulation = simScanGrades(6);
    a.GradeDefects = simScanGrades(7);
    a.GradeDecodability = simScanGrades(8);
    a.PctMaxReflectance = simScanMeasures(0);
    a.PctMinReflectance = simScanMeasures(1);
    a.PctMinEdgeContrast = simScanMeasures(2);
    a.PctSymbolContrast = simScanMeasures(3);
    a.Modulation = simScanMeasures(4);
    a.Defects = simScanMeasures(5);
    a.Decodability = simScanMeasures(6);
    a.StartQuietZone = simScanMeasures(7);
    a.StopQuietZone = simScanMeasures(8);
    return r;
}

// The record of vgtest::Spread(3, ...).
camsim::CycleRecord iaqgRecord() {
    camsim::CycleRecord r = vgtest::SimSpreadRecord(camsim::kVerifyIAQG);
    camsim::VerifyFields::Iaqg& q = r.verify.iaqg;
    q.GradeCellSize = SimDistribution('A', 61, 1051);
    q.GradeDotSize = SimDistribution('B', 71, 1061);
    q.GradeDotCenter = SimDistribution('C', 81, 1071);
    q.GradeAngleOfDistortion = SimDistribution('D', 91, 1081);
    q.GradeOvality = SimDistribution('F', 101, 1091);
    q.CellSize = SimScaled(30525, 40575);
    q.DotSizeOffset1 = SimScaled(30625, 40675);
    q.DotSizeOffset2 = SimScaled(30725, 40775);
    q.DotCenterOffset1 = SimScaled(30825, 40875);
    q.DotCenterOffset2 = SimScaled(30925, 40975);
    q.AngleOfDistortion = SimScaled(31025, 41075);
    q.CellFillX = SimScaled(31125, 41175);
    q.CellFillY = SimScaled(31225, 41275);
    q.Ovality = SimScaled(31325, 41375);
    return r;
}

class VerifyGridAnsiEndToEnd : public tamsyntest::Registered {};

TEST_F(VerifyGridAnsiEndToEnd, SimulatorRecordsShowTheValuesTheyWereGiven) {
    vgtest::TypedSeparator typed;
    const struct {
        const char* golden;
        camsim::CycleRecord record;
    } cases[] = {
        {"ansi_current_normal.txt", ansiRecord()},
        {"iaqg_current_normal.txt", iaqgRecord()},
    };
    for (const auto& c : cases) {
        for (tamsyntest::Road road : {tamsyntest::Road::Buffer, tamsyntest::Road::Stream}) {
            nvcom::ComPtr<IDvCycleReport> report =
                tamsyntest::reportOf(c.record, tamsyntest::wire(camsim::kRevisionCurrent), road);
            ASSERT_TRUE(report) << c.golden;
            zelkit::VerifyReportGrid grid;
            ASSERT_EQ(grid.NewRecord(report.get()), S_OK) << c.golden;
            vgtest::ExpectGolden(vgtest::ListShown(grid), c.golden);
        }
    }
}

// Records of 103000000 and 103200000 carry no scale for the stop quiet zone (the shorter blocks end
// before it, or a camera left it 0): its row stays empty while the measurements before it show.
TEST_F(VerifyGridAnsiEndToEnd, AStopQuietZoneWithoutScaleShowsEmptyCells) {
    vgtest::TypedSeparator typed;
    for (std::uint32_t revision : {103000000u, 103200000u}) {
        camsim::CycleRecord record = ansiRecord();
        record.verify.ansi.StopQuietZone.scale = 0;
        nvcom::ComPtr<IDvCycleReport> report = tamsyntest::reportOf(record, tamsyntest::wire(revision));
        ASSERT_TRUE(report) << revision;
        zelkit::VerifyReportGrid grid;
        ASSERT_EQ(grid.NewRecord(report.get()), S_OK) << revision;
        const nvforms::GridModel& page = grid.Grid(3).model();
        ASSERT_EQ(page.Rows(), 28) << revision;
        for (int scan = 1; scan <= 10; ++scan) {
            EXPECT_EQ(page.TextMatrix(25, scan), "") << revision << " scan " << scan;
            EXPECT_EQ(page.TextMatrix(23, scan), nvforms::Format(560 + scan - 1 + 0.5, "###0.00"))
                << revision << " scan " << scan;
        }
    }
}

}  // namespace
