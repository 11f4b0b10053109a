#include "platform/win/messages.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/win/internal.h"
#include "platform/win/msgwire.h"
#include "platform/win/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;
using nvrt::detail::CurrentThreadId;

// Posted messages a queue holds before PostMessage refuses more (timers and the quit request
// are not counted; they are generated when taken).
constexpr size_t kQueueLimit = 10000;
// Timer periods are kept between these bounds, as on Windows.
constexpr UINT kMinTimerMs = 10;
constexpr UINT kMaxTimerMs = 0x7FFFFFFF;
// How long a post to another process may wait while that process's socket is full.
constexpr int kSendTimeoutMs = 250;

struct Queue;

struct WindowRec {
    uint32_t number = 0;
    HWND hwnd = 0;
    DWORD ownerTid = 0;
    std::weak_ptr<Queue> queue;
    WNDPROC proc = nullptr;
    void* userData = nullptr;
    std::atomic<bool> alive{true};
    std::atomic<bool> destroying{false};
};

struct Entry {
    MSG msg;
    std::shared_ptr<WindowRec> window;  // null for thread messages
    bool ownsAtom = false;              // lParam is an atom reference that goes with the message
};

struct Timer {
    HWND hwnd = 0;
    UINT_PTR id = 0;
    TIMERPROC proc = nullptr;
    std::chrono::milliseconds interval{0};
    Clock::time_point due;
};

struct Queue {
    DWORD tid = 0;
    pid_t pid = 0;
    std::mutex m;
    std::condition_variable cv;
    std::deque<Entry> msgs;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    bool closed = false;
    uint64_t seq = 0;  // grows with every change a waiting GetMessage must look at

    // The descriptor handed out is an epoll set over an eventfd (set while a message waits) and a
    // timerfd (armed at the next due timer), so it is readable exactly while something is to take.
    int efd = -1;
    int tfd = -1;
    int epfd = -1;
    bool efdSet = false;
    int64_t armedNs = 0;

    Queue() {
        efd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        tfd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        epfd = ::epoll_create1(EPOLL_CLOEXEC);
        if (epfd >= 0) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            if (efd >= 0) {
                ev.data.fd = efd;
                ::epoll_ctl(epfd, EPOLL_CTL_ADD, efd, &ev);
            }
            if (tfd >= 0) {
                ev.data.fd = tfd;
                ::epoll_ctl(epfd, EPOLL_CTL_ADD, tfd, &ev);
            }
        }
    }
    ~Queue() {
        for (const Entry& e : msgs)
            if (e.ownsAtom) GlobalDeleteAtom(static_cast<ATOM>(e.msg.lParam));
        for (int fd : {epfd, tfd, efd})
            if (fd >= 0) ::close(fd);
    }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
};

int64_t toNs(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Brings the eventfd and the timerfd in line with the queue. Called with q.m held after every change.
void updateSignalLocked(Queue& q) {
    const bool want = !q.msgs.empty() || q.quit;
    if (want != q.efdSet && q.efd >= 0) {
        uint64_t v = 1;
        if (want) {
            [[maybe_unused]] ssize_t n = ::write(q.efd, &v, sizeof v);
        } else {
            [[maybe_unused]] ssize_t n = ::read(q.efd, &v, sizeof v);
        }
    }
    q.efdSet = want;

    int64_t due = 0;
    for (const Timer& t : q.timers) {
        const int64_t ns = std::max<int64_t>(toNs(t.due), 1);
        if (due == 0 || ns < due) due = ns;
    }
    if (due != q.armedNs && q.tfd >= 0) {
        // Re-arming also clears an expiry that was pending, so the descriptor stops being readable.
        itimerspec its{};
        its.it_value.tv_sec = due / 1000000000;
        its.it_value.tv_nsec = due % 1000000000;
        ::timerfd_settime(q.tfd, TFD_TIMER_ABSTIME, &its, nullptr);
    }
    q.armedNs = due;
}

// ---------------------------------------------------------------------------------------------
// Global atoms

struct AtomEntry {
    std::string name;
    std::string key;
    int refs = 0;
};

struct AtomTable {
    std::mutex m;
    std::unordered_map<ATOM, AtomEntry> byId;
    std::unordered_map<std::string, ATOM> byKey;
    unsigned next = 0xC000;
};

constexpr unsigned kFirstAtom = 0xC000;
constexpr unsigned kAtomCount = 0x10000 - kFirstAtom;
constexpr size_t kMaxAtomText = 255;

// Case folding for the comparison: ASCII and the Latin-1 letters (camera text is 8-bit).
std::string foldKey(const char* text, size_t len) {
    std::string key(text, len);
    for (char& ch : key) {
        auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) ch = static_cast<char>(c - 0x20);
    }
    return key;
}

