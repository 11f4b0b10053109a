/*
 * Paints the toolbar pictures in code instead of loading image files. ToolbarPicture has a pixmap
 * made and passes its painter to drawPicture, which chooses shapes by comparing the key. A key
 * with no shape of its own is written as a framed word, in a font that PictureWordFont fits to the
 * frame.
 */
#include "programs/qview/icons.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include "forms/fontmap.h"
#include "forms/imagelist.h"

namespace cvqview {
namespace {

constexpr int kIconSize = 16;
constexpr int kWordRoom = kIconSize - 3;  // inside the frame, a pixel clear of each side
constexpr int kLargestWordPixels = 8;
constexpr int kSmallestWordPixels = 5;

void arrow(QPainter& p, bool right) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 110, 0));
    if (right)
        p.drawPolygon(QPolygon({QPoint(4, 2), QPoint(12, 8), QPoint(4, 14)}));
    else
        p.drawPolygon(QPolygon({QPoint(12, 2), QPoint(4, 8), QPoint(12, 14)}));
}

// Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: the arc starts
// at 30 degrees and sweeps 300, leaving a 60-degree gap on the right beside the arrowhead.
void refresh(QPainter& p, const QColor& colour) {
    p.setPen(QPen(colour, 2));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRect(3, 3, 10, 10), 30 * 16, 300 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(QPolygon({QPoint(10, 1), QPoint(15, 4), QPoint(10, 7)}));
}

void label(QPainter& p, const QString& text) {
    p.setFont(PictureWordFont(text));
    p.setPen(Qt::black);
    // The pen's outline adds a pixel to the rectangle's size, so a width of 15 spans the 16-pixel
    // picture.
    p.drawRect(0, 2, 15, 11);
    p.drawText(QRect(0, 2, kIconSize, 12), Qt::AlignCenter, text);
}

void drawPicture(QPainter& p, const QString& key) {
    if (key == QLatin1String("Back") || key == QLatin1String("Forward")) {
        arrow(p, key == QLatin1String("Forward"));
    } else if (key == QLatin1String("Download")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 70, 170));
        p.drawRect(6, 1, 4, 7);
        p.drawPolygon(QPolygon({QPoint(2, 8), QPoint(14, 8), QPoint(8, 14)}));
        p.drawRect(1, 14, 14, 2);
    } else if (key == QLatin1String("Save")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 40, 120));
        p.drawRect(1, 1, 14, 14);
        p.setBrush(Qt::white);
        p.drawRect(4, 2, 8, 5);
        p.setBrush(QColor(160, 160, 160));
        p.drawRect(4, 10, 8, 5);
    } else if (key == QLatin1String("Refresh")) {
        refresh(p, QColor(0, 120, 0));
    } else if (key == QLatin1String("RefreshBAD")) {
        refresh(p, QColor(200, 0, 0));
    } else if (key == QLatin1String("Clear")) {
        p.setPen(QPen(QColor(200, 30, 30), 2.5));
        p.drawLine(3, 3, 13, 13);
        p.drawLine(13, 3, 3, 13);
    } else {
        // "tif" and "bmp" arrive here, and an unknown key shows as its own text, not as a blank
        // picture.
        label(p, key);
    }
}

}  // namespace

QFont PictureWordFont(const QString& word) {
    QFont f = nvforms::MapFont(QStringLiteral("Arial"), 0, true);
    // Tries 8, 7, 6, then 5 pixels and stops at the first that fits: a word 15 wide at 8 and 13
    // wide at 7 gets 7. If none fits, the font stays at 5.
    for (int pixels = kLargestWordPixels; pixels >= kSmallestWordPixels; --pixels) {
        f.setPixelSize(pixels);
        if (QFontMetrics(f).horizontalAdvance(word) <= kWordRoom) break;
    }
    return f;
}

QPixmap ToolbarPicture(const QString& key) {
    return nvforms::DrawnPixmap(kIconSize, nvforms::Antialias::On, [&](QPainter& p) { drawPicture(p, key); });
}

}  // namespace cvqview
