// Painting one frame of the image view: the picture scaled nearest-neighbour into its fitted
// rectangle (the 8-bit bitmap wrapped, not copied), the search region and symbol outline in the
// colour of the result, the result text and the acquisition time.
#pragma once
#include <QColor>
#include <QFont>

#include "imageview/framefacts.h"
#include "imageview/viewlayout.h"

class QPainter;

namespace tamsynui {

struct FrameStyle {
    QColor passColor, failColor, goodColor, fairColor, poorColor, foreColor;
    QFont font;       // frames higher than 200 pixels
    QFont smallFont;  // frames of 200 pixels or less
    bool showGraphics = true;
    bool showText = true;
    bool showTime = false;
    bool topTextMode = false;
};

constexpr int kSmallFontMaxHeight = 200;  // frames up to this high use the small font
constexpr int kTextMinHeight = 100;       // frames up to this high show no result text
constexpr int kTimeBottomGap = 4;

// The overlay colour of a frame: by verification status, or by the pass flag without one.
QColor OverlayColor(const FrameFacts& f, const FrameStyle& style);
// The pen widths of the overlays: thin, and wide for the outline edges 2-3-0.
constexpr int kThinPen = 2;
inline int WidePenWidth(const FrameFacts& f) { return f.secure != 0 ? 6 : 2; }

// Paints report facts f as a frame at (x, y) in a space of w x h (h is the frame height H) and
// gives the fit used. timeText is the acquisition time (drawn when the style asks for it).
FrameFit PaintFrame(QPainter& p, const FrameFacts& f, const std::string& timeText, int x, int y, int w, int h,
                    const FrameStyle& style);

}  // namespace tamsynui
