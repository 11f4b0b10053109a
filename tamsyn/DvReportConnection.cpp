#include "tamsyn/DvReportConnection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <mutex>
#include <new>

#include "cyclereport/ccyclereport.h"
#include "cyclereport/xfer_report.h"
#include "local/debugmsg.h"
#include "platform/com/cocreate.h"
#include "platform/com/propout.h"
#include "platform/win/runtime.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/comerror.h"
#include "tamsyn/eventwindow.h"
#include "tamsyn/factories.h"
#include "tamsyn/strings.h"
#include "tamsyn/tcptransport.h"

namespace tamsyn {

namespace {

constexpr DWORD kStopWaitMs = 3000;  // for each of the two waits of a stop
constexpr int kStopStepMs = 10;
constexpr int kStopStepAfterCloseMs = 100;

// The words of a drop record.
constexpr int kDropError = 0;
constexpr int kDropExtra = 1;

// A record holder of a link: once posted it holds one of the link's credits, which goes back when
// the event window's message lets go of the holder (handled, dropped as stale, or not posted).
class LinkHolder final : public CCycleReport {
public:
    LinkHolder() : CCycleReport(false) {}
    ~LinkHolder() override {
        // The record's buffers go back to the link's pool before the credit does, so the worker
        // that takes the credit finds them there.
        FreeRecord();
        if (m_credits) m_credits->Return(m_creditBytes);
    }
    void HoldCredit(std::shared_ptr<LinkCredits> credits, size_t bytes) {
        m_credits = std::move(credits);
        m_creditBytes = bytes;
    }

private:
    std::shared_ptr<LinkCredits> m_credits;
    size_t m_creditBytes = 0;
};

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

// ---------------------------------------------------------------- credits

namespace {
constexpr auto kCreditWaitStep = std::chrono::milliseconds(100);
}

bool LinkCredits::HasRoom(size_t recordBytes) const {
    if (m_out == 0) return true;
    if (m_out >= kLinkCreditsMax) return false;
    return m_out < kLinkCredits || recordBytes <= kLinkCreditBytes - std::min(m_bytes, kLinkCreditBytes);
}

bool LinkCredits::TryAcquire(size_t recordBytes) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_closed || !HasRoom(recordBytes)) return false;
    ++m_out;
    m_bytes += recordBytes;
    return true;
}

bool LinkCredits::Acquire(const std::atomic<bool>& running, size_t recordBytes) {
    std::unique_lock<std::mutex> g(m_lock);
    while (!HasRoom(recordBytes) && !m_closed && running.load()) m_room.wait_for(g, kCreditWaitStep);
    if (m_closed || !running.load()) return false;
    ++m_out;
    m_bytes += recordBytes;
    return true;
}

void LinkCredits::Return(size_t recordBytes) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_out > 0) --m_out;
        m_bytes -= std::min(m_bytes, recordBytes);
    }
    m_room.notify_one();
}

void LinkCredits::Close() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_closed = true;
    }
    m_room.notify_all();
}

int LinkCredits::Outstanding() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_out;
}

size_t LinkCredits::OutstandingBytes() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_bytes;
}

// ---------------------------------------------------------------- the batch

bool RecordBatch::Push(CCycleReport* holder, bool defer) {
    holder->AddRef();
    std::lock_guard<std::mutex> g(m_lock);
    try {
        m_records.push_back(holder);
    } catch (const std::bad_alloc&) {
        holder->Release();  // lost, as a record whose message cannot be posted
        return false;
    }
    const bool due = !m_posted || m_deferred;
    m_posted = true;
    m_deferred = due && defer;
    return due && !defer;
}

bool RecordBatch::Flush() {
    std::lock_guard<std::mutex> g(m_lock);
    const bool due = m_deferred;
    m_deferred = false;
    return due;
}

CCycleReport* RecordBatch::Pop() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_next == m_records.size()) {
        m_records.clear();
        m_next = 0;
        m_posted = false;
        return nullptr;
    }
    CCycleReport* h = m_records[m_next++];
    if (m_next == m_records.size()) {
        m_records.clear();  // the memory stays for the next batch
        m_next = 0;
    }
    return h;
}

bool RecordBatch::MoreWaiting() {
    std::lock_guard<std::mutex> g(m_lock);
    m_posted = m_next < m_records.size();
    return m_posted;
}