// ---------------------------------------------------------------------------------------------
// Process state. Allocated once and never destroyed: the receiver thread, thread-exit handlers
// and late static destructors of other modules may all still use it while the process ends.

struct State {
    pid_t pid = ::getpid();

    // Lock order: sockMutex, then reg; a queue's m, then atoms.m. No queue's m is taken while reg
    // is held.
    std::mutex reg;
    std::unordered_map<uint32_t, std::shared_ptr<WindowRec>> windows;  // windows of this process
    std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;          // by thread id
    uint32_t nextWindow = 1;
    std::atomic<UINT_PTR> nextThreadTimer{1};

    std::mutex sockMutex;
    int recvFd = -1;
    int stopFd = -1;
    std::thread* receiver = nullptr;
    std::string sockPath;
    bool exiting = false;

    std::mutex sendMutex;
    int sendFd = -1;

    AtomTable atoms;

    pthread_key_t queueKey{};

    // What a forked child inherited from its parent's threads: kept, never used or destroyed
    // (its locks may be held by threads that exist only in the parent).
    std::vector<decltype(windows)> forsakenWindows;
    std::vector<decltype(queues)> forsakenQueues;
    std::vector<std::shared_ptr<Queue>*> forsakenHolders;
    std::vector<std::thread*> forsakenThreads;
};

State& S();

thread_local Queue* tlsQueue = nullptr;
thread_local pid_t tlsQueuePid = 0;
thread_local bool tlsDispatchingAtomPost = false;  // the message DispatchMessage is handing over

void threadExit(void* p);

void forkPrepare() {
    State& s = S();
    s.sockMutex.lock();
    s.reg.lock();
    s.atoms.m.lock();
    s.sendMutex.lock();
}

void forkParent() {
    State& s = S();
    s.sendMutex.unlock();
    s.atoms.m.unlock();
    s.reg.unlock();
    s.sockMutex.unlock();
}

// A forked child has only the forking thread. Windows, queues and the socket of the parent stay
// the parent's: the child forgets them without touching them (their locks may be held by threads
// that do not exist here), so its exit cannot remove the parent's socket. Handles of the parent's
// windows name the parent, so the child reaches them as another process.
void forkChild() {
    State& s = S();
    s.pid = ::getpid();
    s.forsakenWindows.push_back(std::move(s.windows));
    s.windows.clear();
    s.forsakenQueues.push_back(std::move(s.queues));
    s.queues.clear();
    if (s.recvFd >= 0) ::close(s.recvFd);
    if (s.stopFd >= 0) ::close(s.stopFd);
    s.recvFd = s.stopFd = -1;
    if (s.receiver) s.forsakenThreads.push_back(s.receiver);  // that thread runs in the parent only
    s.receiver = nullptr;
    s.sockPath.clear();
    s.sendMutex.unlock();
    s.atoms.m.unlock();
    s.reg.unlock();
    s.sockMutex.unlock();
}

std::atomic<State*> gState{nullptr};

State& S() {
    static State* s = [] {
        auto* st = new State;
        ::pthread_key_create(&st->queueKey, threadExit);
        ::pthread_atfork(forkPrepare, forkParent, forkChild);
        gState = st;
        return st;
    }();
    return *s;
}

