// The window table of the process: creating and destroying windows, finding the window a handle
// names, and posts to a window of this or another process.
#include "platform/win/internal.h"
#include "platform/win/msgstate.h"
#include "platform/win/runtime.h"

namespace nvrt::detail {

// Maps window numbers to records and steers posts by handle. A handle carries a pid, a generation
// and a window number: when the first two match this process, a post goes into the owner thread's
// queue; a handle of another process turns it into a datagram for sendRemote. Creating a window
// opens the message socket if need be and removing the last one closes it, both under m_sockLock,
// which is taken before m_reg. Removal clears m_alive first, and the queue is emptied of the
// window's messages afterwards.
std::shared_ptr<WindowRec> findLocalNumber(uint32_t number) {
    State& s = S();
    std::lock_guard lk(s.m_reg);
    auto it = s.m_windows.find(number);
    return it == s.m_windows.end() ? nullptr : it->second;
}

std::shared_ptr<WindowRec> findLocal(HWND h) {
    const State& s = S();
    // The number alone is not enough: with the same pid, window 7 of generation 3 must not find
    // window 7 of generation 4.
    if (h == 0 || HandlePid(h) != s.m_pid || HandleGeneration(h) != s.m_generation) return nullptr;
    return findLocalNumber(HandleWindowNumber(h));
}

bool isRemote(HWND h) {
    const pid_t pid = HandlePid(h);
    // A handle with our own pid but another generation is neither local nor remote, so posts to it
    // fail.
    return pid > 0 && pid != S().m_pid && HandleGeneration(h) != 0 && HandleWindowNumber(h) != 0;
}

PushResult postToWindow(const std::shared_ptr<WindowRec>& w, UINT msg, WPARAM wParam, LPARAM lParam, bool ownsAtom,
                        bool wantRoom) {
    // The record holds its queue weakly, since queued entries hold the record; the lock keeps the
    // queue alive for the push.
    auto q = w->m_queue.lock();
    if (!q || !w->m_alive) return PushResult::Gone;
    Entry e;
    e.msg = MSG{w->m_hwnd, msg, wParam, lParam, GetTickCount()};
    e.window = w;
    e.ownsAtom = ownsAtom;
    return pushEntry(*q, std::move(e), wantRoom);
}

namespace {

// Removes the window from the table; the socket goes with the last window of the process.
bool unregisterWindow(const std::shared_ptr<WindowRec>& w) {
    State& s = S();
    std::lock_guard sk(s.m_sockLock);
    bool last;
    {
        std::lock_guard lk(s.m_reg);
        auto it = s.m_windows.find(w->m_number);
        // False when another call has already removed it, so only one caller goes on with the
        // clean-up.
        if (it == s.m_windows.end() || it->second != w) return false;
        s.m_windows.erase(it);
        w->m_alive = false;
        last = s.m_windows.empty();
    }
    // Done after m_reg is released: closing joins the receiver, which may be waiting for m_reg in
    // findLocalNumber.
    if (last) closeSocketLocked();
    return true;
}

// Drops what the queue still holds for a window that is gone.
void purgeWindow(Queue& q, HWND hwnd) {
    std::vector<ATOM> atoms;
    {
        std::lock_guard lk(q.m_lock);
        for (auto it = q.m_msgs.begin(); it != q.m_msgs.end();) {
            if (it->msg.hwnd == hwnd) {
                if (it->ownsAtom) atoms.push_back(static_cast<ATOM>(it->msg.lParam));
                it = q.m_msgs.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(q.m_timers, [&](const Timer& t) { return t.hwnd == hwnd; });
        // Waiting calls must look again, and the room made here may be what the receiver waits
        // for.
        ++q.m_seq;
        updateSignalLocked(q);
    }
    for (ATOM a : atoms) GlobalDeleteAtom(a);
}

// An atom post within this process: the atom is added here and handed to the receiver.
BOOL postLocalText(HWND hwnd, UINT msg, WPARAM wParam, const std::string& text) {
    const ATOM atom = addExactAtom(text);
    if (!atom) return FALSE;
    bool ok = false;
    if (hwnd == 0) {
        ok = postToThread(CurrentThreadId(), msg, wParam, atom, true);
    } else if (auto w = findLocal(hwnd)) {
        ok = postToWindow(w, msg, wParam, atom, true) == PushResult::Queued;
    }
    // A queued message owns the atom reference; on failure it is still ours to give back.
    if (!ok) GlobalDeleteAtom(atom);
    return ok ? TRUE : FALSE;
}

}  // namespace

// A thread that ends takes its windows and its queue with it.
void threadExit(void* p) {
    auto* holder = static_cast<std::shared_ptr<Queue>*>(p);
    State& s = S();
    if ((*holder)->m_pid != s.m_pid) return;  // the parent's, inherited through fork: not ours to touch
    std::shared_ptr<Queue> q = std::move(*holder);
    delete holder;
    forgetThreadQueue();

    // Collected first: unregisterWindow takes m_sockLock and m_reg itself and erases from the map
    // walked here.
    std::vector<std::shared_ptr<WindowRec>> owned;
    {
        std::lock_guard lk(s.m_reg);
        for (auto& [num, w] : s.m_windows)
            if (w->m_ownerTid == q->m_tid) owned.push_back(w);
        auto it = s.m_queues.find(q->m_tid);
        if (it != s.m_queues.end() && it->second == q) s.m_queues.erase(it);
    }
    for (auto& w : owned) unregisterWindow(w);

    std::deque<Entry> left;
    {
        std::lock_guard lk(q->m_lock);
        q->m_closed = true;
        left.swap(q->m_msgs);
        q->m_timers.clear();
        q->m_quit = false;
        updateSignalLocked(*q);
    }
    for (const Entry& e : left)
        if (e.ownsAtom) GlobalDeleteAtom(static_cast<ATOM>(e.msg.lParam));
}

}  // namespace nvrt::detail

using namespace nvrt::detail;

bool nvrt::WindowOwnerEnded(HWND hwnd) {
    const pid_t pid = HandlePid(hwnd);
    const uint32_t generation = HandleGeneration(hwnd);
    if (pid <= 0 || generation == 0) return true;
    if (pid == S().m_pid) return generation != S().m_generation;
    if (!ProcessOfThisUserAlive(pid)) return true;
    const uint32_t now = ProcessGeneration(pid);
    // A generation that cannot be told (0) does not count as ended: for a handle of generation 3,
    // now 5 gives true, now 0 gives false.
    return now != 0 && now != generation;
}

HWND CreateHiddenWindow(WNDPROC proc, void* userData) {
    State& s = S();
    std::shared_ptr<Queue> q;
    myQueue(&q);
    auto w = std::make_shared<WindowRec>();
    w->m_ownerTid = q->m_tid;
    w->m_queue = q;
    w->m_proc = proc;
    w->m_userData = userData;

    // Held until the window is in the table, so that the removal of another last window cannot
    // close the socket in between.
    std::lock_guard sk(s.m_sockLock);
    openSocketLocked();
    std::lock_guard lk(s.m_reg);
    if (s.m_pid > nvrt::kMaxHandlePid || s.m_windows.size() >= nvrt::kMaxWindowNumber) return 0;
    uint32_t n = s.m_nextWindow;
    // Ends: the table is never full here.
    while (n == 0 || n > nvrt::kMaxWindowNumber || s.m_windows.count(n)) n = n >= nvrt::kMaxWindowNumber ? 1 : n + 1;
    // With m_nextWindow 5 and windows 5 and 6 in use, n becomes 7 and the next search starts at 8.
    // Past kMaxWindowNumber it wraps to 1, as 0 is no window number.
    s.m_nextWindow = n + 1;
    w->m_number = n;
    w->m_hwnd = nvrt::MakeWindowHandle(s.m_pid, s.m_generation, n);
    s.m_windows[n] = w;
    return w->m_hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
    auto w = findLocal(hwnd);
    // The exchange lets one call through, so a DestroyWindow from within the WM_DESTROY handler
    // returns FALSE. The window is still in the table while its procedure runs; messages posted to
    // it there are purged below.
    if (!w || w->m_destroying.exchange(true)) return FALSE;
    // Its procedure hears of it on its own thread only.
    if (w->m_proc && w->m_ownerTid == CurrentThreadId()) w->m_proc(hwnd, WM_DESTROY, 0, 0);
    if (!unregisterWindow(w)) return FALSE;
    if (auto q = w->m_queue.lock()) purgeWindow(*q, hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    if (findLocal(hwnd)) return TRUE;
    // For another process this tells that the same life is running with its socket bound; the
    // window number itself is not asked about.
    return isRemote(hwnd) && remoteWindowAlive(hwnd) ? TRUE : FALSE;
}

void* GetWindowUserData(HWND hwnd) {
    auto w = findLocal(hwnd);
    return w ? w->m_userData : nullptr;
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = findLocal(hwnd);
    // A window of another process also gives 0, which a caller cannot tell from a procedure that
    // returned 0.
    if (!w || !w->m_alive || !w->m_proc) return 0;
    AtomPostScope scope(false);
    return w->m_proc(hwnd, msg, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == 0) return postToThread(CurrentThreadId(), msg, wParam, lParam, false);
    if (auto w = findLocal(hwnd)) return postToWindow(w, msg, wParam, lParam, false) == PushResult::Queued ? TRUE : FALSE;
    if (!isRemote(hwnd)) return FALSE;
    Datagram d;
    d.kind = kNumbers;
    d.window = nvrt::HandleWindowNumber(hwnd);
    d.message = msg;
    d.wParam = wParam;
    d.lParam = lParam;
    // TRUE here means the datagram is in the other process's socket, not yet in the window's
    // queue.
    return sendRemote(hwnd, d);
}

BOOL PostAtomMessage(HWND hwnd, UINT msg, WPARAM wParam, const std::string& text) {
    // The same limits as DecodeDatagram sets, checked before the paths part: 255 bytes pass, 256
    // do not.
    if (text.empty() || text.size() > kMaxAtomText || text.find('\0') != std::string::npos) return FALSE;
    if (hwnd == 0 || findLocal(hwnd)) return postLocalText(hwnd, msg, wParam, text);
    if (!isRemote(hwnd)) return FALSE;
    Datagram d;
    d.kind = kAtomText;
    d.window = nvrt::HandleWindowNumber(hwnd);
    d.message = msg;
    d.wParam = wParam;
    d.text = text;
    return sendRemote(hwnd, d);
}
