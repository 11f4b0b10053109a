// Helpers of the window tests: the stepped clock installed for a test, a recorder of events in
// order, and a window made active so that focus moves as a user's would.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "forms/core/manualclock.h"

namespace windowtest {

// Installs a stepped clock for the life of the object: time moves only by clock().advance().
class ClockScope {
public:
    ClockScope() { nvforms::setClock(&m_clock); }
    ~ClockScope() { nvforms::setClock(nullptr); }
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;
    nvforms::ManualClock& clock() { return m_clock; }

private:
    nvforms::ManualClock m_clock;
};

using Events = std::vector<std::string>;

// Runs Qt's events until pred() holds (true) or budgetMs passed (false).
inline bool qtPumpUntil(const std::function<bool()>& pred, int budgetMs) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (pred()) return true;
        if (t.elapsed() > budgetMs) return false;
    }
}

// Shows w and waits until it is the active window, so focus changes reach the form.
inline bool showActive(QWidget* w) {
    w->show();
    w->raise();
    w->activateWindow();
    return qtPumpUntil([w] { return QApplication::activeWindow() == w->window(); }, 5000);
}

}  // namespace windowtest
