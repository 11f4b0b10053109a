/*
 * Draws an already laid-out frame from back to front: picture, region and outline, then texts, so
 * later layers cover earlier ones.
 */
#include "imageview/framepainter.h"

#include <QImage>
#include <QPainter>

#include "imageview/DvDC.h"

namespace tamsynui {

namespace {

void paintOverlays(QPainter& p, const FrameOverlay& o) {
    const DcPen thin{kPenInsideFrame, kThinPen, o.color};
    if (o.hasDecode) DrawDcRectangle(p, o.region, thin, Qt::NoBrush);
    // The outline is null when its image could not be allocated; the frame then goes without it.
    if (o.hasCorners && !o.outline.isNull()) p.drawImage(o.outlineAt, o.outline);
}

void paintTexts(QPainter& p, const FrameOverlay& o) {
    if (!o.drawResult && !o.drawTime) return;
    p.setFont(o.font);
    p.setPen(o.foreColor);
    p.setBackgroundMode(Qt::TransparentMode);
    if (o.drawResult) p.drawStaticText(o.resultAt, o.result);
    if (o.drawTime) p.drawStaticText(o.timeAt, o.time);
}

}  // namespace

QColor OverlayColor(const FrameFacts& f, const FrameStyle& style) {
    switch (f.status) {
    case 0: return f.passed ? style.passColor : style.failColor;
    case 1: return style.poorColor;
    case 2: return style.fairColor;
    case 3: return style.goodColor;
    // A status outside 0 to 3 takes the fail colour, even when passed is true.
    default: return style.failColor;
    }
}

void PaintFrame(QPainter& p, const FrameOverlay& overlay, const QImage& picture) {
    p.save();
    // FrameOverlays::paint passes a null picture to draw the overlays alone onto its copy.
    if (!picture.isNull()) p.drawImage(QPoint(overlay.x, overlay.y), picture);
    if (overlay.showGraphics) paintOverlays(p, overlay);
    paintTexts(p, overlay);
    p.restore();
}

}  // namespace tamsynui