void RecordBatch::Abandon() {
    std::vector<CCycleReport*> dropped;
    {
        std::lock_guard<std::mutex> g(m_lock);
        dropped.assign(m_records.begin() + static_cast<std::ptrdiff_t>(m_next), m_records.end());
        m_records.clear();
        m_next = 0;
        m_posted = false;
        m_deferred = false;
    }
    for (CCycleReport* h : dropped) h->Release();
}

size_t RecordBatch::Waiting() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_records.size() - m_next;
}

// ---------------------------------------------------------------- the worker

struct ReportWorker::Reader {
    Reader(CDataTransport* t, std::shared_ptr<RecordBufferPool> p)
        : transport(t), pool(std::move(p)), credits(std::make_shared<LinkCredits>()) {}
    ~Reader() {
        if (transport) transport->Close();
    }
    void Run();
    // Reports to the owner while it still holds on to this reader; the end of the thread also
    // leaves its error with the owner.
    void Notify(int code, void* data, HRESULT error = 0, int32_t extra = 0);

    std::unique_ptr<CDataTransport> transport;
    std::shared_ptr<RecordBufferPool> pool;    // the image buffers of the link
    std::shared_ptr<LinkCredits> credits;      // records posted and not yet handled
    std::atomic<bool> running{true};
    std::mutex lock;                 // guards owner and sink
    ReportWorker* owner = nullptr;   // null once the owner let go
    ConnectionSink* sink = nullptr;
};

void ReportWorker::Reader::Notify(int code, void* data, HRESULT error, int32_t extra) {
    std::lock_guard<std::mutex> g(lock);
    if (!owner) return;
    if (code == ASCNOTIFY_THREAD_END) owner->SetLastError(error, extra);
    if (sink) sink->Notify(code, data);
}

void ReportWorker::Reader::Run() {
    auto* tcp = dynamic_cast<CTcpTransport*>(transport.get());
    HRESULT error = 0;
    int32_t extra = 0;
    while (running.load()) {
        LinkHolder* holder = new (std::nothrow) LinkHolder();
        if (!holder) {
            transport->Close();
            break;
        }
        // Without a record the read below reports the missing memory.
        if (holder->AllocRecord()) holder->Record()->ImageBuf.usePool(pool);
        const long r = transport->ReceiveRecord(holder, nullptr);
        if (r == REPORT_OK) {
            // Everything the record holds counts against the link's budget: texts as much as pixels.
            const size_t size = holder->Record() ? holder->Record()->HeldBytes() : sizeof(CYCLEREPORT);
            // With no room left, the next record waits in the socket until some comes back (and
            // what this worker holds back for its batch goes out before it waits).
            if (!credits->TryAcquire(size)) {
                Notify(REPORTNOTIFY_POST, nullptr);
                if (!credits->Acquire(running, size)) {
                    holder->Release();
                    break;
                }
            }
            holder->HoldCredit(credits, size);
            // When the next record has arrived whole, this one joins the batch without waking the
            // apartment thread: the next read takes no wait, and the wake-up comes with it.
            // Otherwise the batch goes out now: no record that arrived whole is held back while
            // the rest of another is still on its way.
            const bool more = tcp && tcp->NextRecordWaiting();
            Notify(more ? REPORTNOTIFY_QUEUED : ASCNOTIFY_REPORT, holder);  // the sink takes its own reference
            holder->Release();
            continue;
        }
        holder->Release();  // a partly read record is freed with its holder
        if (r > 0) {
            transport->Close();
            error = DV_E_SOCKET_ERROR;
            extra = static_cast<int32_t>(r);
        } else if (r == REPORT_BAD_VERSION || r == REPORT_BAD_SIZE) {
            transport->Close();
            error = DV_E_REPORT_OUTOFSYNC;
        } else if (r == REPORT_CLOSED) {
            error = DV_E_SOCKET_CLOSED;
        } else if (r == REPORT_TIMEOUT) {
            error = DV_E_SOCKET_TIMEOUT;
        } else if (r == REPORT_NO_MEMORY) {
            error = E_OUTOFMEMORY;
        }
        break;
    }
    Notify(REPORTNOTIFY_POST, nullptr);  // the records before the end
    Notify(ASCNOTIFY_THREAD_END, nullptr, error, extra);
}

