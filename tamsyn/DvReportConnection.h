// DvReportConnection and the parts it shares with DvImageConnection: a network camera's report
// link (TCP 49097; the image link is TCP 49096). Every record that arrives becomes a DvCycleReport
// and is fired as OnNewRecord on the apartment thread; 24-byte control records set the camera's
// delivery rate, freeze mode with its fail flags, drop-when-busy and (image link) live mode, and
// are sent again at every (re)connect. A link the camera closes is reopened twice before
// OnConnectionDropped. A camera on a serial port is refused: its records come on its ASCII link.
//
// The "ReportConn" worker only reads records and posts them to the event window; it is never
// killed: closing its transport wakes its blocked read. It posts at most LinkCreditLimit records
// that the apartment thread has not handled yet, and reads the pixels into buffers of the link's
// pool, which the image reports hand back when they let go.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cyclereport/ccyclereport.h"

#include "local/talthread.h"
#include "platform/com/connpoint.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "tamsyn/IDvReportConnection.h"
#include "tamsyn/connection.h"
#include "tamsyn/datatransport.h"
#include "tamsyn/eventwindow.h"
#include "tamsyn/notifyrecord.h"
#include "tamsyn/reportfactories.h"

namespace tamsyn {

// The control record, PC to camera: six 32-bit words, least significant byte first.
constexpr uint32_t REPORT_CONTROL_TAG = 0x43430000;
constexpr size_t kReportControlSize = 24;
enum EReportRequest : int32_t {
    REPREQ_MAX_RATE = 100,        // arg1 = rate
    REPREQ_FREEZE_MODE = 101,     // arg1 = EFreezeMode, arg2 = EFailFlags
    REPREQ_LIVE_START = 102,
    REPREQ_LIVE_STOP = 103,
    REPREQ_DROP_WHEN_BUSY = 104,  // arg1 = -1 true, 0 false
};
// Event-window codes of a link, added to its range (EVW_REPORT_BASE or EVW_IMAGE_BASE).
constexpr UINT EVW_LINK_RECORD = 0;  // a record arrived
constexpr UINT EVW_LINK_DROP = 1;    // the worker ended on its own

// The 24 bytes of a control record.
void BuildReportControlRecord(uint8_t (&out)[kReportControlSize], int32_t code, int32_t arg1, int32_t arg2,
                              int32_t arg3, int32_t arg4);

// How much one link may have posted and not yet handled on the apartment thread: records that
// hold kLinkCreditBytes together (every part of a record counts: the record itself, its
// verification block, its texts and its image), and always kLinkCredits records, however large,
// but never more than kLinkCreditsMax. With no room left, the worker waits (and so stops
// reading): the backlog stays in the socket, TCP pushes back to the camera, and the camera's
// drop-when-busy setting decides what is lost. Small records get more room, so a stream of them
// hands over many at each wake-up of either thread, while the memory they hold stays within the
// budget (large ones within kLinkCredits records).
constexpr int kLinkCredits = 4;
constexpr int kLinkCreditsMax = 32;
constexpr size_t kLinkCreditBytes = size_t{2} << 20;
// How many records of recordBytes each a link posts before it waits.
constexpr int LinkCreditLimit(size_t recordBytes) {
    const size_t fit = kLinkCreditBytes / (recordBytes > 0 ? recordBytes : 1);
    return fit < size_t(kLinkCredits) ? kLinkCredits : fit > size_t(kLinkCreditsMax) ? kLinkCreditsMax : int(fit);
}

// The records of one link posted and not yet handled, and the worker's wait for room among them.
class LinkCredits {
public:
    LinkCredits() = default;
    // Worker: waits until there is room for a record holding recordBytes, then counts it; false
    // (nothing counted) once the gate is closed or running is cleared. Each wait is bounded, so a
    // cleared flag is seen even without a Close.
    bool Acquire(const std::atomic<bool>& running, size_t recordBytes);
    // Counts the record when there is room for it and the gate is open; never waits.
    bool TryAcquire(size_t recordBytes);
    // A posted record of recordBytes was handled or dropped.
    void Return(size_t recordBytes);
    // Wakes a waiting worker for good.
    void Close();
    int Outstanding() const;
    size_t OutstandingBytes() const;

private:
    bool HasRoom(size_t recordBytes) const;  // under m_lock

