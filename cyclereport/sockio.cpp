/*
 * Moves an exact number of bytes over a stream socket by looping over partial transfers. Reading
 * waits in poll before each recv so that the time-out applies; writing tries send first and waits
 * in poll only when the socket is full. Both return 0 only once the running count reaches len, so
 * after a failure part of the data may already have been moved.
 */
#include "cyclereport/sockio.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cyclereport/crdebug.h"

namespace cyclereport {

long SockRead(int fd, void* buffer, size_t len, unsigned long timeoutMs) {
    auto* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < len) {
        if (fd < 0) {
            DebugMsg(kMsgWarning, "sock_read: socket not OK, exiting");
            return -1;
        }
        pollfd pfd{fd, POLLIN, 0};
        // poll takes an int and waits without limit on a negative one: 0 becomes -1, and
        // 3000000000 is capped at 2147483647 instead of turning negative.
        int timeout = timeoutMs == 0 ? -1 : (timeoutMs > 0x7fffffffUL ? 0x7fffffff : static_cast<int>(timeoutMs));
        int n = ::poll(&pfd, 1, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            DebugMsg(kMsgSerious, "sock_read, error %d reading from socket (%s)\n", errno, strerror(errno));
            return -1;
        }
        if (n == 0) {
            DebugMsg(kMsgInfo, "sock_read: socket timeout, exiting");
            return -1000;
        }
        ssize_t got = ::recv(fd, p + done, len - done, 0);
        if (got > 0) {
            done += static_cast<size_t>(got);
            continue;
        }
        if (got == 0) {
            DebugMsg(kMsgWarning, "sock_read: socket at EOF, exiting");
            return -1;
        }
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        DebugMsg(kMsgSerious, "sock_read, socket.read returned %d or socket is no longer good, exiting",
                 static_cast<int>(got));
        return -1;
    }
    return 0;
}

long SockWrite(int fd, const void* buffer, size_t len) {
    auto* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < len) {
        if (fd < 0) return -1;
        // Without MSG_NOSIGNAL a peer that has closed would raise SIGPIPE, which ends the process
        // by default, instead of giving an error here.
        ssize_t put = ::send(fd, p + done, len - done, MSG_NOSIGNAL);
        if (put > 0) {
            done += static_cast<size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{fd, POLLOUT, 0};
            ::poll(&pfd, 1, -1);
            continue;
        }
        DebugMsg(kMsgSerious, "sock_write, error %d writing to socket (%s)\n", errno,
                 put < 0 ? strerror(errno) : "unknown");
        return -1;
    }
    return 0;
}

}  // namespace cyclereport
