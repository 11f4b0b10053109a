// The image view's geometry, apart from painting: how a frame fits its space, how the filmstrip
// lays out its thumbnails, and which thumbnail a point of the window lies on.
#pragma once
#include <cstdint>

namespace tamsynui {

constexpr int kStripMargin = 10;  // above the thumbnails when the area is higher than 50
constexpr int kStripGap = 5;      // between thumbnails
constexpr int kMarginMinHeight = 50;

// A frame of an image of width x height fitted, aspect kept, into a space of w x h anchored at its
// top left: the factor, the drawn size, and the scale handed to drawing objects (halved for
// half-resolution images of 240 or 247 rows, whose objects keep full-resolution coordinates).
struct FrameFit {
    double scale = 0;
    int drawnWidth = 0;
    int drawnHeight = 0;
    double viewScale = 0;
};
FrameFit FitFrame(int64_t width, int64_t height, int spaceWidth, int spaceHeight);

// The strip in an area: thumbnail height, top offset (the margin or 0), the pitch's frame width F
// (the next thumbnail starts F + 5 further right) and how many fit (area width / F + 1). F is 0,
// and nothing is painted, when the area is too low for a thumbnail a pixel wide.
struct StripLayout {
    int height = 0;
    int top = 0;
    int frameWidth = 0;
    int64_t visible = 0;
};
StripLayout LayOutStrip(int areaWidth, int areaHeight);

// The 1-based list index of the thumbnail whose band holds the point, or 0. The bands start at
// x 0 and at the margin (when the client was higher than 50), each F + 5 wide and the drawn height
// high, both ends inclusive; thumbnails run from topRecord to count, at most visible + 1 of them.
int64_t ThumbnailAt(int x, int y, int clientWidth, int clientHeight, int drawnWidth, int drawnHeight,
                    int64_t topRecord, int64_t count);

// An image pixel coordinate mapped onto the screen as the overlays map it: trunc(origin + s * v),
// clamped to what a device coordinate holds.
int OverlayCoord(int origin, double scale, double value);

}  // namespace tamsynui
