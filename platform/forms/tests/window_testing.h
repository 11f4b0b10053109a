// Helpers of the window tests: a clock that tests step, a recorder of events in order, and a
// window made active so that focus moves as a user's would.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "platform/forms/core/clock.h"
#include <QElapsedTimer>

namespace windowtest {

// Time moves only by advance(); due timers fire in order of their due time.
class StepClock final : public nvforms::Clock {
public:
    std::int64_t now() const override { return m_now; }
    TimerId startTimer(int intervalMs, bool singleShot, std::function<void()> fn) override {
        const TimerId id = ++m_lastId;
        m_timers[id] = Entry{m_now + intervalMs, intervalMs, singleShot, std::move(fn)};
        return id;
    }
    void stopTimer(TimerId id) override { m_timers.erase(id); }
    void wait(int ms) override { advance(ms); }
    void advance(int ms) {
        const std::int64_t end = m_now + ms;
        for (;;) {
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                if (it->second.due <= end && (next == m_timers.end() || it->second.due < next->second.due)) next = it;
            if (next == m_timers.end()) break;
            m_now = next->second.due;
            std::function<void()> fn = next->second.fn;
            if (next->second.single) m_timers.erase(next);
            else next->second.due += next->second.interval;
            fn();
        }
        m_now = end;
    }

private:
    struct Entry {
        std::int64_t due;
        int interval;
        bool single;
        std::function<void()> fn;
    };
    std::map<TimerId, Entry> m_timers;
    std::int64_t m_now = 0;
    TimerId m_lastId = 0;
};

// Installs a StepClock for the life of the object.
class ClockScope {
public:
    ClockScope() { nvforms::setClock(&m_clock); }
    ~ClockScope() { nvforms::setClock(nullptr); }
    StepClock& clock() { return m_clock; }

private:
    StepClock m_clock;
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
