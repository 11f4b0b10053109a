// The message socket of the process: a Unix-domain datagram socket RuntimeDir()/msg/<pid>.<gen>,
// open while the process has windows, and its receiver thread, which puts each post of another
// process into the owner thread's queue. Also the sending side of such posts.
//
// Nothing is lost once a post has been reported: the receiver looks at the next datagram before
// taking it, and while the queue it is for is full it leaves it (and all behind it) in the socket
// until that queue has room. The socket then fills, and a sender's post fails instead.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/internal.h"
#include "platform/win/msgstate.h"
#include "platform/win/runtime.h"

namespace nvrt::detail {

namespace {

// How long the first post to a process whose socket is full waits for room.
constexpr int kSendTimeoutMs = 250;
// While the receiver waits for room it looks again this often even without a wake-up (the window
// it waits for may have gone).
constexpr int kRoomRecheckMs = 200;
// Peers remembered as congested; more than this and the memory starts afresh.
constexpr size_t kMaxCongested = 64;

std::string socketName(pid_t pid, uint32_t generation) {
    return std::to_string(pid) + "." + std::to_string(generation);
}

// Takes "<pid>.<generation>" (or the bare "<pid>" of older builds, generation 0) apart.
bool parseSocketName(const std::string& name, pid_t* pid, uint32_t* generation) {
    const size_t dot = name.find('.');
    const std::string p = name.substr(0, dot);
    const std::string g = dot == std::string::npos ? "0" : name.substr(dot + 1);
    auto digits = [](const std::string& t) {
        return !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(p) || !digits(g)) return false;
    const long long pv = std::stoll(p), gv = std::stoll(g);
    if (pv <= 0 || pv > INT_MAX || gv > kMaxGeneration) return false;
    *pid = static_cast<pid_t>(pv);
    *generation = static_cast<uint32_t>(gv);
    return true;
}

// A socket file of a life that has ended: its process is gone, or its pid now names another life.
// Crashes leave these behind; they are removed when seen.
void removeIfStale(pid_t pid, uint32_t generation, const std::string& path) {
    if (pid <= 0 || path.empty()) return;
    bool stale = ::kill(pid, 0) != 0 && errno == ESRCH;
    if (!stale && generation != 0) {
        const uint32_t now = ProcessGeneration(pid);
        stale = now != 0 && now != generation;
    }
    if (stale) ::unlink(path.c_str());
}

void sweepStaleSockets(const std::string& dir, pid_t self) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        pid_t pid = 0;
        uint32_t generation = 0;
        if (!parseSocketName(e->d_name, &pid, &generation)) continue;
        const std::string path = dir + "/" + e->d_name;
        if (pid == self)
            ::unlink(path.c_str());  // left by an earlier life of our number
        else
            removeIfStale(pid, generation, path);
    }
    ::closedir(d);
}

// Puts one datagram's post into its queue. Full: the queue has no room (the receiver is told when
// it has); the datagram stays in the socket.
PushResult deliverRemote(const Datagram& d) {
    auto w = findLocalNumber(d.window);
    if (!w) return PushResult::Gone;
    if (d.kind != kAtomText)
        return postToWindow(w, d.message, static_cast<WPARAM>(d.wParam), static_cast<LPARAM>(d.lParam), false, true);
    const ATOM atom = addExactAtom(d.text);
    // No atom to be had (the table is full): wait as for a full queue; atoms come free as
    // receivers delete theirs.
    if (!atom) return PushResult::Full;
    const PushResult r = postToWindow(w, d.message, static_cast<WPARAM>(d.wParam), atom, true, true);
    if (r != PushResult::Queued) GlobalDeleteAtom(atom);
    return r;
}

enum class Drain { Empty, WaitForRoom, Broken };

// Moves datagrams from the socket into their queues until the socket is empty or the next one
// finds its queue full.
Drain drainSocket(int fd, unsigned char* buf, size_t size) {
    for (;;) {
        const ssize_t n = ::recv(fd, buf, size, MSG_DONTWAIT | MSG_TRUNC | MSG_PEEK);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED || errno == ENOBUFS || errno == ENOMEM)
                return Drain::Empty;
            return Drain::Broken;
        }
        Datagram d;
        if (DecodeDatagram(buf, static_cast<size_t>(n), &d) && deliverRemote(d) == PushResult::Full)
            return Drain::WaitForRoom;
        // Delivered or not deliverable (malformed, or its window is gone): take it out.
        while (::recv(fd, buf, size, MSG_DONTWAIT | MSG_TRUNC) < 0 && errno == EINTR) {
        }
    }
}

void receiverLoop(int fd, int stopFd, int roomFd) {
    // One byte more than the largest valid datagram; MSG_TRUNC reports the real length anyway.
    unsigned char buf[kMaxDatagram + 1];
    bool waitingForRoom = false;
    for (;;) {
        const short socketEvents = waitingForRoom ? 0 : POLLIN;
        pollfd p[3] = {{stopFd, POLLIN, 0}, {roomFd, POLLIN, 0}, {fd, socketEvents, 0}};
        const int r = ::poll(p, 3, waitingForRoom ? kRoomRecheckMs : -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[0].revents) return;
        if (p[2].revents & POLLNVAL) return;
        if (p[1].revents & POLLIN) {
            uint64_t v;
            [[maybe_unused]] ssize_t n = ::read(roomFd, &v, sizeof v);
        }
        const Drain drained = drainSocket(fd, buf, sizeof buf);
        if (drained == Drain::Broken) return;
        waitingForRoom = drained == Drain::WaitForRoom;
    }
}

