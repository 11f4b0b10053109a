// Exact-length socket reads and writes with time-outs, over a small stream socket class that
// keeps the end-of-file and failed states the functions rely on.
//
// Results of sock_read and sock_write: 0 all bytes moved, -1000 time-out, -1 the socket was
// closed, failed or at end of file, a read or write failed, or the arguments were unusable
// (negative length, no buffer). Trouble is reported on the debug channel.
#pragma once
#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "platform/wintypes.h"

constexpr long SOCK_TIMEOUT = -1000;

class tal_tcp_socket;

// A socket address of any family (IPv4, IPv6), the local end a new socket is bound to.
class NV_EXPORT os_socket_address {
public:
    os_socket_address() = default;  // no address: family AF_UNSPEC, size 0
    // A copy of a system address; no address when length is 0 or larger than any address.
    os_socket_address(const sockaddr* address, socklen_t length);
    // An IPv4 or IPv6 address in its text form ("127.0.0.1", "::1") and a port; no address
    // when the text is neither.
    os_socket_address(const std::string& ip, unsigned short port);

    int family() const { return m_length ? m_storage.ss_family : AF_UNSPEC; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&m_storage); }
    socklen_t size() const { return m_length; }

private:
    sockaddr_storage m_storage{};
    socklen_t m_length = 0;
};

// Reads exactly length bytes into buffer. Each wait for data lasts at most timeoutMs, counted
// from the last data (0: without limit), so a slow but steady peer never times out. After -1000
// the socket stays usable; the bytes read so far stay in the buffer.
NV_EXPORT long sock_read(tal_tcp_socket& sock, void* buffer, long length, unsigned long timeoutMs);
// Reads the parts one after the other as one run of bytes, exactly as sock_read of their total
// would, but with as few receive calls as the data allows: one call fills as many parts as the
// socket holds bytes for. At most kSockMaxParts parts; more, a negative count or a part without
// a buffer gives -1.
constexpr int kSockMaxParts = 16;
NV_EXPORT long sock_readv(tal_tcp_socket& sock, const iovec* parts, int count, unsigned long timeoutMs);
// Waits as sock_read does until the socket holds data, then copies up to length of the bytes
// it holds into buffer without taking them: the next read gets them again. *got is the number
// copied (0 on failure). The results are sock_read's, an end of file included.
NV_EXPORT long sock_peek(tal_tcp_socket& sock, void* buffer, long length, unsigned long timeoutMs, long* got);
// Takes what the socket holds, up to length bytes, into buffer: *got is the number taken. With
// wait it waits as sock_read does until there is at least one byte; without, it takes only what
// is already there, and *got may be 0 with the result 0. The results are sock_read's.
NV_EXPORT long sock_recv(tal_tcp_socket& sock, void* buffer, long length, unsigned long timeoutMs, long* got,
                         bool wait = true);
// Writes exactly length bytes; -1000 when they could not all be handed to the system within
// timeoutMs (0: without limit).
NV_EXPORT long sock_write(tal_tcp_socket& sock, const void* buffer, long length, unsigned long timeoutMs);
// Whether the connection has ended from the other side, asked without waiting and without taking
// anything: the peer closed (or shut down its sending half), the connection failed or was reset,
// or a read already found the end. Bytes that still wait may be read all the same. A socket
// without descriptor has ended too.
NV_EXPORT bool sock_peer_closed(tal_tcp_socket& sock);

// A stream socket (a POSIX descriptor) with the toolkit's states: end of file (a read found that
// the peer has closed) and failed (a read or write failed). close() may be called while another
// thread reads or writes the socket: that call wakes at once and fails, and the descriptor is
// released only after it has let go.
class NV_EXPORT tal_tcp_socket {
public:
    // Where a new socket made from a bind choice stands: bound to this host's own IP address
    // with a port the system picks, or not bound at all.
    enum bind_t { bind_to_host = 0, leave_unbound = 1 };

    tal_tcp_socket() = default;  // no descriptor
    // A new IPv4 stream socket, owned. With bind_to_host it is bound to the address this host's
    // name resolves to (the loopback address when the name resolves to none) and port 0; any
    // other choice leaves it unbound. A socket that cannot be made has no descriptor and is
    // failed; one that cannot be bound is failed.
    explicit tal_tcp_socket(bind_t choice);
    // A new stream socket of local's family, owned and bound to local; failed as above.
    explicit tal_tcp_socket(const os_socket_address& local);
    // Adopts a connected stream socket: owned (closed with the object), states clear.
    explicit tal_tcp_socket(unsigned int descriptor);
    ~tal_tcp_socket();
    tal_tcp_socket(const tal_tcp_socket&) = delete;
    tal_tcp_socket& operator=(const tal_tcp_socket&) = delete;

    // Closes this socket, then takes over the other's descriptor, ownership and states; the other
    // is left without descriptor and without ownership.
    void assume(tal_tcp_socket& other);
    // Returns the descriptor and forgets it without closing it (-1 when there is none).
    int detach();
    // Waits without limit for data and reads until length bytes arrived: length when complete,
    // 0 when the peer has closed (also after a part), -1 when failed or length is 0.
    int read(void* buffer, int length);
    // Shuts the connection down (SHUT_RD, SHUT_WR or SHUT_RDWR); 0 or -1.
    int shutdown(int how);
    // Wakes every read or write of another thread, then releases the descriptor.
    void close();

    int descriptor() const { return m_fd.load(); }
    bool eof() const { return m_eof.load(); }
    bool failed() const { return m_failed.load(); }
    bool good() const { return descriptor() >= 0 && !eof() && !failed(); }

    // Internal: marks a read or write in progress on the descriptor it returns.
    struct Use;

private:
    friend struct SocketReceive;
    friend long sock_write(tal_tcp_socket&, const void*, long, unsigned long);
    void release();
    // Makes a new stream socket of family (owned) and binds it to address when one is given.
    void open(int family, const sockaddr* address, socklen_t length);

    std::atomic<int> m_fd{-1};
    bool m_owned = false;
    std::atomic<bool> m_eof{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_users{0};
};
