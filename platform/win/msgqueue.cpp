// The message queue of a thread: posting into it, taking and dispatching messages, its
// descriptor for event loops, and timers.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "platform/win/internal.h"
#include "platform/win/msgstate.h"
#include "platform/win/runtime.h"

namespace nvrt::detail {

namespace {

// Timer periods are kept between these bounds, as on Windows.
constexpr UINT kMinTimerMs = 10;
constexpr UINT kMaxTimerMs = 0x7FFFFFFF;

// The result goes to timerfd_settime as an absolute CLOCK_MONOTONIC time, so Clock must count from
// that same epoch.
int64_t toNs(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Adds one to an eventfd's counter. A failed write on a full non-blocking counter loses nothing:
// the descriptor is readable already.
void signalFd(int fd) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

}  // namespace

// Builds the descriptor set for event loops. EPOLLIN without edge triggering keeps the epoll
// descriptor readable for as long as either inner one is. If a descriptor cannot be made, its
// member stays negative and later code tests for that; GetMessageTimeout waits on the condition
// variable and needs none of them.
Queue::Queue() {
    m_eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epollFd < 0) return;
    for (int fd : {m_eventFd, m_timerFd}) {
        if (fd < 0) continue;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &ev);
    }
}

// Messages never taken still own their atom references, so these are given back here.
Queue::~Queue() {
    for (const Entry& e : m_msgs)
        if (e.ownsAtom) GlobalDeleteAtom(static_cast<ATOM>(e.msg.lParam));
    for (int fd : {m_epollFd, m_timerFd, m_eventFd})
        if (fd >= 0) ::close(fd);
}

// Brings the descriptors in line with the queue's state. The caller holds q.m_lock and calls this
// after each change to m_msgs, m_quit, m_timers or m_closed; a skipped call leaves an event loop
// asleep or spinning.
void updateSignalLocked(Queue& q) {
    // Until the descriptor is handed out nobody can watch it: a waiting GetMessage is woken by the
    // condition alone, and a post costs no second signal.
    const bool want = !q.m_msgs.empty() || q.m_quit;
    // m_eventSet mirrors the eventfd, so a burst of posts writes once. The read that empties the
    // counter happens when the last message or the quit flag goes.
    if (q.m_fdHandedOut && want != q.m_eventSet && q.m_eventFd >= 0) {
        uint64_t v = 1;
        if (want) {
            [[maybe_unused]] ssize_t n = ::write(q.m_eventFd, &v, sizeof v);
        } else {
            [[maybe_unused]] ssize_t n = ::read(q.m_eventFd, &v, sizeof v);
        }
    }
    if (q.m_fdHandedOut) q.m_eventSet = want;

    // Here 0 stands for "no timer". A real due time is raised to at least 1 because
    // timerfd_settime takes an all-zero value as an order to disarm.
    int64_t due = 0;
    for (const Timer& t : q.m_timers) {
        const int64_t ns = std::max<int64_t>(toNs(t.due), 1);
        if (due == 0 || ns < due) due = ns;
    }
    // An expired timer that nobody has taken keeps the same due time, so nothing is re-armed and
    // the descriptor stays readable. Taking it moves the due time on and re-arms.
    if (due != q.m_armedNs && q.m_timerFd >= 0) {
        // Re-arming also clears an expiry that was pending, so the descriptor stops being readable.
        itimerspec its{};
        // A due time of 1500000000 ns becomes 1 s and 500000000 ns. An absolute time already past
        // fires at once.
        its.it_value.tv_sec = due / 1000000000;
        its.it_value.tv_nsec = due % 1000000000;
        ::timerfd_settime(q.m_timerFd, TFD_TIMER_ABSTIME, &its, nullptr);
    }
    q.m_armedNs = due;

    // Answers a push that found the queue full with wantRoom set. The flag is cleared first, so
    // each request gets one signal; a closed queue signals too, so that the one waiting for room
    // does not wait for a queue that will never drain.
    if (q.m_roomWanted && (q.m_closed || q.m_msgs.size() < kQueueLimit)) {
        q.m_roomWanted = false;
        signalFd(S().m_roomFd);
    }
}

// Appends under the lock, or reports why not. On Gone or Full an atom reference held by the entry
// is not released here; that stays with the caller.
PushResult pushEntry(Queue& q, Entry e, bool wantRoom) {
    {
        std::lock_guard lk(q.m_lock);
        if (q.m_closed) return PushResult::Gone;
        if (q.m_msgs.size() >= kQueueLimit) {
            if (wantRoom) q.m_roomWanted = true;
            return PushResult::Full;
        }
        q.m_msgs.push_back(std::move(e));
        // GetMessageTimeout compares m_seq to learn that something changed, so every change that
        // should wake it must raise the number under the lock.
        ++q.m_seq;
        updateSignalLocked(q);
    }
    // Notified after the lock is released, so the woken thread does not run straight into it.
    q.m_changed.notify_all();
    return PushResult::Queued;
}