ReportWorker::~ReportWorker() {
    if (IsOpen() || m_reader) Close();
}

HRESULT ReportWorker::Open(const char* name, ConnectionSink* sink) {
    if (IsOpen()) return S_OK;
    CConnection::Open(name, sink);
    CDataTransport* transport = nullptr;
    HRESULT hr = MakeTransport(m_image ? PORT_IMAGE : PORT_REPORT, &transport);
    // Closed or opened again from an event its connect ran: the link is not this open's any more.
    if (hr == E_ABORT) return hr;
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    auto* arg = new (std::nothrow) std::shared_ptr<Reader>();
    Reader* reader = nullptr;
    try {
        // The pool keeps as many buffers as the link's credits let wait, and the one being read.
        if (!m_pool) m_pool = std::make_shared<RecordBufferPool>(kLinkCredits + 2, 2 * kLinkCreditBytes);
        reader = new Reader(transport, m_pool);
    } catch (const std::bad_alloc&) {
    }
    if (!arg || !reader) {
        delete arg;
        if (reader) delete reader;
        else delete transport;
        Close();
        return E_OUTOFMEMORY;
    }
    arg->reset(reader);
    reader->owner = this;
    reader->sink = sink;
    m_reader = *arg;
    m_transport = transport;  // used here for control records; the reader owns it
    const long r = m_thread.Create("ReportConn", &ThreadProc, arg, TALTHREAD_PRIORITY_NORMAL, 0, false);
    if (r != 0) {
        delete arg;
        Close();
        return static_cast<HRESULT>(r);
    }
    m_threadStarted = true;
    m_isCreated = true;
    return S_OK;
}

bool ReportWorker::WaitForThread(DWORD limitMs, int stepMs, bool pump) {
    const DWORD start = nvrt::GetTickCount();
    for (;;) {
        if (pump) EventWindow::WaitStep(0);
        if (m_thread.WaitForClose(pump ? EventWindow::WaitSlice(stepMs) : stepMs) != TALTHREAD_E_WAIT) return true;
        if (nvrt::GetTickCount() - start > limitMs) return false;
    }
}

void ReportWorker::LetGoOfReader() {
    if (!m_reader) return;
    {
        std::lock_guard<std::mutex> g(m_reader->lock);
        m_reader->owner = nullptr;
        m_reader->sink = nullptr;
    }
    m_reader.reset();
}

void ReportWorker::Close() {
    if (m_inClose) return;  // the close further up the stack finishes the stop
    m_inClose = true;
    if (m_reader) {
        m_reader->running = false;
        m_reader->credits->Close();  // a worker waiting for a credit ends at once
        m_reader->transport->Shutdown();
    }
    if (m_threadStarted) {
        bool ended = WaitForThread(kStopWaitMs, kStopStepMs, false);
        EventWindow::WaitStep(0);
        if (!ended) {
            // Closing the transport makes the blocked read fail; the thread is never killed.
            if (m_reader) m_reader->transport->Close();
            ended = WaitForThread(kStopWaitMs, kStopStepAfterCloseMs, true);
            if (!ended)
                DebugWndMsg(DWM_WARNING, "ReportConn worker of %s does not end; it is left to end by itself",
                            m_name.c_str());
        }
        m_thread.Close();  // a thread that has not ended goes on by itself
        m_threadStarted = false;
    }
    // A thread that was let go keeps the transport until it ends.
    LetGoOfReader();
    m_transport = nullptr;
    CConnection::Close();
    m_inClose = false;
}

int ReportWorker::PostedRecords() const { return m_reader ? m_reader->credits->Outstanding() : 0; }

size_t ReportWorker::PostedBytes() const { return m_reader ? m_reader->credits->OutstandingBytes() : 0; }

