// What the forms runtime's tests share: a decimal separator for the length of a case (every test,
// the core's too) and, for the tests of widgets, solid pictures, pixel probes and real mouse
// presses.
#pragma once

#include "forms/core/format.h"

namespace formstest {

// Sets the process-wide decimal separator for its lifetime, then goes back to the locale's.
class SeparatorScope {
public:
    explicit SeparatorScope(char separator) { nvforms::SetDecimalSeparator(separator); }
    ~SeparatorScope() { nvforms::SetDecimalSeparator(0); }
    SeparatorScope(const SeparatorScope&) = delete;
    SeparatorScope& operator=(const SeparatorScope&) = delete;
};

}  // namespace formstest

// The core's tests build without Qt; the rest only where Qt Widgets is linked.
#ifdef QT_WIDGETS_LIB
#include <cstdint>
#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

namespace formstest {

inline QImage solid(QColor c, int w = 16, int h = 16) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

inline bool near(QColor a, QColor b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether any pixel inside r of img is within tolerance of c.
inline bool anyPixelNear(const QImage& img, const QRect& r, QColor c, int tolerance = 8) {
    const QRect box = r.intersected(img.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (near(img.pixelColor(x, y), c, tolerance)) return true;
    return false;
}

// Keeps a rendered picture for a person to look at: only when NORVALE_TEST_SHOTS names a folder, so a
// test run leaves nothing behind.
inline void saveShot(const QImage& img, const char* name) {
    const QByteArray folder = qgetenv("NORVALE_TEST_SHOTS");
    if (!folder.isEmpty() && name) img.save(QString::fromLocal8Bit(folder) + "/" + QString::fromLatin1(name));
}

// The widget as the screen shows it (a device pixel ratio of 1 in the offscreen platform).
inline QImage shot(QWidget* w, const char* name = nullptr) {
    const QImage img = w->grab().toImage();
    saveShot(img, name);
    return img;
}

inline void press(QWidget* w, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods = {}) {
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(at), w->mapToGlobal(QPointF(at)), button, button, mods);
    QApplication::sendEvent(w, &down);
}

inline void release(QWidget* w, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods = {}) {
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(at), w->mapToGlobal(QPointF(at)), button, Qt::NoButton, mods);
    QApplication::sendEvent(w, &up);
}

inline void click(QWidget* w, QPoint at) {
    press(w, at, Qt::LeftButton);
    release(w, at, Qt::LeftButton);
}

}  // namespace formstest
#endif
