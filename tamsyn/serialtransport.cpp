#include "tamsyn/serialtransport.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "cyclereport/ccyclereport.h"
#include "local/debugmsg.h"
#include "platform/com/propout.h"
#include "tamsyn/comerror.h"
#include "tamsyn/eventwindow.h"
#include "tamsyn/xmodem.h"

namespace tamsyn {

namespace {

// Holds a Csema mutex for a scope.
class Hold {
public:
    explicit Hold(Csema& s) : m_s(s) { m_s.Take(0); }
    ~Hold() { m_s.Give(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Csema& m_s;
};

}  // namespace

nvserial::LineSettings LineSettingsFromDcb(const DCB& d) {
    using namespace nvserial;
    LineSettings s;
    s.baudRate = d.BaudRate;
    s.dataBits = d.ByteSize;
    s.parity = static_cast<Parity>(d.Parity);
    s.parityCheck = d.fParity != 0;
    s.stopBits = static_cast<StopBits>(d.StopBits);
    s.ctsFlow = d.fOutxCtsFlow != 0;
    s.dtr = d.fDtrControl == DTR_CONTROL_DISABLE ? LineControl::Off
            : d.fDtrControl == DTR_CONTROL_HANDSHAKE ? LineControl::Handshake
                                                     : LineControl::On;
    s.rts = d.fRtsControl == RTS_CONTROL_DISABLE ? LineControl::Off
            : d.fRtsControl == RTS_CONTROL_HANDSHAKE ? LineControl::Handshake
                                                     : LineControl::On;
    s.xonXoffOut = d.fOutX != 0;
    s.xonXoffIn = d.fInX != 0;
    s.xonChar = d.XonChar;
    s.xoffChar = d.XoffChar;
    return s;
}

DCB DcbFromLineSettings(const nvserial::LineSettings& s) {
    using nvserial::LineControl;
    DCB d{};
    d.DCBlength = sizeof(DCB);
    d.BaudRate = s.baudRate;
    d.fBinary = 1;
    d.fParity = s.parityCheck ? 1 : 0;
    d.fOutxCtsFlow = s.ctsFlow ? 1 : 0;
    d.fDtrControl = s.dtr == LineControl::Off ? DTR_CONTROL_DISABLE
                    : s.dtr == LineControl::Handshake ? DTR_CONTROL_HANDSHAKE
                                                      : DTR_CONTROL_ENABLE;
    d.fRtsControl = s.rts == LineControl::Off ? RTS_CONTROL_DISABLE
                    : s.rts == LineControl::Handshake ? RTS_CONTROL_HANDSHAKE
                                                      : RTS_CONTROL_ENABLE;
    d.fTXContinueOnXoff = 1;
    d.fOutX = s.xonXoffOut ? 1 : 0;
    d.fInX = s.xonXoffIn ? 1 : 0;
    d.XonLim = 2048;
    d.XoffLim = 512;
    d.ByteSize = s.dataBits;
    d.Parity = static_cast<BYTE>(s.parity);
    d.StopBits = static_cast<BYTE>(s.stopBits);
    d.XonChar = s.xonChar;
    d.XoffChar = s.xoffChar;
    return d;
}

// The port as a transfer sees it: reads that an abort wakes, the transport's own writes. A file
// send runs on the thread of the windows (pump set): its reads wait in short steps, between which
// that thread's events run and the watch is asked whether to stop, so a silent receiver keeps
// neither the windows nor a Cancel waiting.
//
// A send ends on an abort only when it asked for one (its watch's stop) or the transport is being
// shut down. It holds the port from start to end, so no receive runs meanwhile: an abort that a
// command made for a receive (AbortTransfer) came for one that has ended, and is dropped, as it
// would otherwise end the upload as if the user had cancelled it.
class CSerialTransport::PortLine : public XmodemLine {
public:
    PortLine(CSerialTransport& t, bool pump, FileSendWatch* watch = nullptr) : m_t(t), m_pump(pump), m_watch(watch) {}
    HRESULT Read(BYTE* buffer, size_t length, int timeoutMs, size_t* got) override {
        const int total = timeoutMs < 1 ? 1 : timeoutMs;
        *got = 0;
        const uint64_t start = NowMs();
        for (;;) {
            const uint64_t spent = NowMs() - start;
            const int left = spent >= uint64_t(total) ? 1 : int(uint64_t(total) - spent);
            const int step = m_pump ? std::min(left, kWaitStepMs) : left;
            DWORD n = 0;
            const HRESULT hr = m_t.ReadPort(buffer + *got, DWORD(length - *got), &n, step, true);
            *got += n;
            if (hr == E_ABORT && DropForeignAbort()) continue;
            if (hr != DV_E_TRANSPORT_TIMEOUT || step >= left) return hr;
            PumpOne();
            if (AbortRequested()) return E_ABORT;
        }
    }
    HRESULT Write(const BYTE* buffer, size_t length) override { return m_t.Write(buffer, DWORD(length)); }
    void PurgeInput() override { m_t.m_port.Purge(true, false); }
    void FlushOutput() override { m_t.m_port.Drain(1000); }
    bool AbortRequested() override {
        if (m_watch && !m_stopAsked && m_watch->StopAsked()) {
            m_stopAsked = true;
            m_t.AbortTransfer();
        }
        DropForeignAbort();
        return m_t.m_abort.load();
    }
    void SetAbort() override { m_t.AbortTransfer(); }
    void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    uint64_t NowMs() override { return nvserial::MonotonicMs(); }
    void PumpOne() override {
        if (m_pump) EventWindow::WaitStep(0, true);
    }
    // An abort does not end these reads: they take what the camera still sends after a cancel.
    void DropInput(int ms) override {
        const uint64_t start = NowMs();
        while (NowMs() - start < uint64_t(ms)) {
            BYTE b[64];
            DWORD n = 0;
            const HRESULT hr = m_t.ReadPort(b, sizeof b, &n, kDropStepMs, false);
            if (FAILED(hr) && hr != DV_E_TRANSPORT_TIMEOUT) break;
        }
    }

private:
    // A send's abort that it did not ask for: cleared; true when there was one.
    bool DropForeignAbort() {
        if (!m_pump || m_stopAsked || m_t.m_bIsShutdown || !m_t.m_abort.load()) return false;
        m_t.ClearAbort();
        return true;
    }

