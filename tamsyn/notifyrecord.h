// The message a connection posts to the event window for its worker's notifications. Each record
// is reference-counted (one reference at creation; the handler on the apartment thread releases
// it), holds a reference to the anchor of the connection it belongs to, and owns a copy of what it
// carries: a line, up to five 32-bit words, or a data object (a record holder, a part queue) that
// is disposed of with the record unless the handler takes it.
//
// The anchor, not the connection object, is what records reference: a worker never holds the
// connection itself, so it can never drop its last reference on the wrong thread. A connection
// cuts its anchor in its final release, after its worker has stopped; a record that is still
// queued then finds no owner and is discarded.
//
// Only records this process made are honoured: the handler looks the posted value up among the
// records in flight (and checks the routing range), so a stray or forged post to the window from
// another process never reaches a handler as a pointer.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/win/messages.h"

namespace tamsyn {

class NotifyAnchor {
public:
    explicit NotifyAnchor(void* owner) : m_owner(owner) {}
    void* Owner() const { return m_owner.load(); }
    void Cut() { m_owner.store(nullptr); }

private:
    std::atomic<void*> m_owner;
};

class NotifyRecord {
public:
    // A record of the routing range (EVW_ASCII_BASE ...) for the anchor's owner; null when memory
    // runs out.
    static NotifyRecord* Create(UINT range, std::shared_ptr<NotifyAnchor> anchor);
    // The record posted as param for that range, or null when param names none.
    static NotifyRecord* FromParam(LPARAM param, UINT range);
    // Number of records in flight (tests and diagnostics).
    static size_t Outstanding();

    void AddRef();
    // The last reference disposes of the data (unless taken) and frees the record.
    void Release();
    LPARAM Param() const { return reinterpret_cast<LPARAM>(this); }

    void* Owner() const { return m_anchor ? m_anchor->Owner() : nullptr; }
    // Hands the data over; the record no longer disposes of it.
    void* TakeData() {
        void* d = data;
        data = nullptr;
        return d;
    }

    std::string text;
    int32_t words[5] = {0, 0, 0, 0, 0};
    void* data = nullptr;
    void (*dispose)(void*) = nullptr;

private:
    NotifyRecord(UINT range, std::shared_ptr<NotifyAnchor> anchor) : m_range(range), m_anchor(std::move(anchor)) {}
    ~NotifyRecord();

    std::atomic<long> m_refs{1};
    UINT m_range;
    std::shared_ptr<NotifyAnchor> m_anchor;
};

}  // namespace tamsyn