DWORD ReportWorker::ThreadProc(void* arg) {
    std::shared_ptr<Reader> reader = std::move(*static_cast<std::shared_ptr<Reader>*>(arg));
    delete static_cast<std::shared_ptr<Reader>*>(arg);
    reader->Run();
    return 0;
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

ReportConnectionCore::ReportConnectionCore(bool image)
    : m_imageLink(image), m_anchor(std::make_shared<NotifyAnchor>(this)), m_maxRate(image ? 2 : 0) {
    if (image) m_worker.SetImage();
}

ReportConnectionCore::~ReportConnectionCore() { m_anchor->Cut(); }

HRESULT ReportConnectionCore::ConstructCore() {
    EventWindow::Create();
    return S_OK;
}

void ReportConnectionCore::ReleaseCore() {
    m_anchor->Cut();
    Disconnect();
}

HRESULT ReportConnectionCore::Fail(HRESULT hr, unsigned id, ...) {
    va_list args;
    va_start(args, id);
    hr = ReportComErrorV(Clsid(), Iid(), hr, id, args);
    va_end(args);
    return hr;
}

HRESULT ReportConnectionCore::Connect(BSTR bszName) {
    // A call from a message run while this link closes never reopens it.
    if (m_worker.IsClosing()) return Fail(E_UNEXPECTED, IDS_CONNECT_FAILED, m_name.c_str());
    if (m_worker.IsOpen()) return S_OK;
    m_name = nvcom::toString(bszName);
    if (m_name.empty()) return Fail(E_INVALIDARG, IDS_INVALID_CONNECTION_NAME);
    return Reconnect();
}

HRESULT ReportConnectionCore::Reconnect() {
    // The connect runs events, and a client may release the object from one of them.
    nvcom::ComPtr<IUnknown> keep(Identity());
    uint32_t generation = 0;
    return Reopen(&generation);
}

HRESULT ReportConnectionCore::Reopen(uint32_t* generation) {
    if (IsSerialPortName(m_name.c_str())) return Fail(E_UNEXPECTED, IDS_REPORTS_NOT_ON_SERIAL);
    if (m_name.empty()) return Fail(E_UNEXPECTED, IDS_RECONNECT_WITHOUT_NAME);
    if (m_worker.IsClosing()) return Fail(E_UNEXPECTED, IDS_CONNECT_FAILED, m_name.c_str());
    const std::string name = m_name;
    // From here on, work still queued for the old link (its drop above all) is stale.
    *generation = m_anchor->BeginClose();
    m_worker.Close();
    // A Disconnect run from a message while the close waited has the last word: this one opens
    // nothing.
    if (m_anchor->Generation() != *generation) return Fail(E_ABORT, IDS_CONNECT_FAILED, name.c_str());
    m_anchor->LinkOpening();
    HRESULT hr = m_worker.Open(name.c_str(), this);
    if (FAILED(hr)) return Fail(hr, IDS_CONNECT_FAILED, name.c_str());
    Events().fire(DISPID_OnConnected);
    // The stored settings go to the camera at every connect (live mode does not).
    put_MaxRate(m_maxRate);
    FreezeModeSet(m_freezeMode, m_failFlags);
    put_DropWhenBusy(m_dropWhenBusy);
    return hr;
}

HRESULT ReportConnectionCore::Disconnect() {
    // A drop of this link still queued is stale from here on: it neither reopens the link inside
    // the stop below nor fires after it.
    m_anchor->BeginClose();
    m_worker.Close();  // inside a close of this link already under way: that one finishes the stop
    Events().fire(DISPID_OnDisconnected);
    return S_OK;
}

HRESULT ReportConnectionCore::get_Connected(VARIANT_BOOL* pVal) { return nvcom::outBool(m_worker.IsOpen(), pVal); }

HRESULT ReportConnectionCore::get__Connection(LONG_PTR* pVal) {
    return nvcom::outValue(reinterpret_cast<LONG_PTR>(&m_worker), pVal);
}

HRESULT ReportConnectionCore::get_MaxRate(LONG* pVal) { return nvcom::outValue(m_maxRate, pVal); }

HRESULT ReportConnectionCore::put_MaxRate(LONG newVal) {
    m_maxRate = newVal;
    if (!m_worker.IsOpen()) return Fail(S_FALSE, IDS_RATE_STORED);
    HRESULT hr = m_worker.SendMaxRate(newVal);
    return FAILED(hr) ? Fail(hr, IDS_RATE_FAILED) : S_OK;
}

HRESULT ReportConnectionCore::FreezeModeSet(LONG newMode, LONG newFlags) {
    m_freezeMode = newMode;
    m_failFlags = newFlags;
    if (!m_worker.IsOpen()) return Fail(S_FALSE, IDS_REPORT_OPTIONS_STORED);
    HRESULT hr = m_worker.SendFreezeMode(newMode, newFlags);
    return FAILED(hr) ? Fail(hr, IDS_REPORT_OPTIONS_FAILED) : S_OK;
}

HRESULT ReportConnectionCore::get_FreezeMode(LONG* pVal) { return nvcom::outValue(m_freezeMode, pVal); }

HRESULT ReportConnectionCore::get_FailFlags(LONG* pVal) { return nvcom::outValue(m_failFlags, pVal); }

HRESULT ReportConnectionCore::get_DropWhenBusy(VARIANT_BOOL* pVal) { return nvcom::outValue(m_dropWhenBusy, pVal); }

HRESULT ReportConnectionCore::put_DropWhenBusy(VARIANT_BOOL newVal) {
    m_dropWhenBusy = newVal;
    if (!m_worker.IsOpen()) return Fail(S_FALSE, IDS_IMAGE_OPTIONS_STORED);
    // Widened with its sign: true goes out as 0xFFFFFFFF.
    HRESULT hr = m_worker.SendRequest(REPREQ_DROP_WHEN_BUSY, static_cast<LONG>(newVal), 0, 0, 0);
    return FAILED(hr) ? Fail(hr, IDS_IMAGE_OPTIONS_FAILED) : S_OK;
}

HRESULT ReportConnectionCore::LiveStart() {
    if (!m_worker.IsOpen()) return Fail(E_FAIL, IDS_NOT_CONNECTED);
    HRESULT hr = m_worker.SendRequest(REPREQ_LIVE_START, 0, 0, 0, 0);
    if (FAILED(hr)) return Fail(hr, IDS_LIVE_START_FAILED, static_cast<unsigned long>(static_cast<uint32_t>(hr)));
    m_liveEnabled = VARIANT_TRUE;
    return S_OK;
}

HRESULT ReportConnectionCore::LiveStop() {
    if (!m_worker.IsOpen()) return Fail(E_FAIL, IDS_NOT_CONNECTED);
    HRESULT hr = m_worker.SendRequest(REPREQ_LIVE_STOP, 0, 0, 0, 0);
    if (FAILED(hr)) return Fail(hr, IDS_LIVE_STOP_FAILED, static_cast<unsigned long>(static_cast<uint32_t>(hr)));
    m_liveEnabled = VARIANT_FALSE;
    return S_OK;
}

HRESULT ReportConnectionCore::get_LiveEnabled(VARIANT_BOOL* pVal) { return nvcom::outValue(m_liveEnabled, pVal); }

// ---------------------------------------------------------------- events

UINT ReportConnectionCore::RangeBase() const { return m_imageLink ? EVW_IMAGE_BASE : EVW_REPORT_BASE; }

void ReportConnectionCore::PostBatch() {
    NotifyRecord* rec = NotifyRecord::Create(RangeBase(), m_anchor);
    if (rec && EventWindow::Post(RangeBase() + EVW_LINK_RECORD, rec->Param())) return;
    if (rec) rec->Release();
    m_batch.Abandon();
}

void ReportConnectionCore::Notify(int code, void* data) {
    if (code == ASCNOTIFY_REPORT) {
        auto* holder = static_cast<CCycleReport*>(data);
        if (!holder) return;
        // Only the first record of a batch posts; the others join the message already waiting.
        if (m_batch.Push(holder)) PostBatch();
    } else if (code == REPORTNOTIFY_QUEUED) {
        if (auto* holder = static_cast<CCycleReport*>(data)) m_batch.Push(holder, true);
    } else if (code == REPORTNOTIFY_POST) {
        if (m_batch.Flush()) PostBatch();
    } else if (code == ASCNOTIFY_THREAD_END) {
        // Posted also when the end is a close of our own: the record carries its link's
        // generation, and the handler discards the drop of a link closed since.
        NotifyRecord* rec = NotifyRecord::Create(RangeBase(), m_anchor);
        if (!rec) return;
        rec->words[kDropError] = m_worker.LastError();
        rec->words[kDropExtra] = m_worker.LastErrorExtra();
        if (!EventWindow::Post(RangeBase() + EVW_LINK_DROP, rec->Param())) rec->Release();
    }
}

LRESULT ReportConnectionCore::HandleMessage(UINT code, LPARAM param) {
    const UINT range = code - code % EVW_RANGE_SIZE;
    NotifyRecord* rec = NotifyRecord::FromParam(param, range);
    if (!rec) return 0;  // not a record of ours: a stray or forged post
    if (auto* self = static_cast<ReportConnectionCore*>(rec->Owner())) {
        // Keeps the object alive while its events run: a client may release it from a handler.
        nvcom::ComPtr<IUnknown> keep(self->Identity());
        try {
            self->HandleNotification(code - range, rec);
        } catch (...) {
            handleAssert(self->m_imageLink ? "DvImageConnection" : "DvReportConnection", __LINE__, "0");
        }
    }
    rec->Release();
    return 0;
}

void ReportConnectionCore::HandleNotification(UINT sub, NotifyRecord* rec) {
    if (sub == EVW_LINK_RECORD) {
        OnBatch();
    } else if (sub == EVW_LINK_DROP) {
        // A drop of a link that has been closed (or begun to close) since is no lost link:
        // handling it would reopen a link that its stop, further up the stack, waits for.
        if (!rec->IsStale()) OnDrop(rec->words[kDropError], rec->words[kDropExtra]);
    }
}

bool ReportConnectionCore::LastReference() {
    IUnknown* self = Identity();
    self->AddRef();
    return self->Release() == 1;
}

void ReportConnectionCore::OnBatch() {
    // Records left after this message's share (or after an event that threw) get a message of
    // their own.
    struct Rest {
        ReportConnectionCore* self;
        bool none = false;
        ~Rest() {
            if (!none && self->m_batch.MoreWaiting()) self->PostBatch();
        }
    } rest{this};
    // One at a time off the batch: an event handler that runs messages, and so another message of
    // this batch, takes the next record, never one behind those still waiting.
    for (int i = 0; i < kBatchRecords; ++i) {
        // A client that let go of the object inside an event hears no more of it: the message
        // handler's own reference is the last (as it was when each record had a message of its own,
        // which found the object gone); what waits is dropped with the object.
        if (i > 0 && LastReference()) {
            rest.none = true;
            return;
        }
        CCycleReport* holder = m_batch.Pop();
        if (!holder) {
            rest.none = true;
            return;
        }
        struct Release {
            CCycleReport* h;
            ~Release() { h->Release(); }  // gives the link's credit back, also after a throw
        } release{holder};
        OnRecord(holder);
    }
}

void ReportConnectionCore::OnRecord(CCycleReport* holder) {
    nvcom::ComPtr<IDvCycleReport> report;
    if (FAILED(createReportObject<IDvCycleReport>(CLSID_DvCycleReport, &report)) || !report ||
        FAILED(report->_SetFromData(reinterpret_cast<LONG_PTR>(holder))))
        return;
    Events().fire(DISPID_OnNewRecord, {nvcom::Variant(static_cast<IDispatch*>(report.get()))});
}

void ReportConnectionCore::OnDrop(HRESULT code, int32_t extra) {
    if (code >= 0) return;
    HRESULT last = code;
    if (code == DV_E_SOCKET_ERROR || code == DV_E_SOCKET_CLOSED) {
        DebugWndMsgLS(DWM_WARNING, &LoadTamsynString,
                      m_imageLink ? IDS_IMAGE_DROPPED_RECONNECTING : IDS_REPORT_DROPPED_RECONNECTING);
        uint32_t generation = m_anchor->Generation();
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Each try is one close of its own; any other close while it waits (a Disconnect or
            // Reconnect of a client, run from a message) ends the drop handling silently.
            last = Reopen(&generation);
            if (SUCCEEDED(last)) return;  // the clients see OnConnected only
            if (m_anchor->Generation() != generation) return;
            EventWindow::WaitStep(0);
            if (m_anchor->Generation() != generation) return;
        }
    }
    DebugWndMsgLS(DWM_WARNING, &LoadTamsynString, m_imageLink ? IDS_IMAGE_RECONNECT_FAILED : IDS_REPORT_RECONNECT_FAILED,
                  static_cast<unsigned long>(static_cast<uint32_t>(last)));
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
