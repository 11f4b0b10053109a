// ISO 15415 and ISO/AIM DPM records the camera simulator encodes, read by the record reader into
// the real report objects and shown by the control: each page shows the values the simulator was
// told, cell by cell as its typed listing has them. Every field carries a value of its own, so a
// mix-up of the two detail layouts (the minimum reflectance against the current mean light, say)
// or of two getters (the x-dimension minimum and maximum) shows in some cell.
#include <gtest/gtest.h>

#include "kit/tests/verifygrid_testing.h"
#include "forms/core/format.h"
#include "tamsyn/tests/tamsyn_reports_testing.h"

namespace {

using vgtest::SimDistribution;
using vgtest::SimScaled;

// The record of vgtest::IsoSpread(type, 104600000, 1), as a camera sends it.
camsim::CycleRecord isoSpreadRecord(std::int32_t type) {
    camsim::CycleRecord r = vgtest::SimSpreadRecord(static_cast<camsim::VerifyType>(type));
    camsim::VerifyFields& v = r.verify;
    auto& iso = v.iso;
    iso.GradeContrast = SimDistribution('B', 21, 1011);
    iso.Contrast = SimScaled(30025, 40075);
    iso.GradeAxialNonuniformity = SimDistribution('C', 31, 1021);
    iso.AxialNonuniformity = SimScaled(30125, 40175);
    iso.GradeUnusedErrorCorrection = SimDistribution('F', 51, 1041);
    iso.UnusedErrorCorrection = SimScaled(30425, 40475);
    iso.PrintGrowthX = SimScaled(30225, 40275);
    iso.PrintGrowthY = SimScaled(30325, 40375);
    iso.CellSize = SimScaled(30525, 40575);
    iso.GradeGridNonuniformity = SimDistribution('F', 115, 1141);
    iso.GridNonuniformity = SimScaled(31925, 41975);
    iso.GradeFixedPatternDamage = SimDistribution('A', 116, 1151);
    iso.GradeModulation = SimDistribution('B', 117, 1161);
    iso.GradeReferenceDecode = SimDistribution('C', 118, 1171);
    iso.Quality20Z = 1;
    v.isoaim.GradeMinReflectance = SimDistribution('D', 119, 1181);
    v.isoaim.MinReflectance = SimScaled(32025, 42075);
    v.isoaim.CurrentMeanLight = 140;
    return r;
}

class VerifyGridIsoEndToEnd : public tamsyntest::Registered {};

TEST_F(VerifyGridIsoEndToEnd, SimulatorRecordsShowTheValuesTheyWereGiven) {
    vgtest::TypedSeparator typed;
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
        vgtest::ExpectGolden(vgtest::ListShown(grid), c.golden);
    }
}

}  // namespace
