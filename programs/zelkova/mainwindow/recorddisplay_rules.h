// What the main window shows of a record without a window: the status bar's count mode and its
// figures. The calibration status it shows follows verification/calstatus_rules.h.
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

}  // namespace zelkova
