#include "forms/core/manualclock.h"

#include <algorithm>

namespace nvforms {

Clock::TimerId ManualClock::startTimer(int intervalMs, bool singleShot, std::function<void()> fn) {
    // A period of 0 would fire without end within one step: it counts as the shortest there is.
    const std::int64_t interval = std::max(intervalMs, 1);
    const TimerId id = m_nextId++;
    m_timers.push_back({id, m_now + interval, interval, singleShot, m_nextOrder++, std::move(fn)});
    return id;
}

void ManualClock::stopTimer(TimerId id) {
    std::erase_if(m_timers, [id](const Timer& t) { return t.id == id; });
}

ManualClock::Timer* ManualClock::nextDue(std::int64_t limit) {
    Timer* best = nullptr;
    for (Timer& t : m_timers) {
        if (t.due > limit) continue;
        if (!best || t.due < best->due || (t.due == best->due && t.order < best->order)) best = &t;
    }
    return best;
}

void ManualClock::advance(std::int64_t ms) {
    const std::int64_t target = m_now + std::max<std::int64_t>(ms, 0);
    while (Timer* t = nextDue(target)) {
        // A callback that waits moves the time itself; it never goes back.
        m_now = std::max(m_now, t->due);
        // The callback is taken out first: it may stop its timer, start others or wait.
        std::function<void()> fn = t->fn;
        if (t->singleShot) {
            const TimerId id = t->id;
            stopTimer(id);
        } else {
            t->due += t->interval;
        }
        if (fn) fn();
    }
    m_now = std::max(m_now, target);
}

}  // namespace nvforms
