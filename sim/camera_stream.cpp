// The report and image links: control records in, cycle records out, each connection with its
// own rate, freeze mode, busy rule and live mode, and the record faults.
#include "sim/camera_internal.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace camsim {

namespace {

// Flags of -1 count any failure and are the one case that looks at Passed. Otherwise bit 1 is
// decoding, 2 locating and 4 matching: flags 5 ignore a cycle that failed only to locate. Flags 0
// match no cycle.
bool failedBy(const CycleRecord& r, int32_t flags) {
    if (flags == -1) return r.Passed == 0 || r.Decoded == 0 || r.Located == 0 || r.MatchState == 0;
    return ((flags & 1) && r.Decoded == 0) || ((flags & 2) && r.Located == 0) || ((flags & 4) && r.MatchState == 0);
}

}  // namespace

// One report or image connection, run by its own thread.
class Camera::StreamSession {
public:
    StreamSession(Camera& cam, StreamConn& c) : m_cam(cam), m_c(c), m_link(c.link) {}
    void run();

private:
    // A record on its way out, or the part of it a fault lets through.
    struct Pending {
        std::shared_ptr<const Cycle> cycle;  // the bytes belong to it
        const std::vector<uint8_t>* head = nullptr;
        std::vector<uint8_t> ownHead;        // a changed head (fault) or garbage
        const uint8_t* image = nullptr;
        size_t imageLen = 0;
        // Counts through head and image as one run of bytes, from 0 to total().
        size_t off = 0;
        size_t limit = SIZE_MAX;             // stop here (fault): close or stall
        bool closeAtLimit = false;
        int stallMs = 0;                     // < 0: until the fault is cleared
        bool prepared = false;
        // An empty ownHead means the cycle's own head, so a replacement must hold at least one
        // byte.
        const std::vector<uint8_t>& h() const { return ownHead.empty() ? *head : ownHead; }
        size_t total() const { return h().size() + imageLen; }
    };

    StreamState state(double* rate = nullptr) const;
    void dropOne();
    void admit(const std::shared_ptr<const Cycle>& cy);
    void takeInbox();
    int makeOwnCycles(const StreamState& st, double rate, Clock::time_point now);
    bool readControl();
    void applyControl(const ControlRecord& rec);
    void prepare(Pending& cur);
    bool writeFront();

    Camera& m_cam;
    StreamConn& m_c;
    const Link m_link;
    // Bytes of a control record that has not fully arrived; they are kept from one read to the
    // next.
    uint8_t m_ctl[24] = {};
    size_t m_ctlHave = 0;
    std::deque<Pending> m_queue;
    Clock::time_point m_lastAdmit{}, m_liveNext = Clock::now(), m_stallUntil{};
    bool m_stalled = false, m_stallForever = false;
};

// A snapshot taken under m_mu, which the caller must not already hold.
StreamState Camera::StreamSession::state(double* rate) const {
    std::lock_guard<std::mutex> lk(m_cam.m_mu);
    if (rate) *rate = m_cam.m_cfg.reportRate;
    return m_c.state;
}

void Camera::StreamSession::dropOne() {
    std::lock_guard<std::mutex> lk(m_cam.m_mu);
    ++m_cam.m_dropped[linkIndex(m_link)];
    ++m_c.state.dropped;
}

// Queues a cycle unless this connection's rules drop it.
void Camera::StreamSession::admit(const std::shared_ptr<const Cycle>& cy) {
    // The checks run before anything is changed, so a dropped cycle neither restarts the rate
    // interval nor freezes the connection.
    if (m_cam.faultActive(m_link, FaultKind::Silence)) return dropOne();
    const StreamState st = state();
    const bool failed = failedBy(cy->rec, st.failFlags);
    // Live images pass the freeze rules but not the rate and queue rules below. Modes 1 and 4 let
    // failed cycles through and drop the others.
    if (!cy->live) {
        if (st.frozen) return dropOne();
        if ((st.freezeMode == 1 || st.freezeMode == 4) && !failed) return dropOne();
    }
    auto now = Clock::now();
    // A maximum rate of 4 asks for 250 ms since the last admitted cycle. The division is whole, so
    // a rate above 1000 sets no gap. A default m_lastAdmit means nothing was admitted yet.
    if (st.maxRate > 0 && m_lastAdmit != Clock::time_point{} && now - m_lastAdmit < milliseconds(1000 / st.maxRate))
        return dropOne();
    // Without drop-when-busy a slow reader can build up 1000 records before new ones are dropped.
    if (!m_queue.empty() && (st.dropWhenBusy || m_queue.size() >= 1000)) return dropOne();
    // In mode 3 the failed cycle that freezes the connection is still queued itself; later cycles
    // that are not live are dropped until a freeze mode record thaws it.
    if (!cy->live && st.freezeMode == 3 && failed) {
        std::lock_guard<std::mutex> lk(m_cam.m_mu);
        m_c.state.frozen = true;
    }
    m_lastAdmit = now;
    const bool image = m_link == Link::Image || m_cam.m_cfg.reportLinkImages;
    const EncodedReport& e = image ? cy->withImage : cy->withoutImage;
    Pending p;
    p.cycle = cy;
    p.head = &e.head;
    p.image = e.imageLen ? e.image->data() : nullptr;
    p.imageLen = e.imageLen;
    m_queue.push_back(std::move(p));
}

