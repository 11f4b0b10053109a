// The clock of a program: real time, Qt timers on the thread that starts them, and waits that
// keep the thread's events running.
#pragma once

#include <QElapsedTimer>

#include <map>

#include "forms/core/clock.h"

class QTimer;

namespace nvforms {

class QtClock final : public Clock {
public:
    QtClock();
    ~QtClock() override;
    QtClock(const QtClock&) = delete;
    QtClock& operator=(const QtClock&) = delete;

    std::int64_t now() const override { return m_elapsed.elapsed(); }
    TimerId startTimer(int intervalMs, bool singleShot, std::function<void()> fn) override;
    void stopTimer(TimerId id) override;
    // Runs the thread's events (PumpWhileWaiting, in steps) until ms have passed.
    void wait(int ms) override;

private:
    QElapsedTimer m_elapsed;
    std::map<TimerId, QTimer*> m_timers;
    TimerId m_nextId = 1;
};

}  // namespace nvforms
