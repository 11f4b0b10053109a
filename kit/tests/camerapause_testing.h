// A simulated camera that stops before it handles a chosen command line, as a camera the user paused
// does, so the test can act as a user while the program waits for that command: what the test
// queues meanwhile (clicks, keys, closes) is made during the wait, and the camera goes on once the
// program has taken those events in. Also the keys a user presses to type over a text box.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "forms/testing/userinput.h"

namespace kittest {

class CameraPause {
public:
    CameraPause() : m_state(std::make_shared<State>()) {}
    ~CameraPause() { end(); }
    CameraPause(const CameraPause&) = delete;
    CameraPause& operator=(const CameraPause&) = delete;

    // What the camera's configuration takes as its activity before the camera starts.
    std::function<void(const std::string&)> hook() const {
        return [state = m_state](const std::string& activity) { state->onActivity(activity); };
    }
    // The next command line received that begins with `line` stops the camera before it handles
    // it. Then `meanwhile` runs on the user-interface thread, from the event loop of the program's
    // wait, and the camera goes on after the program has taken in what `meanwhile` queued;
    // `beforeResume` runs on that thread just before it goes on, to see what the program made of it.
    void at(const std::string& line, std::function<void()> meanwhile, std::function<void()> beforeResume = {}) {
        std::lock_guard lk(m_state->mu);
        m_state->line = line;
        m_state->meanwhile = std::move(meanwhile);
        m_state->beforeResume = std::move(beforeResume);
        m_state->armed = true;
    }
    // The camera goes on, no stop is armed any more, and what a stop posted to run and has not run
    // yet never runs (its code uses the test's locals): the first thing a fixture's tear-down does,
    // before its events run again.
    void end() { m_state->resume(true); }
    // How often the camera stopped.
    int stops() const {
        std::lock_guard lk(m_state->mu);
        return m_state->stops;
    }

private:
    struct State : std::enable_shared_from_this<State> {
        mutable std::mutex mu;
        std::condition_variable cv;
        std::string line;
        std::function<void()> meanwhile;
        std::function<void()> beforeResume;
        bool armed = false;
        bool held = false;
        int stops = 0;
        int ends = 0;  // end() calls: a posted call from before the last one is dropped

        // On the camera's thread: every connection, line received and line sent, as text.
        void onActivity(const std::string& activity) {
            static const std::string kReceived = " link: received \"";
            const size_t at = activity.find(kReceived);
            if (at == std::string::npos || activity.back() != '"') return;
            const size_t from = at + kReceived.size();
            const std::string received = activity.substr(from, activity.size() - from - 1);
            std::function<void()> meanwhileNow, beforeResumeNow;
            int endsNow = 0;
            {
                std::lock_guard lk(mu);
                if (!armed || received.compare(0, line.size(), line) != 0) return;
                armed = false;
                held = true;
                ++stops;
                meanwhileNow = std::move(meanwhile);
                beforeResumeNow = std::move(beforeResume);
                endsNow = ends;
            }
            // Posted events are taken in the order posted: the resume comes after what meanwhile queued.
            std::shared_ptr<State> self = shared_from_this();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, meanwhileNow, beforeResumeNow, endsNow] {
                    if (meanwhileNow && !self->endedSince(endsNow)) meanwhileNow();
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [self, beforeResumeNow, endsNow] {
                            if (beforeResumeNow && !self->endedSince(endsNow)) beforeResumeNow();
                            self->resume(false);
                        },
                        Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
            std::unique_lock lk(mu);
            // Bounded: a program that never runs its events again must not hold the camera forever.
            cv.wait_for(lk, std::chrono::seconds(60), [this] { return !held; });
            held = false;
        }
        // The camera goes on; at the end, a stop still armed is dropped too.
        void resume(bool end) {
            {
                std::lock_guard lk(mu);
                held = false;
                if (end) {
                    armed = false;
                    meanwhile = {};
                    beforeResume = {};
                    ++ends;
                }
            }
            cv.notify_all();
        }
        bool endedSince(int endsThen) const {
            std::lock_guard lk(mu);
            return ends != endsThen;
        }
    };
    std::shared_ptr<State> m_state;
};

// A user's typing over a text box's text: a click into the box, End, `erase` backspaces, then
// `text` and `after` (none when Qt::Key_unknown). Queued like every user input.
inline void QueueRetype(QWidget* edit, int erase, const QString& text, Qt::Key after = Qt::Key_unknown) {
    using namespace nvforms::testing;
    QueueClick(edit);
    QueueKeys(edit, QString(), Qt::Key_End);
    for (int i = 0; i < erase; ++i) QueueKeys(edit, QString(), Qt::Key_Backspace);
    QueueKeys(edit, text, after);
}

}  // namespace kittest
