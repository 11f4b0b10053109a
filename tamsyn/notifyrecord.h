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
// another process never reaches a handler as a pointer. Every range's handler goes through
// NotifyRecord::FromParam for that.
//
// Links come and go under one owner: the anchor counts them. A close the owner makes itself
// starts a new generation (BeginClose) before it stops the worker, and the link opened after it
// belongs to the generation current at its open (LinkOpening). Each record carries the generation
// of the link it came from, so a handler can tell work of a link that has been closed since (a
// drop still queued when the owner disconnected or reconnected) from work of the live link, and
// discard it: a stop never re-enters its own link through a stale drop.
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

    // Apartment thread, at the start of a close the owner makes itself: every record of the
    // links before is stale from now on. Returns the new generation.
    uint32_t BeginClose() { return ++m_generation; }
    // Apartment thread, just before a link is opened (its worker starts after this): the new
    // link's records carry the current generation.
    void LinkOpening() { m_linkGeneration.store(m_generation.load()); }
    uint32_t Generation() const { return m_generation.load(); }
    // The generation of the link opened last (what a worker's records are stamped with).
    uint32_t LinkGeneration() const { return m_linkGeneration.load(); }

private:
    std::atomic<void*> m_owner;
    std::atomic<uint32_t> m_generation{0};
    std::atomic<uint32_t> m_linkGeneration{0};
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
    // The generation of the link the record came from (stamped at Create).
    uint32_t Generation() const { return m_generation; }
    // A record of a link that its owner has closed (or begun to close) since it was made.
    bool IsStale() const { return !m_anchor || m_generation != m_anchor->Generation(); }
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
    NotifyRecord(UINT range, std::shared_ptr<NotifyAnchor> anchor)
        : m_range(range), m_anchor(std::move(anchor)), m_generation(m_anchor ? m_anchor->LinkGeneration() : 0) {}
    ~NotifyRecord();

    std::atomic<long> m_refs{1};
    UINT m_range;
    std::shared_ptr<NotifyAnchor> m_anchor;
    uint32_t m_generation;
};

}  // namespace tamsyn
