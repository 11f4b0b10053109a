// The transport of a network camera: one TCP connection per link, Nagle's algorithm off, bytes
// moved with the utility library's exact-length socket functions and whole cycle records read
// with the report reader, through a buffer that takes what the socket holds at once. Open runs the thread's events while its connect waits (a camera that
// does not answer costs seconds); a Close or another Open of the link that owns it, made from one
// of those events, cancels it (SetOpenCancelled). One reader and one writer may use it at the
// same time; Shutdown and Close may come from another thread while a read is blocked, and wake
// it at once.
#pragma once
#include <netinet/in.h>

#include "cyclereport/xfer_report.h"
#include "local/socks.h"
#include "tamsyn/datatransport.h"

namespace tamsyn {

class CTcpTransport : public CDataTransport {
public:
    CTcpTransport() = default;
    ~CTcpTransport() override;

    // host: a dotted IPv4 address when it begins with a digit and holds a "."; else a host name.
    HRESULT Open(const char* host, unsigned short port) override;
    // Shuts the connection down both ways, which wakes a read blocked in another thread (the
    // transport stays connected until Close); when the socket layer refuses, the socket is closed.
    void Shutdown() override;
    void Close() override;
    HRESULT Read(void* buffer, DWORD length, DWORD* receivedCount, DWORD timeoutMs) override;
    HRESULT Write(const void* buffer, DWORD length) override;
    long ReceiveRecord(CCycleReport* holder, ConnectionSink* sink) override;
    long ReceivePartQueue(PartQueueList* list, long count, ConnectionSink* sink) override;
    // True when the next record has arrived whole (in the record buffer and the socket), so
    // ReceiveRecord takes it without waiting. Only the link's reader calls it.
    bool NextRecordWaiting() { return m_reports.NextReportWaiting(); }
    bool PeerClosed() override;

    static constexpr DWORD kWriteTimeoutMs = 5000;

private:
    // Connects the non-blocking socket fd: 0, or the errno that ended it (ECANCELED when the
    // open's cancel said so).
    int Connect(int fd, const sockaddr_in& addr);

    tal_tcp_socket m_socket;  // lives as long as the transport: a reader may still hold it
    BufferedSocketReportReader m_reports{m_socket};  // the record reads; only the link's reader uses it
};

}  // namespace tamsyn
