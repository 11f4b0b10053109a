// The timer control: ticks every Interval milliseconds while Enabled, on the process's clock
// (the Qt clock in a program, a stepped clock in tests). An interval of 0 never ticks. It has no
// face, so it is an object of its form rather than a widget. It does not tick once its form is
// unloaded. (The class is TimerControl, as a member cannot carry its class's name and the event
// keeps the name Timer.)
#pragma once

#include <QObject>

#include "forms/core/clock.h"

namespace nvforms {

class TimerControl : public QObject {
    Q_OBJECT
public:
    TimerControl(QObject* parent, const QString& name, int intervalMs = 0, bool enabled = true);
    ~TimerControl() override;

    int Interval() const { return m_interval; }
    // Setting the interval or enabling starts the count again from now.
    void setInterval(int ms);
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on);

signals:
    void Timer();

private:
    void restart();
    void stopRunning();
    int m_interval;
    bool m_enabled;
    Clock::TimerId m_id = 0;
    Clock* m_clock = nullptr;  // the clock the running timer was started on
};

}  // namespace nvforms
