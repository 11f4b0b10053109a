#include "forms/qtclock.h"

#include <QTimer>

#include <algorithm>

#include "platform/win/messages.h"

namespace nvforms {

QtClock::QtClock() { m_elapsed.start(); }

QtClock::~QtClock() {
    for (auto& [id, timer] : m_timers) delete timer;
}

Clock::TimerId QtClock::startTimer(int intervalMs, bool singleShot, std::function<void()> fn) {
    const TimerId id = m_nextId++;
    auto* timer = new QTimer;  // lives on the calling thread
    timer->setSingleShot(singleShot);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(std::max(intervalMs, 0));
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, singleShot, fn = std::move(fn)] {
        // Copied: stopping the timer (here or from the callback) deletes the closure.
        const std::function<void()> call = fn;
        if (singleShot) stopTimer(id);
        if (call) call();
    });
    m_timers[id] = timer;
    timer->start();
    return id;
}

void QtClock::stopTimer(TimerId id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return;
    it->second->stop();
    it->second->deleteLater();  // its own timeout may be running
    m_timers.erase(it);
}

void QtClock::wait(int ms) {
    PumpWhileWaitingFor(ms);
}

}  // namespace nvforms
