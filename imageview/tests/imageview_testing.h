// What the image view library's tests share: a canvas registered as a drawing target, colour
// probes over rendered pictures, the library's objects made in the test's own process, and the
// undoing of a server's registration.
#pragma once
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <memory>
#include <string>
#include <utility>

#include "imageview/DvDC.h"
#include "imageview/DvDrawObj.h"
#include "imageview/drawtarget.h"
#include "platform/com/cocreate.h"
#include "forms/tests/forms_testing.h"

namespace ivtest {

using nvcom::ComPtr;

inline const QColor kCanvas(40, 40, 40);

// A picture being painted, registered as a drawing target while the canvas lives.
struct Canvas {
    QImage image;
    std::unique_ptr<QPainter> painter;
    std::unique_ptr<tamsynui::DrawTarget> target;

    explicit Canvas(int w = 200, int h = 120) : image(w, h, QImage::Format_RGB32) {
        image.fill(kCanvas);
        painter = std::make_unique<QPainter>(&image);
        target = std::make_unique<tamsynui::DrawTarget>(painter.get());
    }
    LONG_PTR hdc() const { return target->handle(); }
    // Ends the paint (the target goes) and gives the picture.
    const QImage& finish() {
        target.reset();
        painter.reset();
        return image;
    }
};

// An object of class T made here, held through its interface I.
template <class T, class I>
ComPtr<I> make() {
    nvcom::ComObject<T>* o = nullptr;
    EXPECT_EQ(nvcom::makeObject(&o), S_OK);
    return ComPtr<I>::attach(static_cast<I*>(o));
}
inline ComPtr<IDvDC> makeDC() { return make<tamsynui::CDvDC, IDvDC>(); }
inline ComPtr<IDvDrawHandles> makeDrawObj() { return make<tamsynui::CDvDrawObj, IDvDrawHandles>(); }

// Another interface of the same object.
template <class I, class From>
ComPtr<I> as(const ComPtr<From>& from) {
    ComPtr<I> i;
    if (from) {
        EXPECT_EQ(from->QueryInterface(I::IID_, i.putVoid()), S_OK);
    }
    return i;
}

// Unregisters a server module when it goes, so a test that registered it leaves the registry as
// it found it for the next test of the process.
class UnregisterAtEnd {
public:
    explicit UnregisterAtEnd(std::string modulePath) : m_path(std::move(modulePath)) {}
    ~UnregisterAtEnd() { EXPECT_EQ(nvcom::callModuleEntry(m_path, "DllUnregisterServer"), S_OK) << m_path; }
    UnregisterAtEnd(const UnregisterAtEnd&) = delete;
    UnregisterAtEnd& operator=(const UnregisterAtEnd&) = delete;

private:
    std::string m_path;
};

inline QColor pixel(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

// Pixels of colour c inside r.
inline int countNear(const QImage& img, const QRect& r, QColor c, int tolerance = 8) {
    int n = 0;
    const QRect box = r.intersected(img.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) n += formstest::near(img.pixelColor(x, y), c, tolerance);
    return n;
}

// The smallest rectangle holding every pixel that differs from the background colour bg.
inline QRect inkBox(const QImage& img, QColor bg) {
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!formstest::near(img.pixelColor(x, y), bg, 2)) box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace ivtest
