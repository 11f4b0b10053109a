/*
 * Moves bytes over a descriptor that may be a socket or a terminal, with waits cut into slices of
 * at most 50 ms so that a raised stop flag is soon noticed. The writers try the socket call first
 * and fall back to the plain one when errno says ENOTSOCK. writeAll builds on writeSome and rides
 * out a full non-blocking descriptor; readByte waits against one fixed deadline.
 */
#include "sim/fdio.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace camsim {

ssize_t writeSome(int fd, const void* data, size_t n) {
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == ENOTSOCK) w = ::write(fd, data, n);  // a terminal: no signal to fear
    return w;
}

ssize_t writeSomeV(int fd, const iovec* iov, int count) {
    msghdr msg{};
    msg.msg_iov = const_cast<iovec*>(iov);
    msg.msg_iovlen = size_t(count);
    ssize_t w = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (w < 0 && errno == ENOTSOCK) w = ::writev(fd, iov, count);
    return w;
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

int readByte(int fd, int timeoutMs, const std::atomic<bool>* stop) {
    // Steady clock: a change of the wall clock neither shortens nor stretches the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // A stop still hands out what has already arrived: a peer that answered and then ended
        // is heard, so the answer it gave counts, whichever of the two is seen first.
        const bool stopping = stopped(stop);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 && !stopping) return -1;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, stopping ? 0 : int(left < 50 ? left : 50));
        if (r < 0 && errno != EINTR) return -2;
        // When stopping, the poll waits 0 ms, so nothing ready means nothing is left to hand out.
        if (r == 0 && stopping) return -2;
        if (r <= 0) continue;
        if (p.revents & POLLIN) {
            uint8_t b;
            ssize_t n = ::read(fd, &b, 1);
            if (n == 1) return b;
            if (n == 0 || stopping) return -2;
            if (errno == EAGAIN || errno == EINTR) continue;
            if (errno == EIO) {  // a pseudo-terminal whose other end is closed: wait for it
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            return -2;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            if ((p.revents & POLLNVAL) || stopping) return -2;
            // A hang-up without data makes poll return at once; the sleep keeps the loop from
            // spinning until the deadline or a stop ends it.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

bool writeAll(int fd, const void* data, size_t n, const std::atomic<bool>* stop) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n) {
        // There is no deadline here: against a peer that never drains, only the stop flag or an
        // error ends the loop.
        if (stopped(stop)) return false;
        ssize_t w = writeSome(fd, p, n);
        if (w > 0) { p += w; n -= size_t(w); continue; }
        if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pf{fd, POLLOUT, 0};
            ::poll(&pf, 1, 50);
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace camsim