void Camera::StreamSession::takeInbox() {
    std::deque<std::shared_ptr<const Cycle>> inbox;
    {
        std::lock_guard<std::mutex> lk(m_c.inboxMu);
        // Swapping keeps inboxMu held for a moment only, and admit takes m_mu without it.
        inbox.swap(m_c.inbox);
    }
    for (auto& cy : inbox) admit(cy);
}

// Cycles this connection makes for itself: flat out, and live images. Returns how long the next
// live image may be waited for (ms).
int Camera::StreamSession::makeOwnCycles(const StreamState& st, double rate, Clock::time_point now) {
    // A negative report rate means flat out: the next cycle is made once the queue is empty, so
    // the peer's reading sets the pace. The rate is checked here too, to avoid making cycles that
    // admit would drop.
    if (rate < 0 && m_queue.empty() && !st.frozen &&
        (st.maxRate <= 0 || now - m_lastAdmit >= milliseconds(1000 / st.maxRate)))
        admit(m_cam.makeCycle(nullptr, false));
    if (m_link != Link::Image || !st.live) return 50;
    auto period = milliseconds(st.maxRate > 0 ? 1000 / st.maxRate : 100);
    if (now >= m_liveNext) {
        admit(m_cam.makeCycle(nullptr, true));
        // Counted from now and not from the missed time, so a late loop does not send a burst to
        // catch up.
        m_liveNext = now + period;
    }
    return int(std::chrono::duration_cast<milliseconds>(m_liveNext - now).count());
}

// Reads control records; false when the peer is gone.
bool Camera::StreamSession::readControl() {
    uint8_t buf[4096];
    ssize_t n = ::read(m_c.fd, buf, sizeof buf);
    // A read of 0 is the peer's end. EAGAIN and EINTR leave n negative, so the loop below does
    // nothing and the link stays up.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    // Records may arrive split or joined: 30 bytes apply one record and leave 6 waiting for the
    // next read.
    for (ssize_t i = 0; i < n; ++i) {
        m_ctl[m_ctlHave++] = buf[i];
        if (m_ctlHave < sizeof m_ctl) continue;
        m_ctlHave = 0;
        applyControl(decodeControlRecord(m_ctl));
    }
    return true;
}

void Camera::StreamSession::applyControl(const ControlRecord& rec) {
    std::lock_guard<std::mutex> lk(m_cam.m_mu);
    // Logged before the tag and code are looked at, so records that change nothing appear in the
    // log too.
    appendToLog(m_cam.m_controlLog, ControlLogEntry{m_link, m_c.id, rec});
    if (rec.tag == kReportControlTag) {
        StreamState& s = m_c.state;
        switch (rec.code) {
        case REPREQ_MAX_RATE: s.maxRate = rec.arg1; break;
        case REPREQ_FREEZE_MODE:
            s.freezeMode = rec.arg1;
            s.failFlags = rec.arg2;
            // Mode 2 freezes at once; any other mode thaws the connection, which also arms mode 3
            // again.
            s.frozen = rec.arg1 == 2;
            break;
        case REPREQ_LIVE_START: if (m_link == Link::Image) s.live = true; break;
        case REPREQ_LIVE_STOP: s.live = false; break;
        case REPREQ_DROP_WHEN_BUSY: s.dropWhenBusy = rec.arg1 != 0; break;
        default: break;
        }
    }
    m_cam.m_changed.notify_all();
}

// Applies the fault that strikes this record, if any, before its first byte goes out.
void Camera::StreamSession::prepare(Pending& cur) {
    // Set first, because writeFront returns to the same record after a partial write and must not
    // take a second fault for it.
    cur.prepared = true;
    Fault f;
    if (!m_cam.takeFault(m_link, {FaultKind::WrongTag, FaultKind::WrongSize, FaultKind::Garbage, FaultKind::CloseLink,
                                  FaultKind::StallMidRecord},
                         &f))
        return;
    switch (f.kind) {
    case FaultKind::WrongTag:
    case FaultKind::WrongSize:
        // The cycle is shared and constant, so the changed word goes into a copy of the head.
        cur.ownHead = *cur.head;
        patchRecordWord(cur.ownHead, f, cur.cycle->wire.bigEndian);
        break;
    case FaultKind::Garbage:
        cur.ownHead = noise(f.garbageBytes ? f.garbageBytes : 1);
        cur.image = nullptr;
        cur.imageLen = 0;
        break;
    case FaultKind::CloseLink:
        cur.limit = std::min(f.atByte, cur.total());
        cur.closeAtLimit = true;
        break;
    case FaultKind::StallMidRecord:
        cur.limit = std::min(f.atByte, cur.total());
        cur.stallMs = f.stallMs;
        break;
    default: break;
    }
}

