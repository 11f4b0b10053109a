/*
 * Keeps one process-wide set of the addresses of live notification records. Create enters a
 * record, its destructor takes it out, and lookups and counts read the set under the same mutex.
 * The set holds no references, so being listed keeps no record alive.
 */
#include "tamsyn/notifyrecord.h"

#include <mutex>
#include <new>
#include <unordered_set>

namespace tamsyn {

namespace {

struct InFlight {
    std::mutex lock;
    std::unordered_set<const NotifyRecord*> records;
};
InFlight& inFlight() {
    static auto* f = new InFlight;  // records may still be released during static destruction
    return *f;
}

}  // namespace

NotifyRecord* NotifyRecord::Create(UINT range, std::shared_ptr<NotifyAnchor> anchor) {
    NotifyRecord* r = new (std::nothrow) NotifyRecord(range, std::move(anchor));
    if (!r) return nullptr;
    try {
        InFlight& f = inFlight();
        std::lock_guard<std::mutex> lk(f.lock);
        f.records.insert(r);
    } catch (const std::bad_alloc&) {
        // Unwinding has already freed the mutex, so the destructor can lock it again; erasing an
        // address that was not inserted does nothing.
        delete r;
        return nullptr;
    }
    return r;
}

NotifyRecord* NotifyRecord::FromParam(LPARAM param, UINT range) {
    auto* r = reinterpret_cast<NotifyRecord*>(param);
    InFlight& f = inFlight();
    std::lock_guard<std::mutex> lk(f.lock);
    // Membership is tested by address alone, before m_range is read, since param may point at no
    // record. No reference is added for the caller.
    if (!f.records.count(r)) return nullptr;
    return r->m_range == range ? r : nullptr;
}

size_t NotifyRecord::Outstanding() {
    InFlight& f = inFlight();
    std::lock_guard<std::mutex> lk(f.lock);
    return f.records.size();
}

void NotifyRecord::AddRef() { ++m_refs; }

void NotifyRecord::Release() {
    if (--m_refs == 0) delete this;
}

NotifyRecord::~NotifyRecord() {
    {
        InFlight& f = inFlight();
        std::lock_guard<std::mutex> lk(f.lock);
        f.records.erase(this);
    }
    // Runs outside the lock: a dispose that releases another record would otherwise lock the same
    // non-recursive mutex twice.
    if (data && dispose) dispose(data);
}

}  // namespace tamsyn
