// The overlays of the frames on show, laid out once: the search region mapped to the screen, the
// symbol outline drawn once into a transparent image (its wide round-ended lines cost more to
// stroke than to copy), and the result text and acquisition time as static texts with their places;
// and, where the overlays lie inside the frame's picture, the picture with them painted on. A repaint of the same record at the same place and size with the same
// settings (a drawing object dragged, the cursor read-out, the frame-rate text) draws what is kept
// instead of measuring and laying out the texts again; anything that changes what a frame shows
// (another record, or the same record's values changed, another size or place, a colour, font or
// show setting) lays it out anew.
#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QStaticText>

#include <string>
#include <vector>

#include "imageview/framefacts.h"
#include "imageview/viewlayout.h"

class QPaintDevice;
class QPainter;

namespace tamsynui {

struct FrameStyle;

// What one frame's overlays are made of (the key), and how they were laid out.
struct FrameOverlay {
    // What they show.
    int x = 0, y = 0, h = 0;
    FrameFit fit;
    bool hasDecode = false;
    LONG roi[4] = {};
    bool hasCorners = false;
    LONG corners[4][2] = {};
    QColor color;
    int widePen = 0;
    std::string resultText, timeText;
    QFont font;
    QColor foreColor;
    bool showGraphics = true, showText = true, showTime = false, topTextMode = false;

    // Laid out.
    QRect region;          // the search region's outline
    QImage outline;        // the symbol outline's pixels (the rest transparent), drawn once
    QPoint outlineAt;      // where the outline's image goes
    bool drawResult = false;
    QStaticText result;
    QPointF resultAt;
    bool drawTime = false;
    QStaticText time;
    QPointF timeAt;
    QRect bounds;          // every pixel the overlays may paint

    // The frame's picture with the overlays painted on it, made at the second paint of a picture
    // whose frame holds every overlay pixel, and copied as it is while neither changes.
    QImage composed;
    qint64 composedFrom = 0;  // the cache key of the picture it was made from
    qint64 paintedFrom = 0;   // the cache key of the picture painted last without composing
};

class FrameOverlays {
public:
    // The overlay of a frame: the one kept from an earlier paint when it shows the same, else a
    // new layout (in the device's metrics).
    FrameOverlay& overlay(const FrameFacts& f, const FrameFit& fit, const std::string& timeText, int x, int y, int h,
                          const FrameStyle& style, QPaintDevice* device);
    // Paints the frame: picture (its bitmap at the drawn size, null for none) and the overlays.
    // When the overlays lie inside the picture and the same picture is painted again, the two are
    // composed once and then copied in one step at every paint; otherwise both are drawn
    // (PaintFrame).
    static void paint(QPainter& p, FrameOverlay& o, const QImage& picture);
    // As FramePictures: overlays not asked for between beginPaint and endPaint go.
    void beginPaint();
    void endPaint();
    void clear() { m_kept.clear(); }
    size_t kept() const { return m_kept.size(); }

private:
    struct Kept {
        FrameOverlay overlay;
        bool used = false;
    };
    std::vector<Kept> m_kept;
};

}  // namespace tamsynui
