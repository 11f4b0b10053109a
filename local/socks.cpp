#include "local/socks.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "local/debugmsg.h"

struct tal_tcp_socket::Use {
    tal_tcp_socket& s;
    int fd;
    explicit Use(tal_tcp_socket& sock) : s(sock) {
        s.m_users.fetch_add(1);
        fd = s.m_fd.load();
    }
    ~Use() { s.m_users.fetch_sub(1); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
};

namespace {

using Clock = std::chrono::steady_clock;

// Longer time-outs (about 31 years) are this one, so a deadline never overflows the clock.
constexpr unsigned long kMaxTimeoutMs = 1000000000000UL;

Clock::time_point deadlineAfter(unsigned long timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(std::min(timeoutMs, kMaxTimeoutMs));
}

enum class Wait { Ready, TimedOut, Failed };

// Waits until fd is ready for events, until deadline (none: without limit). A hang-up or an
// error counts as ready: the next read or write finds out what happened.
Wait waitUntil(int fd, short events, const Clock::time_point* deadline) {
    for (;;) {
        int ms = -1;
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) return Wait::TimedOut;
            ms = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, ms);
        if (rc > 0 && (p.revents & POLLNVAL)) {
            errno = EBADF;
            return Wait::Failed;
        }
        if (rc > 0) return Wait::Ready;
        if (rc < 0 && errno != EINTR) return Wait::Failed;
    }
}

// The same with a time-out in milliseconds counted from now (0: without limit).
Wait waitFor(int fd, short events, unsigned long timeoutMs) {
    if (timeoutMs == 0) return waitUntil(fd, events, nullptr);
    const Clock::time_point deadline = deadlineAfter(timeoutMs);
    return waitUntil(fd, events, &deadline);
}

// The first IPv4 address this host's name resolves to; the loopback address when there is none.
in_addr hostAddress() {
    in_addr found{htonl(INADDR_LOOPBACK)};
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return found;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0) return found;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            found = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
            break;
        }
    }
    ::freeaddrinfo(list);
    return found;
}

}  // namespace

os_socket_address::os_socket_address(const sockaddr* address, socklen_t length) {
    if (!address || length == 0 || length > sizeof m_storage) return;
    std::memcpy(&m_storage, address, length);
    m_length = length;
}

os_socket_address::os_socket_address(const std::string& ip, unsigned short port) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&m_storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&m_storage);
    if (::inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        m_length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        m_length = sizeof(sockaddr_in6);
    } else {
        m_storage = sockaddr_storage{};
    }
}

void tal_tcp_socket::open(int family, const sockaddr* address, socklen_t length) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_failed = true;
        return;
    }
    m_fd = fd;
    m_owned = true;
    if (address && ::bind(fd, address, length) != 0) m_failed = true;
}

