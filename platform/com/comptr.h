// ComPtr: a counted reference to an interface.
#pragma once
#include <utility>

#include "platform/com/unknown.h"

namespace nvcom {

// While m_p is set, this object owns exactly one reference to it. Copying adds a reference, moving
// hands the existing one over and leaves the source null, and the destructor releases what is
// still held.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Adds a reference of its own, so a pointer whose reference the caller already owns must go
    // through attach() instead, or that reference is never released.
    ComPtr(T* p) : m_p(p) { if (m_p) m_p->AddRef(); }
    ComPtr(const ComPtr& o) : ComPtr(o.m_p) {}
    ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ~ComPtr() { reset(); }
    // The temporary takes the new reference before the old one is released, so assigning a pointer
    // to itself cannot drop the last reference.
    ComPtr& operator=(const ComPtr& o) { ComPtr(o).swap(*this); return *this; }
    ComPtr& operator=(ComPtr&& o) noexcept { ComPtr(std::move(o)).swap(*this); return *this; }
    ComPtr& operator=(T* p) { ComPtr(p).swap(*this); return *this; }
    ComPtr& operator=(std::nullptr_t) { reset(); return *this; }

    // Takes over a reference the caller already owns.
    static ComPtr attach(T* p) { ComPtr r; r.m_p = p; return r; }
    // The caller now owns the reference and must release it.
    T* detach() { return std::exchange(m_p, nullptr); }
    // The member is cleared before Release runs, so code that the release triggers finds null here
    // and cannot release the same reference twice.
    void reset() { if (T* p = std::exchange(m_p, nullptr)) p->Release(); }
    void swap(ComPtr& o) noexcept { std::swap(m_p, o.m_p); }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Out-parameter slot: releases what is held first.
    T** put() { reset(); return &m_p; }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    // Copies the reference out (adds one).
    HRESULT copyTo(T** out) const {
        if (!out) return E_POINTER;
        *out = m_p;
        if (m_p) m_p->AddRef();
        return S_OK;
    }

    template <class Q>
    HRESULT as(ComPtr<Q>* out) const {
        // A null pointer leaves *out as it was; otherwise putVoid() empties it before the query.
        if (!m_p) return E_POINTER;
        return m_p->QueryInterface(Q::IID_, out->putVoid());
    }
    template <class Q>
    ComPtr<Q> as() const {
        ComPtr<Q> q;
        // The result is not checked: a null return stands both for an empty source and for an
        // interface that was refused.
        if (m_p) m_p->QueryInterface(Q::IID_, q.putVoid());
        return q;
    }

    // Compares the raw interface pointers; two different interfaces of one object need
    // sameObject() below.
    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.m_p == b.m_p; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.m_p == nullptr; }

private:
    T* m_p = nullptr;
};

// Two interface pointers name one object when their IUnknowns are the same pointer.
inline bool sameObject(IUnknown* a, IUnknown* b) {
    // Null matches only null.
    if (!a || !b) return a == b;
    ComPtr<IUnknown> ua, ub;
    a->QueryInterface(IUnknown::IID_, ua.putVoid());
    b->QueryInterface(IUnknown::IID_, ub.putVoid());
    return ua.get() == ub.get();
}

}  // namespace nvcom
