// Work paced to the screen: a task asked for any number of times runs once from the event loop,
// and no sooner than a screen frame after its last run, so what arrives faster than the screen
// refreshes shares one run (the live picture's paint, the window's figures of the newest record).
// The frame is the refresh period of the owner's screen (60 Hz when the screen does not say).
#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

#include "platform/wintypes.h"

class QWidget;

namespace tamsynui {

class NV_EXPORT FramePacer : public QObject {
public:
    FramePacer(QWidget* owner, std::function<void()> task);

    // The task runs from the event loop: at its next pass when a frame has gone by since the
    // task last ran, else once the frame is over. Asking again before then changes nothing.
    void request();
    // A request not yet served is dropped.
    void cancel() { m_timer.stop(); }
    bool pending() const { return m_timer.isActive(); }
    // The task ran now by other means (a paint the system asked for): the next frame counts from here.
    void ranNow() { m_since.start(); }

    // One refresh period of the widget's screen, in nanoseconds.
    static qint64 framePeriodNs(const QWidget* widget);

private:
    QWidget* m_owner;
    std::function<void()> m_task;
    QTimer m_timer;
    QElapsedTimer m_since;  // since the task last ran
};

}  // namespace tamsynui