// Posting to oneself creates the queue if need be; another thread must already have one, else the
// result is FALSE. The entry names no window, so it is never dropped as belonging to a dead one.
// On FALSE the caller still owns the atom reference.
BOOL postToThread(DWORD tid, UINT msg, WPARAM wParam, LPARAM lParam, bool ownsAtom) {
    std::shared_ptr<Queue> q;
    if (tid == CurrentThreadId())
        myQueue(&q);
    else
        q = queueOfThread(tid);
    if (!q) return FALSE;
    Entry e;
    e.msg = MSG{0, msg, wParam, lParam, GetTickCount()};
    e.ownsAtom = ownsAtom;
    return pushEntry(*q, std::move(e)) == PushResult::Queued ? TRUE : FALSE;
}

namespace {
thread_local Queue* tlsQueue = nullptr;
thread_local pid_t tlsQueuePid = 0;
thread_local bool tlsDispatchingAtomPost = false;
}  // namespace

// Returns the calling thread's queue, making and registering it on first use. A heap-allocated
// shared_ptr under the pthread key keeps the queue alive for the thread, while tlsQueue is a plain
// pointer for quick access. Pass shared when the queue must outlive this thread's hold on it.
Queue& myQueue(std::shared_ptr<Queue>* shared) {
    State& s = S();
    // The pid comparison detects a fork: the child inherits tlsQueue from its parent, but m_pid
    // has been updated by then.
    if (!tlsQueue || tlsQueuePid != s.m_pid) {
        // After a fork the old queue belongs to the parent's copy of this thread; it is left alone.
        if (tlsQueue) {
            std::lock_guard lk(s.m_reg);
            // The old holder is parked before pthread_setspecific overwrites the key's value, so
            // it remains reachable and the parent's queue is not destroyed in the child.
            s.m_forsakenHolders.push_back(static_cast<std::shared_ptr<Queue>*>(::pthread_getspecific(s.m_queueKey)));
        }
        auto* holder = new std::shared_ptr<Queue>(std::make_shared<Queue>());
        Queue& q = **holder;
        q.m_tid = CurrentThreadId();
        q.m_pid = s.m_pid;
        {
            std::lock_guard lk(s.m_reg);
            s.m_queues[q.m_tid] = *holder;
        }
        ::pthread_setspecific(s.m_queueKey, holder);
        tlsQueue = &q;
        tlsQueuePid = s.m_pid;
    }
    if (shared) *shared = *static_cast<std::shared_ptr<Queue>*>(::pthread_getspecific(s.m_queueKey));
    return *tlsQueue;
}

std::shared_ptr<Queue> queueOfThread(DWORD tid) {
    State& s = S();
    std::lock_guard lk(s.m_reg);
    auto it = s.m_queues.find(tid);
    return it == s.m_queues.end() ? nullptr : it->second;
}

// Drops just the quick pointer; a later myQueue call on this thread would build and register a new
// queue.
void forgetThreadQueue() { tlsQueue = nullptr; }

namespace {

bool timerMatches(const Timer& t, HWND filter) { return filter == 0 || t.hwnd == filter; }

// Called with q.m_lock held: the first posted message that matches, dropping on the way those
// whose window has gone (their atoms are collected in dropped).
bool takePostedLocked(Queue& q, MSG* out, HWND filter, bool remove, std::vector<ATOM>& dropped) {
    for (auto it = q.m_msgs.begin(); it != q.m_msgs.end();) {
        // Dead windows' messages are removed even when the caller merely peeks or filters for
        // another window. Thread messages have no window and are kept.
        if (it->window && !it->window->m_alive) {
            if (it->ownsAtom) dropped.push_back(static_cast<ATOM>(it->msg.lParam));
            it = q.m_msgs.erase(it);
            continue;
        }
        if (filter == 0 || it->msg.hwnd == filter) {
            *out = it->msg;
            out->atomPost = it->ownsAtom;
            if (remove) q.m_msgs.erase(it);
            return true;
        }
        ++it;
    }
    return false;
}

// Called with q.m_lock held. Timers come last, as WM_TIMER on Windows: only when no posted
// message matches.
bool takeTimerLocked(Queue& q, MSG* out, HWND filter, bool remove) {
    const auto now = Clock::now();
    Timer* best = nullptr;
    // Among the due timers the one longest overdue wins, so a short period cannot starve the
    // others.
    for (Timer& t : q.m_timers)
        if (t.due <= now && timerMatches(t, filter) && (!best || t.due < best->due)) best = &t;
    if (!best) return false;
    *out = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), GetTickCount()};
    // The next period counts from now, not from the old due time, so missed periods merge. A 10 ms
    // timer due at 100 and taken at 137 gives one message and is next due at 147, instead of
    // catching up four times.
    if (remove) best->due = now + best->interval;
    return true;
}

