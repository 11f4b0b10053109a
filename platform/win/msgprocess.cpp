// The process state of the message layer, the generation that tells one life of a pid from the
// next, and what a forked child keeps of its parent's state.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <unistd.h>

#include "platform/win/msgstate.h"

namespace nvrt {

namespace {

// The start time of a process (clock ticks since boot), or -1 when it cannot be read.
long long processStartTime(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return -1;
    buf[n] = '\0';
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so fields are
    // counted from its last ')'. The start time is field 22, the 20th after the name.
    const char* p = std::strrchr(buf, ')');
    if (!p) return -1;
    ++p;
    for (int field = 0; field < 20; ++field) {
        while (*p == ' ') ++p;
        if (!*p) return -1;
        if (field == 19) break;
        while (*p && *p != ' ') ++p;
    }
    char* end = nullptr;
    const long long t = std::strtoll(p, &end, 10);
    return end == p || t < 0 ? -1 : t;
}

uint32_t foldGeneration(unsigned long long value) { return static_cast<uint32_t>(value % kMaxGeneration) + 1; }

// Ours: from the start time when /proc tells it, else a random tag (then only the socket's name
// tells lives apart).
uint32_t ownGeneration() {
    const long long start = processStartTime(::getpid());
    if (start >= 0) return foldGeneration(static_cast<unsigned long long>(start));
    unsigned long long r = 0;
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r))
        r = static_cast<unsigned long long>(::getpid()) * 2654435761u ^ static_cast<unsigned long long>(::time(nullptr));
    return foldGeneration(r);
}

void forkPrepare() {
    detail::State& s = detail::S();
    s.m_sockLock.lock();
    s.m_reg.lock();
    s.m_atoms.m_lock.lock();
    s.m_sendLock.lock();
}

void forkParent() {
    detail::State& s = detail::S();
    s.m_sendLock.unlock();
    s.m_atoms.m_lock.unlock();
    s.m_reg.unlock();
    s.m_sockLock.unlock();
}

// A forked child has only the forking thread. Windows, queues and the socket of the parent stay
// the parent's: the child forgets them without touching them (their locks may be held by threads
// that do not exist here), so its exit cannot remove the parent's socket. Handles of the parent's
// windows name the parent, so the child reaches them as another process.
void forkChild() {
    detail::State& s = detail::S();
    s.m_pid = ::getpid();
    s.m_generation = ownGeneration();
    s.m_forsakenWindows.push_back(std::move(s.m_windows));
    s.m_windows.clear();
    s.m_forsakenQueues.push_back(std::move(s.m_queues));
    s.m_queues.clear();
    if (s.m_recvFd >= 0) ::close(s.m_recvFd);
    if (s.m_stopFd >= 0) ::close(s.m_stopFd);
    s.m_recvFd = s.m_stopFd = -1;
    if (s.m_receiver) s.m_forsakenThreads.push_back(s.m_receiver);  // that thread runs in the parent only
    s.m_receiver = nullptr;
    s.m_sockPath.clear();
    s.m_congested.clear();
    // The wake-up of the receiver must not be shared with the parent's.
    const int fresh = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fresh >= 0 && s.m_roomFd >= 0) {
        ::dup3(fresh, s.m_roomFd, O_CLOEXEC);
        ::close(fresh);
    } else if (fresh >= 0) {
        s.m_roomFd = fresh;
    }
    s.m_sendLock.unlock();
    s.m_atoms.m_lock.unlock();
    s.m_reg.unlock();
    s.m_sockLock.unlock();
}

std::atomic<detail::State*> g_state{nullptr};

}  // namespace

uint32_t ProcessGeneration(pid_t pid) {
    if (pid <= 0) return 0;
    if (pid == detail::S().m_pid) return detail::S().m_generation;
    const long long start = processStartTime(pid);
    return start < 0 ? 0 : foldGeneration(static_cast<unsigned long long>(start));
}

uint32_t CurrentProcessGeneration() { return detail::S().m_generation; }

namespace detail {

State& S() {
    static State* s = [] {
        auto* st = new State;
        st->m_pid = ::getpid();
        st->m_generation = ownGeneration();
        st->m_roomFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ::pthread_key_create(&st->m_queueKey, threadExit);
        ::pthread_atfork(forkPrepare, forkParent, forkChild);
        g_state = st;
        return st;
    }();
    return *s;
}

State* StateIfMade() { return g_state.load(); }

}  // namespace detail

}  // namespace nvrt
