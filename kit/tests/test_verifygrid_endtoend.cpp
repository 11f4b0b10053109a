// A record the camera simulator encodes, read by the record reader into the real report objects
// and shown by the control: the AIM page shows the values the simulator was told, cell by cell
// as the typed listing has them (a mixed-up offset or getter shows in some cell).
#include <gtest/gtest.h>

#include "kit/tests/verifygrid_testing.h"
#include "platform/forms/core/format.h"
#include "tamsyn/tests/tamsyn_reports_testing.h"

namespace {

camsim::DistributionValue dist(char grade, std::int8_t average10, std::int32_t firstCount) {
    camsim::DistributionValue d;
    d.grade = grade;
    d.average10 = average10;
    d.aCount = firstCount;
    d.bCount = firstCount + 1;
    d.cCount = firstCount + 2;
    d.dCount = firstCount + 3;
    d.fCount = firstCount + 4;
    d.rangeTestEnabled = 'Y';
    d.lowGoodRange = 'B';
    d.lowFairRange = 'C';
    return d;
}

camsim::ScaledValue scaled(std::int32_t hundredths, std::int32_t averageHundredths) {
    camsim::ScaledValue s;
    s.scale = 1;
    s.value = hundredths;
    s.average = averageHundredths;
    return s;
}

// The record of vgtest::Spread(1, 104600000, 1), as a camera sends it.
camsim::CycleRecord spreadRecord() {
    camsim::CycleRecord r = camsim::sampleRecord(camsim::kVerifyAIM);
    r.LiveData = 0;
    r.LearnStatus = -1;
    r.Decoded = 1;
    r.Exposure = 2500;
    r.Gain = 7;
    r.SelectedLight = 3;
    r.XLightChannels = 10;
    r.SelectedLightName = "Red";
    r.VerifyFlag = 2;
    r.VerifyType = camsim::kVerifyAIM;
    camsim::VerifyFields& v = r.verify;
    v.Status = camsim::StatusValue{1, 5000, 4000, 700, 300};
    v.OverallGrade = dist('A', 11, 1001);
    v.aim.GradeContrast = dist('B', 21, 1011);
    v.aim.GradeAxialNonuniformity = dist('C', 31, 1021);
    v.aim.GradePrintGrowth = dist('D', 41, 1031);
    v.aim.GradeUnusedErrorCorrection = dist('F', 51, 1041);
    v.aim.Contrast = scaled(30025, 40075);
    v.aim.AxialNonuniformity = scaled(30125, 40175);
    v.aim.PrintGrowthX = scaled(30225, 40275);
    v.aim.PrintGrowthY = scaled(30325, 40375);
    v.aim.UnusedErrorCorrection = scaled(30425, 40475);
    camsim::VerifySettings& s = v.settings;
    s = camsim::VerifySettings{};
    s.ContrastMin = 21;
    s.ContrastMax = 92;
    s.ContrastReport = 2;
    s.CellUnit = 300;
    s.CellUnitReport = 1;
    s.Aperture = 15;
    s.TargetCalibContrast = 73;
    s.ECCLevel = 26;
    s.Height = 1234;
    s.Width = 1200;
    s.Calibrated = 1;
    s.Angle = 37;
    s.TargetCalibReflectance = 81;
    s.XDimensionMin = 5;
    s.XDimensionMax = 9;
    s.Wavelength = 660;
    s.CalMeanLight = 128;
    s.CalExposure = 1250;
    s.CalGain = 4;
    s.CalBlackOffset = 10;
    s.AperturePercentage = 80;
    return r;
}

class VerifyGridEndToEnd : public tamsyntest::Registered {};

TEST_F(VerifyGridEndToEnd, ASimulatorRecordShowsTheValuesItWasGiven) {
    nvforms::SetDecimalSeparator('.');
    for (tamsyntest::Road road : {tamsyntest::Road::Buffer, tamsyntest::Road::Stream}) {
        nvcom::ComPtr<IDvCycleReport> report =
            tamsyntest::reportOf(spreadRecord(), tamsyntest::wire(camsim::kRevisionCurrent), road);
        ASSERT_TRUE(report);
        zelkit::VerifyReportGrid grid;
        ASSERT_EQ(grid.NewRecord(report.get()), S_OK);
        const std::string expected = vgtest::readGolden("aim_current_normal.txt");
        const std::string actual = vgtest::ListShown(grid);
        EXPECT_EQ(actual, expected) << vgtest::listingDiff(expected, actual);
    }
    nvforms::SetDecimalSeparator(0);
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
