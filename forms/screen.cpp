#include "forms/screen.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QString>

#include "forms/core/twips.h"

namespace nvforms {

void InitScreenScale() {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return;
    SetTwipsPerPixel(TwipsPerPixelForDpi(s->logicalDotsPerInchX()), TwipsPerPixelForDpi(s->logicalDotsPerInchY()));
}

int TitleBarWidth(const QString& title) {
    // The window's icon at the left, close, maximise and minimise at the right, and the margins.
    constexpr int kBarRoom = 120;
    QFont font = QGuiApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kBarRoom;
}

}  // namespace nvforms
