// What the main window shows of a record without a window: the status bar's count mode, and the
// calibration status rule of the camera's reply (shared with the verification calibration).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelkova {

// The three count fields: totals of the cycle counters, or the grades of the verification report.
enum class CountMode { Totals, Grades };

struct CountFieldsLook {
    std::array<int, 3> labelIds;      // string table ids, first field first
    std::array<unsigned, 3> colors;   // OLE colours of the fields' backgrounds
};

// Grades are shown for a decoded record with verification on from software generation 4 on;
// the decode and verification values are only asked for from generation 4 on.
inline bool ReadsVerification(std::int16_t firmwareLevel) { return firmwareLevel >= 4; }
CountMode CountModeOf(std::int16_t firmwareLevel, bool decoded, std::int32_t verifyEnabled);
const CountFieldsLook& CountLook(CountMode mode);
// The totals' three values: cycles, passed, and the difference (beyond 32 bits run-time error 6).
std::array<std::int32_t, 3> TotalCounts(std::int32_t cycles, std::int32_t passed);

// The verification standards whose Status the grades are read from (report types 1 to 6).
bool HasGradeStatus(std::int32_t reportType);

// The "CALIBRATED" setting's first parameter exactly "FALSE" means not calibrated; anything
// else has the camera asked for its calibration text.
bool CalibratedFromSetting(std::string_view parameter0);
// The calibration text of a "CALIBRATED_STRING" reply line: the command word and its blank
// (18 characters) dropped, then the two quotes around the rest. A reply too short for that raises
// run-time error 5.
std::string CalibrationTextOf(std::string_view reply);
// g_CalStatusText for the outcome.
std::string CalStatusText(bool calibrated, std::string_view calibrationText);
// The failure box of the calibration query, for the window named windowName.
std::string CalStatusErrorTitle(std::string_view windowName);
std::string CalStatusErrorText(std::string_view windowName, std::int32_t number, std::string_view description);

}  // namespace zelkova
