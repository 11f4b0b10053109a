#include "imageview/framepainter.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "imageview/DvDC.h"

namespace tamsynui {

namespace {

QString latin1Lines(const std::string& text) {
    QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return s;
}

void paintOverlays(QPainter& p, const FrameFacts& f, int x, int y, double s, const FrameStyle& style) {
    const QColor color = OverlayColor(f, style);
    const DcPen thin{kPenInsideFrame, kThinPen, color};
    const DcPen wide{kPenInsideFrame, WidePenWidth(f), color};
    if (f.hasDecode) {
        const QPoint a(OverlayCoord(x, s, f.roi[0]), OverlayCoord(y, s, f.roi[1]));
        const QPoint b(OverlayCoord(x, s, f.roi[2]), OverlayCoord(y, s, f.roi[3]));
        DrawDcRectangle(p, QRect(a, b - QPoint(1, 1)), thin, Qt::NoBrush);
    }
    if (f.hasCorners) {
        QPoint c[4];
        for (int i = 0; i < 4; ++i) c[i] = QPoint(OverlayCoord(x, s, f.corners[i][0]), OverlayCoord(y, s, f.corners[i][1]));
        DrawDcLine(p, c[2], c[3], wide);
        DrawDcLine(p, c[3], c[0], wide);
        DrawDcLine(p, c[0], c[1], thin);
        DrawDcLine(p, c[1], c[2], thin);
    }
}

void paintTexts(QPainter& p, const FrameFacts& f, const std::string& timeText, int x, int y, const FrameFit& fit,
                int h, const FrameStyle& style) {
    p.setFont(h <= kSmallFontMaxHeight ? style.smallFont : style.font);
    p.setPen(style.foreColor);
    p.setBackgroundMode(Qt::TransparentMode);
    const QRect image(x, y, fit.drawnWidth, fit.drawnHeight);
    if (style.showText && h > kTextMinHeight && !f.resultText.empty()) {
        const QString text = latin1Lines(f.resultText);
        if (style.topTextMode) {
            p.drawText(image, Qt::AlignHCenter | Qt::AlignTop, text);
        } else {
            const QSize block = p.fontMetrics().boundingRect(QRect(), Qt::AlignHCenter, text).size();
            const QRect at(x + (fit.drawnWidth - block.width()) / 2, y + (fit.drawnHeight - block.height()) / 2,
                           block.width(), block.height());
            p.drawText(at, Qt::AlignHCenter | Qt::AlignTop, text);
        }
    }
    if (style.showTime && !timeText.empty()) {
        const QString text = latin1Lines(timeText);
        const int th = p.fontMetrics().boundingRect(QRect(), Qt::AlignHCenter, text).height();
        const int top = style.topTextMode ? y - kTimeBottomGap : y + fit.drawnHeight - th - kTimeBottomGap;
        p.drawText(QRect(x, top, fit.drawnWidth, th), Qt::AlignHCenter | Qt::AlignTop, text);
    }
}

}  // namespace

QColor OverlayColor(const FrameFacts& f, const FrameStyle& style) {
    switch (f.status) {
    case 0: return f.passed ? style.passColor : style.failColor;
    case 1: return style.poorColor;
    case 2: return style.fairColor;
    case 3: return style.goodColor;
    default: return style.failColor;
    }
}

void PaintFrame(QPainter& p, const FrameFacts& f, const FrameFit& fit, const QImage& picture,
                const std::string& timeText, int x, int y, int h, const FrameStyle& style) {
    p.save();
    if (!picture.isNull()) p.drawImage(QPoint(x, y), picture);
    if (style.showGraphics) paintOverlays(p, f, x, y, fit.scale, style);
    paintTexts(p, f, timeText, x, y, fit, h, style);
    p.restore();
}

}  // namespace tamsynui