// The calling thread's queue, made on first use.
Queue& myQueue(std::shared_ptr<Queue>* shared = nullptr) {
    State& s = S();
    if (!tlsQueue || tlsQueuePid != s.pid) {
        // After a fork the old queue belongs to the parent's copy of this thread; it is left alone.
        if (tlsQueue) {
            std::lock_guard lk(s.reg);
            s.forsakenHolders.push_back(static_cast<std::shared_ptr<Queue>*>(::pthread_getspecific(s.queueKey)));
        }
        auto* holder = new std::shared_ptr<Queue>(std::make_shared<Queue>());
        Queue& q = **holder;
        q.tid = CurrentThreadId();
        q.pid = s.pid;
        {
            std::lock_guard lk(s.reg);
            s.queues[q.tid] = *holder;
        }
        ::pthread_setspecific(s.queueKey, holder);
        tlsQueue = &q;
        tlsQueuePid = s.pid;
    }
    if (shared) {
        auto* holder = static_cast<std::shared_ptr<Queue>*>(::pthread_getspecific(s.queueKey));
        *shared = *holder;
    }
    return *tlsQueue;
}

std::shared_ptr<Queue> queueOfThread(DWORD tid) {
    State& s = S();
    std::lock_guard lk(s.reg);
    auto it = s.queues.find(tid);
    return it == s.queues.end() ? nullptr : it->second;
}

pid_t pidOf(HWND h) { return static_cast<pid_t>(h >> 32); }
uint32_t numberOf(HWND h) { return static_cast<uint32_t>(h & 0xFFFFFFFFu); }

std::shared_ptr<WindowRec> findLocalNumber(uint32_t number) {
    State& s = S();
    std::lock_guard lk(s.reg);
    auto it = s.windows.find(number);
    return it == s.windows.end() ? nullptr : it->second;
}

std::shared_ptr<WindowRec> findLocal(HWND h) {
    if (h == 0 || pidOf(h) != S().pid) return nullptr;
    return findLocalNumber(numberOf(h));
}

bool isRemote(HWND h) { return h != 0 && pidOf(h) != S().pid && pidOf(h) > 0 && numberOf(h) != 0; }

BOOL pushEntry(Queue& q, Entry e) {
    {
        std::lock_guard lk(q.m);
        if (q.closed || q.msgs.size() >= kQueueLimit) return FALSE;
        q.msgs.push_back(std::move(e));
        ++q.seq;
        updateSignalLocked(q);
    }
    q.cv.notify_all();
    return TRUE;
}

BOOL postToWindow(const std::shared_ptr<WindowRec>& w, UINT msg, WPARAM wParam, LPARAM lParam, bool ownsAtom) {
    auto q = w->queue.lock();
    if (!q || !w->alive) return FALSE;
    Entry e;
    e.msg = MSG{w->hwnd, msg, wParam, lParam, nvrt::GetTickCount()};
    e.window = w;
    e.ownsAtom = ownsAtom;
    return pushEntry(*q, std::move(e));
}

BOOL postToThread(DWORD tid, UINT msg, WPARAM wParam, LPARAM lParam, bool ownsAtom) {
    std::shared_ptr<Queue> q;
    if (tid == CurrentThreadId())
        myQueue(&q);
    else
        q = queueOfThread(tid);
    if (!q) return FALSE;
    Entry e;
    e.msg = MSG{0, msg, wParam, lParam, nvrt::GetTickCount()};
    e.ownsAtom = ownsAtom;
    return pushEntry(*q, std::move(e));
}

// ---------------------------------------------------------------------------------------------
// The message socket and its receiver thread

void deliverRemote(const nvrt::wire::Datagram& d) {
    auto w = findLocalNumber(d.window);
    if (!w) return;
    if (d.kind == nvrt::wire::kAtomText) {
        ATOM atom = GlobalAddAtom(d.text.c_str());
        if (!atom) return;
        if (!postToWindow(w, d.message, static_cast<WPARAM>(d.wParam), atom, true)) GlobalDeleteAtom(atom);
    } else {
        postToWindow(w, d.message, static_cast<WPARAM>(d.wParam), static_cast<LPARAM>(d.lParam), false);
    }
}

