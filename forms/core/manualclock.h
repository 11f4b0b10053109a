// A clock that only moves when told: tests step time and see exactly which timers fire, in
// which order, without sleeping.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "forms/core/clock.h"

namespace nvforms {

class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t startMs = 0) : m_now(startMs) {}

    std::int64_t now() const override { return m_now; }
    TimerId startTimer(int intervalMs, bool singleShot, std::function<void()> fn) override;
    void stopTimer(TimerId id) override;
    // A wait lets the time pass at once (firing what falls due).
    void wait(int ms) override { advance(ms); }

    // Moves the time on by ms, firing every timer that falls due on the way in time order (timers
    // due at the same moment in the order they were started), also timers that a callback starts
    // meanwhile; a repeating timer is re-armed from its due time, not from when it ran.
    void advance(std::int64_t ms);
    // Timers running now.
    size_t timerCount() const { return m_timers.size(); }

private:
    struct Timer {
        TimerId id;
        std::int64_t due;
        std::int64_t interval;
        bool singleShot;
        std::uint64_t order;  // start order, for timers due at the same moment
        std::function<void()> fn;
    };
    // The timer due first at or before limit, or null.
    Timer* nextDue(std::int64_t limit);

    std::int64_t m_now;
    std::vector<Timer> m_timers;
    TimerId m_nextId = 1;
    std::uint64_t m_nextOrder = 0;
};

}  // namespace nvforms
