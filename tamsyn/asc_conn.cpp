#include "tamsyn/asc_conn.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <vector>

#include "cyclereport/ccyclereport.h"
#include "cyclereport/xfer_report.h"
#include "local/debugmsg.h"
#include "local/sema.h"
#include "platform/win/runtime.h"
#include "tamsyn/comerror.h"
#include "tamsyn/datatransport.h"
#include "tamsyn/eventwindow.h"

namespace tamsyn {

// What the "AscConn" worker shares with its connection. The worker holds a reference of its own,
// so a worker that outlives the bounds of a stop still has everything it uses: its credits, its
// running flag, the camera name and, handed over by the stop, its transport. Its reports to the
// owner (notifications, the last error) pass through here, and Cut ends them for good: a worker
// left to end by itself never reaches the connection, nor the sink, again.
class AscConnection::Worker final : public ConnectionSink {
public:
    Worker(AscConnection* owner, ConnectionSink* sink, CDataTransport* transport, std::string name)
        : m_transport(transport), m_name(std::move(name)), m_owner(owner), m_sink(sink) {}

    // Forwards to the owner's sink unless cut. A part queue is handed over with the call, so
    // one that nobody takes is freed here.
    void Notify(int code, void* data) override {
        if (code == ASCNOTIFY_XFER_ABORT) m_abortTold = true;
        std::lock_guard<std::mutex> lk(m_lock);
        if (m_sink) m_sink->Notify(code, data);
        else if (code == ASCNOTIFY_PARTQUEUE) FreePartQueue(static_cast<PartQueueList*>(data));
    }
    // Why the worker ends, as the connection's last error (unless cut).
    void End(HRESULT code, int32_t extra) {
        std::lock_guard<std::mutex> lk(m_lock);
        if (m_owner) m_owner->SetLastError(code, extra);
    }
    // Waits until no report is under way, then lets none through any more.
    void Cut() {
        std::lock_guard<std::mutex> lk(m_lock);
        m_owner = nullptr;
        m_sink = nullptr;
    }
    // The transport now belongs to the worker and goes with it.
    void Adopt(CDataTransport* transport) { m_adopted.reset(transport); }

    // Lines read off the link whole, reported or still waiting for a credit.
    std::atomic<uint32_t> m_linesRead{0};
    // Takes one line credit, waiting while the worker is meant to run; false once it is stopped.
    bool TakeLineCredit() {
        while (m_credits.Take(100) != 0)
            if (!m_running) return false;
        return true;
    }
    void GiveLineCredit() { m_credits.Give(); }

