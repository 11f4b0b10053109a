// A DPM record the camera simulator encodes, read by the record reader into the real report
// objects and shown by the control. Every parameter has its own grade, average, counts,
// measurement and grade ranges, so a getter read for the wrong parameter or a range table in the
// wrong order shows in some cell or colour of the typed listing.
#include <gtest/gtest.h>

#include "kit/tests/verifygrid_testing.h"
#include "forms/core/format.h"
#include "tamsyn/tests/tamsyn_reports_testing.h"

namespace {

using vgtest::SimDistribution;
using vgtest::SimScaled;

camsim::CycleRecord dpmRecord() {
    camsim::CycleRecord r = vgtest::SimSpreadRecord(camsim::kVerifyDPM);
    camsim::VerifyFields& v = r.verify;
    v.Status.currentStatus = 2;
    v.OverallGrade = SimDistribution('B', 11, 2001, 'Y', 'B', 'C');
    camsim::VerifyFields::Dpm& d = v.dpm;
    d.GradeCellSize = SimDistribution('A', 21, 2011, 'Y', 'A', 'B');
    d.GradeCenterOffset = SimDistribution('C', 31, 2021, 'Y', 'C', 'D');
    d.GradeSizeOffset = SimDistribution('B', 41, 2031, 'Y', 'A', 'C');
    d.GradeCellModulation = SimDistribution('D', 51, 2041, 'Y', 'B', 'D');
    d.GradeBorderMatch = SimDistribution('F', 61, 2051, 'Y', 'A', 'F');
    d.GradeContrast = SimDistribution('A', 71, 2061, 'N', 'B', 'C');
    d.GradeAxialNonuniformity = SimDistribution('D', 81, 2071, 'Y', 'D', 'F');
    d.GradePrintGrowth = SimDistribution('C', 91, 2081, 'Y', 'C', 'F');
    d.GradeUnusedErrorCorrection = SimDistribution('B', 101, 2091, 'Y', 'A', 'A');
    d.GradeAngleOfDistortion = SimDistribution('F', 111, 2101, 'Y', 'B', 'F');
    d.CellSize = SimScaled(50125, 60125);
    d.CenterOffset = SimScaled(50225, 60225);
    d.SizeOffset = SimScaled(50325, 60325);
    d.CellModulation1 = SimScaled(50425, 60425);
    d.CellModulation2 = SimScaled(50525, 60525);
    d.BorderMatch = SimScaled(50625, 60625);
    d.Contrast = SimScaled(50725, 60725);
    d.AxialNonuniformity = SimScaled(50825, 60825);
    d.PrintGrowthX = SimScaled(50925, 60925);
    d.PrintGrowthY = SimScaled(51025, 61025);
    d.UnusedErrorCorrection = SimScaled(51125, 61125);
    d.AngleOfDistortion = SimScaled(51225, 61225);
    return r;
}

class VerifyGridDpmEndToEnd : public tamsyntest::Registered {};

TEST_F(VerifyGridDpmEndToEnd, ASimulatorRecordShowsTheValuesItWasGiven) {
    vgtest::TypedSeparator typed;
    nvcom::ComPtr<IDvCycleReport> report =
        tamsyntest::reportOf(dpmRecord(), tamsyntest::wire(camsim::kRevisionCurrent), tamsyntest::Road::Stream);
    ASSERT_TRUE(report);
    zelkit::VerifyReportGrid grid;
    ASSERT_EQ(grid.NewRecord(report.get()), S_OK);
    vgtest::ExpectGolden(vgtest::ListShown(grid), "dpm_endtoend_current.txt");
}

}  // namespace
