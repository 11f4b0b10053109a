// ISO 15415 and ISO/AIM DPM records the camera simulator encodes, read by the record reader into
// the real report objects and shown by the control: each page shows the values the simulator was
// told, cell by cell as its typed listing has them. Every field carries a value of its own, so a
// mix-up of the two detail layouts (the minimum reflectance against the current mean light, say)
// or of two getters (the x-dimension minimum and maximum) shows in some cell.
#include <gtest/gtest.h>

#include "kit/tests/verifygrid_testing.h"
#include "platform/forms/core/format.h"
#include "tamsyn/tests/tamsyn_reports_testing.h"

namespace {

using vgtest::simDistribution;
using vgtest::simScaled;

// The record of vgtest::IsoSpread(type, 104600000, 1), as a camera sends it.
camsim::CycleRecord isoSpreadRecord(std::int32_t type) {
    camsim::CycleRecord r = vgtest::simSpreadRecord(type);
    camsim::VerifyFields& v = r.verify;
    auto& iso = v.iso;
    iso.GradeContrast = simDistribution('B', 21, 1011);
    iso.Contrast = simScaled(30025, 40075);
    iso.GradeAxialNonuniformity = simDistribution('C', 31, 1021);
    iso.AxialNonuniformity = simScaled(30125, 40175);
    iso.GradeUnusedErrorCorrection = simDistribution('F', 51, 1041);
    iso.UnusedErrorCorrection = simScaled(30425, 40475);
    iso.PrintGrowthX = simScaled(30225, 40275);
    iso.PrintGrowthY = simScaled(30325, 40375);
    iso.CellSize = simScaled(30525, 40575);
    iso.GradeGridNonuniformity = simDistribution('F', 115, 1141);
    iso.GridNonuniformity = simScaled(31925, 41975);
    iso.GradeFixedPatternDamage = simDistribution('A', 116, 1151);
    iso.GradeModulation = simDistribution('B', 117, 1161);
    iso.GradeReferenceDecode = simDistribution('C', 118, 1171);
    iso.Quality20Z = 1;
    v.isoaim.GradeMinReflectance = simDistribution('D', 119, 1181);
    v.isoaim.MinReflectance = simScaled(32025, 42075);
    v.isoaim.CurrentMeanLight = 140;
    return r;
}

class VerifyGridIsoEndToEnd : public tamsyntest::Registered {};

TEST_F(VerifyGridIsoEndToEnd, SimulatorRecordsShowTheValuesTheyWereGiven) {
    nvforms::SetDecimalSeparator('.');
    const struct {
        std::int32_t type;
        const char* golden;
    } cases[] = {{camsim::kVerifyISO, "iso_current_normal.txt"}, {camsim::kVerifyISOAIM, "isoaim_current_normal.txt"}};
    for (const auto& c : cases) {
        nvcom::ComPtr<IDvCycleReport> report =
            tamsyntest::reportOf(isoSpreadRecord(c.type), tamsyntest::wire(camsim::kRevisionCurrent));
        ASSERT_TRUE(report) << c.golden;
        zelkit::VerifyReportGrid grid;
        ASSERT_EQ(grid.NewRecord(report.get()), S_OK) << c.golden;
        const std::string expected = vgtest::readGolden(c.golden);
        const std::string actual = vgtest::ListShown(grid);
        EXPECT_EQ(actual, expected) << c.golden << "\n" << vgtest::listingDiff(expected, actual);
    }
    nvforms::SetDecimalSeparator(0);
}

}  // namespace
