/*
 * Turns the camera's settings into a grey image of the calibration standard. photometricStateOf
 * reduces the settings map to offset, exposure, gain and efficiency; renderPhotometric and
 * photometricPixel put that state through the same formula, the light from lightOf on top of an
 * offset base, rounded and limited by clampLevel. Parsing is strict: text without the expected
 * form gives the automatic values, no offset or no light instead of an error. Nothing computed is
 * kept between calls.
 */
#include "sim/photometric.h"

#include "platform/nocase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace camsim {

namespace {

constexpr double kBlackLevel = 12.0;
constexpr double kOffsetSlope = 0.5;    // grey levels per offset count
constexpr double kSensitivity = 0.0030;
constexpr double kGainDbPerCount = 0.045;

// Splits at spaces only and drops empty pieces; a tab stays part of its word.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

std::string setting(const std::map<std::string, std::string>& settings, const char* key) {
    auto it = settings.find(key);
    return it == settings.end() ? std::string() : words(it->second).empty() ? std::string() : words(it->second)[0];
}

// At most nine digits, so the largest value, 999999999, fits an int and atoi cannot overflow.
bool wholeNumber(const std::string& s) {
    return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::optional<int> adcOffsetOfParams(const std::string& params) {
    const auto w = words(params);
    if (w.size() != 2 || w[0] != "4" || w[1].size() != 3 || (w[1][0] != '0' && w[1][0] != '1')) return std::nullopt;
    if (!std::isxdigit(static_cast<unsigned char>(w[1][1])) || !std::isxdigit(static_cast<unsigned char>(w[1][2])))
        return std::nullopt;
    // The sign digit is cut off before the hexadecimal read: "4 11A" gives -26, "4 080" gives 128.
    const int magnitude = static_cast<int>(std::strtol(w[1].substr(1).c_str(), nullptr, 16));
    return w[1][0] == '1' ? -magnitude : magnitude;
}

std::pair<int, int> exposureAndGainOf(const std::string& photoex) {
    const auto w = words(photoex);
    // All or nothing: one bad number drops both to the automatic values; words after the third are
    // ignored.
    if (w.size() >= 3 && nvtext::equalsNoCase(w[0], "MANUAL") && wholeNumber(w[1]) && wholeNumber(w[2]))
        return {std::atoi(w[1].c_str()), std::atoi(w[2].c_str())};
    return {kAutoExposure, kAutoGain};
}

double lightEfficiency(const std::string& channel) {
    static const std::pair<const char*, double> kLights[] = {
        {"90", 1.00},     {"D", 0.55},      {"45Q", 0.80},    {"30T_NS", 0.70}, {"30T_EW", 0.70},
        {"30Q", 0.90},    {"30S_N", 0.60},  {"30S_E", 0.60},  {"30S_S", 0.60},  {"30S_W", 0.60}};
    for (const auto& [name, e] : kLights)
        if (nvtext::equalsNoCase(channel, name)) return e;
    return 0;
}

double efficiencyOfSettings(const std::map<std::string, std::string>& settings) {
    const std::string control = setting(settings, "LIGHT_CTL");
    if (control.empty() || nvtext::equalsNoCase(control, "OFF")) {
        // Every mode of the camera's own light lights the standard, strobed or not; off and the
        // external light alone do not.
        const std::string illum = setting(settings, "ILLUM");
        const bool own = !illum.empty() && !nvtext::equalsNoCase(illum, "OFF") &&
                         !nvtext::equalsNoCase(illum, "EXTERNAL") && !nvtext::equalsNoCase(illum, "EXTERN");
        return own ? 1.0 : 0.0;
    }
    const std::string channels = setting(settings, "XLIGHTCHANNELS");
    if (channels == "10") return lightEfficiency(control);
    if (channels == "1" && control == "90") return lightEfficiency(control);
    return 0;
}

PhotometricState photometricStateOf(const std::map<std::string, std::string>& settings, int offset,
                                    double lightScale) {
    PhotometricState s;
    s.offset = offset;
    // PHOTOEX is looked up directly because setting() would hand back its first word alone and
    // lose the two numbers.
    auto it = settings.find("PHOTOEX");
    std::tie(s.exposure, s.gain) = exposureAndGainOf(it == settings.end() ? std::string() : it->second);
    s.efficiency = efficiencyOfSettings(settings) * lightScale;
    return s;
}

namespace {

// The light a surface of reflectance r returns, in grey levels above the black level.
double lightOf(const PhotometricState& s, double r) {
    // With exposure 10500, gain 250 and efficiency 1.0, r = 0.80 gives 25.2 * 10^0.5625, about 92;
    // the black level of 12 lifts that to grey 104.
    return r * kSensitivity * s.efficiency * s.exposure * std::pow(10.0, kGainDbPerCount * s.gain / 20.0);
}

std::uint8_t clampLevel(double v) {
    const double level = std::floor(v + 0.5);
    // A nine-digit gain makes the power infinite; times an efficiency of 0 that is NaN, which the
    // negated test catches before the cast.
    if (!(level > 0)) return 0;  // NaN too
    return level >= 255 ? 255 : static_cast<std::uint8_t>(level);
}

}  // namespace

std::uint8_t photometricPixel(const PhotometricState& s, double r, double t) {
    return clampLevel(kBlackLevel + kOffsetSlope * s.offset + lightOf(s, r) + t);
}

std::vector<std::uint8_t> renderPhotometric(const PhotometricState& s, int texture) {
    std::vector<std::uint8_t> pixels(static_cast<size_t>(kPhotoWidth) * kPhotoHeight);
    // Both surfaces are worked out once, so the power is not computed per pixel; only the texture
    // varies inside the loops.
    const double base = kBlackLevel + kOffsetSlope * s.offset;
    const double standard = base + lightOf(s, kStandardReflectance);
    const double square = base + lightOf(s, kSquareReflectance);
    for (int y = 0; y < kPhotoHeight; ++y) {
        const bool squareRow = y >= kSquareTop && y <= kSquareBottom;
        std::uint8_t* row = pixels.data() + static_cast<size_t>(y) * kPhotoWidth;
        for (int x = 0; x < kPhotoWidth; ++x) {
            // The remainder minus 2 runs from -2 to 2, so texture 6 shifts pixels by -12 to 12;
            // each row moves the pattern two columns.
            const double t = texture ? texture * (((x + 2 * y) % 5) - 2) : 0.0;
            const bool inSquare = squareRow && x >= kSquareLeft && x <= kSquareRight;
            row[x] = clampLevel((inSquare ? square : standard) + t);
        }
    }
    return pixels;
}

}  // namespace camsim
