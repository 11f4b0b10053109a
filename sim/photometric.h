// The photometric camera: an image that follows the camera's coarse offset, exposure, gain and
// light, so a program that searches for those settings on live images finds them.
//
// The scene is a calibration standard of reflectance 0.80 with a black square of reflectance
// 0.05 in the middle of the 660 x 494 image (columns 270-389, rows 188-307). A pixel is
//   clamp(floor(12 + 0.5 o + R 0.0030 E e 10^(0.045 g / 20) + t + 0.5), 0, 255)
// with o the coarse offset, e the exposure, g the gain, E the efficiency of the light in effect
// and t an optional texture a ((x + 2y) mod 5 - 2). Half a grey level per offset count keeps an
// offset search that moves by the measured error from overshooting: it converges for slopes of
// 0.25 to 1.0 and cycles once the slope passes 1.1.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace camsim {

inline constexpr int kPhotoWidth = 660, kPhotoHeight = 494;
// The black square of the standard.
inline constexpr int kSquareLeft = 270, kSquareRight = 389, kSquareTop = 188, kSquareBottom = 307;
inline constexpr double kStandardReflectance = 0.80, kSquareReflectance = 0.05;
// Exposure and gain while PHOTOEX is not in manual mode.
inline constexpr int kAutoExposure = 10500, kAutoGain = 250;

// What decides the image.
struct PhotometricState {
    int offset = 0;
    int exposure = kAutoExposure;
    int gain = kAutoGain;
    double efficiency = 1.0;  // of the light in effect, times the camera's light scale; 0: dark
};

// The coarse offset of the parameters of "ADC 4 Shh" ("4 Shh": S "0" plus or "1" minus, hh two
// hexadecimal digits); nothing for another form.
std::optional<int> adcOffsetOfParams(const std::string& params);

// Exposure and gain of a PHOTOEX setting "MANUAL e g ..."; the automatic values otherwise.
std::pair<int, int> exposureAndGainOf(const std::string& photoex);

// The efficiency of a light: the camera's own 1.00, by channel name "90" 1.00, "D" 0.55,
// "45Q" 0.80, "30T_NS" and "30T_EW" 0.70, "30Q" 0.90, "30S_N/E/S/W" 0.60; 0 for another name.
double lightEfficiency(const std::string& channel);

// The light in effect by the settings (upper-case keys): LIGHT_CTL "OFF" gives the camera's own
// light when ILLUM names one of its modes (ON, STROBE, POWER_STROBE, ...; not OFF nor EXTERNAL),
// else none; a channel name gives that channel when XLIGHTCHANNELS has
// it (1: "90" only; 10: all ten), else none. Its efficiency, 0 for none.
double efficiencyOfSettings(const std::map<std::string, std::string>& settings);

// The state by the settings, the offset and the camera's light scale.
PhotometricState photometricStateOf(const std::map<std::string, std::string>& settings, int offset,
                                    double lightScale);

// One pixel of reflectance r with texture value t.
std::uint8_t photometricPixel(const PhotometricState& s, double r, double t);

// The whole image, row by row; texture is the amplitude a (0: none).
std::vector<std::uint8_t> renderPhotometric(const PhotometricState& s, int texture);

}  // namespace camsim
