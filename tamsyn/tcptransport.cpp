#include "tamsyn/tcptransport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "cyclereport/ccyclereport.h"
#include "cyclereport/xfer_report.h"
#include "tamsyn/comerror.h"
#include "tamsyn/eventwindow.h"

namespace tamsyn {

namespace {

bool resolve(const char* host, in_addr* out) {
    if (std::isdigit(static_cast<unsigned char>(host[0])) && std::strchr(host, '.'))
        return ::inet_pton(AF_INET, host, out) == 1;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
    *out = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    ::freeaddrinfo(res);
    return true;
}

}  // namespace

CTcpTransport::~CTcpTransport() { Close(); }

HRESULT CTcpTransport::Open(const char* host, unsigned short port) {
    if (IsConnected()) return S_OK;
    Close();
    if (!host || !*host) return DV_E_TRANSPORT_OPEN;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (!resolve(host, &addr.sin_addr)) return DV_E_TRANSPORT_OPEN;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_lastError = errno;
        return DV_E_TRANSPORT_OPEN;
    }
    const int error = Connect(fd, addr);
    if (error != 0) {
        m_lastError = error;
        ::close(fd);
        return DV_E_TRANSPORT_OPEN;
    }
    // Blocking again, as the socket functions were written for.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    tal_tcp_socket fresh(static_cast<unsigned>(fd));
    m_socket.assume(fresh);
    m_reports.Clear();
    m_name = host;
    m_lastError = 0;
    m_abort = false;
    m_connected = true;
    return S_OK;
}

int CTcpTransport::Connect(int fd, const sockaddr_in& addr) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return 0;
    // An interrupted connect goes on in the background like one in progress.
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    // The system's own time-out of a connect still ends the wait (the socket turns writable with
    // the error). With a wait pump on the thread the wait runs in slices with the thread's events
    // in between; without one it is one poll, as a blocking connect's.
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, EventWindow::WaitSlice(std::numeric_limits<int>::max()));
        if (n > 0) {
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
            return error;
        }
        if (n < 0 && errno != EINTR) return errno;
        EventWindow::WaitStep(0);
        if (m_openCancelled && m_openCancelled()) return ECANCELED;
    }
}

void CTcpTransport::Shutdown() {
    if (m_socket.descriptor() < 0) return;
    if (m_socket.shutdown(SHUT_RDWR) != 0) {
        m_socket.close();
        m_connected = false;
    }
}

void CTcpTransport::Close() {
    m_socket.close();
    m_connected = false;
}

HRESULT CTcpTransport::Read(void* buffer, DWORD length, DWORD* receivedCount, DWORD timeoutMs) {
    if (!IsConnected()) return DV_E_TRANSPORT_NOTCONNECTED;
    if (!buffer || length == 0) return E_INVALIDARG;
    // Through the record buffer: what a record read took ahead comes first, and a line read byte
    // by byte costs one receive for all the bytes that are there.
    const long r = m_reports.Take(buffer, length, timeoutMs);
    m_lastError = r;
    if (r == 0) return S_OK;
    if (r == SOCK_TIMEOUT) return DV_E_TRANSPORT_TIMEOUT;
    if (r == -1) return DV_E_TRANSPORT_CLOSED;
    return DV_E_TRANSPORT_READ;
}

HRESULT CTcpTransport::Write(const void* buffer, DWORD length) {
    if (!IsConnected()) return DV_E_TRANSPORT_NOTCONNECTED;
    if (!buffer || length == 0) return E_INVALIDARG;
    const long r = sock_write(m_socket, buffer, static_cast<long>(length), kWriteTimeoutMs);
    m_lastError = r;
    if (r == 0) return S_OK;
    if (r == SOCK_TIMEOUT) return DV_E_TRANSPORT_TIMEOUT;
    if (r == -1) return DV_E_TRANSPORT_CLOSED;
    return DV_E_TRANSPORT_WRITE;
}

long CTcpTransport::ReceiveRecord(CCycleReport* holder, ConnectionSink*) {
    long r;
    if (!holder || !holder->AllocRecord()) {
        r = -2;
    } else {
        // Over the transport's socket, so a Shutdown or Close wakes the read too. The wait for a
        // record's first bytes has no time-out unless the record was announced.
        m_reports.SetFirstReadMs(m_recordsAnnounced ? ReportTimeout() : 0);
        r = ReportRecv(m_reports, holder->Record());
    }
    m_lastError = r;
    return r;
}

long CTcpTransport::ReceivePartQueue(PartQueueList* list, long count, ConnectionSink* sink) {
    if (count < 1) return 0;
    for (long i = 0; i < count; ++i) {
        CCycleReport* holder = new (std::nothrow) CCycleReport(false);
        if (!holder) {
            m_lastError = -2;
            return -2;
        }
        const long r = ReceiveRecord(holder, sink);
        if (r != 0) {
            holder->Release();
            m_lastError = r;
            return r;
        }
        try {
            list->push_back(holder);  // the list takes over the holder's reference
        } catch (const std::bad_alloc&) {
            holder->Release();
            m_lastError = -2;
            return -2;
        }
    }
    m_lastError = 0;
    return 0;
}

bool CTcpTransport::PeerClosed() { return IsConnected() && sock_peer_closed(m_socket); }

}  // namespace tamsyn
