// Waits of blocking calls: the per-thread pump that keeps a thread's event loop going while a
// call on it waits.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <chrono>

#include "platform/win/messages.h"

namespace {

thread_local WaitPump t_pump = nullptr;
std::atomic<bool> g_stopRequested{false};

// No event loop of a toolkit on this thread: its own queue is all there is to run.
void pumpOwnQueue(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        if (PumpWaitingMessages() > 0) return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return;
        // Readable while a message waits or a timer is due; a signal only shortens the wait.
        pollfd p{GetQueueEventFd(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return;
    }
}

}  // namespace

WaitPump SetWaitPump(WaitPump fn) {
    WaitPump previous = t_pump;
    t_pump = fn;
    return previous;
}

WaitPump GetWaitPump() { return t_pump; }

void PumpWhileWaiting(int ms) {
    // Copied first: a pump may replace itself while it runs.
    if (WaitPump pump = t_pump) return pump(ms);
    pumpOwnQueue(ms);
}

void PumpWhileWaitingFor(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (auto left = end - Clock::now(); left.count() > 0; left = end - Clock::now()) {
        const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        PumpWhileWaiting(static_cast<int>(std::min<std::int64_t>(leftMs, kMaxWaitStepMs)));
    }
}

void SetWaitStopRequested(bool requested) { g_stopRequested.store(requested); }

bool WaitStopRequested() { return g_stopRequested.load(); }
