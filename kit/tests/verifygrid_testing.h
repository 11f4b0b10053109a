// Shared by the verification grid's tests: a control fed with fake reports, goldens read from
// kit/tests/goldens, and a line-by-line comparison that names the first cells that differ.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kit/tests/support/verifygrid_fakes.h"
#include "kit/tests/support/verifygrid_listing.h"
#include "kit/verifygrid.h"
#include "forms/core/format.h"
#include "forms/gridview.h"
#include "forms/labels.h"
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

// Verification groups of a simulator record, for the end-to-end tests: a grade group whose counts
// run from firstCount up, a measurement in hundredths (scale 1).
inline camsim::DistributionValue SimDistribution(char grade, std::int8_t average10, std::int32_t firstCount,
                                                 char rangeTest = 'Y', char lowGood = 'B', char lowFair = 'C') {
    camsim::DistributionValue d;
    d.grade = grade;
    d.average10 = average10;
    d.aCount = firstCount;
    d.bCount = firstCount + 1;
    d.cCount = firstCount + 2;
    d.dCount = firstCount + 3;
    d.fCount = firstCount + 4;
    d.rangeTestEnabled = rangeTest;
    d.lowGoodRange = lowGood;
    d.lowFairRange = lowFair;
    return d;
}

inline camsim::ScaledValue SimScaled(std::int32_t hundredths, std::int32_t averageHundredths) {
    camsim::ScaledValue s;
    s.scale = 1;
    s.value = hundredths;
    s.average = averageHundredths;
    return s;
}

// The settings group of vgtest::Spread, as a camera sends it.
inline camsim::VerifySettings SimSpreadSettings() {
    camsim::VerifySettings s;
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
    return s;
}

// A record of the report type with the cycle, image and settings values of vgtest::Spread (status
// 1 and its counts, the overall grade); the test sets the type's grade and measurement groups.
inline camsim::CycleRecord SimSpreadRecord(camsim::VerifyType type) {
    camsim::CycleRecord r = camsim::sampleRecord(type);
    r.LiveData = 0;
    r.LearnStatus = -1;
    r.Decoded = 1;
    r.Exposure = 2500;
    r.Gain = 7;
    r.SelectedLight = 3;
    r.XLightChannels = 10;
    r.SelectedLightName = "Red";
    r.VerifyFlag = 2;
    r.VerifyType = type;
    r.verify.Status = camsim::StatusValue{1, 5000, 4000, 700, 300};
    r.verify.OverallGrade = SimDistribution('A', 11, 1001);
    r.verify.settings = SimSpreadSettings();
    return r;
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

// A page's scenario: a fill of a report of this version and status shows the golden listing.
struct PageScenario {
    const char* golden;
    std::int32_t version;
    std::int32_t status;
};

// "." as the decimal separator, the one the listings are typed with, for its scope.
class TypedSeparator {
public:
    TypedSeparator() { nvforms::SetDecimalSeparator('.'); }
    ~TypedSeparator() { nvforms::SetDecimalSeparator(0); }
    TypedSeparator(const TypedSeparator&) = delete;
    TypedSeparator& operator=(const TypedSeparator&) = delete;
};

// `actual` is the golden listing; a failure names the golden and the first lines that differ.
inline void ExpectGolden(const std::string& actual, const std::string& golden) {
    const std::string expected = readGolden(golden);
    EXPECT_EQ(actual, expected) << golden << "\n" << listingDiff(expected, actual);
}

// Each scenario's fill of make(scenario) succeeds, refuses no read and shows its golden listing.
template <class Scenario, class Make>
void ExpectScenarioListings(const std::vector<Scenario>& scenarios, Make make) {
    TypedSeparator typed;
    for (const Scenario& s : scenarios) {
        GridWithFakes g;
        ASSERT_EQ(g.feed(make(s)), S_OK) << s.golden;
        EXPECT_TRUE(g.log->refused.empty()) << s.golden << ": " << g.log->refused.front();
        ExpectGolden(g.shown(), s.golden);
    }
}

// Nothing of one report or layout survives the next fill: for every pair of scenarios `paired`
// accepts, a fill of make(first) changed by `alterFirst`, then a fill of make(second), shows what
// a fill of make(second) alone shows.
template <class Scenario, class Make, class Alter, class Paired>
void ExpectRefillEqualsFillAlone(const std::vector<Scenario>& scenarios, Make make, Alter alterFirst, Paired paired) {
    for (const Scenario& second : scenarios) {
        GridWithFakes alone;
        ASSERT_EQ(alone.feed(make(second)), S_OK);
        for (const Scenario& first : scenarios) {
            if (!paired(first, second)) continue;
            GridWithFakes g;
            FakeSetup before = make(first);
            alterFirst(before);
            ASSERT_EQ(g.feed(before), S_OK);
            ASSERT_EQ(g.feed(make(second)), S_OK);
            EXPECT_EQ(g.shown(), alone.shown()) << first.golden << " then " << second.golden << "\n"
                                                << listingDiff(alone.shown(), g.shown());
        }
    }
}

template <class Scenario, class Make, class Alter>
void ExpectRefillEqualsFillAlone(const std::vector<Scenario>& scenarios, Make make, Alter alterFirst) {
    ExpectRefillEqualsFillAlone(scenarios, make, alterFirst, [](const Scenario&, const Scenario&) { return true; });
}

// ClearRecord empties exactly the texts of the cells in `values` of the page and keeps every
// background; `what` names the fill in a failure.
inline void ExpectClearRecordBlanksExactly(GridWithFakes& g, int page, const std::set<std::pair<int, int>>& values,
                                           const std::string& what) {
    const auto before = g.snapshot(page);
    g.grid.ClearRecord();
    const auto after = g.snapshot(page);
    for (size_t r = 0; r < before.cells.size(); ++r) {
        for (size_t c = 0; c < before.cells[r].size(); ++c) {
            const bool value = values.count({static_cast<int>(r), static_cast<int>(c)}) != 0;
            EXPECT_EQ(after.cells[r][c].text, value ? "" : before.cells[r][c].text)
                << what << " (" << r << "," << c << ")";
            EXPECT_EQ(after.backs[r][c], before.backs[r][c]) << what << " (" << r << "," << c << ")";
        }
    }
}

// Another light for a first fill: the name "Blue" and one light channel.
inline void UseOtherLight(FakeSetup& setup) {
    setup.selectedLightName = "Blue";
    setup.xLightChannels = 1;
}

}  // namespace vgtest
