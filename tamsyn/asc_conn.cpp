#include "tamsyn/asc_conn.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#include "cyclereport/ccyclereport.h"
#include "local/debugmsg.h"
#include "platform/win/runtime.h"
#include "tamsyn/comerror.h"
#include "tamsyn/datatransport.h"
#include "tamsyn/eventwindow.h"

namespace tamsyn {

AscConnection::AscConnection() = default;

AscConnection::~AscConnection() { Close(); }

HRESULT AscConnection::Open(const char* name, ConnectionSink* sink) {
    if (m_isCreated) return S_OK;
    CConnection::Open(name, sink);
    HRESULT hr = CreateTransport(name, PORT_COMMAND, &m_transport);
    if (SUCCEEDED(hr)) {
        m_lineCredits = std::make_unique<Csema>(CSEMA_COUNTING, kLineCredits);
        m_running = true;
        const long rc = m_thread.Create("AscConn", &AscConnection::ThreadProc, this, TALTHREAD_PRIORITY_NORMAL, 0, false);
        if (rc != 0) {
            m_running = false;
            hr = static_cast<HRESULT>(rc);
        } else {
            m_threadStarted = true;
        }
    }
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    m_isCreated = true;
    return hr;
}

void AscConnection::Close() {
    m_running = false;
    if (m_transport) m_transport->Shutdown();
    if (m_threadStarted) {
        DWORD start = nvrt::GetTickCount();
        long w;
        do {
            EventWindow::PumpOne(false);
            w = m_thread.WaitForClose(10);
        } while (w != 0 && nvrt::GetTickCount() - start <= kStopStepMs);
        if (w == TALTHREAD_E_WAIT) {
            if (m_transport) m_transport->Close();
            start = nvrt::GetTickCount();
            bool warned = false;
            do {
                EventWindow::PumpOne(false);
                w = m_thread.WaitForClose(100);
                if (w != 0 && !warned && nvrt::GetTickCount() - start > kStopStepMs) {
                    // A thread is never killed: the worker's blocking points are all woken by the
                    // shutdown and the close above, so keep waiting rather than free what it uses.
                    m_thread.Terminate();
                    DebugWndMsg(DWM_SERIOUS | DWM_SHOWMSG, "AscConn worker of %s does not end", m_name.c_str());
                    warned = true;
                }
            } while (w == TALTHREAD_E_WAIT);
        }
        m_thread.Close();
        m_threadStarted = false;
    }
    if (m_transport) m_transport->Close();
    CConnection::Close();
}

bool AscConnection::IsTransferBusy() const { return m_transport && m_transport->IsTransferBusy(); }

void AscConnection::GiveLineCredit() {
    if (m_lineCredits) m_lineCredits->Give();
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

HRESULT AscConnection::SendDataReportFile(const char* path, const char* remoteDir) {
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
    const std::string line = std::string("!DATAREPORT ") + (remoteDir ? remoteDir : "") + "/" + fileName + "\r\n";
    HRESULT hr = m_transport->Write(line.data(), static_cast<DWORD>(line.size()));
    if (FAILED(hr)) return hr;
    const SerialTransportMaker serial = CurrentSerialTransport();
    if (!serial.sendFile) return E_NOTIMPL;  // only a serial link sends files this way
    return serial.sendFile(m_transport, buffer, m_sink);
}

DWORD AscConnection::ThreadProc(void* arg) { return static_cast<AscConnection*>(arg)->ReadLines(); }

bool AscConnection::TakeLineCredit() {
    while (m_lineCredits->Take(100) != 0)
        if (!m_running) return false;
    return true;
}

DWORD AscConnection::ReadLines() {
    CDataTransport* t = m_transport;
    ConnectionSink* sink = m_sink;
    DWORD exitCode = 0;
    std::string line;
    bool truncated = false;
    while (m_running) {
        unsigned char b = 0;
        HRESULT hr = t->Read(&b, 1, nullptr, 0xFFFFFFFF);
        if (hr == DV_E_TRANSPORT_CLOSED) {
            SetLastError(DV_E_SOCKET_CLOSED, 0);
            break;
        }
        if (FAILED(hr)) {
            SetLastError(DV_E_SOCKET_ERROR, static_cast<int32_t>(t->LastError()));
            break;
        }
        if (b == '\n') continue;
        if (b != '\r') {
            if (line.size() < kMaxLineLength) {
                line.push_back(static_cast<char>(b));
            } else if (!truncated) {
                truncated = true;
                DebugWndMsg(DWM_WARNING, "AscConn: line from %s longer than %zu bytes, the rest is dropped",
                            m_name.c_str(), kMaxLineLength);
            }
            continue;
        }
        unsigned char next = 0;
        const bool haveNext = SUCCEEDED(t->Read(&next, 1, nullptr, 0xFFFFFFFF));
        if (!TakeLineCredit()) break;
        if (sink) sink->Notify(ASCNOTIFY_LINE, const_cast<char*>(line.c_str()));

        if (line == "!DATAREPORT") {
            CCycleReport* holder = new (std::nothrow) CCycleReport(false);
            if (!holder) {
                exitCode = static_cast<DWORD>(-1);
                break;
            }
            if (t->ReceiveRecord(holder, sink) == 0 && sink) sink->Notify(ASCNOTIFY_DATAREPORT, holder);
            holder->Release();
        } else if (line.size() >= 10 && line.compare(0, 10, "!PARTQUEUE") == 0) {
            auto* list = new (std::nothrow) PartQueueList;
            if (list) {
                int count = 0;
                std::sscanf(line.c_str(), "!PARTQUEUE %d", &count);
                if (count == 0) handleAssert("asc_conn", __LINE__, "nExpected != 0");
                if (t->ReceivePartQueue(list, count, sink) == 0 && sink) sink->Notify(ASCNOTIFY_PARTQUEUE, list);
                else FreePartQueue(list);
            }
        }

        line.clear();
        truncated = false;
        if (haveNext && next != '\n') line.push_back(static_cast<char>(next));
    }
    if (sink) sink->Notify(ASCNOTIFY_THREAD_END, nullptr);
    return exitCode;
}

}  // namespace tamsyn
