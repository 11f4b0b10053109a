#include "forms/screen.h"

#include <QGuiApplication>
#include <QScreen>

#include "forms/core/twips.h"

namespace nvforms {

void InitScreenScale() {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return;
    SetTwipsPerPixel(TwipsPerPixelForDpi(s->logicalDotsPerInchX()), TwipsPerPixelForDpi(s->logicalDotsPerInchY()));
}

}  // namespace nvforms