    mutable std::mutex m_lock;
    std::condition_variable m_room;
    int m_out = 0;         // guarded by m_lock
    size_t m_bytes = 0;    // guarded by m_lock
    bool m_closed = false; // guarded by m_lock
};

// The records that have reached the apartment side and wait for their events, in arrival order.
// The worker appends each record; one message of the event window stands for all that wait, so a
// stream posts (and wakes the apartment thread) once per batch instead of once per record. The
// apartment thread takes them one at a time, oldest first, so a handler that runs messages
// (and with them another batch's message) still delivers in order. How many wait is bounded by
// the credits of the links that filled it.
class RecordBatch {
public:
    RecordBatch() = default;
    ~RecordBatch() { Abandon(); }
    RecordBatch(const RecordBatch&) = delete;
    RecordBatch& operator=(const RecordBatch&) = delete;

    // Worker: appends the holder (with a reference of the batch's own). True when no message
    // stands for the batch yet: the caller posts one (or calls Abandon when it cannot). With
    // defer the post is left for later (Flush), when the worker has the next record at hand.
    bool Push(CCycleReport* holder, bool defer = false);
    // Worker: true when a post was left for later; the caller posts now.
    bool Flush();
    // Apartment thread: the oldest record (its reference now the caller's), or null when none
    // waits; a Push after that posts again.
    CCycleReport* Pop();
    // Apartment thread, after handling a batch's share: true when records still wait, so the
    // caller posts another message for them (or calls Abandon when it cannot); false when none
    // waits (a Push after that posts again).
    bool MoreWaiting();
    // Releases every record waiting; the next Push posts again.
    void Abandon();
    size_t Waiting() const;

private:
    mutable std::mutex m_lock;
    std::vector<CCycleReport*> m_records;  // guarded by m_lock; m_records[m_next...] wait
    size_t m_next = 0;
    bool m_posted = false;                 // a message stands for what waits
    bool m_deferred = false;               // ... or will, once the worker posts it
};

// The report worker's notifications besides ASCNOTIFY_REPORT (a record, posted at once when no
// message waits for the batch) and ASCNOTIFY_THREAD_END.
constexpr int REPORTNOTIFY_QUEUED = 200;  // data: the record holder; joins the batch, its post left
                                          // for REPORTNOTIFY_POST or the next ASCNOTIFY_REPORT
constexpr int REPORTNOTIFY_POST = 201;    // posts the batch's message when one was left for later

// How many records one message of the event window delivers at most; records beyond it get a
// message of their own, so painting and timers run between batches of a fast stream.
constexpr int kBatchRecords = 8;

// The link core: a connection with a TCP transport and the "ReportConn" thread that reads records.
//
// What the running thread uses (its transport, its running flag, the way back to its owner) lives
// in a Reader the thread holds a reference of its own to. A stop waits a bounded time; a thread
// that has not ended by then is let go: it no longer reports to anyone, and its transport is freed
// with the Reader when the thread ends, never while it may still read.
class ReportWorker : public CConnection {
public:
    ReportWorker() = default;
    ~ReportWorker() override;

    // Opens the transport to name (port 49096 with the image flag, else 49097) and starts the
    // worker; S_OK at once when open. E_ABORT, changing nothing, when a Close or Open made from an
    // event that the connect ran has superseded this one.
    HRESULT Open(const char* name, ConnectionSink* sink) override;
    // Stops the worker (one waiting for a credit at once): shuts the transport down and waits up
    // to 3 s, then closes the transport and waits up to 3 s more (messages of the event window
    // run meanwhile); a worker still running after that is let go with a warning. A Close called from a message run while a
    // Close waits returns at once and leaves the stop to the waiting one.
    void Close() override;
    // True while a Close is under way (messages run inside it).
    bool IsClosing() const { return m_inClose; }

