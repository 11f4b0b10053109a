// ComPtr: a counted reference to an interface.
#pragma once
#include <utility>

#include "platform/com/unknown.h"

namespace nvcom {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(T* p) : p_(p) { if (p_) p_->AddRef(); }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~ComPtr() { reset(); }
    ComPtr& operator=(const ComPtr& o) { ComPtr(o).swap(*this); return *this; }
    ComPtr& operator=(ComPtr&& o) noexcept { ComPtr(std::move(o)).swap(*this); return *this; }
    ComPtr& operator=(T* p) { ComPtr(p).swap(*this); return *this; }
    ComPtr& operator=(std::nullptr_t) { reset(); return *this; }

    // Takes over a reference the caller already owns.
    static ComPtr attach(T* p) { ComPtr r; r.p_ = p; return r; }
    T* detach() { return std::exchange(p_, nullptr); }
    void reset() { if (T* p = std::exchange(p_, nullptr)) p->Release(); }
    void swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Out-parameter slot: releases what is held first.
    T** put() { reset(); return &p_; }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    // Copies the reference out (adds one).
    HRESULT copyTo(T** out) const {
        if (!out) return E_POINTER;
        *out = p_;
        if (p_) p_->AddRef();
        return S_OK;
    }

    template <class Q>
    HRESULT as(ComPtr<Q>* out) const {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(Q::IID_, out->putVoid());
    }
    template <class Q>
    ComPtr<Q> as() const {
        ComPtr<Q> q;
        if (p_) p_->QueryInterface(Q::IID_, q.putVoid());
        return q;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};

// Two interface pointers name one object when their IUnknowns are the same pointer.
inline bool sameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b) return a == b;
    ComPtr<IUnknown> ua, ub;
    a->QueryInterface(IUnknown::IID_, ua.putVoid());
    b->QueryInterface(IUnknown::IID_, ub.putVoid());
    return ua.get() == ub.get();
}

}  // namespace nvcom
