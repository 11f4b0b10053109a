#include "local/sema.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "local/debugmsg.h"

struct Csema::Impl : std::enable_shared_from_this<Csema::Impl> {
    // One lock guards everything: the kernel object's state, the handle and the pending count.
    // Waiting on the condition gives the lock up, so Give and the destructor enter while threads
    // wait.
    std::mutex lock;
    std::condition_variable changed;
    CsemaType type = CSEMA_BINARY;
    bool handle = false;   // the object holds its kernel object; cleared when destruction begins
    bool closed = false;   // the kernel object is gone: every waiter leaves with 1
    std::atomic<int> pending{0};

    // Semaphore kinds.
    int count = 0;
    int maxCount = 0;
    // Mutex kinds.
    std::thread::id owner;
    int depth = 0;
    bool abandoned = false;

    bool isMutex() const { return type == CSEMA_MUTEX || type == CSEMA_MUTEX_2; }
    bool available() const { return isMutex() ? (depth == 0 || owner == std::this_thread::get_id()) : count > 0; }
    // Acquires (available() must hold); true when the mutex had been abandoned.
    bool acquire();
    // One release by the calling thread; false when refused.
    bool release();
};

namespace {

// The mutexes a thread owns, so that its end can abandon them as the system does.
struct OwnedMutexes {
    std::vector<std::weak_ptr<Csema::Impl>> list;
    ~OwnedMutexes() {
        for (auto& w : list) {
            auto m = w.lock();
            if (!m) continue;
            {
                std::lock_guard<std::mutex> g(m->lock);
                if (m->depth == 0 || m->owner != std::this_thread::get_id()) continue;
                m->depth = 0;
                m->owner = std::thread::id();
                m->abandoned = true;
            }
            m->changed.notify_all();
        }
    }
};
thread_local OwnedMutexes t_owned;

void forgetOwned(Csema::Impl* m) {
    auto& l = t_owned.list;
    l.erase(std::remove_if(l.begin(), l.end(),
                           [m](const std::weak_ptr<Csema::Impl>& w) {
                               auto p = w.lock();
                               return !p || p.get() == m;
                           }),
            l.end());
}

}  // namespace

bool Csema::Impl::acquire() {
    if (!isMutex()) {
        --count;
        return false;
    }
    if (depth++ == 0) {
        owner = std::this_thread::get_id();
        t_owned.list.push_back(weak_from_this());
    }
    bool was = abandoned;
    abandoned = false;
    return was;
}

bool Csema::Impl::release() {
    if (isMutex()) {
        if (depth == 0 || owner != std::this_thread::get_id()) return false;
        if (--depth == 0) {
            owner = std::thread::id();
            forgetOwned(this);
            changed.notify_all();
        }
        return true;
    }
    if (count >= maxCount) return false;
    ++count;
    changed.notify_all();
    return true;
}

Csema::Csema(CsemaType type, int initCount) : m_impl(std::make_shared<Impl>()) {
    Impl& s = *m_impl;
    s.type = type;
    switch (type) {
    case CSEMA_BINARY:
        s.maxCount = 1;
        s.handle = initCount >= 0 && initCount <= 1;
        s.count = initCount;
        break;
    case CSEMA_MUTEX:
    case CSEMA_MUTEX_2:
        s.handle = true;
        break;
    case CSEMA_COUNTING:
        if (initCount >= 1000) handleAssert(__FILE_NAME__, __LINE__, "init_count < 1000");
        s.maxCount = 1000;
        s.handle = initCount >= 0 && initCount <= 1000;
        s.count = initCount;
        break;
    default:
        break;
    }
    if (!s.handle) s.closed = true;
}

Csema::~Csema() {
    std::shared_ptr<Impl> s = m_impl;
    bool had;
    {
        std::lock_guard<std::mutex> g(s->lock);
        had = s->handle;
        if (had) {
            s->handle = false;  // every waiter that wakes from now on returns 1
            for (int n = s->pending.load(); n > 0; --n) s->release();
        }
    }
    if (had) {
        std::unique_lock<std::mutex> g(s->lock);
        s->changed.wait_for(g, std::chrono::seconds(1), [&] { return s->pending.load() == 0; });
        bool left = s->pending.load() != 0;
        s->closed = true;
        g.unlock();
        s->changed.notify_all();
        if (left) handleAssert(__FILE_NAME__, __LINE__, "_num_pending == 0");
    }
}

int Csema::Take(int ms) {
    std::shared_ptr<Impl> s = m_impl;
    std::unique_lock<std::mutex> g(s->lock);
    if (!s->handle) return 1;
    s->pending.fetch_add(1);

    auto ready = [&] { return s->closed || s->available(); };
    bool woke = true;
    if (ms == 0 || ms == -1)
        s->changed.wait(g, ready);
    else  // other negative values are huge time-outs, as the system reads them
        woke = s->changed.wait_for(g, std::chrono::milliseconds(static_cast<unsigned>(ms)), ready);

    int result = 1;
    if (woke && !s->closed) {
        bool abandoned = s->acquire();
        if (!s->handle) {
            // Being destroyed: the caller is told it got nothing, so it must not keep it; handing
            // it on lets the next waiter leave too.
            s->release();
        } else {
            result = abandoned ? 1 : 0;
        }
    }
    s->pending.fetch_sub(1);
    g.unlock();
    s->changed.notify_all();
    return result;
}

int Csema::Give() {
    std::lock_guard<std::mutex> g(m_impl->lock);
    if (m_impl->handle) m_impl->release();
    return 0;
}

int Csema::NumTasksPending() { return m_impl->pending.load(std::memory_order_relaxed); }
