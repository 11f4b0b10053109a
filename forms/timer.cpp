#include "forms/timer.h"

#include <QPointer>

namespace nvforms {

TimerControl::TimerControl(QObject* parent, const QString& name, int intervalMs, bool enabled)
    : QObject(parent), m_interval(intervalMs > 0 ? intervalMs : 0), m_enabled(enabled) {
    setObjectName(name);
    restart();
}

TimerControl::~TimerControl() {
    if (m_id && m_clock) m_clock->stopTimer(m_id);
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
    if (m_id && m_clock) m_clock->stopTimer(m_id);
    m_id = 0;
    m_clock = nullptr;
    if (!m_enabled || m_interval == 0) return;
    m_clock = &clock();
    QPointer<TimerControl> self(this);
    m_id = m_clock->startTimer(m_interval, false, [self] {
        if (self) emit self->Timer();
    });
}

}  // namespace nvforms