    virtual void SetImage() { m_image = true; }
    virtual void ClearImage() { m_image = false; }
    virtual bool IsImage() const { return m_image; }
    virtual HRESULT SendFreezeMode(LONG mode, LONG flags);
    virtual HRESULT SendMaxRate(LONG rate);
    virtual HRESULT SendRequest(LONG code, LONG arg1, LONG arg2, LONG arg3, LONG arg4);

    // The link's pool of image buffers (kept across reconnects); null before the first Open.
    const RecordBufferPool* BufferPool() const { return m_pool.get(); }
    // Records posted by the running link and not yet handled, and the memory they hold (0 when
    // none runs).
    int PostedRecords() const;
    size_t PostedBytes() const;

    struct Reader;

private:
    static DWORD ThreadProc(void* arg);
    // Waits up to limitMs for the thread in steps of stepMs, running one event-window message
    // per step when pump is set; true when the thread ended.
    bool WaitForThread(DWORD limitMs, int stepMs, bool pump);
    // Cuts the running thread off from this worker (it reports nothing more) and drops this
    // worker's reference to its Reader.
    void LetGoOfReader();

    std::shared_ptr<Reader> m_reader;
    std::shared_ptr<RecordBufferPool> m_pool;
    TalThread m_thread;
    bool m_threadStarted = false;
    bool m_inClose = false;
    bool m_image = false;
};

// What both connection classes share; the COM classes below forward to it.
class ReportConnectionCore : public ConnectionSink {
public:
    explicit ReportConnectionCore(bool image);
    ~ReportConnectionCore() override;

    // IDvConnection
    HRESULT Disconnect();
    HRESULT Connect(BSTR bszName);
    HRESULT get_Connected(VARIANT_BOOL* pVal);
    HRESULT Reconnect();
    HRESULT get__Connection(LONG_PTR* pVal);
    // IDvReportConnection
    HRESULT get_MaxRate(LONG* pVal);
    HRESULT put_MaxRate(LONG newVal);
    HRESULT FreezeModeSet(LONG newMode, LONG newFlags);
    HRESULT get_FreezeMode(LONG* pVal);
    HRESULT get_FailFlags(LONG* pVal);
    HRESULT get_DropWhenBusy(VARIANT_BOOL* pVal);
    HRESULT put_DropWhenBusy(VARIANT_BOOL newVal);
    // IDvImageConnection
    HRESULT LiveStart();
    HRESULT LiveStop();
    HRESULT get_LiveEnabled(VARIANT_BOOL* pVal);

    // ConnectionSink, on the worker thread.
    void Notify(int code, void* data) override;

    // The event window's handling of a posted message (apartment thread). Only a record this
    // process made for the range is honoured; any other value is ignored.
    static LRESULT HandleMessage(UINT code, LPARAM param);

protected:
    // The creation work of both classes: the process's event window, which carries the worker's
    // news to this thread, is there (the coordinator usually made it already).
    HRESULT ConstructCore();
    // The final-release work of both classes: forget the object for the event window (messages
    // still queued for it are dropped), then Disconnect.
    void ReleaseCore();

    virtual nvcom::ConnectionPoint& Events() = 0;
    virtual IUnknown* Identity() = 0;
    virtual const CLSID& Clsid() const = 0;
    virtual const IID& Iid() const = 0;

private:
    HRESULT Fail(HRESULT hr, unsigned id, ...);
    // Reconnect's work: closes the link and opens it again. *generation is the anchor's
    // generation this close began; the drop handling checks it to see whether a close of a client
    // came between (see OnDrop).
    HRESULT Reopen(uint32_t* generation);
    void HandleNotification(UINT code, NotifyRecord* rec);
    void OnRecord(CCycleReport* holder);
    // Delivers up to kBatchRecords waiting records, oldest first (HandleMessage holds a reference
    // meanwhile).
    void OnBatch();
    // True when only the message handler's reference holds the object.
    bool LastReference();
    // Posts the message that stands for the waiting records (any thread); when it cannot be
    // posted, the waiting records are dropped, as a record whose message cannot be posted is.
    void PostBatch();
    void OnDrop(HRESULT code, int32_t extra);
    UINT RangeBase() const;

