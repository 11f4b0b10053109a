// Exact-length socket reads and writes with time-outs, over a small stream socket class that
// keeps the end-of-file and failed states the functions rely on.
//
// Results of sock_read and sock_write: 0 all bytes moved, -1000 time-out, -1 the socket was
// closed, failed or at end of file, a read or write failed, or the arguments were unusable
// (negative length, no buffer). Trouble is reported on the debug channel.
#pragma once
#include <atomic>

#include "platform/wintypes.h"

constexpr long SOCK_TIMEOUT = -1000;

class tal_tcp_socket;
// Reads exactly length bytes into buffer. Each wait for data lasts at most timeoutMs, counted
// from the last data (0: without limit), so a slow but steady peer never times out. After -1000
// the socket stays usable; the bytes read so far stay in the buffer.
NV_EXPORT long sock_read(tal_tcp_socket& sock, void* buffer, long length, unsigned long timeoutMs);
// Writes exactly length bytes; -1000 when they could not all be handed to the system within
// timeoutMs (0: without limit).
NV_EXPORT long sock_write(tal_tcp_socket& sock, const void* buffer, long length, unsigned long timeoutMs);

// A stream socket (a POSIX descriptor) with the toolkit's states: end of file (a read found that
// the peer has closed) and failed (a read or write failed). close() may be called while another
// thread reads or writes the socket: that call wakes at once and fails, and the descriptor is
// released only after it has let go.
class NV_EXPORT tal_tcp_socket {
public:
    tal_tcp_socket() = default;  // no descriptor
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
    friend long sock_read(tal_tcp_socket&, void*, long, unsigned long);
    friend long sock_write(tal_tcp_socket&, const void*, long, unsigned long);
    void release();

    std::atomic<int> m_fd{-1};
    bool m_owned = false;
    std::atomic<bool> m_eof{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_users{0};
};