void receiverLoop(int fd, int stopFd) {
    // One byte more than the largest valid datagram; MSG_TRUNC reports the real length anyway.
    unsigned char buf[nvrt::wire::kMaxDatagram + 1];
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        int r = ::poll(p, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[1].revents) return;
        if (p[0].revents & POLLNVAL) return;
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                if (errno == EINTR) continue;
                if (errno == ECONNREFUSED || errno == ENOBUFS || errno == ENOMEM) break;
                return;
            }
            nvrt::wire::Datagram d;
            if (nvrt::wire::Decode(buf, static_cast<size_t>(n), &d)) deliverRemote(d);
        }
    }
}

// Socket files of processes that no longer exist are left by crashes; they are removed when seen.
void removeIfStale(pid_t pid, const std::string& path) {
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) ::unlink(path.c_str());
}

void sweepStaleSockets(const std::string& dir, pid_t self) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || name.size() > 10 || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const long pid = std::stol(name);
        if (pid <= 0 || pid > INT_MAX) continue;
        const std::string path = dir + "/" + name;
        if (pid == self)
            ::unlink(path.c_str());  // left by an earlier process that had our number
        else
            removeIfStale(static_cast<pid_t>(pid), path);
    }
    ::closedir(d);
}

// Called with sockMutex held. A failure leaves the process without a socket: its windows work
// within the process, and other processes see them as gone.
void openSocketLocked() {
    State& s = S();
    if (s.recvFd >= 0 || s.exiting) return;
    const std::string dir = nvrt::detail::PrivateRuntimeSubdir("msg");
    if (dir.empty()) return;
    sweepStaleSockets(dir, s.pid);
    const std::string path = dir + "/" + std::to_string(s.pid);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return;
    }
    int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return;
    }
    try {
        s.receiver = new std::thread(receiverLoop, fd, stopFd);
    } catch (...) {
        ::close(stopFd);
        ::close(fd);
        ::unlink(path.c_str());
        return;
    }
    s.recvFd = fd;
    s.stopFd = stopFd;
    s.sockPath = path;
}

// Called with sockMutex held (and reg not held: the receiver may need it before it sees the stop).
void closeSocketLocked() {
    State& s = S();
    if (s.recvFd < 0) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(s.stopFd, &one, sizeof one);
    if (s.receiver) {
        s.receiver->join();
        delete s.receiver;
        s.receiver = nullptr;
    }
    ::unlink(s.sockPath.c_str());
    ::close(s.recvFd);
    ::close(s.stopFd);
    s.recvFd = s.stopFd = -1;
    s.sockPath.clear();
}

// The socket goes with the process. Static destruction order does not matter here: the state
// this touches is never destroyed.
struct ExitHook {
    ~ExitHook() {
        if (!gState) return;
        State& s = *gState;
        std::lock_guard lk(s.sockMutex);
        s.exiting = true;
        closeSocketLocked();
    }
} exitHook;

int senderFdLocked() {
    State& s = S();
    if (s.sendFd < 0) {
        s.sendFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s.sendFd >= 0) {
            timeval tv{0, kSendTimeoutMs * 1000};
            ::setsockopt(s.sendFd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        }
    }
    return s.sendFd;
}

// The socket path of another process, in our checked folder; empty when the folder is not safe.
std::string remoteSocketPath(pid_t pid) {
    const std::string dir = nvrt::detail::PrivateRuntimeSubdir("msg");
    return dir.empty() ? dir : dir + "/" + std::to_string(pid);
}

BOOL sendRemote(HWND hwnd, const nvrt::wire::Datagram& d) {
    const pid_t pid = pidOf(hwnd);
    const std::string path = remoteSocketPath(pid);
    if (path.empty()) return FALSE;
    if (!nvrt::detail::ProcessOfThisUserAlive(pid)) {
        removeIfStale(pid, path);
        return FALSE;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return FALSE;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const std::string bytes = nvrt::wire::Encode(d);
    int fd;
    {
        std::lock_guard lk(S().sendMutex);
        fd = senderFdLocked();
    }
    if (fd < 0) return FALSE;
    // The socket is shared by all threads (the kernel keeps each datagram whole); a full peer makes
    // this one call wait at most kSendTimeoutMs.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ssize_t n = ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                             reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (n == static_cast<ssize_t>(bytes.size())) return TRUE;
        if (n < 0 && errno == EINTR) continue;
        return FALSE;
    }
    return FALSE;
}