// Takes one message in fixed order: posted, then quit, then timer. With allowQuit false a pending
// quit stays in place for the thread's main loop to find.
bool peekInternal(Queue& q, MSG* out, HWND filter, bool remove, bool allowQuit) {
    std::vector<ATOM> dropped;
    bool found = false;
    {
        std::lock_guard lk(q.m_lock);
        found = takePostedLocked(q, out, filter, remove, dropped);
        if (!found && allowQuit && filter == 0 && q.m_quit) {
            *out = MSG{0, WM_QUIT, static_cast<WPARAM>(q.m_quitCode), 0, GetTickCount()};
            if (remove) q.m_quit = false;
            found = true;
        }
        if (!found) found = takeTimerLocked(q, out, filter, remove);
        updateSignalLocked(q);
    }
    // Atoms are released after q.m_lock, so the atom table is never entered from here with a queue
    // locked.
    for (ATOM a : dropped) GlobalDeleteAtom(a);
    return found;
}

size_t waitingCount(Queue& q) {
    std::lock_guard lk(q.m_lock);
    const auto now = Clock::now();
    size_t n = q.m_msgs.size();
    for (const Timer& t : q.m_timers)
        if (t.due <= now) ++n;
    return n;
}

// The lock is gone again before the caller runs the procedure, which may therefore call SetTimer
// or KillTimer itself.
bool findTimerProc(const std::shared_ptr<Queue>& q, HWND hwnd, UINT_PTR id, TIMERPROC proc) {
    if (!q) return false;
    std::lock_guard lk(q->m_lock);
    for (const Timer& t : q->m_timers)
        if (t.hwnd == hwnd && t.id == id && t.proc == proc) return true;
    return false;
}

// The queue of the window (hwnd 0: the calling thread's); null when it has none.
std::shared_ptr<Queue> timerQueue(HWND hwnd, bool needAlive) {
    std::shared_ptr<Queue> q;
    if (hwnd == 0) {
        myQueue(&q);
        return q;
    }
    // SetTimer asks for a living window; KillTimer and DispatchMessage do not, so timers can still
    // be found while their window is going away.
    auto w = findLocal(hwnd);
    if (!w || (needAlive && !w->m_alive)) return nullptr;
    return w->m_queue.lock();
}

}  // namespace

// Saves the outer value so that dispatches can nest: if an atom post's procedure pumps a plain
// message, the flag reads false during that message and true again afterwards.
AtomPostScope::AtomPostScope(bool atomPost) : m_outer(tlsDispatchingAtomPost) { tlsDispatchingAtomPost = atomPost; }
AtomPostScope::~AtomPostScope() { tlsDispatchingAtomPost = m_outer; }
bool AtomPostScope::Current() { return tlsDispatchingAtomPost; }

}  // namespace nvrt::detail

using namespace nvrt::detail;

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    return postToThread(threadId, msg, wParam, lParam, false);
}

void PostQuitMessage(int exitCode) {
    Queue& q = myQueue();
    {
        std::lock_guard lk(q.m_lock);
        // Quit is a flag, not a queue entry: messages posted later still come before it, and a
        // second call merely replaces the exit code.
        q.m_quit = true;
        q.m_quitCode = exitCode;
        ++q.m_seq;
        updateSignalLocked(q);
    }
    q.m_changed.notify_all();
}

DWORD GetCurrentThreadId() { return nvrt::detail::CurrentThreadId(); }

BOOL PeekMessage(MSG* msg, HWND filter, UINT removeFlags) {
    if (!msg) return FALSE;
    return peekInternal(myQueue(), msg, filter, (removeFlags & PM_REMOVE) != 0, true) ? TRUE : FALSE;
}

