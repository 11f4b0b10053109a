// Strict fakes of the report objects the verification grid reads, for the tests of every page.
//
//   auto log = std::make_shared<vgtest::ReadLog>();
//   vgtest::FakeSetup setup = vgtest::Spread(/*type*/ 1, /*version*/ 104600000, /*status*/ 1);
//   nvcom::ComPtr<IDvCycleReport> report = vgtest::MakeFakeCycleReport(setup, log);
//   grid.NewRecord(report.get());
//   EXPECT_TRUE(log->refused.empty());
//
// The cycle, decode and image reports answer only what the grid may read (LiveData, ReportDecode,
// ReportImage, LearnExecuted, VerifyReport, SelectedLight, SelectedLightName, XLightChannels,
// Decoded, Exposure, Gain). The verification report is an object of the report type's class that
// answers IDvVerifyReport and its standard's interface (type 4: IDvVerifyReportDPM and
// IDvVerifyReportQELS); a type outside 1-6 gets the generic report. Members are gated by the
// record version as the report objects gate them, and fail with E_FAIL below their gate or for a
// type outside 1-6:
//   103500000  the common settings (Aperture ... Width); Quality20Z (types 5 and 6 only)
//   103600000  Enabled is bit 1 of the flag word (before: flag word non-zero)
//   103800000  Angle            104000000  TargetCalibReflectance
//   104100000  XDimensionMin/Max, SelectedLight
//   104200000  Wavelength, SelectedLightName, XLightChannels
//   104300000  CalMeanLight, CalExposure, CalGain, CalBlackOffset, AperturePercentage,
//              GradeMinReflectance, MinReflectance, MeanLight (type 6)
//   104600000  CurrentMeanLight (type 6 only)
// Every value-object member hands out a new object per read. Every read, of a report or of a value
// object, is logged by name ("Aperture", "OverallGrade.LowGoodRange"); a refused read (below its
// gate, or a member the fake does not serve) is logged in `refused` as well. A test can make read
// number N fail (failAt) or, when it is a read of an object, answer success without one (nullAt).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "tamsyn/IDvCycleReport.h"

namespace vgtest {

// The failure an injected read answers unless a test chooses another.
constexpr HRESULT kInjectedFailure = static_cast<HRESULT>(0x80040A01);

struct ReadLog {
    std::vector<std::string> reads;
    std::vector<std::string> refused;
    int failAt = 0;  // 1-based number of the read that fails; 0 none
    HRESULT failWith = kInjectedFailure;
    int nullAt = 0;  // 1-based number of an object read that answers success without an object
    int count() const { return static_cast<int>(reads.size()); }
};

struct DistributionSetup {
    std::int32_t grade = 'A';
    double average = 0;
    std::int32_t counts[5] = {};  // A, B, C, D, F
    std::int32_t rangeTestEnabled = 'Y', lowGoodRange = 'B', lowFairRange = 'C';
};
struct ScaledSetup {
    double value = 0, average = 0;
};
struct StatusSetup {
    std::int32_t current = 1, total = 0, good = 0, fair = 0, poor = 0;
};
struct AnsiGradeSetup {
    std::int32_t grades[10] = {};
    std::int32_t rangeTestEnabled = 'Y', lowGoodRange = 'B', lowFairRange = 'C';
};
struct AnsiScaledSetup {
    double values[10] = {};
};

struct FakeSetup {
    // cycle, decode and image reports
    bool liveData = false;
    bool decoded = true;
    bool learnExecuted = false;
    bool hasVerifyReport = true;  // false: VerifyReport answers an empty reference
    std::int32_t exposure = 0, gain = 0;
    std::int32_t selectedLight = 0, xLightChannels = 0;
    std::string selectedLightName;
    // verification report
    std::int32_t type = 1;
    std::int32_t version = 104600000;
    std::int32_t flag = 2;  // the verification flag word
    std::map<std::string, std::int32_t> numbers;  // 32-bit members by name (Aperture, CurrentGrade...)
    std::map<std::string, double> doubles;        // Score, OneXDim
    StatusSetup status;
    std::map<std::string, DistributionSetup> distributions;  // by member name
    std::map<std::string, ScaledSetup> scaled;
    std::map<std::string, AnsiGradeSetup> ansiGrades;
    std::map<std::string, AnsiScaledSetup> ansiScaled;
    double ratio[3] = {};
    std::int32_t scanGrades[10] = {};
    // ANSI page: element counts of per-scan arrays that hold fewer elements than the report's
    // (keyed "Ratio", "<member>.Grade" or "<member>.Value"; the first elements are kept).
    std::map<std::string, int> arrayLengths;
};

// A report of the type and version whose every field has a value of its own, so that each cell
// of a page shows a text no other field gives (the numbers are listed in verifygrid_fakes.cpp).
FakeSetup Spread(std::int32_t type, std::int32_t version, std::int32_t status = 1);

nvcom::ComPtr<IDvCycleReport> MakeFakeCycleReport(const FakeSetup& setup, std::shared_ptr<ReadLog> log);

// Single value objects, for tests of the cell helpers (reads logged as "<name>.<member>").
nvcom::ComPtr<IDistributionValue> MakeFakeDistribution(const DistributionSetup& setup, std::shared_ptr<ReadLog> log,
                                                       const std::string& name = "Distribution");
nvcom::ComPtr<IScaledValue> MakeFakeScaled(const ScaledSetup& setup, std::shared_ptr<ReadLog> log,
                                           const std::string& name = "Scaled");
nvcom::ComPtr<IStatusValue> MakeFakeStatus(const StatusSetup& setup, std::shared_ptr<ReadLog> log);

// --- ISO 15415 and ISO/AIM DPM pages ------------------------------------------------------------
// Spread(type, version, status) with the average grades of the parameters past the twelfth
// (grid nonuniformity 11.5, fixed pattern damage 11.6, modulation 11.7, reference decode 11.8,
// minimum reflectance 11.9) kept within what the record's signed tenths can carry, so that a
// simulator record holds the same values.
FakeSetup IsoSpread(std::int32_t type, std::int32_t version, std::int32_t status = 1);

}  // namespace vgtest
