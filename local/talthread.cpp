#include "local/talthread.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits.h>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "local/debugmsg.h"

struct TalThread::Control {
    std::mutex lock;
    std::condition_variable changed;
    pthread_t thread{};
    pid_t tid = 0;            // kernel id, known once the thread runs
    int suspendCount = 0;     // the procedure begins only at 0
    bool started = false;     // the procedure has begun
    bool ended = false;       // the procedure has returned (or was never begun)
    bool terminated = false;  // Terminate came before the procedure began
    bool joinable = true;     // neither joined nor detached yet
    char name[16] = {};
    TalThreadProc proc = nullptr;
    void* arg = nullptr;
};

namespace {

// Nice values for the priority codes; the system's scheduler for ordinary threads knows no
// other priorities.
bool niceForPriority(DWORD code, int* nice) {
    switch (code) {
    case TALTHREAD_PRIORITY_NORMAL: *nice = 0; return true;
    case TALTHREAD_PRIORITY_BELOW_NORMAL: *nice = 5; return true;
    case TALTHREAD_PRIORITY_ABOVE_NORMAL: *nice = -5; return true;
    case TALTHREAD_PRIORITY_LOWEST: *nice = 10; return true;
    case TALTHREAD_PRIORITY_HIGHEST: *nice = -10; return true;
    case TALTHREAD_PRIORITY_TIME_CRITICAL: *nice = -20; return true;
    default: return false;
    }
}

void* threadStart(void* p) {
    // The start holds a reference of its own, so the owner may forget the thread meanwhile.
    auto* holder = static_cast<std::shared_ptr<TalThread::Control>*>(p);
    std::shared_ptr<TalThread::Control> c = std::move(*holder);
    delete holder;

    if (c->name[0]) pthread_setname_np(pthread_self(), c->name);
    {
        std::unique_lock<std::mutex> g(c->lock);
        c->tid = static_cast<pid_t>(syscall(SYS_gettid));
        c->changed.notify_all();
        c->changed.wait(g, [&] { return c->suspendCount <= 0 || c->terminated; });
        c->started = !c->terminated;
    }
    if (c->started) c->proc(c->arg);
    {
        std::lock_guard<std::mutex> g(c->lock);
        c->ended = true;
    }
    c->changed.notify_all();
    return nullptr;
}

}  // namespace

TalThread::TalThread() = default;

TalThread::~TalThread() {
    if (m_thread) {
        // A thread still held suspended before its procedure would never end: it ends without
        // running.
        std::lock_guard<std::mutex> g(m_thread->lock);
        if (!m_thread->started && m_thread->suspendCount > 0) m_thread->terminated = true;
    }
    if (m_thread) m_thread->changed.notify_all();
    WaitForClose(-1);
    Close();
}

long TalThread::Create(const char* name, TalThreadProc proc, void* arg, DWORD priority, DWORD stackSize,
                       bool startSuspended) {
    if (m_thread) return TALTHREAD_E_HAVETHREAD;
    if (!proc) return TALTHREAD_E_FAIL;

    auto c = std::make_shared<Control>();
    if (name) std::strncpy(c->name, name, sizeof c->name - 1);
    c->proc = proc;
    c->arg = arg;
    c->suspendCount = 1;  // created suspended, resumed below unless asked not to

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return TALTHREAD_E_FAIL;
    if (stackSize != 0) {
        size_t size = stackSize < static_cast<DWORD>(PTHREAD_STACK_MIN) ? PTHREAD_STACK_MIN : stackSize;
        if (pthread_attr_setstacksize(&attr, size) != 0) {
            pthread_attr_destroy(&attr);
            return TALTHREAD_E_FAIL;
        }
    }
    auto* holder = new std::shared_ptr<Control>(c);
    int rc = pthread_create(&c->thread, &attr, threadStart, holder);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete holder;
        return TALTHREAD_E_FAIL;
    }
    m_thread = c;
    {
        // The kernel id is needed to set the priority; the new thread reports it at once.
        std::unique_lock<std::mutex> g(c->lock);
        c->changed.wait(g, [&] { return c->tid != 0; });
    }
    ChangePriority(priority);
    if (!startSuspended) Resume();
    return 0;
}

long TalThread::ChangePriority(DWORD priority) {
    if (!m_thread) return TALTHREAD_E_NOTHREAD;
    int nice = 0;
    if (niceForPriority(priority, &nice)) {
        // Under the lock the thread cannot have left, so its kernel id names it and no other.
        std::lock_guard<std::mutex> g(m_thread->lock);
        // Raising a priority needs rights an ordinary user may not have; a refusal leaves the
        // priority as it was.
        if (!m_thread->ended && m_thread->tid != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(m_thread->tid), nice);
    }
    return 0;
}

long TalThread::Suspend() {
    if (!m_thread) return TALTHREAD_E_NOTHREAD;
    std::lock_guard<std::mutex> g(m_thread->lock);
    ++m_thread->suspendCount;
    return 0;
}

long TalThread::Resume() {
    if (!m_thread) return TALTHREAD_E_NOTHREAD;
    {
        std::lock_guard<std::mutex> g(m_thread->lock);
        if (m_thread->suspendCount > 0) --m_thread->suspendCount;
    }
    m_thread->changed.notify_all();
    return 0;
}

void TalThread::Terminate() {
    if (!m_thread) return;
    bool ended, started;
    {
        std::lock_guard<std::mutex> g(m_thread->lock);
        ended = m_thread->ended;
        started = m_thread->started;
        // A thread still held before its procedure ends without running it.
        if (!started) m_thread->terminated = true;
    }
    m_thread->changed.notify_all();
    if (!ended && started)
        DebugWndMsg(DWM_WARNING, "TalThread: thread %s is still running and is left to end by itself",
                    m_thread->name);
}

long TalThread::WaitForClose(int ms) {
    if (!m_thread) return TALTHREAD_E_NOTHREAD;
    Control& c = *m_thread;
    std::unique_lock<std::mutex> g(c.lock);
    auto ended = [&] { return c.ended; };
    if (ms == -1) {
        c.changed.wait(g, ended);
    } else if (ms <= 0) {
        if (!c.ended) return TALTHREAD_E_WAIT;
    } else if (!c.changed.wait_for(g, std::chrono::milliseconds(ms), ended)) {
        return TALTHREAD_E_WAIT;
    }
    return 0;
}

void TalThread::Close() {
    if (!m_thread) return;
    std::shared_ptr<Control> c = std::move(m_thread);
    m_thread.reset();
    bool ended;
    {
        std::lock_guard<std::mutex> g(c->lock);
        ended = c->ended;
        if (!c->joinable) return;
        c->joinable = false;
    }
    // An ended thread is only leaving its start routine: join it so nothing of it stays behind.
    if (ended)
        pthread_join(c->thread, nullptr);
    else
        pthread_detach(c->thread);
}