// FALSE has two meanings that the caller can tell apart: msg->message is WM_QUIT after a quit, and
// msg is all defaults after a time-out.
BOOL GetMessageTimeout(MSG* msg, HWND filter, int timeoutMs) {
    if (!msg) return FALSE;
    Queue& q = myQueue();
    const bool forever = timeoutMs < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    for (;;) {
        uint64_t seq;
        {
            std::lock_guard lk(q.m_lock);
            // The number is read before looking at the queue. A post that lands between the look
            // and the wait then makes the predicate true at once, instead of being slept through.
            seq = q.m_seq;
        }
        // Looking comes before the deadline test, so a timeout of 0 still takes a message that is
        // already there.
        if (peekInternal(q, msg, filter, true, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
        std::unique_lock lk(q.m_lock);
        const auto now = Clock::now();
        if (!forever && now >= deadline) {
            *msg = MSG{};
            return FALSE;
        }
        // Wake for a post, a timer change, the next matching timer or the deadline.
        auto wake = forever ? Clock::time_point::max() : deadline;
        for (const Timer& t : q.m_timers)
            if (timerMatches(t, filter) && t.due < wake) wake = t.due;
        // An endless wait uses plain wait, which avoids handing wait_until the largest time point.
        if (wake == Clock::time_point::max())
            q.m_changed.wait(lk, [&] { return q.m_seq != seq; });
        else
            q.m_changed.wait_until(lk, wake, [&] { return q.m_seq != seq; });
    }
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // Only a timer set with that procedure may have it called: a posted WM_TIMER (possibly
        // from another process) must not make us jump to an address it chose.
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        if (findTimerProc(timerQueue(msg->hwnd, false), msg->hwnd, msg->wParam, proc)) {
            proc(msg->hwnd, WM_TIMER, msg->wParam, nvrt::GetTickCount());
            return 0;
        }
    }
    if (msg->hwnd == 0) return 0;  // thread messages have no procedure
    auto w = findLocal(msg->hwnd);
    if (!w || !w->m_alive || !w->m_proc) return 0;
    AtomPostScope scope(msg->atomPost);
    return w->m_proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL DispatchingAtomPost() { return AtomPostScope::Current() ? TRUE : FALSE; }

int GetQueueEventFd() {
    Queue& q = myQueue();
    std::lock_guard lk(q.m_lock);
    if (!q.m_fdHandedOut) {
        q.m_fdHandedOut = true;
        updateSignalLocked(q);  // what waits already makes it readable from now on
    }
    return q.m_epollFd;
}

int NextTimerDueMs() {
    Queue& q = myQueue();
    std::lock_guard lk(q.m_lock);
    if (q.m_timers.empty()) return -1;
    auto due = q.m_timers.front().due;
    for (const Timer& t : q.m_timers) due = std::min(due, t.due);
    const auto left = due - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up: 0.4 ms left gives 1. Rounding down would give 0 and make a loop spin until the
    // timer is really due.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<int64_t>(ms, INT_MAX));
}

int PumpWaitingMessages() {
    Queue& q = myQueue();
    // Only what waits now: a procedure that posts again does not keep this loop going.
    const size_t n = waitingCount(q);
    int done = 0;
    for (size_t i = 0; i < n; ++i) {
        MSG m;
        // Quit is not taken here, so PeekMessage or GetMessageTimeout still delivers it.
        if (!peekInternal(q, &m, 0, true, false)) break;
        DispatchMessage(&m);
        ++done;
    }
    return done;
}

// Setting a timer whose hwnd and id exist changes that one in place and restarts its period, so
// there is never a duplicate. An elapse of 3 becomes 10 ms.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    std::shared_ptr<Queue> q = timerQueue(hwnd, true);
    if (!q) return 0;
    const auto interval = std::chrono::milliseconds(std::clamp(elapseMs, kMinTimerMs, kMaxTimerMs));
    {
        std::lock_guard lk(q->m_lock);
        if (q->m_closed) return 0;
        auto find = [&](UINT_PTR tid) {
            return std::find_if(q->m_timers.begin(), q->m_timers.end(),
                                [&](const Timer& t) { return t.hwnd == hwnd && t.id == tid; });
        };
        if (hwnd == 0 && (id == 0 || find(id) == q->m_timers.end())) {
            // A thread timer gets an id of its own unless it names one that exists (as on Windows).
            do {
                // The counter is shared by the whole process; the loop passes over 0 and over ids
                // this thread's timers already use.
                id = S().m_nextThreadTimer++;
            } while (id == 0 || find(id) != q->m_timers.end());
        }
        auto it = find(id);
        if (it == q->m_timers.end()) it = q->m_timers.insert(q->m_timers.end(), Timer{hwnd, id, proc, interval, {}});
        it->proc = proc;
        it->interval = interval;
        it->due = Clock::now() + interval;
        // Wakes a waiting GetMessageTimeout so that it works out its wake-up time again with the
        // new due time.
        ++q->m_seq;
        updateSignalLocked(*q);
    }
    q->m_changed.notify_all();
    // A window timer may have id 0. It then returns 1, because 0 means failure, yet the timer is
    // kept under 0 and KillTimer must be given 0.
    return hwnd && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::shared_ptr<Queue> q = timerQueue(hwnd, false);
    if (!q) return FALSE;
    std::lock_guard lk(q->m_lock);
    const size_t removed = std::erase_if(q->m_timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    // No notify is needed: a waiter wakes at the old due time at the latest, finds nothing and
    // waits again.
    ++q->m_seq;
    updateSignalLocked(*q);
    return removed ? TRUE : FALSE;
}
