#include "forms/eventloop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <utility>

#include "forms/inputgate.h"
#include "platform/win/messages.h"

namespace nvforms {
namespace {

thread_local QSocketNotifier* t_notifier = nullptr;
// The nested loop of the innermost wait step, if one runs: a platform message may be what the
// waiting call looks for, so running one ends the step early.
thread_local QEventLoop* t_stepLoop = nullptr;

void runPlatformQueue() {
    if (PumpWaitingMessages() > 0 && t_stepLoop) t_stepLoop->quit();
}

// One step of a blocking call's wait: at most ms of a nested Qt loop (ms 0: only what waits now).
void qtWaitStep(int ms) {
    // The user's clicks and keys wait for the call: they act after it, in order.
    const BusyScope busy;
    if (ms <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        PumpWaitingMessages();  // also when the notifier has not seen it yet
        return;
    }
    // What waits already runs first; when it did, the caller looks at its condition at once.
    if (PumpWaitingMessages() > 0) return;
    QEventLoop loop;
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::PreciseTimer);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    end.start(ms);
    QEventLoop* outer = std::exchange(t_stepLoop, &loop);
    loop.exec();
    t_stepLoop = outer;
}

}  // namespace

void InstallEventLoopBridge() {
    if (t_notifier) return;
    t_notifier = new QSocketNotifier(GetQueueEventFd(), QSocketNotifier::Read);
    // The descriptor stays readable while anything waits, so each activation takes all of it.
    QObject::connect(t_notifier, &QSocketNotifier::activated, t_notifier, [] { runPlatformQueue(); });
    SetWaitPump(&qtWaitStep);
}

void RemoveEventLoopBridge() {
    if (!t_notifier) return;
    SetWaitPump(nullptr);
    t_notifier->setEnabled(false);
    t_notifier->deleteLater();  // it may be the one whose signal runs now
    t_notifier = nullptr;
}

bool EventLoopBridgeInstalled() { return t_notifier != nullptr; }

}  // namespace nvforms