// Writes what the socket takes of the front record; false when the connection ends.
bool Camera::StreamSession::writeFront() {
    Pending& cur = m_queue.front();
    if (!cur.prepared) prepare(cur);
    // A limit of 10 lets 10 bytes out, and the next call closes or stalls. After a stall the limit
    // is lifted and the rest of the record follows from the same offset.
    if (cur.off == cur.limit) {
        if (cur.closeAtLimit) return false;
        m_stalled = true;
        m_stallForever = cur.stallMs < 0;
        m_stallUntil = Clock::now() + milliseconds(std::max(0, cur.stallMs));
        cur.limit = SIZE_MAX;
        return true;
    }
    const std::vector<uint8_t>& head = cur.h();
    const size_t end = std::min(cur.limit, cur.total());
    iovec iov[2];
    int n = 0;
    // With a head of 100 bytes, an image of 400, offset 60 and limit 300, this sends 40 bytes of
    // head and 200 of image. From offset 150 the other branch sends 150 bytes starting at image
    // byte 50.
    if (cur.off < head.size()) {
        iov[n++] = {const_cast<uint8_t*>(head.data() + cur.off), std::min(head.size(), end) - cur.off};
        if (end > head.size()) iov[n++] = {const_cast<uint8_t*>(cur.image), end - head.size()};
    } else {
        iov[n++] = {const_cast<uint8_t*>(cur.image + (cur.off - head.size())), end - cur.off};
    }
    ssize_t w = writeSomeV(m_c.fd, iov, n);
    // A full socket keeps the record and its offset for the next try.
    if (w < 0) return errno == EAGAIN || errno == EINTR;
    cur.off += size_t(w);
    if (cur.off >= cur.total()) {
        // This destroys the record that cur and head refer to, so neither may be used below.
        m_queue.pop_front();
        std::lock_guard<std::mutex> lk(m_cam.m_mu);
        ++m_cam.m_sent[linkIndex(m_link)];
        ++m_c.state.sent;
        m_cam.m_changed.notify_all();
    }
    return true;
}

void Camera::StreamSession::run() {
    setNonBlocking(m_c.fd);
    while (!m_cam.m_stop && !m_c.closeRequest) {
        takeInbox();
        double rate;
        // Read after the inbox, since a failed cycle taken from it may just have frozen this
        // connection.
        const StreamState st = state(&rate);
        const auto now = Clock::now();
        const int liveWait = makeOwnCycles(st, rate, now);
        // An endless stall lasts while its fault is active, a timed one until its time. Meanwhile
        // cycles are still queued and control records read.
        if (m_stalled && (m_stallForever ? !m_cam.faultActive(m_link, FaultKind::StallMidRecord) : now >= m_stallUntil))
            m_stalled = false;
        const bool wantOut = !m_queue.empty() && !m_stalled;
        // POLLOUT is asked for only with something to write; a writable socket would otherwise end
        // each poll at once and spin the loop.
        pollfd p[2] = {{m_c.fd, short(POLLIN | (wantOut ? POLLOUT : 0)), 0}, {m_c.wakeFd, POLLIN, 0}};
        // The short timeout bounds how late a stop, the end of a stall or a due live image is
        // noticed.
        int r = ::poll(p, 2, std::max(0, std::min(wantOut ? 50 : 20, liveWait)));
        if (r < 0 && errno != EINTR) break;
        // Reading clears the wake-up; left unread it would make the following polls return at
        // once.
        if (p[1].revents & POLLIN) {
            uint64_t v;
            (void)!::read(m_c.wakeFd, &v, sizeof v);
        }
        if (p[0].revents & POLLIN) {
            if (!readControl()) break;
        } else if (p[0].revents & (POLLHUP | POLLERR)) {
            break;
        }
        if (wantOut && (p[0].revents & POLLOUT) && !writeFront()) break;
    }
}

void Camera::streamLoop(const std::shared_ptr<StreamConn>& c) {
    StreamSession(*this, *c).run();
    ::close(c->fd);
    ::close(c->wakeFd);
    // Set after both descriptors are closed, so whoever sees it finds the session over.
    c->done = true;
    notifyChange();
}

}  // namespace camsim