bool remoteSocketListens(pid_t pid) {
    const std::string path = remoteSocketPath(pid);
    struct stat st {};
    if (path.empty()) return false;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A socket file nobody is bound to any more refuses the connection.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Windows and their removal

// Removes the window from the table; the socket goes with the last window of the process.
bool unregisterWindow(const std::shared_ptr<WindowRec>& w) {
    State& s = S();
    std::lock_guard sk(s.sockMutex);
    bool last;
    {
        std::lock_guard lk(s.reg);
        auto it = s.windows.find(w->number);
        if (it == s.windows.end() || it->second != w) return false;
        s.windows.erase(it);
        w->alive = false;
        last = s.windows.empty();
    }
    if (last) closeSocketLocked();
    return true;
}

// Drops what the queue still holds for a window that is gone.
void purgeWindow(Queue& q, HWND hwnd) {
    std::vector<ATOM> atoms;
    {
        std::lock_guard lk(q.m);
        for (auto it = q.msgs.begin(); it != q.msgs.end();) {
            if (it->msg.hwnd == hwnd) {
                if (it->ownsAtom) atoms.push_back(static_cast<ATOM>(it->msg.lParam));
                it = q.msgs.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
        ++q.seq;
        updateSignalLocked(q);
    }
    for (ATOM a : atoms) GlobalDeleteAtom(a);
}

// A thread that ends takes its windows and its queue with it.
void threadExit(void* p) {
    auto* holder = static_cast<std::shared_ptr<Queue>*>(p);
    State& s = S();
    if ((*holder)->pid != s.pid) return;  // the parent's, inherited through fork: not ours to touch
    std::shared_ptr<Queue> q = std::move(*holder);
    delete holder;
    tlsQueue = nullptr;

    std::vector<std::shared_ptr<WindowRec>> owned;
    {
        std::lock_guard lk(s.reg);
        for (auto& [num, w] : s.windows)
            if (w->ownerTid == q->tid) owned.push_back(w);
        auto it = s.queues.find(q->tid);
        if (it != s.queues.end() && it->second == q) s.queues.erase(it);
    }
    for (auto& w : owned) unregisterWindow(w);

    std::deque<Entry> left;
    {
        std::lock_guard lk(q->m);
        q->closed = true;
        left.swap(q->msgs);
        q->timers.clear();
        q->quit = false;
        updateSignalLocked(*q);
    }
    for (const Entry& e : left)
        if (e.ownsAtom) GlobalDeleteAtom(static_cast<ATOM>(e.msg.lParam));
}

// ---------------------------------------------------------------------------------------------
// Taking messages

bool timerMatches(const Timer& t, HWND filter) { return filter == 0 || t.hwnd == filter; }

bool peekInternal(Queue& q, MSG* out, HWND filter, bool remove, bool allowQuit) {
    std::vector<ATOM> dropped;
    bool found = false;
    {
        std::lock_guard lk(q.m);
        for (auto it = q.msgs.begin(); it != q.msgs.end();) {
            if (it->window && !it->window->alive) {
                // Posted before its window went away.
                if (it->ownsAtom) dropped.push_back(static_cast<ATOM>(it->msg.lParam));
                it = q.msgs.erase(it);
                continue;
            }
            if (filter == 0 || it->msg.hwnd == filter) {
                *out = it->msg;
                out->atomPost = it->ownsAtom;
                if (remove) q.msgs.erase(it);
                found = true;
                break;
            }
            ++it;
        }
        if (!found && allowQuit && filter == 0 && q.quit) {
            *out = MSG{0, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, nvrt::GetTickCount()};
            if (remove) q.quit = false;
            found = true;
        }
        if (!found) {
            // Timers come last, as WM_TIMER on Windows: only when no posted message matches.
            const auto now = Clock::now();
            Timer* best = nullptr;
            for (Timer& t : q.timers)
                if (t.due <= now && timerMatches(t, filter) && (!best || t.due < best->due)) best = &t;
            if (best) {
                *out = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), nvrt::GetTickCount()};
                if (remove) best->due = now + best->interval;
                found = true;
            }
        }
        updateSignalLocked(q);
    }
    for (ATOM a : dropped) GlobalDeleteAtom(a);
    return found;
}

size_t waitingCount(Queue& q) {
    std::lock_guard lk(q.m);
    const auto now = Clock::now();
    size_t n = q.msgs.size();
    for (const Timer& t : q.timers)
        if (t.due <= now) ++n;
    return n;
}

bool findTimerProc(const std::shared_ptr<Queue>& q, HWND hwnd, UINT_PTR id, TIMERPROC proc) {
    if (!q) return false;
    std::lock_guard lk(q->m);
    for (const Timer& t : q->timers)
        if (t.hwnd == hwnd && t.id == id && t.proc == proc) return true;
    return false;
}

}  // namespace

