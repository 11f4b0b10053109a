// The byte transport under a camera link, and the factory that picks one by camera name: a name
// that reads as a COM port gives the serial transport, set up from that port's registry settings;
// every other name a TCP connection to the link's port.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "tamsyn/connection.h"

class CCycleReport;

namespace tamsyn {

// The records of a part queue, in order: one holder reference each.
using PartQueueList = std::deque<CCycleReport*>;
// Releases every holder of the list and deletes it (null: nothing).
void FreePartQueue(PartQueueList* list);

// Asked by a connect that runs the thread's events while it waits: true once the link it opens is
// no longer wanted (a Close or another Open made from one of those events), and the connect gives up.
using OpenCancelled = std::function<bool()>;

class CDataTransport {
public:
    CDataTransport() = default;
    // Reports the assertion "!IsConnected()" when the link is still marked connected (a derived
    // transport closes its link in its own destructor first).
    virtual ~CDataTransport();
    CDataTransport(const CDataTransport&) = delete;
    CDataTransport& operator=(const CDataTransport&) = delete;

    virtual bool IsConnected() const { return m_connected.load(); }
    // S_OK at once when connected; 0x80040D40 when the link cannot be opened.
    virtual HRESULT Open(const char* name, unsigned short port) = 0;
    // Makes pending and later I/O fail or return, so a worker blocked in a read ends; the
    // transport stays allocated.
    virtual void Shutdown() = 0;
    virtual void Close() = 0;
    // Reads exactly length bytes. Failures: 0x80040D41 not connected, E_INVALIDARG (no buffer or
    // length 0), 0x80040D43 read error, 0x80040D45 link closed, 0x80040D46 time-out.
    virtual HRESULT Read(void* buffer, DWORD length, DWORD* receivedCount, DWORD timeoutMs) = 0;
    // Writes every byte: 0x80040D41, E_INVALIDARG, 0x80040D44, 0x80040D45, 0x80040D46 (5000 ms).
    virtual HRESULT Write(const void* buffer, DWORD length) = 0;
    // One cycle record into the holder: 0, a negative reader code, or a positive socket error.
    virtual long ReceiveRecord(CCycleReport* holder, ConnectionSink* sink) = 0;
    // count records appended to the list (one holder each): 0 or the failing record's code; the
    // holders read before a failure stay in the list.
    virtual long ReceivePartQueue(PartQueueList* list, long count, ConnectionSink* sink) = 0;
    // Whether the camera has ended the link from its side, asked without waiting: the end may
    // still be on its way to the reader. A serial line never tells.
    virtual bool PeerClosed() { return false; }
    virtual bool IsTransferBusy() const { return false; }
    virtual void AbortTransfer() { m_abort.store(true); }
    virtual intptr_t Handle() const { return m_handle; }
    virtual const char* Name() const { return m_name.c_str(); }
    virtual long LastError() const { return m_lastError.load(); }

    // On the command link a record follows its announcement ("!DATAREPORT", "!PARTQUEUE %d") at
    // once, so the wait for its first bytes is bounded by the report time-out like every later
    // read of it. Off (the report and image links), a record comes whenever the camera has one
    // and that wait has no limit. A transport with a framing of its own (XMODEM) ignores it.
    void SetRecordsAnnounced(bool on) { m_recordsAnnounced = on; }
    // What the next Open asks while it waits (empty: it is never cancelled).
    void SetOpenCancelled(OpenCancelled cancelled) { m_openCancelled = std::move(cancelled); }

protected:
    std::string m_name;
    std::atomic<bool> m_connected{false};
    intptr_t m_handle = -1;
    std::atomic<bool> m_abort{false};
    std::atomic<long> m_lastError{0};
    std::atomic<bool> m_recordsAnnounced{false};
    OpenCancelled m_openCancelled;
};

// Why a file send ended: the receiver's own refusal is told apart from a line that merely brought
// a stray cancel byte, from a receiver that stopped answering and from this side giving up after
// its retries, so each is told in its own words.
enum class SendEnd {
    Sent,               // every block taken, and the end of the file acknowledged
    Stopped,            // this side asked the send to stop (the user's Cancel, the program ending)
    ReceiverCancelled,  // the receiver cancelled it: CAN CAN
    StrayCancel,        // one CAN with no second one after it: noise on the line
    ChecksumAsked,      // the receiver answered the announcement with NAK (the checksum variant)
    RetriesSpent,       // the receiver asked for one block again more times than a send allows
    NoAnswer,           // the receiver stayed silent, or never answered the end of the file
    LineFailed,         // the line itself failed (closed, a write or read error)
};

// Follows a file send on the thread that sends it: told how far it got, and asked between its
// waits (the thread's events run there, a Cancel among them) whether to stop; a stop ends the send
// as an abort does (E_ABORT, the receiver told so).
class FileSendWatch {
public:
    virtual ~FileSendWatch() = default;
    // Before the first block: the file's bytes and blocks.
    virtual void Started(uint64_t bytes, uint32_t blocks) = 0;
    // The receiver took this block (from 1).
    virtual void BlockTaken(uint32_t block) = 0;
    virtual bool StopAsked() = 0;
    // The send is over, and why.
    virtual void Ended(SendEnd why) {}
};

// How the factory makes the serial transport. The serial transport installs this when it is
// built into the module; until then a serial name gives 0x80040D40 (the link cannot be opened).
struct SerialTransportMaker {
    CDataTransport* (*make)() = nullptr;                                 // a new, unopened transport
    HRESULT (*setLineSettings)(CDataTransport*, const DCB&) = nullptr;  // applies settings to an open one
    // Sends a file's bytes by XMODEM after its data-report line, reporting progress to the sink
    // and to the watch (which may be none).
    HRESULT (*sendFile)(CDataTransport*, const std::vector<uint8_t>&, ConnectionSink*, FileSendWatch*) = nullptr;
};
// The maker installed now (empty while there is none).
SerialTransportMaker CurrentSerialTransport();
// Returns true, so it can initialise a static at load time.
bool RegisterSerialTransport(const SerialTransportMaker& maker);

// A connected transport for the camera name, owned by the caller; out untouched on
// E_INVALIDARG (no out, no name, a name shorter than 3 characters), null on other failures.
// A network camera's connect runs the thread's events while it waits (see CTcpTransport::Open);
// cancelled tells it when to give up.
HRESULT CreateTransport(const char* name, unsigned short port, CDataTransport** out,
                        const OpenCancelled& cancelled = {});

}  // namespace tamsyn
