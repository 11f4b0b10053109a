// Painting one frame of the image view: the picture, already converted and scaled to its fitted
// rectangle (FramePictures), copied there, the search region and symbol outline in the colour of
// the result, the result text and the acquisition time, as laid out and kept (FrameOverlays).
#pragma once
#include <QColor>
#include <QFont>
#include <QImage>

#include "imageview/framefacts.h"
#include "imageview/frameoverlay.h"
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

// Paints a frame: picture (the frame's bitmap at the drawn size, null for none) copied to the
// frame's place, then its overlays and texts as laid out (FrameOverlays).
void PaintFrame(QPainter& p, const FrameOverlay& overlay, const QImage& picture);

}  // namespace tamsynui