    std::atomic<bool> m_running{true};
    // Whether the transport told of an aborted transfer since the worker last cleared it (worker
    // thread only).
    bool m_abortTold = false;
    // Set as the worker is about to post its end: from then on it only returns, and needs
    // nothing of the owner's thread.
    std::atomic<bool> m_finishing{false};
    CDataTransport* const m_transport;
    const std::string m_name;

private:
    Csema m_credits{CSEMA_COUNTING, kLineCredits};
    std::mutex m_lock;
    AscConnection* m_owner;
    ConnectionSink* m_sink;
    std::unique_ptr<CDataTransport> m_adopted;
};

AscConnection::AscConnection() = default;

AscConnection::~AscConnection() { Close(); }

HRESULT AscConnection::Open(const char* name, ConnectionSink* sink) {
    if (m_isCreated) return S_OK;
    if (m_stopping) return E_UNEXPECTED;
    CConnection::Open(name, sink);
    CDataTransport* transport = nullptr;
    HRESULT hr = MakeTransport(PORT_COMMAND, &transport);
    // Closed or opened again from an event its connect ran: the link is not this open's any more.
    if (hr == E_ABORT) return hr;
    m_transport = transport;
    if (SUCCEEDED(hr)) hr = StartWorker();
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    m_isCreated = true;
    return hr;
}

HRESULT AscConnection::StartWorker() {
    // A record this link announces is due at once (see the header).
    m_transport->SetRecordsAnnounced(true);
    auto* arg = new (std::nothrow) std::shared_ptr<Worker>;
    if (!arg) return E_OUTOFMEMORY;
    try {
        *arg = std::make_shared<Worker>(this, m_sink, m_transport, m_name);
    } catch (const std::bad_alloc&) {
        delete arg;
        return E_OUTOFMEMORY;
    }
    // Set before the thread starts: the owner gives credits back from the worker's first line on.
    m_worker = *arg;
    const long rc = m_thread.Create("AscConn", &AscConnection::ThreadProc, arg, TALTHREAD_PRIORITY_NORMAL, 0, false);
    if (rc != 0) {
        delete arg;
        m_worker.reset();
        return static_cast<HRESULT>(rc);
    }
    m_threadStarted = true;
    return S_OK;
}

void AscConnection::Close() {
    // Re-entered from an event handler that this stop pumped: the outer stop finishes the job.
    if (m_stopping) return;
    m_stopping = true;
    if (m_worker) m_worker->m_running = false;
    if (m_transport) m_transport->Shutdown();
    if (m_threadStarted) StopWorker();
    if (m_worker) {
        m_worker->Cut();
        m_worker.reset();
    }
    if (m_transport) m_transport->Close();
    CConnection::Close();
    m_stopping = false;
}

void AscConnection::StopWorker() {
    // A worker that has posted its end (the camera dropped the link) is joined without running
    // events: a handler run here could otherwise send on the link that is being replaced.
    bool ended = m_worker && m_worker->m_finishing && m_thread.WaitForClose(kStopStepMs) != TALTHREAD_E_WAIT;
    if (!ended) ended = WaitForWorker(10);
    if (!ended) {
        if (m_transport) m_transport->Close();
        ended = WaitForWorker(100);
    }
    if (!ended) {
        // Not waited for any longer, and never killed: the worker keeps its transport and ends
        // by itself once what it is blocked in lets go; from now on it reports nothing.
        DebugWndMsg(DWM_WARNING, "AscConn worker of %s did not end within %lu ms; it is left to end by itself",
                    m_name.c_str(), static_cast<unsigned long>(2 * kStopStepMs));
        m_worker->Cut();
        m_worker->Adopt(m_transport);
        m_transport = nullptr;
        m_thread.Terminate();
    }
    m_thread.Close();
    m_threadStarted = false;
}

bool AscConnection::WaitForWorker(int stepMs) {
    const DWORD start = nvrt::GetTickCount();
    for (;;) {
        EventWindow::WaitStep(0);
        if (m_thread.WaitForClose(EventWindow::WaitSlice(stepMs)) != TALTHREAD_E_WAIT) return true;
        if (nvrt::GetTickCount() - start > kStopStepMs) return false;
    }
}

bool AscConnection::IsTransferBusy() const { return m_transport && m_transport->IsTransferBusy(); }

bool AscConnection::PeerClosed() const { return m_isCreated && m_transport && m_transport->PeerClosed(); }

uint32_t AscConnection::LinesRead() const { return m_worker ? m_worker->m_linesRead.load() : 0; }

void AscConnection::GiveLineCredit() {
    if (m_worker) m_worker->GiveLineCredit();
}

void AscConnection::AbortTransferAndWait() {
    m_transport->AbortTransfer();
    while (IsTransferBusy()) nvrt::Sleep(25);
}

HRESULT AscConnection::SendLine(const char* text) {
    return SendLine(text, text ? std::strlen(text) : 0);
}

HRESULT AscConnection::SendLine(const char* text, size_t length) {
    if (!m_isCreated || !m_transport) return DV_E_NOTCONNECTED;
    if (m_sendingFile) return DV_E_LINK_BUSY;
    HRESULT hr = S_OK;
    if (IsTransferBusy()) {
        AbortTransferAndWait();
        hr = m_transport->Write("\r\n", 2);
    }
    if (text) {
        // A first byte from 0x80 up is text (8-bit camera text), not a control character; an
        // empty text counts as control-led and goes to the transport with length 0.
        const bool controlLed = length == 0 || static_cast<unsigned char>(text[0]) < 0x20;
        if (controlLed || text[length - 1] == '\r') return m_transport->Write(text, static_cast<DWORD>(length));
    }
    std::string framed;
    try {
        framed.reserve(length + 1);
        if (text) framed.assign(text, length);
        framed.push_back('\r');
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    hr = m_transport->Write(framed.data(), static_cast<DWORD>(framed.size()));
    return hr;
}

HRESULT AscConnection::SendDataReportFile(const char* path, const char* remoteDir, FileSendWatch* watch) {
    if (!path) return DV_E_DATAFILE_MISSING;
    struct stat st {};
    if (::stat(path, &st) != 0) return DV_E_DATAFILE_MISSING;
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return DV_E_DATAFILE_OPEN;
        if (!buffer.empty() && !in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size())))
            return DV_E_DATAFILE_READ;
    }
    if (!m_isCreated || !m_transport) return DV_E_NOTCONNECTED;
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* last = slash > backslash ? slash : backslash;
    const std::string fileName = last ? last + 1 : path;
    if (IsTransferBusy()) AbortTransferAndWait();
    if (m_sendingFile.exchange(true)) return DV_E_LINK_BUSY;
    struct SendingFile {
        std::atomic<bool>& flag;
        ~SendingFile() { flag = false; }
    } sending{m_sendingFile};
    const std::string line = std::string("!DATAREPORT ") + (remoteDir ? remoteDir : "") + "/" + fileName + "\r\n";
    HRESULT hr = m_transport->Write(line.data(), static_cast<DWORD>(line.size()));
    if (FAILED(hr)) return hr;
    const SerialTransportMaker serial = CurrentSerialTransport();
    if (!serial.sendFile) return E_NOTIMPL;  // only a serial link sends files this way
    return serial.sendFile(m_transport, buffer, m_sink, watch);
}

