// Painting one frame of the image view: the picture, already converted and scaled to its fitted
// rectangle (FramePictures), copied there, the search region and symbol outline in the colour of
// the result, the result text and the acquisition time.
#pragma once
#include <QColor>
#include <QFont>
#include <QImage>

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

// Paints report facts f as a frame at (x, y) fitted as fit into a space h high (the frame height
// H): picture (f's bitmap at the drawn size, null for none) copied to (x, y), then the overlays and
// texts. timeText is the acquisition time (drawn when the style asks for it).
void PaintFrame(QPainter& p, const FrameFacts& f, const FrameFit& fit, const QImage& picture,
                const std::string& timeText, int x, int y, int h, const FrameStyle& style);

}  // namespace tamsynui
