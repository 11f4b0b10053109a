// The transport of a camera on a COM port. Only the command link runs over it: text lines both
// ways, records and part queues from the camera by XMODEM-CRC after their announcement lines, and
// files to the camera the same way.
//
// Two recursive locks guard the port. The port-write lock is held for a whole Write, for Close,
// and for a whole transfer; the port-read lock for each single port read of a Read, and for a
// whole transfer. Every holder of both takes the write lock first, so a receive (on the ASCII
// worker) and a file send (on the apartment thread) that start at the same time wait for each
// other instead of blocking each other for good. A Read waits for data without any lock held and
// takes the read lock only to take the bytes, so a transfer on another thread is never kept out
// by an idle reader; reads wait with poll, so data is taken the moment it arrives.
//
// Shutdown wakes a blocked Read at once and makes every later one fail; AbortTransfer makes a
// running transfer end at once (its waits are woken); both may come from any thread.
#pragma once
#include <atomic>
#include <vector>

#include "local/sema.h"
#include "platform/serial/serialport.h"
#include "tamsyn/datatransport.h"

namespace tamsyn {

class CSerialTransport : public CDataTransport {
public:
    CSerialTransport() = default;
    ~CSerialTransport() override;

    // Opens the port named by the camera name (the map of platform/serial/portnames.h); the port
    // number is not used. 0x80040D40 when it cannot be opened (the system error as last error).
    HRESULT Open(const char* name, unsigned short port) override;
    void Shutdown() override;
    // Closes the port under the port-write lock (after waking whatever waits on it).
    void Close() override;
    // timeoutMs read as a signed number: 0 or less waits without limit (until the bytes come or
    // the transport is shut down).
    HRESULT Read(void* buffer, DWORD length, DWORD* receivedCount, DWORD timeoutMs) override;
    // Within 5000 ms.
    HRESULT Write(const void* buffer, DWORD length) override;
    long ReceiveRecord(CCycleReport* holder, ConnectionSink* sink) override;
    long ReceivePartQueue(PartQueueList* list, long count, ConnectionSink* sink) override;
    bool IsTransferBusy() const override { return m_receiving.load(); }
    void AbortTransfer() override;

    // 0x80040D41 when not connected.
    HRESULT GetLineSettings(DCB* out) const;
    // 0x80040D41 when not connected, E_FAIL when the line refuses them (the system error as
    // last error); kept and applied otherwise.
    HRESULT SetLineSettings(const DCB& settings);
    // One XMODEM send of the buffer's bytes ("XMODEM: <bytes>" first), progress to the sink and
    // the watch (either may be none). It runs on the calling thread and lets that thread's events
    // run while it waits for the receiver, a few times a second at least; a stop the watch asks
    // for ends it within a wait step (E_ABORT).
    HRESULT SendFile(const std::vector<BYTE>& buffer, ConnectionSink* sink, FileSendWatch* watch = nullptr);

    static constexpr DWORD kWriteTimeoutMs = 5000;

private:
    class PortLine;
    // One XMODEM receive under both locks, with the receiving flag set.
    long ReceiveTransfer(std::vector<BYTE>& buffer, int* imageCode, ConnectionSink* sink);
    // Read of the transfers: woken by an abort (E_ABORT) as well as by a shutdown.
    HRESULT ReadPort(void* buffer, DWORD length, DWORD* receivedCount, int timeoutMs, bool interruptible);
    void ClearAbort();

    nvserial::SerialPort m_port;
    DCB m_lineSettings{};
    Csema m_writeLock{CSEMA_MUTEX, 0};
    Csema m_readLock{CSEMA_MUTEX, 0};
    std::atomic<bool> m_bIsShutdown{false};
    std::atomic<bool> m_receiving{false};
};

// The line settings of a DCB for the port layer, and back (as the port reports them).
nvserial::LineSettings LineSettingsFromDcb(const DCB& dcb);
DCB DcbFromLineSettings(const nvserial::LineSettings& settings);

}  // namespace tamsyn
