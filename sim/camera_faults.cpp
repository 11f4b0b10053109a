// Misbehaviour on demand: which fault strikes when, and what it does to the bytes.
#include "sim/camera_internal.h"

#include <algorithm>
#include <random>
#include <sys/socket.h>

namespace camsim {

// The generator is shared by all callers, hence the lock. Its fixed seed makes a run repeatable as
// long as the calls come in the same order with the same sizes.
std::vector<uint8_t> noise(size_t n) {
    static std::mt19937 rng(12345);
    static std::mutex rngMu;
    std::lock_guard<std::mutex> lk(rngMu);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

// Overwrites four bytes, at offset 0 or 4, and leaves the length alone. False means the record is
// unchanged: another kind of fault, or fewer than 4 or 8 bytes.
bool patchRecordWord(std::vector<uint8_t>& record, const Fault& f, bool bigEndian) {
    size_t at;
    if (f.kind == FaultKind::WrongTag) at = 0;
    else if (f.kind == FaultKind::WrongSize) at = 4;
    else return false;
    if (record.size() < at + 4) return false;
    if (bigEndian) putBE32(&record[at], f.value);
    else putLE32(&record[at], f.value);
    return true;
}

XmodemFaults xmodemFaultsOf(const Fault& f) {
    XmodemFaults xf;
    switch (f.kind) {
    case FaultKind::BadCrc: xf.badCrcBlock = f.block; break;
    case FaultKind::RepeatBlock: xf.repeatBlock = f.block; break;
    case FaultKind::Cancel: xf.cancelAtBlock = f.block; break;
    case FaultKind::StallMidRecord:
        xf.stallAtBlock = f.block;
        // A negative stallMs, which ftpStore treats as lasting until the fault is cleared, becomes
        // a fixed 60000 here.
        xf.stallMs = f.stallMs < 0 ? 60000 : f.stallMs;
        break;
    case FaultKind::CloseLink: xf.stopAtBlock = f.block; break;
    default: break;
    }
    return xf;
}

// Drops at most one bang per line, since the dropped one already ends the line start: "!!A\n!B"
// becomes "!A\nB".
std::string withoutLeadingBangs(const std::string& text) {
    std::string stripped;
    bool atStart = true;
    for (char ch : text) {
        if (!(atStart && ch == '!')) stripped.push_back(ch);
        atStart = ch == '\n';
    }
    return stripped;
}

// A link holds one fault at a time; a new one replaces the old and restarts its countdown.
void Camera::setFault(Link link, const Fault& fault) {
    std::lock_guard<std::mutex> lk(m_mu);
    m_faults[link] = fault;
    m_faultCountdown[link] = fault.afterRecords;
}

void Camera::clearFault(Link link) {
    std::lock_guard<std::mutex> lk(m_mu);
    m_faults.erase(link);
    m_faultCountdown.erase(link);
}

bool Camera::faultActive(Link link, FaultKind kind) const {
    std::lock_guard<std::mutex> lk(m_mu);
    auto it = m_faults.find(link);
    return it != m_faults.end() && it->second.kind == kind;
}

// Only calls that ask for the fault's kind count down. With afterRecords 2, two such calls return
// false and the third strikes.
bool Camera::takeFault(Link link, std::initializer_list<FaultKind> kinds, Fault* out) {
    std::lock_guard<std::mutex> lk(m_mu);
    auto it = m_faults.find(link);
    if (it == m_faults.end()) return false;
    if (std::find(kinds.begin(), kinds.end(), it->second.kind) == kinds.end()) return false;
    int& countdown = m_faultCountdown[link];
    if (countdown > 0) {
        --countdown;
        return false;
    }
    *out = it->second;
    // An endless stall stays set even when it is marked once, because ftpStore's pause polls
    // faultActive and would end at once if the fault were erased here.
    bool keep = !it->second.once || (it->second.kind == FaultKind::StallMidRecord && it->second.stallMs < 0);
    if (!keep) {
        m_faults.erase(it);
        m_faultCountdown.erase(link);
    } else {
        countdown = it->second.afterRecords;  // a repeating fault strikes again after as many records
    }
    return true;
}

void Camera::setRefuseConnections(Link link, bool refuse) {
    for (auto& l : m_listeners)
        if (l && l->link == link) l->refuse = refuse;
    // wait until the accept loop has closed or reopened its socket
    waitFor([&] {
        // Not settled yet: still open while refusing, or still closed while accepting.
        for (auto& l : m_listeners)
            if (l && l->link == link && ((l->fd >= 0) == refuse)) return false;
        return true;
    }, 2000);
}

// Takes m_mu itself, so callers must not hold it.
void Camera::dropConnections(Link link) {
    std::lock_guard<std::mutex> lk(m_mu);
    for (auto& s : m_streams)
        if (s->link == link && !s->done) {
            s->closeRequest = true;
            s->wake();
        }
    for (auto& c : m_commands)
        if (c->link == link && !c->done) {
            c->closeRequest = true;
            // Shutdown, not close: a session such as ftpSession still closes the descriptor
            // itself.
            if (c->ownsFd) ::shutdown(c->fd, SHUT_RDWR);
        }
}

}  // namespace camsim
