// The clock every window's timers and waits use. Programs run on the Qt clock; tests install a
// manual clock and step time, so nothing in a test sleeps.
#pragma once

#include <cstdint>
#include <functional>

namespace nvforms {

class Clock {
public:
    using TimerId = int;  // 0 is never a timer

    virtual ~Clock() = default;
    // Milliseconds on a monotonic scale.
    virtual std::int64_t now() const = 0;
    // Calls fn every intervalMs (once, if singleShot) on the thread that started it.
    virtual TimerId startTimer(int intervalMs, bool singleShot, std::function<void()> fn) = 0;
    // Stops a timer; unknown or stopped ids are ignored, also from inside its own callback.
    virtual void stopTimer(TimerId id) = 0;
    // Lets ms pass while events keep running (a wait on the user-interface thread pumps).
    virtual void wait(int ms) = 0;
};

// The process's clock. Until one is installed, a clock of the standard library that runs no timers.
Clock& clock();
// Installs a clock (nullptr: back to the default); the caller keeps it alive while installed.
void setClock(Clock* c);

}  // namespace nvforms
