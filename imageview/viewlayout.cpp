/*
 * Turns image and window sizes into drawing positions, and window points back into list indexes,
 * without keeping any state between calls. ThumbnailAt repeats LayOutStrip's margin test and count
 * formula, so the two must change together or clicks miss the painted thumbnails.
 */
#include "imageview/viewlayout.h"

#include <algorithm>
#include <cmath>

namespace tamsynui {

namespace {

constexpr double kCoordLimit = 134217727.0;

// NaN is caught first because clamp would pass it through, and converting it to int is undefined;
// the clamp keeps everything else within int.
int truncated(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -kCoordLimit, kCoordLimit)));
}

bool halfResolution(int64_t height) { return height == 240 || height == 247; }

}  // namespace

FrameFit FitFrame(int64_t width, int64_t height, int spaceWidth, int spaceHeight) {
    FrameFit fit;
    if (width <= 0 || height <= 0) return fit;
    const int w = std::max(0, spaceWidth), h = std::max(0, spaceHeight);
    double s = static_cast<double>(w) / static_cast<double>(width);
    // Width is tried first: 1280 x 1024 into 640 x 400 gives 0.5, but 512 rows exceed 400, so the
    // factor becomes 0.390625 and the width 500.
    if (static_cast<double>(height) * s > h) {
        s = static_cast<double>(h) / static_cast<double>(height);
        fit.drawnWidth = truncated(s * static_cast<double>(width));
        fit.drawnHeight = h;
    } else {
        fit.drawnWidth = w;
        fit.drawnHeight = truncated(static_cast<double>(height) * s);
    }
    fit.scale = s;
    fit.viewScale = halfResolution(height) ? s / 2 : s;
    return fit;
}

StripLayout LayOutStrip(int areaWidth, int areaHeight) {
    StripLayout strip;
    strip.height = std::max(0, areaHeight);
    if (strip.height > kMarginMinHeight) {
        strip.height -= 2 * kStripMargin;
        strip.top = kStripMargin;
    }
    // An area 100 high leaves 80 rows, so the width is 106.
    strip.frameWidth = truncated(strip.height * (1.0 / 494) * 660);
    if (strip.frameWidth <= 0) return strip;
    strip.visible = std::max(0, areaWidth) / strip.frameWidth + 1;
    return strip;
}

int64_t ThumbnailAt(int x, int y, int clientWidth, int clientHeight, int drawnWidth, int drawnHeight,
                    int64_t topRecord, int64_t count) {
    const int margin = clientHeight > kMarginMinHeight ? kStripMargin : 0;
    if (drawnWidth <= 0) return 0;
    const int64_t n = std::max(0, clientWidth) / drawnWidth + 1;
    const int64_t pitch = static_cast<int64_t>(drawnWidth) + kStripGap;
    int64_t xs = 0;
    // Indexes below 1 use up a band without matching; on a shared edge the left thumbnail wins.
    for (int64_t i = topRecord; i <= count && i - topRecord <= n; ++i, xs += pitch) {
        if (i >= 1 && x >= xs && x <= xs + pitch && y >= margin && y <= margin + drawnHeight) return i;
    }
    return 0;
}

int OverlayCoord(int origin, double scale, double value) { return truncated(origin + scale * value); }

}  // namespace tamsynui
