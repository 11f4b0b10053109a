// The photometric camera's image model on its own: the coarse offset code, exposure and gain of
// the PHOTOEX setting, the light in effect, and the rendered standard.
#include "sim/photometric.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace camsim;

namespace {

TEST(PhotometricModel, OffsetCodes) {
    const struct {
        const char* params;
        std::optional<int> offset;
    } table[] = {
        {"4 000", 0},          {"4 105", -5},          {"4 101", -1},      {"4 0FF", 255},
        {"4 02C", 44},         {"4 1ff", -255},        {"4  016", 22},     {"4 205", std::nullopt},
        {"3 105", std::nullopt}, {"4 10", std::nullopt}, {"4 1G0", std::nullopt}, {"4 105 7", std::nullopt},
        {"", std::nullopt},    {"4", std::nullopt},    {"4 0FFF", std::nullopt},
    };
    for (const auto& c : table) EXPECT_EQ(adcOffsetOfParams(c.params), c.offset) << "'" << c.params << "'";
}

TEST(PhotometricModel, ExposureAndGainOfPhotoex) {
    using P = std::pair<int, int>;
    EXPECT_EQ(exposureAndGainOf("MANUAL 1000 200 30 10030 150 410"), P(1000, 200));
    EXPECT_EQ(exposureAndGainOf("manual 30 0"), P(30, 0));
    for (const char* other : {"AUTO 10500 250 100 20000 0 1000", "MANUAL 1000", "MANUAL x 200", "", "MANUAL -5 20"})
        EXPECT_EQ(exposureAndGainOf(other), P(kAutoExposure, kAutoGain)) << other;
}

// LIGHT_CTL OFF: the camera's own light while ILLUM names one of its modes, strobed or not; a
// channel name: that channel when the light hardware has it.
TEST(PhotometricModel, LightInEffect) {
    const struct {
        const char* illum;
        const char* lightCtl;
        const char* channels;
        double efficiency;
    } table[] = {
        {"ON", "OFF", "0", 1.00},   {"OFF", "OFF", "0", 0.0},    {"STROBE", "OFF", "0", 1.00},
        {"POWER_STROBE", "OFF", "0", 1.00}, {"ON_AND_EXT", "OFF", "0", 1.00}, {"EXTERNAL", "OFF", "0", 0.0},
        {"ON", "OFF", "10", 1.00},  {"OFF", "90", "1", 1.00},    {"OFF", "D", "1", 0.0},
        {"OFF", "90", "0", 0.0},    {"ON", "D", "0", 0.0},       {"OFF", "D", "10", 0.55},
        {"OFF", "45Q", "10", 0.80}, {"OFF", "30T_NS", "10", 0.70}, {"OFF", "30T_EW", "10", 0.70},
        {"OFF", "30Q", "10", 0.90}, {"OFF", "30S_N", "10", 0.60}, {"OFF", "30S_W", "10", 0.60},
        {"OFF", "NOPE", "10", 0.0},
    };
    for (const auto& c : table) {
        const std::map<std::string, std::string> settings = {
            {"ILLUM", c.illum}, {"LIGHT_CTL", c.lightCtl}, {"XLIGHTCHANNELS", c.channels}};
        EXPECT_DOUBLE_EQ(efficiencyOfSettings(settings), c.efficiency)
            << c.illum << " " << c.lightCtl << " " << c.channels;
    }
    const std::map<std::string, std::string> lit = {
        {"ILLUM", "OFF"}, {"LIGHT_CTL", "45Q"}, {"XLIGHTCHANNELS", "10"}, {"PHOTOEX", "MANUAL 800 120 30 10030 150 410"}};
    const PhotometricState s = photometricStateOf(lit, -7, 2.5);
    EXPECT_EQ(s.offset, -7);
    EXPECT_EQ(s.exposure, 800);
    EXPECT_EQ(s.gain, 120);
    EXPECT_DOUBLE_EQ(s.efficiency, 0.80 * 2.5);
}

// Pixels by the formula, worked out by hand: the standard, the black square, clipping at both
// ends, and the texture's pattern.
TEST(PhotometricModel, RenderedStandard) {
    PhotometricState s;
    s.offset = -22;   // black level 12 - 11 = 1
    s.exposure = 1000;
    s.gain = 0;       // 10^0 = 1
    s.efficiency = 1.0;
    // standard 1 + 0.8 * 3 = 3.4 -> 3; square 1 + 0.05 * 3 = 1.15 -> 1
    const auto plain = renderPhotometric(s, 0);
    ASSERT_EQ(plain.size(), size_t(kPhotoWidth) * kPhotoHeight);
    auto at = [](const std::vector<std::uint8_t>& img, int x, int y) { return int(img[size_t(y) * kPhotoWidth + x]); };
    const struct {
        int x, y, level;
    } points[] = {{0, 0, 3},       {659, 493, 3},   {269, 200, 3},   {270, 200, 1}, {389, 307, 1},
                  {390, 307, 3},   {300, 187, 3},   {300, 188, 1},   {330, 308, 3}};
    for (const auto& p : points) EXPECT_EQ(at(plain, p.x, p.y), p.level) << p.x << "," << p.y;

    // texture 2: t = 2 ((x + 2y) mod 5 - 2), clipped at 0 below the standard's 3.4
    const auto textured = renderPhotometric(s, 2);
    const int expected[5] = {0, 1, 3, 5, 7};  // floor(3.4 + t + 0.5) for t = -4, -2, 0, 2, 4 (clipped)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(at(textured, x, 0), expected[x]) << x;
    EXPECT_EQ(at(textured, 3, 1), expected[0]) << "(3 + 2) mod 5 = 0";

    PhotometricState bright = s;
    bright.gain = 1023;
    bright.exposure = 20000;
    EXPECT_EQ(renderPhotometric(bright, 0)[0], 255);
    PhotometricState dark = s;
    dark.offset = -200;
    EXPECT_EQ(renderPhotometric(dark, 0)[0], 0);
}

// More offset, exposure, gain or light never darkens a pixel; the offset moves it by half a level
// per count.
TEST(PhotometricModel, MonotonicInEverySetting) {
    PhotometricState base;
    base.offset = -20;
    base.exposure = 2000;
    base.gain = 150;
    base.efficiency = 0.7;
    const struct {
        const char* name;
        void (*raise)(PhotometricState&);
    } table[] = {
        {"offset", [](PhotometricState& s) { s.offset += 3; }},
        {"exposure", [](PhotometricState& s) { s.exposure += 250; }},
        {"gain", [](PhotometricState& s) { s.gain += 12; }},
        {"light", [](PhotometricState& s) { s.efficiency += 0.1; }},
    };
    for (const auto& c : table) {
        PhotometricState s = base;
        for (int step = 0; step < 40; ++step) {
            PhotometricState next = s;
            c.raise(next);
            for (double r : {kSquareReflectance, kStandardReflectance})
                ASSERT_LE(photometricPixel(s, r, 0), photometricPixel(next, r, 0)) << c.name << " step " << step;
            s = next;
        }
    }
    PhotometricState off = base;
    off.efficiency = 0;
    EXPECT_EQ(photometricPixel(off, kStandardReflectance, 0), 2);   // 12 - 10
    off.offset = -14;
    EXPECT_EQ(photometricPixel(off, kStandardReflectance, 0), 5);
}

}  // namespace
