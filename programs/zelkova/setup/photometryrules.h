// What the photometry window decides without a display: the slider ranges and their tick spacing,
// the words of the camera's photometry, preprocessing and calibration settings, which controls a
// state enables, the line that tells each image's exposure and gain, typed numbers, and the
// contrast calibration line that may be sent back to the camera.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelkova {

inline constexpr int kGainMin = 0;
inline constexpr int kGainMax = 1023;
inline constexpr int kExposureMin = 30;
inline constexpr int kExposureMax = 20000;
// The exposure a strobed illumination allows.
inline constexpr int kStrobedExposureMax = 1000;

// A tenth of the range, rounded to the nearest whole number with halves to the even neighbour.
int TickSpacing(int min, int max);

// The exposure maximum for the camera's illumination word; nothing when the word is missing
// (the range then stays as it is).
std::optional<int> ExposureMaxForIllumination(const std::optional<std::string>& illum);

// The preprocessing methods in the order of the method list.
inline constexpr const char* kMorphMethods[5] = {"NONE", "ERODE", "DILATE", "OPEN", "CLOSE"};
// The list entry of a method word (exact, case counting), or nothing.
std::optional<int> MorphMethodIndex(const std::string& word);
// The list entry of an iteration count "1" to "5", or nothing.
std::optional<int> MorphIterationsIndex(const std::string& word);
// Whether a method choice must also write the iteration count "1": the stored count read as a
// whole number is below 1 (missing or not a number counts as below 1).
bool IterationsNeedReset(const std::string& iterations);

// A setting value read as a Boolean: "TRUE"/"FALSE" (any case) or a number (0 False, others
// True); nothing when it reads as neither.
std::optional<bool> ReadBooleanSetting(const std::string& value);

// The warning shows while the camera is calibrated for a standard from 1 to 5.
bool CalibrationWarningShown(int level, bool calibrated, int32_t verifyType);

// The program-wide state that decides which controls can be used.
struct PhotometryState {
    int level = 0;
    bool settingsRead = false;
    bool haveControl = false;
    bool usingImageFiles = false;
    int32_t verifyType = 0;
    bool verificationOn = false;
};
struct PhotometryEnabling {
    bool photometry = false;     // mode, exposure and gain controls
    bool preprocessing = false;  // preprocessing controls and the negative image box
};
PhotometryEnabling EnablingFor(const PhotometryState& s);

// "<exp> = <e> <usec>, <gain> = <g> <dB>" from the four texts of the string table.
std::string PhotoInfoText(const std::string& expText, long exposure, const std::string& usecText,
                          const std::string& gainText, long gain, const std::string& dbText);

// A typed number: a signed 32-bit whole number of digits (an optional sign), nothing otherwise.
std::optional<int32_t> ParseTypedWhole(const std::string& text);
// Taken above max as max, then below min as min.
int32_t ClampToRange(int32_t value, int32_t min, int32_t max);

// Whether a key may be typed into a number box: a digit, backspace (8) or 16.
bool DigitKeyAllowed(int keyAscii);

// Whether the camera's reply to the contrast calibration query may go back to it as a command:
// it names the setting ("CONTRASTCAL " and values) and holds no control character.
bool ContrastCalLineOk(const std::string& line);

}  // namespace zelkova