tal_tcp_socket::tal_tcp_socket(bind_t choice) {
    if (choice != bind_to_host) {
        open(AF_INET, nullptr, 0);
        return;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = 0;  // the system picks a free port
    local.sin_addr = hostAddress();
    open(AF_INET, reinterpret_cast<const sockaddr*>(&local), sizeof local);
}

tal_tcp_socket::tal_tcp_socket(const os_socket_address& local) {
    if (local.size() == 0) {
        m_failed = true;
        return;
    }
    open(local.family(), local.get(), local.size());
}

tal_tcp_socket::tal_tcp_socket(unsigned int descriptor)
    : m_fd(descriptor > static_cast<unsigned>(INT_MAX) ? -1 : static_cast<int>(descriptor)),
      m_owned(m_fd.load() >= 0) {}

tal_tcp_socket::~tal_tcp_socket() { close(); }

void tal_tcp_socket::release() {
    int fd = m_fd.exchange(-1);
    bool owned = m_owned;
    m_owned = false;
    if (fd < 0 || !owned) return;
    // Wake a read or write of another thread; it then lets go of the descriptor at once.
    ::shutdown(fd, SHUT_RDWR);
    for (int i = 0; i < 5000 && m_users.load() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A descriptor still in use is left open rather than closed under its user, where its number
    // could be handed to another file.
    if (m_users.load() == 0) ::close(fd);
}

void tal_tcp_socket::close() { release(); }

void tal_tcp_socket::assume(tal_tcp_socket& other) {
    if (&other == this) return;
    release();
    m_owned = other.m_owned;
    m_eof = other.m_eof.load();
    m_failed = other.m_failed.load();
    m_fd = other.m_fd.exchange(-1);
    other.m_owned = false;
}

int tal_tcp_socket::detach() {
    m_owned = false;
    return m_fd.exchange(-1);
}

int tal_tcp_socket::shutdown(int how) {
    Use use(*this);
    if (use.fd < 0) return -1;
    return ::shutdown(use.fd, how) == 0 ? 0 : -1;
}

int tal_tcp_socket::read(void* buffer, int length) {
    if (m_failed) return -1;
    if (length < 0 || (length > 0 && !buffer)) return -1;
    Use use(*this);
    if (use.fd < 0) return -1;
    char* dst = static_cast<char*>(buffer);
    int result = -1;
    int got = 0;
    while (got != length) {
        if (waitFor(use.fd, POLLIN, 0) != Wait::Ready) return result;
        int waiting = 0;
        if (::ioctl(use.fd, FIONREAD, &waiting) != 0) {
            m_failed = true;
            return -1;
        }
        if (waiting == 0) {  // readable with nothing to read: the peer has closed
            m_eof = true;
            return 0;
        }
        ssize_t n = ::recv(use.fd, dst + got, static_cast<size_t>(length - got), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n < 0) m_failed = true;
        if (n == 0) m_eof = true;
        if (n <= 0) return static_cast<int>(n);
        got += static_cast<int>(n);
        result = got;
    }
    return result;
}

// The receive loop of the reads. It fills the parts in order (Exact); or copies what the socket
// holds, at least one byte and up to the first part's length, and leaves it there (Peek) or takes
// it (Some); or takes what is already there, perhaps nothing, without waiting (Ready). The parts
// must be valid and their total above 0.
struct SocketReceive {
    enum Mode { Exact, Peek, Some, Ready };
    static long run(tal_tcp_socket& sock, const iovec* parts, int count, Mode mode, unsigned long timeoutMs,
                    size_t* got);
};

long SocketReceive::run(tal_tcp_socket& sock, const iovec* parts, int count, Mode mode, unsigned long timeoutMs,
                        size_t* gotOut) {
    const bool peek = mode == Peek;
    // What is still to fill: left[first...count).
    iovec left[kSockMaxParts];
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        left[i] = parts[i];
        total += parts[i].iov_len;
    }
    int first = 0;
    size_t got = 0;
    *gotOut = 0;
    tal_tcp_socket::Use use(sock);
    // Bytes that are already there are taken at once; the wait, with its time-out, comes only
    // when the socket has nothing to give.
    bool mustWait = false;
    while (got < total) {
        if (sock.descriptor() < 0 || use.fd < 0 || sock.failed()) {
            DebugWndMsg(DWM_WARNING, "sock_read: socket not OK, exiting");
            return -1;
        }
        if (sock.eof()) {
            DebugWndMsg(DWM_WARNING, "sock_read: socket at EOF, exiting");
            return -1;
        }
        if (mustWait) {
            Wait w = waitFor(use.fd, POLLIN, timeoutMs);
            if (w == Wait::TimedOut) {
                DebugWndMsg(DWM_INFO, "sock_read: socket timeout, exiting");
                return SOCK_TIMEOUT;
            }
            if (w == Wait::Failed) {
                int err = errno;
                sock.m_failed = true;
                DebugWndMsg(DWM_SERIOUS | DWM_SHOWMSG, "sock_read, error %d reading from socket (%s)\n", err,
                            strerror(err));
                return -1;
            }
        }
        // Ask for every missing byte.
        for (;;) {
            msghdr m{};
            m.msg_iov = left + first;
            m.msg_iovlen = static_cast<size_t>(count - first);
            ssize_t n = ::recvmsg(use.fd, &m, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
            if (n > 0) {
                got += static_cast<size_t>(n);
                *gotOut = got;
                if (mode != Exact) return 0;
                for (size_t taken = static_cast<size_t>(n); taken > 0;) {
                    const size_t part = std::min(taken, left[first].iov_len);
                    left[first].iov_base = static_cast<char*>(left[first].iov_base) + part;
                    left[first].iov_len -= part;
                    taken -= part;
                    if (left[first].iov_len == 0) ++first;
                }
                mustWait = false;
                break;
            }
            if (n == 0) {  // the peer has closed: the next pass reports it
                sock.m_eof = true;
                break;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {  // nothing there yet: wait for it
                if (mode == Ready) return 0;
                mustWait = true;
                break;
            }
            sock.m_failed = true;
            DebugWndMsg(DWM_SERIOUS | DWM_SHOWMSG,
                        "sock_read, socket.read returned %d or socket is no longer good, exiting", static_cast<int>(n));
            return -1;
        }
    }
    return 0;
}

long sock_read(tal_tcp_socket& sock, void* buffer, long length, unsigned long timeoutMs) {
    if (length == 0) return 0;
    if (length < 0 || !buffer) return -1;
    const iovec part{buffer, static_cast<size_t>(length)};
    size_t got = 0;
    return SocketReceive::run(sock, &part, 1, SocketReceive::Exact, timeoutMs, &got);
}

long sock_readv(tal_tcp_socket& sock, const iovec* parts, int count, unsigned long timeoutMs) {
    if (count < 0 || count > kSockMaxParts || (count > 0 && !parts)) return -1;
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        if (parts[i].iov_len > 0 && !parts[i].iov_base) return -1;
        total += parts[i].iov_len;
    }
    if (total == 0) return 0;
    size_t got = 0;
    return SocketReceive::run(sock, parts, count, SocketReceive::Exact, timeoutMs, &got);
}

namespace {

// One buffer read in a mode that may stop short; *got (when given) is the count moved.
long receiveSome(tal_tcp_socket& sock, void* buffer, long length, unsigned long timeoutMs, long* got,
                 SocketReceive::Mode mode) {
    long ignored = 0;
    if (!got) got = &ignored;
    *got = 0;
    if (length == 0) return 0;
    if (length < 0 || !buffer) return -1;
    const iovec part{buffer, static_cast<size_t>(length)};
    size_t n = 0;
    const long r = SocketReceive::run(sock, &part, 1, mode, timeoutMs, &n);
    *got = static_cast<long>(n);
    return r;
}

}  // namespace

long sock_peek(tal_tcp_socket& sock, void* buffer, long length, unsigned long timeoutMs, long* got) {
    return receiveSome(sock, buffer, length, timeoutMs, got, SocketReceive::Peek);
}

long sock_recv(tal_tcp_socket& sock, void* buffer, long length, unsigned long timeoutMs, long* got, bool wait) {
    return receiveSome(sock, buffer, length, timeoutMs, got, wait ? SocketReceive::Some : SocketReceive::Ready);
}

bool sock_peer_closed(tal_tcp_socket& sock) {
    if (sock.eof() || sock.failed()) return true;
    tal_tcp_socket::Use use(sock);
    if (use.fd < 0) return true;
    pollfd p{use.fd, POLLRDHUP, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, 0);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

long sock_write(tal_tcp_socket& sock, const void* buffer, long length, unsigned long timeoutMs) {
    if (length == 0) return 0;
    if (length < 0 || !buffer) return -1;
    tal_tcp_socket::Use use(sock);
    const char* src = static_cast<const char*>(buffer);
    const bool limited = timeoutMs != 0;
    const Clock::time_point deadline = deadlineAfter(timeoutMs);
    long put = 0;
    while (put < length) {
        if (sock.descriptor() < 0 || use.fd < 0 || sock.eof() || sock.failed()) return -1;
        ssize_t n = ::send(use.fd, src + put, static_cast<size_t>(length - put), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            put += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            // The system takes no more for now: wait for room, within what is left of the time-out.
            Wait w = waitUntil(use.fd, POLLOUT, limited ? &deadline : nullptr);
            if (w == Wait::TimedOut) {
                DebugWndMsg(DWM_INFO, "sock_write: socket timeout, exiting");
                return SOCK_TIMEOUT;
            }
            if (w == Wait::Failed) {
                int err = errno;
                sock.m_failed = true;
                DebugWndMsg(DWM_SERIOUS | DWM_SHOWMSG, "sock_write, error %d writing to socket (%s)\n", err,
                            strerror(err));
                return -1;
            }
            continue;
        }
        int err = errno;
        sock.m_failed = true;
        DebugWndMsg(DWM_SERIOUS | DWM_SHOWMSG, "sock_write, error %d writing to socket (%s)\n", err, strerror(err));
        return -1;
    }
    return 0;
}
