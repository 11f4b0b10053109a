#include <gtest/gtest.h>

#include "forms/core/twips.h"

namespace {

struct TwipsCase {
    double dpi;
    double twips;
    int pixels;
};

// Layout sizes at the common screen densities: a twips amount becomes the nearest whole pixel, and
// a pixel amount comes back as whole twips.
TEST(Twips, ConvertsAtTheScreenScale) {
    const TwipsCase cases[] = {
        {96, 9015, 601},   // 600.999...: nearest pixel
        {96, 120, 8},
        {96, 7, 0},        // less than half a pixel
        {120, 1440, 120},  // 12 twips a pixel
        {144, 1440, 144},  // 10 twips a pixel
    };
    for (const auto& c : cases) {
        const double tpp = nvforms::TwipsPerPixelForDpi(c.dpi);
        nvforms::SetTwipsPerPixel(tpp, tpp);
        EXPECT_EQ(nvforms::TwipsToPixelsX(c.twips), c.pixels) << c.dpi << " dpi, " << c.twips << " twips";
        EXPECT_EQ(nvforms::TwipsToPixelsY(c.twips), c.pixels) << c.dpi << " dpi, " << c.twips << " twips";
        EXPECT_EQ(nvforms::PixelsToTwipsX(c.pixels), static_cast<int>(c.pixels * tpp + 0.5));
    }
    nvforms::SetTwipsPerPixel(0, -1);  // ignored
    EXPECT_DOUBLE_EQ(nvforms::TwipsPerPixelX(), nvforms::TwipsPerPixelForDpi(144));
}

}  // namespace
