// The base of every camera link (CConnection), the owner notification a link's worker reports
// through (ConnectionSink), and what the object model shares around links: the serial-name test,
// the local computer name, the descriptions of link failures, and the per-port serial settings
// kept under HKEY_LOCAL_MACHINE "SOFTWARE\Norvale\Device\<port>\ConnectionParameters\Serial".
#pragma once
#include <cstdint>
#include <string>

#include "platform/com/hresult.h"
#include "platform/registry/registry.h"

namespace tamsyn {

class CDataTransport;

// Link ports. A serial transport ignores the port.
constexpr unsigned short PORT_COMMAND = 49095;
constexpr unsigned short PORT_IMAGE = 49096;
constexpr unsigned short PORT_REPORT = 49097;

// What a worker (or a transfer) reports to the object that owns its connection.
enum AscConnNotify : int {
    ASCNOTIFY_LINE = 1,          // data: the line (const std::string*, every byte of it, a zero
                                 // byte too), valid during the call
    ASCNOTIFY_DATAREPORT = 2,    // data: the record holder (CCycleReport); the sink takes its own reference
    ASCNOTIFY_REPORT = 3,        // report or image worker: data: the record holder
    ASCNOTIFY_PARTQUEUE = 4,     // data: the PartQueueList, handed over with its holders (after a
                                 // failed upload: the records that came whole)
    ASCNOTIFY_XFER_START = 100,  // data: TransferProgress
    ASCNOTIFY_XFER_BLOCK = 101,  // data: TransferProgress (word 0: the block just done)
    ASCNOTIFY_XFER_RETRY = 102,  // data: TransferProgress (block number, retry count)
    ASCNOTIFY_XFER_ABORT = 103,
    ASCNOTIFY_THREAD_END = 104,
    ASCNOTIFY_XFER_DONE = 105,
};

// Five 32-bit words. At 100: image code (0 when sending), byte count, 0, 0, block count.
// At 101 and 102: block number, retry count (0 at 101), 0, 0, 0.
struct TransferProgress {
    uint32_t word[5];
};

// Implemented by the owner of a connection. Notify runs on the thread that produced the event (a
// worker, or the thread of a file send); it must only copy what it needs and post.
class ConnectionSink {
public:
    virtual ~ConnectionSink() = default;
    virtual void Notify(int code, void* data) = 0;
};

class CConnection {
public:
    CConnection() = default;
    // A connection still open here is reported as an assertion; destruction goes on.
    virtual ~CConnection();
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    // Base part of opening: stores name and sink and clears the last error. The derived links
    // make the transport and start their worker.
    virtual HRESULT Open(const char* name, ConnectionSink* sink);
    // Base part of closing: clears the open flag, forgets name and sink, destroys the transport.
    virtual void Close();
    virtual bool IsOpen() const { return m_isCreated; }
    virtual CDataTransport* Transport() const { return m_transport; }
    virtual const char* Name() const { return m_name.c_str(); }
    virtual void SetLastError(HRESULT code, int32_t extra);
    virtual HRESULT LastError() const { return m_lastError; }
    virtual int32_t LastErrorExtra() const { return m_lastErrorExtra; }

protected:
    // Makes this link's transport to its name and the port (CreateTransport). A network link's
    // connect runs the thread's events while it waits; a Close or another Open made from one of
    // them supersedes this open: E_ABORT then, with nothing made or changed (the other open, if
    // any, has the link). Otherwise the transport (owned by the caller) or CreateTransport's failure.
    HRESULT MakeTransport(unsigned short port, CDataTransport** out);

    bool m_isCreated = false;
    std::string m_name;
    CDataTransport* m_transport = nullptr;  // owned
    ConnectionSink* m_sink = nullptr;       // not owned
    HRESULT m_lastError = 0;
    int32_t m_lastErrorExtra = 0;

private:
    uint32_t m_opens = 0;  // counts every Open and Close: an open that sees it change is superseded
};

// "COM" and a number, an optional colon after it, in any case: com1:, COM1 and COM10: are serial
// port names; COMPUTER and 192.168.0.7 are not.
bool IsSerialPortName(const char* name);

// The computer's name (at most 15 characters), asked once per process; "" when unavailable.
const std::string& GetLocalComputerName();

// The description handed to OnConnectionDropped: strings 177-180 for 0x80040C70-0x80040C73 (180
// with the extra word), "" for anything else.
std::string ConnectionErrorText(HRESULT code, int32_t extra);

// Opens (creating when missing) HKEY_LOCAL_MACHINE "SOFTWARE\Norvale\<subkey>"; null when both
// fail. created tells whether the key had to be made.
HKEY OpenMachineKey(const std::string& subkey, DWORD access, bool* created = nullptr);

// Owns an open key and closes it.
class RegKeyHolder {
public:
    explicit RegKeyHolder(HKEY key = nullptr) : m_key(key) {}
    ~RegKeyHolder() {
        if (m_key) RegCloseKey(m_key);
    }
    RegKeyHolder(const RegKeyHolder&) = delete;
    RegKeyHolder& operator=(const RegKeyHolder&) = delete;
    HKEY get() const { return m_key; }
    explicit operator bool() const { return m_key != nullptr; }

private:
    HKEY m_key;
};

// The serial line settings a port is set up with (the fields of the Win32 device control block
// that the object model fills).
constexpr BYTE DTR_CONTROL_DISABLE = 0;
constexpr BYTE DTR_CONTROL_ENABLE = 1;
constexpr BYTE DTR_CONTROL_HANDSHAKE = 2;
constexpr BYTE RTS_CONTROL_DISABLE = 0;
constexpr BYTE RTS_CONTROL_ENABLE = 1;
constexpr BYTE RTS_CONTROL_HANDSHAKE = 2;
constexpr BYTE RTS_CONTROL_TOGGLE = 3;

struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    BYTE StopBits;  // 0 one, 1 one and a half, 2 two
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
static_assert(sizeof(DCB) == 28, "the line settings keep their 28-byte form");

// A port's settings: key "Device\<name>\ConnectionParameters\Serial" (the name exactly as given,
// colon included), values "BaudRate", "ByteSize", "Parity", "StopBits", "FlowControl" (REG_DWORD).
class SerialPortSettings {
public:
    explicit SerialPortSettings(const char* portName);

    // Defaults first; the key is created with the defaults written when it is missing; a missing
    // value keeps its default. A key that cannot be opened leaves the defaults, silently.
    void Load();
    // Writes the five values (creating the key when missing); false when the key cannot be opened.
    bool Save();
    // A zeroed DCB filled from the five values.
    DCB BuildLineSettings() const;

    const std::string& KeyPath() const { return m_keyPath; }

    DWORD BaudRate = 115200;
    DWORD ByteSize = 8;
    DWORD Parity = 0;
    DWORD StopBits = 0;
    DWORD FlowControl = 0;  // 0 none, 1 XON/XOFF, 2 hardware handshake

private:
    std::string m_keyPath;  // below "SOFTWARE\Norvale"
};

}  // namespace tamsyn
