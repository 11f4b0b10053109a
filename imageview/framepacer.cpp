/*
 * Holds back repeated requests with a single-shot timer armed for the rest of the frame; its
 * timeout restarts m_since before the task, so the task's own duration counts towards the next
 * period.
 */
#include "imageview/framepacer.h"

#include <QScreen>
#include <QWidget>

#include <utility>

namespace tamsynui {

namespace {

constexpr double kFallbackHz = 60;
constexpr qint64 kNsPerMs = 1000000;

}  // namespace

FramePacer::FramePacer(QWidget* owner, std::function<void()> task)
    : QObject(owner), m_owner(owner), m_task(std::move(task)) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_since.start();
        if (m_task) m_task();
    });
}

void FramePacer::request() {
    if (m_timer.isActive()) return;
    const qint64 period = framePeriodNs(m_owner);
    const qint64 since = m_since.isValid() ? m_since.nsecsElapsed() : period;
    // Rounded up to whole milliseconds: at 60 Hz, 10 ms after a run, about 6.67 ms remain and the
    // timer gets 7.
    m_timer.start(since >= period ? 0 : static_cast<int>((period - since + kNsPerMs - 1) / kNsPerMs));
}

qint64 FramePacer::framePeriodNs(const QWidget* widget) {
    const QScreen* s = widget ? widget->screen() : nullptr;
    const double hz = s && s->refreshRate() >= 1 ? s->refreshRate() : kFallbackHz;
    return static_cast<qint64>(1e9 / hz);
}

}  // namespace tamsynui
