/*
 * Wraps an IPv4 datagram socket so that one thread can wait on it while others send or close. One
 * mutex guards the descriptor, the closed flag and the last error, but receive() waits outside it:
 * it counts itself in m_busy and polls the socket together with an eventfd. close() sets the flag,
 * makes the eventfd readable and waits for the count to reach zero before it gives up the
 * descriptor. The eventfd is never read back, so once signalled it stays readable.
 */
#include "platform/net/udp.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace nvnet {

namespace {

sockaddr_in socketAddress(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    return a;
}

// Rounds down, so 0.9 ms left counts as 0. A deadline already past also gives 0, since a negative
// number would make poll() wait without limit.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

UdpSocket::UdpSocket() { m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

UdpSocket::~UdpSocket() {
    // Must come before m_wakeFd is closed: a receive still in poll() uses that descriptor until
    // m_busy is zero.
    close();
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

bool UdpSocket::open(uint32_t address, uint16_t port, const UdpOptions& options) {
    std::lock_guard<std::mutex> g(m_lock);
    // Without the eventfd a waiting receive could not be woken, so its absence fails the open.
    if (m_closed || m_fd >= 0 || m_wakeFd < 0) {
        m_error = m_closed ? ECANCELED : m_fd >= 0 ? EISCONN : EMFILE;
        return false;
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    const int one = 1;
    bool ok = true;
    if (options.reuseAddress) ok = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
    if (ok && options.broadcast) ok = ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0;
    const sockaddr_in local = socketAddress(address, port);
    if (ok) ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    if (!ok) {
        // Saved before ::close(), which may overwrite errno. m_fd is still -1 here, so open() may
        // be tried again.
        m_error = errno;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool UdpSocket::isOpen() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_fd >= 0;
}

uint16_t UdpSocket::localPort() const {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_fd < 0) return 0;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

int UdpSocket::lastError() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_error;
}

long UdpSocket::sendTo(const void* data, size_t size, uint32_t address, uint16_t port) {
    // Held over the send itself, so close() cannot release the descriptor in the middle of it.
    std::lock_guard<std::mutex> g(m_lock);
    if (m_fd < 0) {
        m_error = EBADF;
        return -1;
    }
    const sockaddr_in to = socketAddress(address, port);
    ssize_t n;
    do {
        n = ::sendto(m_fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    if (n < 0) m_error = errno;
    return static_cast<long>(n);
}

UdpWait UdpSocket::receive(void* buffer, size_t size, int timeoutMs, UdpDatagram* got) {
    int fd;
    {
        // The check and the count share one lock: either this receive sees m_closed, or close()
        // sees m_busy and waits.
        std::lock_guard<std::mutex> g(m_lock);
        if (m_closed || m_fd < 0) return UdpWait::Closed;
        fd = m_fd;
        ++m_busy;  // close() waits for us before it lets the descriptor go
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    UdpWait result = UdpWait::TimedOut;
    int error = 0;
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // The time left is worked out anew on each pass, so signals and retries do not stretch the
        // wait.
        const int r = ::poll(p, 2, timeoutMs < 0 ? -1 : remainingMs(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            error = errno;
            result = UdpWait::Failed;
            break;
        }
        // Looked at before the socket, so a close wins over a datagram that is ready as well.
        if (p[1].revents) {
            result = UdpWait::Closed;
            break;
        }
        if (r == 0) break;  // time is up
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // MSG_TRUNC: the datagram's own length comes back even when the buffer is shorter.
        const ssize_t n = ::recvfrom(fd, buffer, size, MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
        // A datagram poll() announced may be gone by now. MSG_DONTWAIT turns that into another
        // pass, not a block the eventfd could not end.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (timeoutMs >= 0 && remainingMs(deadline) == 0) break;
            continue;
        }
        if (n < 0) {
            error = errno;
            result = UdpWait::Failed;
            break;
        }
        if (got) {
            got->fullLength = static_cast<size_t>(n);
            // With a 130-byte buffer and a 2000-byte datagram, length is 130 and fullLength 2000.
            got->length = std::min(static_cast<size_t>(n), size);
            got->address = from.sin_addr.s_addr;
            got->port = ntohs(from.sin_port);
        }
        result = UdpWait::Received;
        break;
    }
    std::lock_guard<std::mutex> g(m_lock);
    if (error) m_error = error;
    if (--m_busy == 0) m_idle.notify_all();
    return result;
}

void UdpSocket::close() {
    std::unique_lock<std::mutex> g(m_lock);
    m_closed = true;
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
    // The wait releases m_lock, which receive() needs to lower m_busy. Closing earlier could let
    // the system reuse the descriptor number while a receive still polls it.
    m_idle.wait(g, [this] { return m_busy == 0; });
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

std::vector<uint32_t> LocalInterfaceAddresses() {
    std::vector<uint32_t> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface may have no address at all, and the cast below holds for AF_INET entries
        // alone.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        const uint32_t a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace nvnet