DWORD AscConnection::ThreadProc(void* arg) {
    auto* share = static_cast<std::shared_ptr<Worker>*>(arg);
    const std::shared_ptr<Worker> w = std::move(*share);
    delete share;
    return ReadLines(*w);
}

DWORD AscConnection::ReadLines(Worker& w) {
    CDataTransport* t = w.m_transport;
    DWORD exitCode = 0;
    std::string line;
    bool truncated = false;
    while (w.m_running) {
        unsigned char b = 0;
        HRESULT hr = t->Read(&b, 1, nullptr, 0xFFFFFFFF);
        if (hr == DV_E_TRANSPORT_CLOSED) {
            w.End(DV_E_SOCKET_CLOSED, 0);
            break;
        }
        if (FAILED(hr)) {
            w.End(DV_E_SOCKET_ERROR, static_cast<int32_t>(t->LastError()));
            break;
        }
        if (b == '\n') continue;
        if (b != '\r') {
            if (line.size() < kMaxLineLength) {
                line.push_back(static_cast<char>(b));
            } else if (!truncated) {
                truncated = true;
                DebugWndMsg(DWM_WARNING, "AscConn: line from %s longer than %zu bytes, the rest is dropped",
                            w.m_name.c_str(), kMaxLineLength);
            }
            continue;
        }
        unsigned char next = 0;
        const bool haveNext = SUCCEEDED(t->Read(&next, 1, nullptr, 0xFFFFFFFF));
        w.m_linesRead.fetch_add(1);
        if (!w.TakeLineCredit()) break;
        w.Notify(ASCNOTIFY_LINE, &line);
        if (!ReceiveAnnounced(w, line, &exitCode)) break;

        line.clear();
        truncated = false;
        if (haveNext && next != '\n') line.push_back(static_cast<char>(next));
    }
    w.m_finishing = true;
    w.Notify(ASCNOTIFY_THREAD_END, nullptr);
    return exitCode;
}

bool AscConnection::ReceiveAnnounced(Worker& w, const std::string& line, DWORD* exitCode) {
    CDataTransport* t = w.m_transport;
    long r = REPORT_OK;
    if (line == "!DATAREPORT") {
        CCycleReport* holder = new (std::nothrow) CCycleReport(false);
        if (!holder) {
            *exitCode = static_cast<DWORD>(-1);
            return false;
        }
        w.m_abortTold = false;
        r = t->ReceiveRecord(holder, &w);
        if (r == REPORT_OK) w.Notify(ASCNOTIFY_DATAREPORT, holder);
        holder->Release();
        // A record that came but cannot be read (a wrong tag or size), or never came, ends its
        // request as an aborted transfer does: whoever asked for it asks again. Told once, also
        // when the transfer itself already told of its abort.
        if (r != REPORT_OK && !w.m_abortTold) {
            DebugWndMsg(DWM_WARNING, "AscConn: a record from %s was lost (code %ld)", w.m_name.c_str(), r);
            w.Notify(ASCNOTIFY_XFER_ABORT, nullptr);
        }
    } else if (line.size() >= 10 && line.compare(0, 10, "!PARTQUEUE") == 0) {
        auto* list = new (std::nothrow) PartQueueList;
        if (!list) return true;
        int count = 0;
        std::sscanf(line.c_str(), "!PARTQUEUE %d", &count);
        if (count == 0) handleAssert("asc_conn", __LINE__, "nExpected != 0");
        r = t->ReceivePartQueue(list, count, &w);
        // The records that came whole before a failure are delivered too: the camera has emptied
        // its queue as it sent them, so they exist nowhere else. Fewer than announced tells the
        // client the upload was cut.
        w.Notify(ASCNOTIFY_PARTQUEUE, list);
    }
    if (r != REPORT_TIMEOUT) return true;
    // The camera announced a record and then stalled: a link left waiting would hear nothing
    // more, so it ends here and its owner reopens it as any lost link.
    DebugWndMsg(DWM_WARNING, "AscConn: the record %s announced did not come within %lu ms", w.m_name.c_str(),
                ReportTimeout());
    w.End(DV_E_SOCKET_TIMEOUT, 0);
    return false;
}

}  // namespace tamsyn