// =============================================================================================
// Windows

HWND CreateHiddenWindow(WNDPROC proc, void* userData) {
    State& s = S();
    std::shared_ptr<Queue> q;
    myQueue(&q);
    auto w = std::make_shared<WindowRec>();
    w->ownerTid = q->tid;
    w->queue = q;
    w->proc = proc;
    w->userData = userData;

    std::lock_guard sk(s.sockMutex);
    openSocketLocked();
    std::lock_guard lk(s.reg);
    if (s.windows.size() >= 0xFFFFFFFEu) return 0;
    uint32_t n = s.nextWindow;
    while (n == 0 || s.windows.count(n)) ++n;  // ends: the table is never full
    s.nextWindow = n + 1;
    w->number = n;
    w->hwnd = (static_cast<HWND>(static_cast<uint32_t>(s.pid)) << 32) | n;
    s.windows[n] = w;
    return w->hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
    auto w = findLocal(hwnd);
    if (!w || w->destroying.exchange(true)) return FALSE;
    // Its procedure hears of it on its own thread only.
    if (w->proc && w->ownerTid == CurrentThreadId()) w->proc(hwnd, WM_DESTROY, 0, 0);
    if (!unregisterWindow(w)) return FALSE;
    if (auto q = w->queue.lock()) purgeWindow(*q, hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    if (findLocal(hwnd)) return TRUE;
    if (!isRemote(hwnd)) return FALSE;
    const pid_t pid = pidOf(hwnd);
    if (!nvrt::detail::ProcessOfThisUserAlive(pid)) {
        const std::string path = remoteSocketPath(pid);
        if (!path.empty()) removeIfStale(pid, path);
        return FALSE;
    }
    return remoteSocketListens(pid) ? TRUE : FALSE;
}

void* GetWindowUserData(HWND hwnd) {
    auto w = findLocal(hwnd);
    return w ? w->userData : nullptr;
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = findLocal(hwnd);
    if (!w || !w->alive || !w->proc) return 0;
    const bool outer = tlsDispatchingAtomPost;
    tlsDispatchingAtomPost = false;
    const LRESULT r = w->proc(hwnd, msg, wParam, lParam);
    tlsDispatchingAtomPost = outer;
    return r;
}

// =============================================================================================
// Posts

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == 0) return postToThread(CurrentThreadId(), msg, wParam, lParam, false);
    if (auto w = findLocal(hwnd)) return postToWindow(w, msg, wParam, lParam, false);
    if (!isRemote(hwnd)) return FALSE;
    nvrt::wire::Datagram d;
    d.kind = nvrt::wire::kNumbers;
    d.window = numberOf(hwnd);
    d.message = msg;
    d.wParam = wParam;
    d.lParam = lParam;
    return sendRemote(hwnd, d);
}

