// The core of an ASCII (command) connection: its transport to the camera (TCP 49095 or a serial
// port) and the "AscConn" worker, which cuts the camera's byte stream into lines, receives the
// binary records that "!DATAREPORT" and "!PARTQUEUE %d" announce, and reports every line, record,
// part queue and its own end to the owner's ConnectionSink.
//
// The camera's stream as the reader sees it: a line ends at CR; LF is never part of a line; the
// byte after a CR is read at once (an LF is dropped, anything else begins the next line), so an
// announcement must end with CR LF for its record to start right after it. Every line, the
// announcements included, is reported before anything else is done with it. An announced record
// is due at once: on a network camera a record that does not come within the report time-out
// ends the link (0x80040C71), which the owner then handles as any lost link.
//
// Flow control: at most 10 reported lines wait for the owner. The worker takes a credit before it
// reports a line and the owner gives it back once the line is handled (GiveLineCredit); while all
// 10 are out the worker stops reading the link. Each open starts with 10.
//
// Stopping: Close wakes the worker (shutdown, then close of the transport) and waits for it in two
// bounded steps, pumping the event window. A worker still running after both is not waited for
// any longer and not killed: it keeps what it uses (its share of the connection, the transport
// included) and ends by itself, reporting nothing more. While Close runs, a nested Close (from an
// event handler it pumped) returns at once and a nested Open is refused, so a stop never reopens
// the link it is stopping.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "local/talthread.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/connection.h"

namespace tamsyn {

class FileSendWatch;

class AscConnection : public CConnection {
public:
    static constexpr int kLineCredits = 10;
    // Longest line kept: bytes beyond it, up to the next CR, are dropped (a camera's lines are a
    // few hundred bytes; a stream without CR must not eat the memory).
    static constexpr size_t kMaxLineLength = kDvLongestLine;
    // Each of the two steps of a stop waits at most this long.
    static constexpr DWORD kStopStepMs = 3000;

    AscConnection();
    ~AscConnection() override;

    // S_OK without any action when open; E_UNEXPECTED while Close is stopping the link. Makes the
    // transport (port 49095) and starts the worker; E_ABORT, changing nothing, when a Close or
    // Open made from an event that the connect ran has superseded this one.
    HRESULT Open(const char* name, ConnectionSink* sink) override;
    // Stops the worker (pumping the event window meanwhile, so queued notifications are handled
    // and give their credits back) and closes the transport; returns within the two stop steps.
    void Close() override;
    // True while Close stops the link.
    bool IsClosing() const { return m_stopping; }

    // 0x80040120 when not open. A text whose first byte is a control character (below 0x20), or
    // whose last byte is CR, is written as it is; any other text (and a null one) gets a CR after
    // it. While a block transfer runs it is aborted first and CR LF goes out before the text.
    HRESULT SendLine(const char* text, size_t length);
    HRESULT SendLine(std::string_view text) { return SendLine(text.data(), text.size()); }
    HRESULT SendLine(const char* text);  // zero-terminated, or null

    bool IsTransferBusy() const;
    // While a file goes out by SendDataReportFile the line is the file's: a line written between
    // two of its blocks would reach the camera inside the file. SendLine refuses then.
    bool IsSendingFile() const { return m_sendingFile.load(); }
    // Whether the camera has closed the open link, before the worker has read to its end.
    bool PeerClosed() const;
    // To the credits of the link open now (nothing when none is).
    void GiveLineCredit();
    // How many lines the worker of the link now open has read whole (reported or waiting for a
    // credit); 0 before the first open.
    uint32_t LinesRead() const;
    // Serial cameras only: the line "!DATAREPORT <remoteDir>/<file name>" and the file by XMODEM,
    // followed by the watch (none: nobody follows it).
    HRESULT SendDataReportFile(const char* path, const char* remoteDir, FileSendWatch* watch = nullptr);

    // The worker's procedure; arg is the worker's share of the connection (a reference it keeps
    // until it ends).
    static DWORD ThreadProc(void* arg);

    bool WorkerRunning() const { return m_threadStarted; }

private:
    class Worker;
    // The line reader, on the worker thread.
    static DWORD ReadLines(Worker& w);
    // After an announcement: receives what it announces; false when the link is to end.
    static bool ReceiveAnnounced(Worker& w, const std::string& line, DWORD* exitCode);

    HRESULT StartWorker();
    // The two bounded steps; the worker is left to end by itself when both pass.
    void StopWorker();
    // Waits in steps of stepMs (EventWindow::WaitSlice), running the waiting events in between,
    // for at most kStopStepMs.
    bool WaitForWorker(int stepMs);
    void AbortTransferAndWait();

    std::shared_ptr<Worker> m_worker;  // the share of the running link's worker
    TalThread m_thread;
    bool m_threadStarted = false;
    bool m_stopping = false;
    std::atomic<bool> m_sendingFile{false};
};

}  // namespace tamsyn