void closeAndUnlink(int fd, int stopFd, const std::string& path) {
    if (stopFd >= 0) ::close(stopFd);
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
}

int senderFdLocked() {
    State& s = S();
    if (s.m_sendFd < 0) {
        s.m_sendFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s.m_sendFd >= 0) {
            timeval tv{0, kSendTimeoutMs * 1000};
            ::setsockopt(s.m_sendFd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        }
    }
    return s.m_sendFd;
}

// The process part of a handle: who a congestion note is about.
HWND peerOf(HWND hwnd) { return hwnd & ~static_cast<HWND>(kMaxWindowNumber); }

bool peerCongested(HWND peer) {
    State& s = S();
    std::lock_guard lk(s.m_sendLock);
    return s.m_congested.count(peer) != 0;
}

void noteCongestion(HWND peer, bool congested) {
    State& s = S();
    std::lock_guard lk(s.m_sendLock);
    if (!congested) {
        s.m_congested.erase(peer);
        return;
    }
    if (s.m_congested.size() >= kMaxCongested) s.m_congested.clear();
    s.m_congested.insert(peer);
}

// The socket file of another process, in our checked folder, and its address.
bool remoteAddress(HWND hwnd, std::string* path, sockaddr_un* addr) {
    *path = SocketPath(HandlePid(hwnd), HandleGeneration(hwnd));
    return !path->empty() && SocketAddress(*path, addr);
}

}  // namespace

std::string SocketPath(pid_t pid, uint32_t generation) {
    const std::string dir = PrivateRuntimeSubdir("msg");
    return dir.empty() ? dir : dir + "/" + socketName(pid, generation);
}

bool SocketAddress(const std::string& path, sockaddr_un* addr) {
    *addr = sockaddr_un{};
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A failure leaves the process without a socket: its windows work within the process, and other
// processes see them as gone.
void openSocketLocked() {
    State& s = S();
    if (s.m_recvFd >= 0 || s.m_exiting || s.m_roomFd < 0) return;
    const std::string dir = PrivateRuntimeSubdir("msg");
    if (dir.empty()) return;
    sweepStaleSockets(dir, s.m_pid);
    const std::string path = dir + "/" + socketName(s.m_pid, s.m_generation);
    sockaddr_un addr;
    if (!SocketAddress(path, &addr)) return;

    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0) {
        closeAndUnlink(fd, -1, path);
        return;
    }
    int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        closeAndUnlink(fd, -1, path);
        return;
    }
    try {
        s.m_receiver = new std::thread(receiverLoop, fd, stopFd, s.m_roomFd);
    } catch (...) {
        closeAndUnlink(fd, stopFd, path);
        return;
    }
    s.m_recvFd = fd;
    s.m_stopFd = stopFd;
    s.m_sockPath = path;
}

// Called with m_reg not held: the receiver may need it before it sees the stop.
void closeSocketLocked() {
    State& s = S();
    if (s.m_recvFd < 0) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(s.m_stopFd, &one, sizeof one);
    if (s.m_receiver) {
        s.m_receiver->join();
        delete s.m_receiver;
        s.m_receiver = nullptr;
    }
    closeAndUnlink(s.m_recvFd, s.m_stopFd, s.m_sockPath);
    s.m_recvFd = s.m_stopFd = -1;
    s.m_sockPath.clear();
}

BOOL sendRemote(HWND hwnd, const Datagram& d) {
    const pid_t pid = HandlePid(hwnd);
    std::string path;
    sockaddr_un addr;
    if (!remoteAddress(hwnd, &path, &addr)) return FALSE;
    if (!ProcessOfThisUserAlive(pid)) {
        removeIfStale(pid, HandleGeneration(hwnd), path);
        return FALSE;
    }
    const std::string bytes = EncodeDatagram(d);
    int fd;
    {
        std::lock_guard lk(S().m_sendLock);
        fd = senderFdLocked();
    }
    if (fd < 0) return FALSE;
    // The socket is shared by all threads (the kernel keeps each datagram whole). A full peer makes
    // this call wait at most kSendTimeoutMs, unless that peer was full last time too.
    const HWND peer = peerOf(hwnd);
    const int flags = MSG_NOSIGNAL | (peerCongested(peer) ? MSG_DONTWAIT : 0);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t n = ::sendto(fd, bytes.data(), bytes.size(), flags, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (n == static_cast<ssize_t>(bytes.size())) {
            noteCongestion(peer, false);
            return TRUE;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) noteCongestion(peer, true);
        // No one bound there: that life of the process has ended, or the handle never named one.
        if (n < 0 && (errno == ECONNREFUSED || errno == ENOENT)) removeIfStale(pid, HandleGeneration(hwnd), path);
        return FALSE;
    }
    return FALSE;
}

bool remoteWindowAlive(HWND hwnd) {
    const pid_t pid = HandlePid(hwnd);
    std::string path;
    sockaddr_un addr;
    if (!remoteAddress(hwnd, &path, &addr)) return false;
    const uint32_t now = ProcessGeneration(pid);
    if (!ProcessOfThisUserAlive(pid) || (now != 0 && now != HandleGeneration(hwnd))) {
        removeIfStale(pid, HandleGeneration(hwnd), path);
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A socket file nobody is bound to any more refuses the connection.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

namespace {

// The socket goes with the process. Static destruction order does not matter here: the state
// this touches is never destroyed.
struct ExitHook {
    ~ExitHook() {
        State* s = StateIfMade();
        if (!s) return;
        std::lock_guard lk(s->m_sockLock);
        s->m_exiting = true;
        closeSocketLocked();
    }
} exitHook;

}  // namespace

}  // namespace nvrt::detail