BOOL PostAtomMessage(HWND hwnd, UINT msg, WPARAM wParam, const std::string& text) {
    if (text.empty() || text.size() > kMaxAtomText || text.find('\0') != std::string::npos) return FALSE;
    if (hwnd == 0 || findLocal(hwnd)) {
        ATOM atom = GlobalAddAtom(text.c_str());
        if (!atom) return FALSE;
        BOOL ok = FALSE;
        if (hwnd == 0) {
            ok = postToThread(CurrentThreadId(), msg, wParam, atom, true);
        } else if (auto w = findLocal(hwnd)) {
            ok = postToWindow(w, msg, wParam, atom, true);
        }
        if (!ok) GlobalDeleteAtom(atom);
        return ok;
    }
    if (!isRemote(hwnd)) return FALSE;
    nvrt::wire::Datagram d;
    d.kind = nvrt::wire::kAtomText;
    d.window = numberOf(hwnd);
    d.message = msg;
    d.wParam = wParam;
    d.text = text;
    return sendRemote(hwnd, d);
}

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    return postToThread(threadId, msg, wParam, lParam, false);
}

void PostQuitMessage(int exitCode) {
    Queue& q = myQueue();
    {
        std::lock_guard lk(q.m);
        q.quit = true;
        q.quitCode = exitCode;
        ++q.seq;
        updateSignalLocked(q);
    }
    q.cv.notify_all();
}

DWORD GetCurrentThreadId() { return CurrentThreadId(); }

// =============================================================================================
// Taking and dispatching

BOOL PeekMessage(MSG* msg, HWND filter, UINT removeFlags) {
    if (!msg) return FALSE;
    return peekInternal(myQueue(), msg, filter, (removeFlags & PM_REMOVE) != 0, true) ? TRUE : FALSE;
}

BOOL GetMessageTimeout(MSG* msg, HWND filter, int timeoutMs) {
    if (!msg) return FALSE;
    Queue& q = myQueue();
    const bool forever = timeoutMs < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    for (;;) {
        uint64_t seq;
        {
            std::lock_guard lk(q.m);
            seq = q.seq;
        }
        if (peekInternal(q, msg, filter, true, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
        std::unique_lock lk(q.m);
        const auto now = Clock::now();
        if (!forever && now >= deadline) {
            *msg = MSG{};
            return FALSE;
        }
        // Wake for a post, a timer change, the next matching timer or the deadline.
        auto wake = forever ? Clock::time_point::max() : deadline;
        for (const Timer& t : q.timers)
            if (timerMatches(t, filter) && t.due < wake) wake = t.due;
        if (wake == Clock::time_point::max())
            q.cv.wait(lk, [&] { return q.seq != seq; });
        else
            q.cv.wait_until(lk, wake, [&] { return q.seq != seq; });
    }
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // Only a timer set with that procedure may have it called: a posted WM_TIMER (possibly
        // from another process) must not make us jump to an address it chose.
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        std::shared_ptr<Queue> q;
        if (msg->hwnd == 0) {
            myQueue(&q);
        } else if (auto w = findLocal(msg->hwnd)) {
            q = w->queue.lock();
        }
        if (findTimerProc(q, msg->hwnd, msg->wParam, proc)) {
            proc(msg->hwnd, WM_TIMER, msg->wParam, nvrt::GetTickCount());
            return 0;
        }
    }
    if (msg->hwnd == 0) return 0;  // thread messages have no procedure
    auto w = findLocal(msg->hwnd);
    if (!w || !w->alive || !w->proc) return 0;
    const bool outer = tlsDispatchingAtomPost;  // dispatches nest when a procedure pumps
    tlsDispatchingAtomPost = msg->atomPost;
    const LRESULT r = w->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    tlsDispatchingAtomPost = outer;
    return r;
}

BOOL DispatchingAtomPost() { return tlsDispatchingAtomPost ? TRUE : FALSE; }

int GetQueueEventFd() { return myQueue().epfd; }

int NextTimerDueMs() {
    Queue& q = myQueue();
    std::lock_guard lk(q.m);
    if (q.timers.empty()) return -1;
    auto due = q.timers.front().due;
    for (const Timer& t : q.timers) due = std::min(due, t.due);
    const auto left = due - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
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
        if (!peekInternal(q, &m, 0, true, false)) break;
        DispatchMessage(&m);
        ++done;
    }
    return done;
}

