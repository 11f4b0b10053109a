// The core of an ASCII (command) connection: its transport to the camera (TCP 49095 or a serial
// port) and the "AscConn" worker, which cuts the camera's byte stream into lines, receives the
// binary records that "!DATAREPORT" and "!PARTQUEUE %d" announce, and reports every line, record,
// part queue and its own end to the owner's ConnectionSink.
//
// The camera's stream as the reader sees it: a line ends at CR; LF is never part of a line; the
// byte after a CR is read at once (an LF is dropped, anything else begins the next line), so an
// announcement must end with CR LF for its record to start right after it. Every line, the
// announcements included, is reported before anything else is done with it.
//
// Flow control: at most 10 reported lines wait for the owner. The worker takes a credit before it
// reports a line and the owner gives it back once the line is handled (GiveLineCredit); while all
// 10 are out the worker stops reading the link. Each open starts with 10.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "local/sema.h"
#include "local/talthread.h"
#include "tamsyn/connection.h"

namespace tamsyn {

class AscConnection : public CConnection {
public:
    static constexpr int kLineCredits = 10;
    // Longest line kept: bytes beyond it, up to the next CR, are dropped (a camera's lines are a
    // few hundred bytes; a stream without CR must not eat the memory).
    static constexpr size_t kMaxLineLength = 1 << 20;
    static constexpr DWORD kStopStepMs = 3000;

    AscConnection();
    ~AscConnection() override;

    // S_OK without any action when open. Makes the transport (port 49095) and starts the worker.
    HRESULT Open(const char* name, ConnectionSink* sink) override;
    // Stops the worker (pumping the event window meanwhile, so queued notifications are handled
    // and give their credits back) and closes the transport.
    void Close() override;

    // 0x80040120 when not open. A text whose first byte is a control character (below 0x20), or
    // whose last byte is CR, is written as it is; any other text (and a null one) gets a CR after
    // it. While a block transfer runs it is aborted first and CR LF goes out before the text.
    HRESULT SendLine(const char* text, size_t length);
    HRESULT SendLine(std::string_view text) { return SendLine(text.data(), text.size()); }
    HRESULT SendLine(const char* text);  // zero-terminated, or null

    bool IsTransferBusy() const;
    void GiveLineCredit();
    // Serial cameras only: the line "!DATAREPORT <remoteDir>/<file name>" and the file by XMODEM.
    HRESULT SendDataReportFile(const char* path, const char* remoteDir);

    static DWORD ThreadProc(void* arg);
    DWORD ReadLines();

    bool WorkerRunning() const { return m_threadStarted; }

private:
    // Takes one line credit, waiting while the worker is meant to run; false once it is stopped.
    bool TakeLineCredit();
    void AbortTransferAndWait();

    std::atomic<bool> m_running{false};
    TalThread m_thread;
    bool m_threadStarted = false;
    // Made afresh with each open, so credits a closed link never gave back (or extra ones given to
    // free a stopping worker) do not change the limit of the next link.
    std::unique_ptr<Csema> m_lineCredits;
};

}  // namespace tamsyn
