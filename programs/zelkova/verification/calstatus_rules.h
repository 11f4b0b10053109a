// The calibration status of a camera without a display: whether its "CALIBRATED" setting says it is
// calibrated, the text of its "CALIBRATED_STRING" reply, and the status text and failure box the
// Symbology window and the main window's record display show of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelkova {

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
