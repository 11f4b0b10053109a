#include "tamsyn/DvReportConnection.h"

#include <cstdarg>
#include <mutex>
#include <new>
#include <unordered_map>

#include "cyclereport/ccyclereport.h"
#include "local/debugmsg.h"
#include "platform/com/cocreate.h"
#include "platform/win/runtime.h"
#include "tamsyn/DvCycleReport.h"
#include "tamsyn/comerror.h"
#include "tamsyn/eventwindow.h"
#include "tamsyn/factories.h"
#include "tamsyn/strings.h"

namespace tamsyn {

namespace {

constexpr DWORD kStopWaitMs = 3000;  // for the worker to end after its transport was shut down
constexpr int kStopStepMs = 10;
constexpr int kStopStepAfterCloseMs = 100;

// The live connection objects by number, so a message still queued for an object that is gone is
// dropped instead of reaching it.
std::mutex g_liveLock;
std::unordered_map<uint64_t, ReportConnectionCore*>& liveObjects() {
    static auto* m = new std::unordered_map<uint64_t, ReportConnectionCore*>();  // outlives every object
    return *m;
}
std::atomic<uint64_t> g_nextId{1};

ReportConnectionCore* findLive(uint64_t id) {
    std::lock_guard<std::mutex> g(g_liveLock);
    auto it = liveObjects().find(id);
    return it == liveObjects().end() ? nullptr : it->second;
}

void putWord(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

}  // namespace

void BuildReportControlRecord(uint8_t (&out)[kReportControlSize], int32_t code, int32_t arg1, int32_t arg2,
                              int32_t arg3, int32_t arg4) {
    putWord(out + 0, static_cast<int32_t>(REPORT_CONTROL_TAG));
    putWord(out + 4, code);
    putWord(out + 8, arg1);
    putWord(out + 12, arg2);
    putWord(out + 16, arg3);
    putWord(out + 20, arg4);
}

// ---------------------------------------------------------------- the worker

ReportWorker::~ReportWorker() {
    if (IsOpen()) Close();
}

HRESULT ReportWorker::Open(const char* name, ConnectionSink* sink) {
    if (IsOpen()) return S_OK;
    CConnection::Open(name, sink);
    CDataTransport* transport = nullptr;
    HRESULT hr = CreateTransport(name, m_image ? PORT_IMAGE : PORT_REPORT, &transport);
    if (SUCCEEDED(hr)) {
        m_transport = transport;
        m_running = true;
        long r = m_thread.Create("ReportConn", &ThreadProc, this, TALTHREAD_PRIORITY_NORMAL, 0, false);
        if (r == 0) {
            m_threadStarted = true;
        } else {
            m_running = false;
            hr = static_cast<HRESULT>(r);
        }
    }
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    m_isCreated = true;
    return S_OK;
}

void ReportWorker::Close() {
    m_running = false;
    if (m_transport) m_transport->Shutdown();
    if (m_threadStarted) {
        const DWORD start = nvrt::GetTickCount();
        bool ended = false;
        while (!(ended = m_thread.WaitForClose(kStopStepMs) != TALTHREAD_E_WAIT) &&
               nvrt::GetTickCount() - start <= kStopWaitMs) {
        }
        EventWindow::PumpOne(false);
        if (!ended) {
            // Closing the transport makes the blocked read fail; the thread is never killed.
            if (m_transport) m_transport->Close();
            for (;;) {
                EventWindow::PumpOne(false);
                if (m_thread.WaitForClose(kStopStepAfterCloseMs) != TALTHREAD_E_WAIT) break;
            }
        }
        m_thread.Close();
        m_threadStarted = false;
    }
    if (m_transport) m_transport->Close();
    CConnection::Close();
}

DWORD ReportWorker::ThreadProc(void* self) {
    static_cast<ReportWorker*>(self)->Run();
    return 0;
}

void ReportWorker::Run() {
    while (m_running.load()) {
        CCycleReport* holder = new (std::nothrow) CCycleReport(false);
        if (!holder) {
            m_transport->Close();
            break;
        }
        const long r = m_transport->ReceiveRecord(holder, nullptr);
        if (r == 0) {
            if (m_sink) m_sink->Notify(ASCNOTIFY_REPORT, holder);  // the sink takes its own reference
            holder->Release();
            continue;
        }
        holder->Release();  // a partly read record is freed with its holder
        if (r > 0) {
            m_transport->Close();
            SetLastError(DV_E_SOCKET_ERROR, static_cast<int32_t>(r));
        } else if (r == -3 || r == -4) {
            m_transport->Close();
            SetLastError(DV_E_REPORT_OUTOFSYNC, 0);
        } else if (r == -1) {
            SetLastError(DV_E_SOCKET_CLOSED, 0);
        } else if (r == -1000) {
            SetLastError(DV_E_SOCKET_TIMEOUT, 0);
        } else if (r == -2) {
            SetLastError(E_OUTOFMEMORY, 0);
        }
        break;
    }
    if (m_sink) m_sink->Notify(ASCNOTIFY_THREAD_END, nullptr);
}

HRESULT ReportWorker::SendRequest(LONG code, LONG arg1, LONG arg2, LONG arg3, LONG arg4) {
    if (!m_transport) return DV_E_TRANSPORT_NOTCONNECTED;
    uint8_t record[kReportControlSize];
    BuildReportControlRecord(record, code, arg1, arg2, arg3, arg4);
    return m_transport->Write(record, sizeof record);
}

HRESULT ReportWorker::SendFreezeMode(LONG mode, LONG flags) { return SendRequest(REPREQ_FREEZE_MODE, mode, flags, 0, 0); }

HRESULT ReportWorker::SendMaxRate(LONG rate) { return SendRequest(REPREQ_MAX_RATE, rate, 0, 0, 0); }

// ---------------------------------------------------------------- the shared object

struct ReportConnectionCore::Message {
    uint64_t owner;
    CCycleReport* holder;  // a record (one reference), or null for a drop
    HRESULT error;
    int32_t extra;
};

ReportConnectionCore::ReportConnectionCore(bool image)
    : m_imageLink(image), m_id(g_nextId++), m_maxRate(image ? 2 : 0) {
    if (image) m_worker.SetImage();
    std::lock_guard<std::mutex> g(g_liveLock);
    liveObjects()[m_id] = this;
}

ReportConnectionCore::~ReportConnectionCore() {
    std::lock_guard<std::mutex> g(g_liveLock);
    liveObjects().erase(m_id);
}

HRESULT ReportConnectionCore::ConstructCore() {
    EventWindow::Create();
    return S_OK;
}

void ReportConnectionCore::ReleaseCore() {
    {
        std::lock_guard<std::mutex> g(g_liveLock);
        liveObjects().erase(m_id);
    }
    Disconnect();
    m_reportFactory = nullptr;
}

HRESULT ReportConnectionCore::Fail(HRESULT hr, unsigned id, ...) {
    va_list args;
    va_start(args, id);
    hr = ReportComErrorV(Clsid(), Iid(), hr, id, args);
    va_end(args);
    return hr;
}

HRESULT ReportConnectionCore::Connect(BSTR bszName) {
    if (m_worker.IsOpen()) return S_OK;
    m_name = nvcom::toString(bszName);
    if (m_name.empty()) return Fail(E_INVALIDARG, 113);
    return Reconnect();
}

HRESULT ReportConnectionCore::Reconnect() {
    if (IsSerialPortName(m_name.c_str())) return Fail(E_UNEXPECTED, 161);
    if (m_name.empty()) return Fail(E_UNEXPECTED, 114);
    m_closing = true;
    m_worker.Close();
    HRESULT hr = m_worker.Open(m_name.c_str(), this);
    if (FAILED(hr)) return Fail(hr, 115, m_name.c_str());
    m_closing = false;
    Events().fire(DISPID_OnConnected);
    // The stored settings go to the camera at every connect (live mode does not).
    put_MaxRate(m_maxRate);
    FreezeModeSet(m_freezeMode, m_failFlags);
    put_DropWhenBusy(m_dropWhenBusy);
    return hr;
}

HRESULT ReportConnectionCore::Disconnect() {
    m_closing = true;
    m_worker.Close();
    Events().fire(DISPID_OnDisconnected);
    return S_OK;
}

HRESULT ReportConnectionCore::get_Connected(VARIANT_BOOL* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = m_worker.IsOpen() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT ReportConnectionCore::get__Connection(LONG_PTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = reinterpret_cast<LONG_PTR>(&m_worker);
    return S_OK;
}

HRESULT ReportConnectionCore::get_MaxRate(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = m_maxRate;
    return S_OK;
}

HRESULT ReportConnectionCore::put_MaxRate(LONG newVal) {
    m_maxRate = newVal;
    if (!m_worker.IsOpen()) return Fail(S_FALSE, 162);
    HRESULT hr = m_worker.SendMaxRate(newVal);
    return FAILED(hr) ? Fail(hr, 163) : S_OK;
}

HRESULT ReportConnectionCore::FreezeModeSet(LONG newMode, LONG newFlags) {
    m_freezeMode = newMode;
    m_failFlags = newFlags;
    if (!m_worker.IsOpen()) return Fail(S_FALSE, 164);
    HRESULT hr = m_worker.SendFreezeMode(newMode, newFlags);
    return FAILED(hr) ? Fail(hr, 165) : S_OK;
}

HRESULT ReportConnectionCore::get_FreezeMode(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = m_freezeMode;
    return S_OK;
}

HRESULT ReportConnectionCore::get_FailFlags(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = m_failFlags;
    return S_OK;
}

HRESULT ReportConnectionCore::get_DropWhenBusy(VARIANT_BOOL* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = m_dropWhenBusy;
    return S_OK;
}

HRESULT ReportConnectionCore::put_DropWhenBusy(VARIANT_BOOL newVal) {
    m_dropWhenBusy = newVal;
    if (!m_worker.IsOpen()) return Fail(S_FALSE, 166);
    // Widened with its sign: true goes out as 0xFFFFFFFF.
    HRESULT hr = m_worker.SendRequest(REPREQ_DROP_WHEN_BUSY, static_cast<LONG>(newVal), 0, 0, 0);
    return FAILED(hr) ? Fail(hr, 167) : S_OK;
}

HRESULT ReportConnectionCore::LiveStart() {
    if (!m_worker.IsOpen()) return Fail(E_FAIL, 104);
    HRESULT hr = m_worker.SendRequest(REPREQ_LIVE_START, 0, 0, 0, 0);
    if (FAILED(hr)) return Fail(hr, 144, hr);
    m_liveEnabled = VARIANT_TRUE;
    return S_OK;
}

HRESULT ReportConnectionCore::LiveStop() {
    if (!m_worker.IsOpen()) return Fail(E_FAIL, 104);
    HRESULT hr = m_worker.SendRequest(REPREQ_LIVE_STOP, 0, 0, 0, 0);
    if (FAILED(hr)) return Fail(hr, 145, hr);
    m_liveEnabled = VARIANT_FALSE;
    return S_OK;
}

HRESULT ReportConnectionCore::get_LiveEnabled(VARIANT_BOOL* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = m_liveEnabled;
    return S_OK;
}

// ---------------------------------------------------------------- events

void ReportConnectionCore::Notify(int code, void* data) {
    const UINT base = m_imageLink ? EVW_IMAGE_BASE : EVW_REPORT_BASE;
    if (code == ASCNOTIFY_REPORT) {
        auto* holder = static_cast<CCycleReport*>(data);
        if (!holder) return;
        auto* m = new (std::nothrow) Message{m_id, holder, 0, 0};
        if (!m) return;
        holder->AddRef();
        if (!EventWindow::Post(base, reinterpret_cast<LPARAM>(m))) {
            holder->Release();
            delete m;
        }
    } else if (code == ASCNOTIFY_THREAD_END) {
        if (m_closing.load()) return;  // a close of our own is no drop
        auto* m = new (std::nothrow) Message{m_id, nullptr, m_worker.LastError(), m_worker.LastErrorExtra()};
        if (m && !EventWindow::Post(base + 1, reinterpret_cast<LPARAM>(m))) delete m;
    }
}

LRESULT ReportConnectionCore::HandleMessage(UINT code, LPARAM param) {
    auto* m = reinterpret_cast<Message*>(param);
    if (!m) return 0;
    const UINT sub = code % 100;
    if (ReportConnectionCore* obj = findLive(m->owner)) {
        nvcom::ComPtr<IUnknown> keep(obj->Identity());
        try {
            if (sub == 0 && m->holder) obj->OnRecord(m->holder);
            else if (sub == 1) obj->OnDrop(m->error, m->extra);
        } catch (...) {
            handleAssert(obj->m_imageLink ? "DvImageConnection" : "DvReportConnection", __LINE__, "0");
        }
    }
    if (m->holder) m->holder->Release();
    delete m;
    return 0;
}

void ReportConnectionCore::OnRecord(CCycleReport* holder) {
    // The class factory is looked up once per connection: a stream brings thousands of records.
    if (!m_reportFactory &&
        FAILED(CoGetClassObject(CLSID_DvCycleReport, CLSCTX_ALL, nullptr, IClassFactory::IID_, m_reportFactory.putVoid())))
        return;
    nvcom::ComPtr<IUnknown> unk;
    if (FAILED(m_reportFactory->CreateInstance(nullptr, IUnknown::IID_, unk.putVoid())) || FAILED(OleRun(unk.get())))
        return;
    nvcom::ComPtr<IDvCycleReport> report = unk.as<IDvCycleReport>();
    if (!report || FAILED(report->_SetFromData(reinterpret_cast<LONG_PTR>(holder)))) return;
    Events().fire(DISPID_OnNewRecord, {nvcom::Variant(static_cast<IDispatch*>(report.get()))});
}

void ReportConnectionCore::OnDrop(HRESULT code, int32_t extra) {
    if (code >= 0) return;
    HRESULT last = code;
    if (code == DV_E_SOCKET_ERROR || code == DV_E_SOCKET_CLOSED) {
        DebugWndMsgLS(DWM_WARNING, &LoadTamsynString, m_imageLink ? 168 : 170);
        for (int attempt = 0; attempt < 2; ++attempt) {
            last = Reconnect();
            if (SUCCEEDED(last)) return;  // the clients see OnConnected only
            EventWindow::PumpOne(false);
        }
    }
    DebugWndMsgLS(DWM_WARNING, &LoadTamsynString, m_imageLink ? 169 : 171, last);
    const std::string text = ConnectionErrorText(code, extra);
    Events().fire(DISPID_OnConnectionDropped, {nvcom::Variant(LONG{code}), nvcom::Variant(text)});
}

namespace {
[[maybe_unused]] const bool g_handlersInstalled =
    (EventWindow::SetHandler(EventWindow::RangeReport, &ReportConnectionCore::HandleMessage),
     EventWindow::SetHandler(EventWindow::RangeImage, &ReportConnectionCore::HandleMessage), true);
}  // namespace

// ---------------------------------------------------------------- the report connection class

TAMSYN_CLASS_FACTORY(CLSID_DvReportConnection, tamsyn::makeStandardFactory<DvReportConnection>);

}  // namespace tamsyn

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvReportConnection>() {
    static const DispatchTable t = DispatchTableBuilder<IDvReportConnection>()
                                       .inherit<IDvConnection>()
                                       .get("MaxRate", 0x60030000, &IDvReportConnection::get_MaxRate)
                                       .put("MaxRate", 0x60030000, &IDvReportConnection::put_MaxRate)
                                       .method("FreezeModeSet", 0x60030002, &IDvReportConnection::FreezeModeSet)
                                       .get("FreezeMode", 0x60030003, &IDvReportConnection::get_FreezeMode)
                                       .get("FailFlags", 0x60030004, &IDvReportConnection::get_FailFlags)
                                       .get("DropWhenBusy", 0x60030005, &IDvReportConnection::get_DropWhenBusy)
                                       .put("DropWhenBusy", 0x60030005, &IDvReportConnection::put_DropWhenBusy)
                                       .build();
    return t;
}
