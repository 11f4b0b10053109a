/*
 * Stateless decisions for the photometry window: text from the camera or the user is turned into
 * numbers, list entries or flags, and program state into what is enabled. Most readers return an
 * empty optional for text they cannot interpret, which keeps it apart from a real 0 or False.
 * IterationsNeedReset builds on ParseTypedWhole, so both agree on what counts as a number.
 */
#include "programs/zelkova/setup/photometryrules.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace zelkova {

// Integer arithmetic only: the last digit of the range decides the rounding. Gain 0 to 1023 gives
// 102 with rest 3, so 102; a range of 25 gives 2 and a range of 35 gives 4. Expects max not below
// min.
int TickSpacing(int min, int max) {
    const int range = max - min;
    const int whole = range / 10;
    const int rest = range % 10;
    if (rest > 5 || (rest == 5 && whole % 2 != 0)) return whole + 1;
    return whole;
}

std::optional<int> ExposureMaxForIllumination(const std::optional<std::string>& illum) {
    if (!illum) return std::nullopt;
    for (const char* strobed : {"POWER_STROBE", "ON_AND_PSTROBED", "ON_AND_STROBED"})
        if (*illum == strobed) return kStrobedExposureMax;
    return kExposureMax;
}

std::optional<int> MorphMethodIndex(const std::string& word) {
    for (int i = 0; i < 5; ++i)
        if (word == kMorphMethods[i]) return i;
    return std::nullopt;
}

std::optional<int> MorphIterationsIndex(const std::string& word) {
    if (word.size() == 1 && word[0] >= '1' && word[0] <= '5') return word[0] - '1';
    return std::nullopt;
}

// "" and "0" need the reset, "7" does not, although MorphIterationsIndex has no entry for it.
bool IterationsNeedReset(const std::string& iterations) {
    const std::optional<int32_t> n = ParseTypedWhole(iterations);
    return !n || *n < 1;
}

std::optional<bool> ReadBooleanSetting(const std::string& value) {
    std::string upper;
    for (char c : value) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "TRUE") return true;
    if (upper == "FALSE") return false;
    if (value.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double number = std::strtod(value.c_str(), &end);
    // The number must fill the whole text: "-1" is True, while "1x" gives nothing.
    if (errno != 0 || end == value.c_str() || *end != '\0') return std::nullopt;
    return number != 0;
}

bool CalibrationWarningShown(int level, bool calibrated, int32_t verifyType) {
    return level >= 9 && calibrated && verifyType >= 1 && verifyType <= 5;
}

// Both flags start from the same condition, so verify type 6 or higher at level 9 turns off both.
// After that they part: below level 9, image files turn photometry off but leave preprocessing on;
// from level 9, verification turns off preprocessing alone.
PhotometryEnabling EnablingFor(const PhotometryState& s) {
    bool enable = s.settingsRead && s.haveControl && !s.usingImageFiles;
    if (s.level >= 9 && s.verifyType >= 6) enable = false;
    PhotometryEnabling out;
    out.photometry = enable;
    // Preprocessing follows images from files below level 9, but a write still needs control.
    if (s.level < 9) enable = enable || (s.usingImageFiles && s.settingsRead && s.haveControl);
    else if (s.verificationOn) enable = false;
    out.preprocessing = enable;
    return out;
}

std::string PhotoInfoText(const std::string& expText, long exposure, const std::string& usecText,
                          const std::string& gainText, long gain, const std::string& dbText) {
    return expText + " " + std::to_string(exposure) + " " + usecText + ", " + gainText + " " + std::to_string(gain) +
           " " + dbText;
}

std::optional<int32_t> ParseTypedWhole(const std::string& text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return std::nullopt;
    // strtoll would skip leading blanks and stop at the first stray character, so each character
    // is checked first. "12 " and "1.5" give nothing.
    for (size_t k = i; k < text.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return std::nullopt;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
        return std::nullopt;
    return static_cast<int32_t>(v);
}

// The minimum is applied last and wins if the limits cross: value 5 with min 10 and max 3 gives
// 10.
int32_t ClampToRange(int32_t value, int32_t min, int32_t max) {
    if (value > max) value = max;
    if (value < min) value = min;
    return value;
}

bool DigitKeyAllowed(int keyAscii) { return (keyAscii >= '0' && keyAscii <= '9') || keyAscii == 8 || keyAscii == 16; }

bool ContrastCalLineOk(const std::string& line) {
    const std::string lead = "CONTRASTCAL ";
    // The bare setting name without a value is refused too.
    if (line.size() <= lead.size() || line.compare(0, lead.size(), lead) != 0) return false;
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace zelkova
