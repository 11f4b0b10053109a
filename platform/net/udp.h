// A UDP socket over IPv4: bind, send, receive with a time-out (telling the sender), and a close
// that any thread may call to end a receive that is waiting. Addresses are 32-bit values in
// network byte order (as sin_addr.s_addr holds them); ports are host numbers.
//
// A socket object is opened once. close() is final: it wakes a receive in progress, and an open()
// that comes after it (say, on a thread that had not yet opened when another thread closed)
// fails, so a close can never be missed by a thread that is about to wait.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace nvnet {

constexpr uint32_t kAnyAddress = 0;  // bind to every local address

struct UdpOptions {
    bool reuseAddress = false;  // SO_REUSEADDR: bind a port another socket may hold too
    bool broadcast = false;     // SO_BROADCAST: may send to a broadcast address
};

// What a receive got.
struct UdpDatagram {
    size_t length = 0;      // bytes stored in the buffer
    size_t fullLength = 0;  // the datagram's own length (more than length when it was cut)
    uint32_t address = 0;   // the sender, network byte order
    uint16_t port = 0;      // the sender's port
};

enum class UdpWait {
    Received,  // a datagram was taken
    TimedOut,  // none came in time (or none waits, for a time-out of 0)
    Closed,    // the socket is closed, or was closed while waiting
    Failed,    // the system refused; lastError() tells why
};

class UdpSocket {
public:
    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Makes the socket and binds it to address:port (port 0: any free port). False on failure,
    // with lastError() set (ECANCELED after close()).
    bool open(uint32_t address, uint16_t port, const UdpOptions& options = {});
    bool isOpen() const;
    // The bound port (after open), or 0.
    uint16_t localPort() const;

    // Sends one datagram; the number of bytes sent, or -1 (lastError() tells why).
    long sendTo(const void* data, size_t size, uint32_t address, uint16_t port);

    // Waits up to timeoutMs (negative: without limit) for one datagram and takes it into buffer
    // (cut to size). Any thread may wait while another sends; one receive at a time.
    UdpWait receive(void* buffer, size_t size, int timeoutMs, UdpDatagram* got);

    // Closes the socket; a receive waiting in another thread returns Closed first. Any thread.
    void close();

    // errno of the last failed call.
    int lastError() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    int m_fd = -1;
    int m_wakeFd = -1;  // an eventfd, readable once close() began
    int m_busy = 0;     // receives in progress (they use m_fd outside the lock)
    bool m_closed = false;
    int m_error = 0;
};

// The IPv4 addresses (network byte order) of this machine's interfaces that are up, loopback
// included, in the order the system lists them, each once.
std::vector<uint32_t> LocalInterfaceAddresses();

}  // namespace nvnet