    static constexpr int kWaitStepMs = 50;
    static constexpr int kDropStepMs = 5;
    CSerialTransport& m_t;
    bool m_pump;
    FileSendWatch* m_watch;
    bool m_stopAsked = false;
};

namespace {

// The sink of a file send, which also tells the watch how far the send got.
class WatchedSink : public ConnectionSink {
public:
    WatchedSink(ConnectionSink* sink, FileSendWatch* watch) : m_sink(sink), m_watch(watch) {}
    void Notify(int code, void* data) override {
        const auto* progress = static_cast<const TransferProgress*>(data);
        if (progress && code == ASCNOTIFY_XFER_START) m_watch->Started(progress->word[1], progress->word[4]);
        if (progress && code == ASCNOTIFY_XFER_BLOCK) m_watch->BlockTaken(progress->word[0]);
        if (m_sink) m_sink->Notify(code, data);
    }

private:
    ConnectionSink* m_sink;
    FileSendWatch* m_watch;
};

}  // namespace

CSerialTransport::~CSerialTransport() { Close(); }

HRESULT CSerialTransport::Open(const char* name, unsigned short) {
    if (IsConnected()) return S_OK;
    const int err = m_port.Open(name ? name : "");
    if (err != 0) {
        m_lastError = err;
        return DV_E_TRANSPORT_OPEN;
    }
    m_name = name;
    m_handle = m_port.Descriptor();
    m_bIsShutdown = false;
    m_abort = false;
    m_connected = true;
    nvserial::LineSettings now;
    m_lineSettings = m_port.GetSettings(&now) == 0 ? DcbFromLineSettings(now) : DCB{};
    m_lastError = 0;
    return S_OK;
}

void CSerialTransport::Shutdown() {
    m_bIsShutdown = true;
    m_port.Shutdown();
    AbortTransfer();
}

void CSerialTransport::AbortTransfer() {
    m_abort = true;
    m_port.Interrupt();
}

void CSerialTransport::ClearAbort() {
    m_abort = false;
    m_port.ClearInterrupt();
}

void CSerialTransport::Close() {
    if (!m_port.IsOpen() && !IsConnected()) return;
    if (!m_bIsShutdown) handleAssert("datatransport", __LINE__, "m_bIsShutdown");
    // Whatever waits on the port is woken first, so a running receive ends and gives the locks up.
    m_bIsShutdown = true;
    m_port.Shutdown();
    Hold w(m_writeLock);
    Hold r(m_readLock);
    m_port.Purge(true, false);
    m_port.Close();
    m_handle = -1;
    m_connected = false;
    m_name.clear();
    m_lineSettings = DCB{};
}

HRESULT CSerialTransport::ReadPort(void* buffer, DWORD length, DWORD* receivedCount, int timeoutMs,
                                   bool interruptible) {
    if (!IsConnected() || m_bIsShutdown) return DV_E_TRANSPORT_NOTCONNECTED;
    if (!buffer || length == 0) return E_INVALIDARG;
    if (receivedCount) *receivedCount = 0;
    BYTE* out = static_cast<BYTE*>(buffer);
    DWORD got = 0;
    const uint64_t start = nvserial::MonotonicMs();
    while (got < length) {
        if (m_bIsShutdown) break;
        if (interruptible && m_abort) return E_ABORT;
        int left = -1;
        if (timeoutMs > 0) {
            const uint64_t spent = nvserial::MonotonicMs() - start;
            if (spent >= uint64_t(timeoutMs)) return DV_E_TRANSPORT_TIMEOUT;
            left = int(uint64_t(timeoutMs) - spent);
        }
        int err = 0;
        const nvserial::IoStatus st = m_port.WaitReadable(left, interruptible, &err);
        if (st == nvserial::IoStatus::Timeout) continue;
        if (st == nvserial::IoStatus::Shutdown) break;
        if (st == nvserial::IoStatus::Interrupted) {
            if (m_abort) return E_ABORT;
            m_port.ClearInterrupt();  // a stale wake-up of a transfer that ended
            continue;
        }
        if (st == nvserial::IoStatus::Ok) {
            size_t n = 0;
            nvserial::IoStatus rs;
            {
                Hold r(m_readLock);
                rs = m_port.ReadSome(out + got, length - got, &n, &err);
            }
            if (rs == nvserial::IoStatus::Ok) {
                got += DWORD(n);
                if (receivedCount) *receivedCount = got;
                continue;
            }
            if (rs == nvserial::IoStatus::Shutdown) break;
            m_lastError = err;
            return rs == nvserial::IoStatus::Closed ? DV_E_TRANSPORT_CLOSED : DV_E_TRANSPORT_READ;
        }
        m_lastError = err;
        return st == nvserial::IoStatus::Closed ? DV_E_TRANSPORT_CLOSED : DV_E_TRANSPORT_READ;
    }
    return got == length ? S_OK : DV_E_TRANSPORT_CLOSED;
}

HRESULT CSerialTransport::Read(void* buffer, DWORD length, DWORD* receivedCount, DWORD timeoutMs) {
    const int32_t t = static_cast<int32_t>(timeoutMs);
    return ReadPort(buffer, length, receivedCount, t <= 0 ? -1 : t, false);
}

HRESULT CSerialTransport::Write(const void* buffer, DWORD length) {
    if (!IsConnected()) return DV_E_TRANSPORT_NOTCONNECTED;
    if (!buffer || length == 0) return E_INVALIDARG;
    Hold w(m_writeLock);
    size_t written = 0;
    int err = 0;
    switch (m_port.Write(buffer, length, &written, int(kWriteTimeoutMs), &err)) {
    case nvserial::IoStatus::Ok: return S_OK;
    case nvserial::IoStatus::Timeout: return DV_E_TRANSPORT_TIMEOUT;
    case nvserial::IoStatus::Shutdown: return DV_E_TRANSPORT_NOTCONNECTED;
    case nvserial::IoStatus::Closed: m_lastError = err; return DV_E_TRANSPORT_CLOSED;
    default: m_lastError = err; return DV_E_TRANSPORT_WRITE;
    }
}

HRESULT CSerialTransport::GetLineSettings(DCB* out) const {
    if (!IsConnected()) return DV_E_TRANSPORT_NOTCONNECTED;
    return nvcom::outValue(m_lineSettings, out);
}

HRESULT CSerialTransport::SetLineSettings(const DCB& settings) {
    if (!IsConnected()) return DV_E_TRANSPORT_NOTCONNECTED;
    const int err = m_port.Configure(LineSettingsFromDcb(settings));
    if (err != 0) {
        m_lastError = err;
        return E_FAIL;
    }
    m_lineSettings = settings;
    return S_OK;
}

long CSerialTransport::ReceiveTransfer(std::vector<BYTE>& buffer, int* imageCode, ConnectionSink* sink) {
    Hold w(m_writeLock);
    Hold r(m_readLock);
    // An abort that came after the previous transfer had already ended was meant for that one;
    // left set, it would fail this receive before its announcement.
    if (!m_bIsShutdown) ClearAbort();
    m_receiving = true;
    PortLine line(*this, false);
    const long result = XmodemReceive(line, buffer, imageCode, sink);
    m_receiving = false;
    // The abort was meant for this receive, also when it ended before its announcement came;
    // left set, it would fail the next file send for no reason.
    ClearAbort();
    return result;
}

long CSerialTransport::ReceiveRecord(CCycleReport* holder, ConnectionSink* sink) {
    std::vector<BYTE> buffer;
    int code = 0;
    long r = holder ? ReceiveTransfer(buffer, &code, sink) : -2;
    if (r == 0) {
        size_t pos = 0;
        r = DecodeSerialRecord(buffer.data(), buffer.size(), pos, code, holder);
    }
    m_lastError = r;
    return r;
}

long CSerialTransport::ReceivePartQueue(PartQueueList* list, long count, ConnectionSink* sink) {
    if (!list) return m_lastError = -2;
    std::vector<BYTE> buffer;
    int code = 0;
    const long received = ReceiveTransfer(buffer, &code, sink);
    // A transfer cut short (Cancel, a closed or failing line) still holds the records that came
    // whole before the cut: the camera has emptied its queue as it sent them, so they are kept.
    // One cut inside is not taken: its missing bytes would show as a flat picture.
    long r = received;
    size_t pos = 0;
    for (long i = 0; i < count && pos < buffer.size(); ++i) {
        CCycleReport* holder = new (std::nothrow) CCycleReport(false);
        if (!holder) {
            r = -2;
            break;
        }
        const long d = DecodeSerialRecord(buffer.data(), buffer.size(), pos, code, holder, received != 0);
        if (d != 0) {
            holder->Release();
            if (received == 0) r = d;
            break;
        }
        try {
            list->push_back(holder);  // the list takes over the reference
        } catch (const std::bad_alloc&) {
            holder->Release();
            r = -2;
            break;
        }
    }
    if (received == 0 && r == 0 && long(list->size()) < count) r = -1;
    m_lastError = r;
    return r;
}

HRESULT CSerialTransport::SendFile(const std::vector<BYTE>& buffer, ConnectionSink* sink, FileSendWatch* watch) {
    if (!IsConnected()) return DV_E_TRANSPORT_NOTCONNECTED;
    Hold w(m_writeLock);
    Hold r(m_readLock);
    if (!m_bIsShutdown) ClearAbort();  // as for a receive: a late abort belongs to an earlier transfer
    PortLine line(*this, true, watch);
    if (!watch) return XmodemSend(line, buffer, sink);
    WatchedSink watched(sink, watch);
    SendEnd end = SendEnd::Sent;
    const HRESULT hr = XmodemSend(line, buffer, &watched, &end);
    watch->Ended(end);
    return hr;
}

namespace {

CDataTransport* MakeSerialTransport() { return new (std::nothrow) CSerialTransport(); }

HRESULT ApplyLineSettings(CDataTransport* t, const DCB& dcb) {
    return t ? static_cast<CSerialTransport*>(t)->SetLineSettings(dcb) : E_POINTER;
}

HRESULT SendFileThunk(CDataTransport* t, const std::vector<uint8_t>& buffer, ConnectionSink* sink,
                      FileSendWatch* watch) {
    return t ? static_cast<CSerialTransport*>(t)->SendFile(buffer, sink, watch) : E_POINTER;
}

template <class Maker>
Maker SerialMaker() {
    Maker m{};
    m.make = &MakeSerialTransport;
    m.setLineSettings = &ApplyLineSettings;
    if constexpr (requires { m.sendFile; }) m.sendFile = &SendFileThunk;
    return m;
}

// Installed when the module is loaded: from then on CreateTransport makes serial transports.
const bool g_serialTransportRegistered = RegisterSerialTransport(SerialMaker<SerialTransportMaker>());

}  // namespace

}  // namespace tamsyn