    const bool m_imageLink;
    // How the event window's records find this object, and which link each came from: every
    // close starts a new generation, so a drop of a link closed since is stale.
    std::shared_ptr<NotifyAnchor> m_anchor;
    std::string m_name;
    // Records arrived and not yet delivered; declared before the worker, so it outlives it.
    RecordBatch m_batch;
    ReportWorker m_worker;
    LONG m_maxRate;
    LONG m_freezeMode = 0;  // FM_ALL
    LONG m_failFlags = -1;  // FAIL_ANY
    VARIANT_BOOL m_dropWhenBusy = VARIANT_TRUE;
    VARIANT_BOOL m_liveEnabled = VARIANT_FALSE;
    ReportFactoryUse m_factoryUse;  // the report classes are looked up once, not per record
};

// The COM side of a report or image link: the members of IDvReportConnection (and so of
// IDvConnection) on the shared core, for the link's own interface I.
template <class I, const CLSID* Clsid_>
class ReportLinkObject : public nvcom::ComObjectRoot,
                         public nvcom::DispatchImpl<I>,
                         public ISupportErrorInfo,
                         public nvcom::SingleConnectionPointContainer,
                         public ReportConnectionCore {
public:
    explicit ReportLinkObject(bool imageLink)
        : SingleConnectionPointContainer(IID__IDvConnectionEvents), ReportConnectionCore(imageLink) {}

    HRESULT FinalConstruct() { return ConstructCore(); }
    void FinalRelease() { ReleaseCore(); }

    HRESULT Disconnect() override { return ReportConnectionCore::Disconnect(); }
    HRESULT Connect(BSTR bszName) override { return ReportConnectionCore::Connect(bszName); }
    HRESULT get_Connected(VARIANT_BOOL* pVal) override { return ReportConnectionCore::get_Connected(pVal); }
    HRESULT Reconnect() override { return ReportConnectionCore::Reconnect(); }
    HRESULT get__Connection(LONG_PTR* pVal) override { return ReportConnectionCore::get__Connection(pVal); }
    HRESULT get_MaxRate(LONG* pVal) override { return ReportConnectionCore::get_MaxRate(pVal); }
    HRESULT put_MaxRate(LONG newVal) override { return ReportConnectionCore::put_MaxRate(newVal); }
    HRESULT FreezeModeSet(LONG m, LONG f) override { return ReportConnectionCore::FreezeModeSet(m, f); }
    HRESULT get_FreezeMode(LONG* pVal) override { return ReportConnectionCore::get_FreezeMode(pVal); }
    HRESULT get_FailFlags(LONG* pVal) override { return ReportConnectionCore::get_FailFlags(pVal); }
    HRESULT get_DropWhenBusy(VARIANT_BOOL* pVal) override { return ReportConnectionCore::get_DropWhenBusy(pVal); }
    HRESULT put_DropWhenBusy(VARIANT_BOOL v) override { return ReportConnectionCore::put_DropWhenBusy(v); }

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return (iid == I::IID_ || iid == IID_IDvConnection) ? S_OK : S_FALSE;
    }

protected:
    nvcom::ConnectionPoint& Events() override { return connectionPoint(); }
    IUnknown* Identity() override { return static_cast<I*>(this); }
    const CLSID& Clsid() const override { return *Clsid_; }
    const IID& Iid() const override { return I::IID_; }
};

class DvReportConnection : public ReportLinkObject<IDvReportConnection, &CLSID_DvReportConnection> {
public:
    DvReportConnection() : ReportLinkObject(false) {}

    NV_COM_MAP_BEGIN(DvReportConnection)
    NV_COM_ENTRY(IDvReportConnection)
    NV_COM_ENTRY_VIA(IDvConnection, IDvReportConnection)
    NV_COM_ENTRY_VIA(IDispatch, IDvReportConnection)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_ENTRY(IConnectionPointContainer)
    NV_COM_MAP_END()
};

}  // namespace tamsyn
