// Shared by the verification grid's tests: a control fed with fake reports, goldens read from
// kit/tests/goldens, and a line-by-line comparison that names the first cells that differ.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/tests/support/verifygrid_fakes.h"
#include "kit/tests/support/verifygrid_listing.h"
#include "kit/verifygrid.h"
#include "platform/forms/gridview.h"
#include "platform/forms/labels.h"
#include "sim/record.h"
#include "testsupport/testsupport.h"

namespace vgtest {

inline std::string readGolden(const std::string& name) {
    std::ifstream in(testsupport::sourceDir() + "/kit/tests/goldens/" + name);
    EXPECT_TRUE(in.good()) << "golden " << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of two listings that differ (at most `limit`), for a failure message.
inline std::string listingDiff(const std::string& expected, const std::string& actual, int limit = 12) {
    std::istringstream e(expected), a(actual);
    std::string le, la, out;
    int shown = 0;
    for (int line = 1; shown < limit && (std::getline(e, le) ? true : (le.clear(), !a.eof())); ++line) {
        if (!std::getline(a, la)) la = "<none>";
        if (le != la) {
            out += "line " + std::to_string(line) + ": expected [" + le + "] got [" + la + "]\n";
            ++shown;
        }
        if (e.eof() && a.eof()) break;
    }
    return out;
}

// A control with its own read log; feed() hands it a fake report made from a setup.
struct GridWithFakes {
    zelkit::VerifyReportGrid grid;
    std::shared_ptr<ReadLog> log = std::make_shared<ReadLog>();

    HRESULT feed(const FakeSetup& setup) {
        log->reads.clear();
        log->refused.clear();
        auto report = MakeFakeCycleReport(setup, log);
        return grid.NewRecord(report.get());
    }
    nvforms::GridModel& page(int i) { return grid.Grid(i).model(); }
    // Page 0's cells and the backgrounds that apply, to compare before and after a change.
    struct Snapshot {
        std::vector<std::vector<nvforms::GridCell>> cells;
        std::vector<std::vector<nvforms::OleColor>> backs;
    };
    Snapshot snapshot(int i = 0) {
        Snapshot s;
        const nvforms::GridModel& m = page(i);
        for (int r = 0; r < m.Rows(); ++r) {
            s.cells.emplace_back();
            s.backs.emplace_back();
            for (int c = 0; c < m.Cols(); ++c) {
                s.cells.back().push_back(m.cell(r, c));
                s.backs.back().push_back(m.effectiveBackColor(r, c));
            }
        }
        return s;
    }
    std::string shown() const { return ListShown(grid); }
};

// --- records for the end-to-end tests ------------------------------------------------------------

// A distribution as a camera sends it: counts firstCount to firstCount + 4 for A to F, the limits
// B and C.
inline camsim::DistributionValue SimDistribution(char grade, std::int8_t average10, std::int32_t firstCount) {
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

inline camsim::ScaledValue SimScaled(std::int32_t hundredths, std::int32_t averageHundredths) {
    camsim::ScaledValue s;
    s.scale = 1;
    s.value = hundredths;
    s.average = averageHundredths;
    return s;
}

// The record of Spread(verifyType, 104600000, 1) as a camera sends it, up to the standard's own
// groups, which the caller fills: the cycle's light, exposure and gain, the status, the overall
// grade and the settings.
inline camsim::CycleRecord SpreadRecordBase(camsim::VerifyType verifyType) {
    camsim::CycleRecord r = camsim::sampleRecord(verifyType);
    r.LiveData = 0;
    r.LearnStatus = -1;
    r.Decoded = 1;
    r.Exposure = 2500;
    r.Gain = 7;
    r.SelectedLight = 3;
    r.XLightChannels = 10;
    r.SelectedLightName = "Red";
    r.VerifyFlag = 2;
    r.VerifyType = verifyType;
    camsim::VerifyFields& v = r.verify;
    v.Status = camsim::StatusValue{1, 5000, 4000, 700, 300};
    v.OverallGrade = SimDistribution('A', 11, 1001);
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

}  // namespace vgtest
