#include "imageview/frameoverlay.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cstring>

#include "imageview/DvDC.h"
#include "imageview/framepainter.h"

namespace tamsynui {

namespace {

QString latin1Lines(const std::string& text) {
    QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return s;
}

// A text laid out once: its lines centred in a box width wide, never wrapped.
QStaticText staticText(const QString& text, int width, const QFont& font) {
    QStaticText t(text);
    t.setTextFormat(Qt::PlainText);
    QTextOption option(Qt::AlignHCenter | Qt::AlignTop);
    option.setWrapMode(QTextOption::NoWrap);
    t.setTextOption(option);
    t.setTextWidth(width);
    t.setPerformanceHint(QStaticText::AggressiveCaching);
    t.prepare(QTransform(), font);
    return t;
}

// The pixels a text's lines may ink, centred in a box width wide at at: the measured block, and a
// little more on every side, as glyphs may reach past their advance.
QRect inkBox(const QFontMetrics& metrics, const QString& text, QPointF at, int width) {
    constexpr int kInk = 3;
    const QRect block = metrics.boundingRect(QRect(), Qt::AlignHCenter, text);
    const int left = static_cast<int>(at.x()) + (width - block.width()) / 2;
    return QRect(left, static_cast<int>(at.y()), block.width(), block.height()).adjusted(-kInk, -kInk, kInk, kInk);
}

// The part of an overlay that says what it shows, filled from a frame.
FrameOverlay keyOf(const FrameFacts& f, const FrameFit& fit, const std::string& timeText, int x, int y, int h,
                   const FrameStyle& style) {
    FrameOverlay o;
    o.x = x;
    o.y = y;
    o.h = h;
    o.fit = fit;
    o.showGraphics = style.showGraphics;
    o.showText = style.showText && h > kTextMinHeight;
    o.showTime = style.showTime;
    o.topTextMode = style.topTextMode;
    if (o.showGraphics) {
        o.hasDecode = f.hasDecode;
        std::copy(f.roi, f.roi + 4, o.roi);
        o.hasCorners = f.hasCorners;
        std::memcpy(o.corners, f.corners, sizeof o.corners);
        o.color = OverlayColor(f, style);
        o.widePen = WidePenWidth(f);
    }
    if (o.showText) o.resultText = f.resultText;
    if (o.showTime) o.timeText = timeText;
    if (!o.resultText.empty() || !o.timeText.empty()) {
        o.font = h <= kSmallFontMaxHeight ? style.smallFont : style.font;
        o.foreColor = style.foreColor;
    }
    return o;
}

bool sameKey(const FrameOverlay& a, const FrameOverlay& b) {
    return a.x == b.x && a.y == b.y && a.h == b.h && a.fit.scale == b.fit.scale &&
           a.fit.drawnWidth == b.fit.drawnWidth && a.fit.drawnHeight == b.fit.drawnHeight &&
           a.showGraphics == b.showGraphics && a.showText == b.showText && a.showTime == b.showTime &&
           a.topTextMode == b.topTextMode && a.hasDecode == b.hasDecode && std::equal(a.roi, a.roi + 4, b.roi) &&
           a.hasCorners == b.hasCorners && std::memcmp(a.corners, b.corners, sizeof a.corners) == 0 &&
           a.color == b.color && a.widePen == b.widePen && a.resultText == b.resultText && a.timeText == b.timeText &&
           a.font == b.font && a.foreColor == b.foreColor;
}

// Maps the region and corners to the screen and lays the texts out, as PaintFrame draws them.
void layOut(FrameOverlay& o, QPaintDevice* device) {
    const double s = o.fit.scale;
    o.bounds = QRect();
    if (o.hasDecode) {
        const QPoint a(OverlayCoord(o.x, s, o.roi[0]), OverlayCoord(o.y, s, o.roi[1]));
        const QPoint b(OverlayCoord(o.x, s, o.roi[2]), OverlayCoord(o.y, s, o.roi[3]));
        o.region = QRect(a, b - QPoint(1, 1));
    }
    if (o.hasCorners) {
        QPoint c[4];
        QRect box;
        for (int i = 0; i < 4; ++i) {
            c[i] = QPoint(OverlayCoord(o.x, s, o.corners[i][0]), OverlayCoord(o.y, s, o.corners[i][1]));
            box |= QRect(c[i], QSize(1, 1));
        }
        // Room for the widest pen's round ends on every side. The lines are drawn without
        // antialiasing in an opaque colour, so copying the image over the frame puts exactly the
        // pixels the lines would have painted there.
        const int margin = std::max(o.widePen, kThinPen) + 2;
        box.adjust(-margin, -margin, margin, margin);
        QImage layer(box.size(), QImage::Format_ARGB32_Premultiplied);
        if (!layer.isNull()) {
            layer.fill(Qt::transparent);
            QPainter lp(&layer);
            lp.translate(-box.topLeft());
            const DcPen thin{kPenInsideFrame, kThinPen, o.color};
            const DcPen wide{kPenInsideFrame, o.widePen, o.color};
            DrawDcLine(lp, c[2], c[3], wide);
            DrawDcLine(lp, c[3], c[0], wide);
            DrawDcLine(lp, c[0], c[1], thin);
            DrawDcLine(lp, c[1], c[2], thin);
            lp.end();
            o.outline = std::move(layer);
            o.outlineAt = box.topLeft();
        }
    }
    if (o.hasDecode) o.bounds |= o.region.normalized().adjusted(0, 0, 1, 1);
    if (!o.outline.isNull()) o.bounds |= QRect(o.outlineAt, o.outline.size());
    const QFontMetrics metrics(o.font, device);
    const int dw = o.fit.drawnWidth, dh = o.fit.drawnHeight;
    if (!o.resultText.empty()) {
        const QString text = latin1Lines(o.resultText);
        o.drawResult = true;
        if (o.topTextMode) {
            // Laid out in the drawn image's rectangle: the lines start at its top edge.
            o.result = staticText(text, dw, o.font);
            o.resultAt = QPointF(o.x, o.y);
            o.bounds |= inkBox(metrics, text, o.resultAt, dw);
        } else {
            // The block measured and centred on the drawn image.
            const QSize block = metrics.boundingRect(QRect(), Qt::AlignHCenter, text).size();
            o.result = staticText(text, block.width(), o.font);
            o.resultAt = QPointF(o.x + (dw - block.width()) / 2, o.y + (dh - block.height()) / 2);
            o.bounds |= inkBox(metrics, text, o.resultAt, block.width());
        }
    }
    if (!o.timeText.empty()) {
        const QString text = latin1Lines(o.timeText);
        const int th = metrics.boundingRect(QRect(), Qt::AlignHCenter, text).height();
        const int top = o.topTextMode ? o.y - kTimeBottomGap : o.y + dh - th - kTimeBottomGap;
        o.drawTime = true;
        o.time = staticText(text, dw, o.font);
        o.timeAt = QPointF(o.x, top);
        o.bounds |= inkBox(metrics, text, o.timeAt, dw);
    }
}

}  // namespace

void FrameOverlays::paint(QPainter& p, FrameOverlay& o, const QImage& picture) {
    const QRect frame(o.x, o.y, o.fit.drawnWidth, o.fit.drawnHeight);
    const bool composable = !picture.isNull() && picture.size() == frame.size() && frame.contains(o.bounds);
    if (!composable) {
        o.composed = QImage();
        PaintFrame(p, o, picture);
        return;
    }
    if (o.composed.isNull() || o.composedFrom != picture.cacheKey()) {
        // A picture painted once (a live stream paints each record once) is drawn as it is;
        // composing pays from its second paint on.
        if (o.paintedFrom != picture.cacheKey()) {
            o.composed = QImage();
            o.paintedFrom = picture.cacheKey();
            PaintFrame(p, o, picture);
            return;
        }
        QImage composed = picture.copy();
        if (composed.isNull()) {
            PaintFrame(p, o, picture);
            return;
        }
        QPainter cp(&composed);
        cp.translate(-o.x, -o.y);
        PaintFrame(cp, o, QImage());
        cp.end();
        o.composed = std::move(composed);
        o.composedFrom = picture.cacheKey();
    }
    p.drawImage(frame.topLeft(), o.composed);
}

FrameOverlay& FrameOverlays::overlay(const FrameFacts& f, const FrameFit& fit, const std::string& timeText,
                                           int x, int y, int h, const FrameStyle& style, QPaintDevice* device) {
    FrameOverlay key = keyOf(f, fit, timeText, x, y, h, style);
    for (Kept& k : m_kept) {
        if (k.used || !sameKey(k.overlay, key)) continue;
        k.used = true;
        return k.overlay;
    }
    layOut(key, device);
    m_kept.push_back(Kept{std::move(key), true});
    return m_kept.back().overlay;
}

void FrameOverlays::beginPaint() {
    for (Kept& k : m_kept) k.used = false;
}

void FrameOverlays::endPaint() {
    m_kept.erase(std::remove_if(m_kept.begin(), m_kept.end(), [](const Kept& k) { return !k.used; }), m_kept.end());
}

}  // namespace tamsynui
