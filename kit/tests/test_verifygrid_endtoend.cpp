// A record the camera simulator encodes, read by the record reader into the real report objects
// and shown by the control: the AIM page shows the values the simulator was told, cell by cell
// as the typed listing has them (a mixed-up offset or getter shows in some cell).
#include <gtest/gtest.h>

#include "kit/tests/verifygrid_testing.h"
#include "forms/core/format.h"
#include "tamsyn/tests/tamsyn_reports_testing.h"

namespace {

using vgtest::SimDistribution;
using vgtest::SimScaled;

// The record of vgtest::Spread(1, 104600000, 1), as a camera sends it.
camsim::CycleRecord spreadRecord() {
    camsim::CycleRecord r = vgtest::SimSpreadRecord(camsim::kVerifyAIM);
    camsim::VerifyFields& v = r.verify;
    v.OverallGrade = SimDistribution('A', 11, 1001);
    v.aim.GradeContrast = SimDistribution('B', 21, 1011);
    v.aim.GradeAxialNonuniformity = SimDistribution('C', 31, 1021);
    v.aim.GradePrintGrowth = SimDistribution('D', 41, 1031);
    v.aim.GradeUnusedErrorCorrection = SimDistribution('F', 51, 1041);
    v.aim.Contrast = SimScaled(30025, 40075);
    v.aim.AxialNonuniformity = SimScaled(30125, 40175);
    v.aim.PrintGrowthX = SimScaled(30225, 40275);
    v.aim.PrintGrowthY = SimScaled(30325, 40375);
    v.aim.UnusedErrorCorrection = SimScaled(30425, 40475);
    return r;
}

class VerifyGridEndToEnd : public tamsyntest::Registered {};

TEST_F(VerifyGridEndToEnd, ASimulatorRecordShowsTheValuesItWasGiven) {
    vgtest::TypedSeparator typed;
    for (tamsyntest::Road road : {tamsyntest::Road::Buffer, tamsyntest::Road::Stream}) {
        nvcom::ComPtr<IDvCycleReport> report =
            tamsyntest::reportOf(spreadRecord(), tamsyntest::wire(camsim::kRevisionCurrent), road);
        ASSERT_TRUE(report);
        zelkit::VerifyReportGrid grid;
        ASSERT_EQ(grid.NewRecord(report.get()), S_OK);
        vgtest::ExpectGolden(vgtest::ListShown(grid), "aim_current_normal.txt");
    }
}

// The dump program prints the same listing for the record saved as a report file.
TEST_F(VerifyGridEndToEnd, TheDumpProgramListsTheRecordOfAReportFile) {
    CCycleReport* holder = tamsyntest::readRecord(spreadRecord(), tamsyntest::wire(camsim::kRevisionCurrent));
    ASSERT_NE(holder, nullptr);
    testsupport::TempDir dir;
    const std::string file = dir.file("aim.rpt");
    ASSERT_TRUE(ReportToFile(file.c_str(), holder->Record()));
    holder->Release();
    std::string out;
    const int status = testsupport::run("LC_ALL=C " + testsupport::binDir() + "/verifygrid_dump " + file, &out);
    EXPECT_EQ(status, 0);
    const std::string expected = vgtest::readGolden("aim_current_normal.txt");
    EXPECT_EQ(out, expected) << vgtest::listingDiff(expected, out);
}

}  // namespace
