// Serial ports over termios. A port is named as on Windows, "COM%d:" (the colon may be left
// out, any case), or by its device path; the device behind a COM name comes from the port map
// (platform/serial/portnames.h).
//
// An open port is always in binary (raw) mode: no echo, no line editing, no character
// translation, so every byte travels as it is. Its line settings (speed, data bits, parity, stop
// bits, flow control, modem lines) are set with Configure from a LineSettings, the fields of the
// Win32 device control block that the object model fills.
//
// Threads: one reader and one writer may use a port at the same time. Shutdown, Interrupt and
// Close may come from any thread: Shutdown wakes a read or write that waits in another thread at
// once and makes every later one fail; Close shuts the port down, waits until no call is inside
// any more (they leave at once once woken) and only then closes the descriptor, so a woken reader
// never touches a descriptor that was closed and perhaps reused.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/wintypes.h"

namespace nvserial {

enum class Parity : uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class StopBits : uint8_t { One = 0, OneHalf = 1, Two = 2 };
// A modem output line: held low, held high, or driven by the flow control (RTS handshake; for
// DTR, Linux has no DTR handshake and "Handshake" holds it high).
enum class LineControl : uint8_t { Off = 0, On = 1, Handshake = 2 };

struct LineSettings {
    uint32_t baudRate = 115200;
    uint8_t dataBits = 8;  // 5 to 8
    Parity parity = Parity::None;
    bool parityCheck = false;  // incoming bytes are checked against the parity
    StopBits stopBits = StopBits::One;
    bool ctsFlow = false;      // output waits for CTS (with RTS handshake: hardware flow control)
    LineControl dtr = LineControl::Off;
    LineControl rts = LineControl::Off;
    bool xonXoffOut = false;   // output stops on XOFF until XON
    bool xonXoffIn = false;    // XOFF/XON are sent when the input fills and empties
    char xonChar = 0x11;
    char xoffChar = 0x13;
};

// What a wait or a transfer ended with.
enum class IoStatus {
    Ok,           // done (for a wait: data is there)
    Timeout,      // the time ran out first
    Interrupted,  // Interrupt was called (interruptible waits only)
    Shutdown,     // the port was shut down, or is not open
    Closed,       // the line went away (the other end of a pseudo-terminal closed, the device vanished)
    Error,        // a system error; see the error number
};

class NV_EXPORT SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens "COMn:"/"COMn" through the port map, or a device path, for reading and writing, not
    // shared: a port another SerialPort holds (in any process) gives EBUSY. The line is put into
    // binary mode and keeps its other settings. 0, or an errno value: ENOENT for a COM name the
    // map does not know, ENOTTY for something that is no terminal, EALREADY when this object is
    // open.
    int Open(const std::string& nameOrPath);
    bool IsOpen() const;
    const std::string& DevicePath() const { return m_path; }
    // The open descriptor, -1 when closed (for identification; I/O goes through the members).
    int Descriptor() const;

    // 0, or EINVAL for settings the line cannot take (a speed without a termios constant, data
    // bits outside 5-8, one and a half stop bits with more than 5 data bits, parity above 4), or
    // the errno of the refusing call. Refused settings change nothing.
    int Configure(const LineSettings& settings);
    // The settings in force, read from the line. 0 or errno.
    int GetSettings(LineSettings* settings) const;

    // Waits until input is waiting: Ok, Timeout, Shutdown, Closed, Error, and Interrupted when
    // interruptible and Interrupt was called. timeoutMs below 0 waits without limit.
    IoStatus WaitReadable(int timeoutMs, bool interruptible, int* err = nullptr);
    // Takes what is waiting, without blocking: *count bytes (0 when nothing is there). Ok,
    // Shutdown, Closed or Error.
    IoStatus ReadSome(void* buffer, size_t length, size_t* count, int* err = nullptr);
    // Reads up to length bytes, waiting at most timeoutMs (below 0: no limit) for the first: Ok
    // with *count > 0, or the status of the wait.
    IoStatus Read(void* buffer, size_t length, size_t* count, int timeoutMs, bool interruptible = false,
                  int* err = nullptr);
    // Writes every byte within timeoutMs (below 0: no limit); *written tells how many went out.
    IoStatus Write(const void* buffer, size_t length, size_t* written, int timeoutMs, int* err = nullptr);

    // Discards bytes received and not yet read, and/or written and not yet sent. 0 or errno.
    int Purge(bool input, bool output);
    // Waits until every written byte has left (at most timeoutMs): Ok, Timeout, Shutdown, Error.
    IoStatus Drain(int timeoutMs);
    // Bytes waiting to be read (0 on error).
    size_t InputWaiting() const;

    // Makes interruptible waits return Interrupted until ClearInterrupt (a level, not an event,
    // so every waiter sees it).
    void Interrupt();
    void ClearInterrupt();
    // Wakes every wait at once and makes every later call fail with Shutdown; the port stays open
    // until Close.
    void Shutdown();
    bool IsShutdown() const { return m_shutdown.load(); }
    // Shuts down, waits for calls still inside to leave, and closes. Nothing when not open.
    void Close();

private:
    // Counts a call in; false (and nothing counted) when the port is shut down or not open.
    bool Enter();
    void Leave();

    std::string m_path;
    int m_fd = -1;
    int m_shutdownFd = -1;   // eventfd, readable once shut down (never drained)
    int m_interruptFd = -1;  // eventfd, readable while an interrupt is set
    std::atomic<bool> m_shutdown{false};
    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    int m_inside = 0;
};

// Milliseconds of a monotonic clock.
NV_EXPORT uint64_t MonotonicMs();

}  // namespace nvserial
