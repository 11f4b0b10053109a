/*
 * Turns the camera's calibration setting and text reply into the status line and error box
 * wording. CalibratedFromSetting decides the case, CalibrationTextOf extracts the text when
 * calibrated, and CalStatusText joins both results.
 */
#include "programs/zelkova/verification/calstatus_rules.h"

#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"

namespace zelkova {
namespace {

constexpr std::size_t kReplyWordLength = 18;  // "CALIBRATED_STRING "

}  // namespace

bool CalibratedFromSetting(std::string_view parameter0) { return parameter0 != "FALSE"; }

// Position alone decides the cut, so 20 characters is the shortest reply accepted and gives an
// empty text. Shorter ones throw before substr can run past the end.
std::string CalibrationTextOf(std::string_view reply) {
    if (reply.size() < kReplyWordLength + 2) throw nvforms::RuntimeError(nvforms::kErrInvalidProcedureCall);
    const std::string_view rest = reply.substr(kReplyWordLength);
    return std::string(rest.substr(1, rest.size() - 2));
}

std::string CalStatusText(bool calibrated, std::string_view calibrationText) {
    return calibrated ? "Calibrated : " + std::string(calibrationText) : "Not Calibrated";
}

std::string CalStatusErrorTitle(std::string_view windowName) {
    return "Calderwyn Zelkova: Error in " + std::string(windowName) + " GetCalStatus";
}

std::string CalStatusErrorText(std::string_view windowName, std::int32_t number, std::string_view description) {
    return std::string(windowName) + " GetCalStatus: Found Error Number" + std::to_string(number) + " Hex(" +
           nvforms::Hex(number) + ") " + " described as " + std::string(description);
}

}  // namespace zelkova
