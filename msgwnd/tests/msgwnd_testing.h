// Helpers of the message control's tests: a shown control of a known size and font, a bounded
// wait that runs Qt and the platform queue, and pixel probes of its lines.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>

#include <functional>
#include <memory>

#include "msgwnd/zkmsgwnd.h"
#include "forms/eventloop.h"
#include "forms/tests/forms_testing.h"
#include "platform/win/messages.h"

namespace msgwndtest {

// Runs Qt's events and the thread's platform messages until pred holds or budgetMs passed.
inline bool pumpUntil(const std::function<bool()>& pred, int budgetMs = 10000) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        PumpWaitingMessages();
        if (pred()) return true;
        if (t.elapsed() > budgetMs) return false;
        MSG m;
        if (GetMessageTimeout(&m, 0, 5)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
}

// Runs what is waiting now (queued repaints, scroll bar updates).
inline void settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        PumpWaitingMessages();
    }
}

// A small fixed-pitch font, so lines are short and the line height is small against a scroll bar.
inline QFont testFont(int pixels = 10) {
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(pixels);
    return f;
}

// A control shown with room for exactly `lines` whole lines (and half a line more) and width px.
inline std::unique_ptr<zkmsgwnd::ZkMsgWnd> shownControl(int lines = 20, int width = 400, int fontPixels = 10) {
    nvforms::InstallEventLoopBridge();
    auto c = std::make_unique<zkmsgwnd::ZkMsgWnd>();
    c->setFont(testFont(fontPixels));
    const int lh = QFontMetrics(c->font()).lineSpacing();
    c->resize(width, lines * lh + lh / 2);
    c->show();
    settle();
    return c;
}

inline void addNumbered(zkmsgwnd::ZkMsgWnd& c, int count, int colour = 0x00FF00) {
    for (int i = 0; i < count; ++i) c.MsgAdd(QStringLiteral("line %1").arg(i), colour);
}

// Counts OnAddedImportantMsg of a control.
class EventCount {
public:
    explicit EventCount(zkmsgwnd::ZkMsgWnd* c) {
        QObject::connect(c, &zkmsgwnd::ZkMsgWnd::OnAddedImportantMsg, c, [this] { ++m_count; });
    }
    int count() const { return m_count; }
    void clear() { m_count = 0; }

private:
    int m_count = 0;
};

// The COLORREF (0x00BBGGRR) as a Qt colour.
inline QColor rgbOf(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Whether painted line `row` (0 = the top line shown) holds a pixel of the colour.
inline bool lineShows(const QImage& img, int lineHeight, int row, uint32_t colour) {
    const QRect band(0, zkmsgwnd::ZkMsgWnd::kBand + row * lineHeight, img.width(), lineHeight);
    return formstest::anyPixelNear(img, band, rgbOf(colour), 40);
}

}  // namespace msgwndtest
