#include "forms/core/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace nvforms {
namespace {

// Before a program installs its clock: time and waits work, timers never fire.
class SteadyClock final : public Clock {
public:
    std::int64_t now() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    TimerId startTimer(int, bool, std::function<void()>) override { return 0; }
    void stopTimer(TimerId) override {}
    void wait(int ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

SteadyClock g_steady;
std::atomic<Clock*> g_clock{nullptr};
}  // namespace

Clock& clock() {
    Clock* c = g_clock.load();
    return c ? *c : g_steady;
}

void setClock(Clock* c) { g_clock.store(c); }

}  // namespace nvforms
