/*
 * Chooses how the three status bar count fields look and what they hold. A caller gets a mode from
 * the firmware level, decode result and verification setting, then uses it to pick one of two
 * fixed looks, or computes the totals.
 */
#include "programs/zelkova/mainwindow/recorddisplay_rules.h"

#include <cstdint>

#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"
#include "programs/zelkova/base/strings.h"

namespace zelkova {
namespace {

// OLE colours are laid out as 0x00BBGGRR, so 0x80FFFF is yellow; a set top bit selects a system
// colour by index instead.
constexpr unsigned kWindowBackground = 0x80000005u;
constexpr unsigned kLightGreen = 0x80FF80u;
constexpr unsigned kLightYellow = 0x80FFFFu;
constexpr unsigned kLightRed = 0x8080FFu;

}  // namespace

CountMode CountModeOf(std::int16_t firmwareLevel, bool decoded, std::int32_t verifyEnabled) {
    return ReadsVerification(firmwareLevel) && decoded && verifyEnabled != 0 ? CountMode::Grades : CountMode::Totals;
}

const CountFieldsLook& CountLook(CountMode mode) {
    static const CountFieldsLook totals{{IDS_STATUS_TOTAL, IDS_STATUS_PASS, IDS_STATUS_FAIL},
                                        {kWindowBackground, kLightGreen, kLightRed}};
    static const CountFieldsLook grades{{IDS_STATUS_GOOD, IDS_STATUS_FAIR, IDS_STATUS_POOR},
                                        {kLightGreen, kLightYellow, kLightRed}};
    return mode == CountMode::Grades ? grades : totals;
}

std::array<std::int32_t, 3> TotalCounts(std::int32_t cycles, std::int32_t passed) {
    // Widened first, so that INT32_MIN minus 1 raises instead of wrapping.
    const std::int64_t fail = std::int64_t{cycles} - passed;
    if (fail < INT32_MIN || fail > INT32_MAX) throw nvforms::RuntimeError(nvforms::kErrOverflow);
    return {cycles, passed, static_cast<std::int32_t>(fail)};
}

bool HasGradeStatus(std::int32_t reportType) { return reportType >= 1 && reportType <= 6; }

}  // namespace zelkova
