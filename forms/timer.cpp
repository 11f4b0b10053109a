#include "forms/timer.h"

#include <QPointer>

#include "forms/form.h"

namespace nvforms {

TimerControl::TimerControl(QObject* parent, const QString& name, int intervalMs, bool enabled)
    : QObject(parent), m_interval(intervalMs > 0 ? intervalMs : 0), m_enabled(enabled) {
    setObjectName(name);
    restart();
}

TimerControl::~TimerControl() { stopRunning(); }

// Only the clock installed now is certain to be alive (whoever installs one keeps it while it is
// installed): a timer of a clock taken away since (a program's clock goes before its last windows;
// a test swaps clocks) is left to that clock, which stops and frees it itself. Its call holds this
// control weakly, so it does nothing once the control is gone.
void TimerControl::stopRunning() {
    if (m_id && m_clock && m_clock == &clock()) m_clock->stopTimer(m_id);
    m_id = 0;
    m_clock = nullptr;
}

void TimerControl::setInterval(int ms) {
    m_interval = ms > 0 ? ms : 0;
    restart();
}

void TimerControl::setEnabled(bool on) {
    m_enabled = on;
    restart();
}

void TimerControl::restart() {
    stopRunning();
    if (!m_enabled || m_interval == 0) return;
    m_clock = &clock();
    QPointer<TimerControl> self(this);
    m_id = m_clock->startTimer(m_interval, false, [self] {
        // A form that was unloaded runs no new handler: it goes once those still running have
        // returned, and a tick's handler that waits keeps it until then.
        Form* form = self ? FormOf(self->parent()) : nullptr;
        if (!self || (form && form->Unloaded())) return;
        const WaitGuard guard(form);
        emit self->Timer();
    });
}

}  // namespace nvforms