// =============================================================================================
// Timers

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    std::shared_ptr<Queue> q;
    if (hwnd) {
        auto w = findLocal(hwnd);
        if (!w || !w->alive) return 0;
        q = w->queue.lock();
    } else {
        myQueue(&q);
    }
    if (!q) return 0;
    const auto interval = std::chrono::milliseconds(std::clamp(elapseMs, kMinTimerMs, kMaxTimerMs));
    {
        std::lock_guard lk(q->m);
        if (q->closed) return 0;
        auto find = [&](UINT_PTR tid) {
            return std::find_if(q->timers.begin(), q->timers.end(),
                                [&](const Timer& t) { return t.hwnd == hwnd && t.id == tid; });
        };
        if (hwnd == 0 && (id == 0 || find(id) == q->timers.end())) {
            // A thread timer gets an id of its own unless it names one that exists (as on Windows).
            do {
                id = S().nextThreadTimer++;
            } while (id == 0 || find(id) != q->timers.end());
        }
        auto it = find(id);
        if (it == q->timers.end()) it = q->timers.insert(q->timers.end(), Timer{hwnd, id, proc, interval, {}});
        it->proc = proc;
        it->interval = interval;
        it->due = Clock::now() + interval;
        ++q->seq;
        updateSignalLocked(*q);
    }
    q->cv.notify_all();
    return hwnd && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::shared_ptr<Queue> q;
    if (hwnd) {
        auto w = findLocal(hwnd);
        if (!w) return FALSE;
        q = w->queue.lock();
    } else {
        myQueue(&q);
    }
    if (!q) return FALSE;
    std::lock_guard lk(q->m);
    const size_t removed = std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    ++q->seq;
    updateSignalLocked(*q);
    return removed ? TRUE : FALSE;
}

// =============================================================================================
// Global atoms

ATOM GlobalAddAtom(const char* text) {
    if (!text) return 0;
    const size_t len = ::strnlen(text, kMaxAtomText + 1);
    if (len == 0 || len > kMaxAtomText) return 0;
    AtomTable& t = S().atoms;
    std::string key = foldKey(text, len);
    std::lock_guard lk(t.m);
    auto k = t.byKey.find(key);
    if (k != t.byKey.end()) {
        AtomEntry& e = t.byId[k->second];
        if (e.refs == INT_MAX) return 0;
        ++e.refs;
        return k->second;
    }
    if (t.byId.size() >= kAtomCount) return 0;
    unsigned id = t.next;
    for (unsigned i = 0; i < kAtomCount; ++i) {
        if (!t.byId.count(static_cast<ATOM>(id))) break;
        id = id == 0xFFFF ? kFirstAtom : id + 1;
    }
    t.next = id == 0xFFFF ? kFirstAtom : id + 1;
    const auto atom = static_cast<ATOM>(id);
    t.byId[atom] = AtomEntry{std::string(text, len), key, 1};
    t.byKey[key] = atom;
    return atom;
}

ATOM GlobalDeleteAtom(ATOM atom) {
    AtomTable& t = S().atoms;
    std::lock_guard lk(t.m);
    auto it = t.byId.find(atom);
    if (it == t.byId.end()) return atom;
    if (--it->second.refs == 0) {
        t.byKey.erase(it->second.key);
        t.byId.erase(it);
    }
    return 0;
}

UINT GlobalGetAtomName(ATOM atom, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    AtomTable& t = S().atoms;
    std::lock_guard lk(t.m);
    auto it = t.byId.find(atom);
    if (it == t.byId.end()) {
        buffer[0] = '\0';
        return 0;
    }
    const size_t n = std::min(it->second.name.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, it->second.name.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

int GlobalAtomRefCount(ATOM atom) {
    AtomTable& t = S().atoms;
    std::lock_guard lk(t.m);
    auto it = t.byId.find(atom);
    return it == t.byId.end() ? 0 : it->second.refs;
}
