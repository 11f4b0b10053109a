// The apartment thread of a program with windows, for tests of waits that run the thread's events:
// a wait pump that runs the thread's messages at every step, and a thread timer that runs one
// action once, from a given tick, so the action runs only inside a wait that runs those events.
#pragma once

#include <poll.h>

#include <functional>
#include <utility>

#include "platform/win/messages.h"

namespace tamsyntest {

// The wait pump of a program with windows, for the life of the object: each step runs the
// thread's messages, or waits at most the step for one to come and runs it.
class WaitPumpScope {
public:
    WaitPumpScope() { m_previous = SetWaitPump(&step); }
    ~WaitPumpScope() { SetWaitPump(m_previous); }
    WaitPumpScope(const WaitPumpScope&) = delete;
    WaitPumpScope& operator=(const WaitPumpScope&) = delete;

private:
    static void step(int ms) {
        if (PumpWaitingMessages() > 0) return;
        pollfd p{GetQueueEventFd(), POLLIN, 0};
        ::poll(&p, 1, ms);
        PumpWaitingMessages();
    }
    WaitPump m_previous = nullptr;
};

// A thread timer that runs what it is given at its tick number `on` (counting from 1) and then
// stops; ticks every 20 ms, so it runs only if the thread's events run over time while a call
// waits.
class TickAction {
public:
    TickAction(int on, std::function<void()> action) : m_on(on), m_action(std::move(action)) {
        s_current = this;
        m_id = SetTimer(0, 0, 20, &tick);
    }
    ~TickAction() {
        stop();
        s_current = nullptr;
    }
    TickAction(const TickAction&) = delete;
    TickAction& operator=(const TickAction&) = delete;
    bool ran() const { return m_ran; }

private:
    static void tick(HWND, UINT, UINT_PTR, DWORD) {
        TickAction* self = s_current;
        if (!self || self->m_ran) return;
        if (++self->m_ticks < self->m_on) return;
        self->stop();
        self->m_ran = true;
        self->m_action();
    }
    void stop() {
        if (m_id) KillTimer(0, m_id);
        m_id = 0;
    }
    static inline TickAction* s_current = nullptr;
    int m_on;
    std::function<void()> m_action;
    UINT_PTR m_id = 0;
    int m_ticks = 0;
    bool m_ran = false;
};

}  // namespace tamsyntest
