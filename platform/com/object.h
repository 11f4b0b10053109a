// Object implementation: interface maps, reference counting, aggregation, class factories and
// the per-module lock count.
//
// A class T derives from ComObjectRoot and from its interfaces, declares its interface list
// with NV_COM_MAP_BEGIN / NV_COM_ENTRY / NV_COM_MAP_END, may override FinalConstruct (its
// creation step) and FinalRelease (its final-release step), and is instantiated as
// ComObject<T> (plain) or AggregatedObject<T> (with an outer unknown).
//
// Every shared library that implements objects keeps its own lock count (moduleLockCount()),
// since this header's inline state is private to each library (hidden visibility).
#pragma once
#include <atomic>
#include <cstddef>
#include <new>
#include <utility>

#include "platform/com/comptr.h"

namespace nvcom {

// One interface of a class's map: its identifier and the conversion from the object (a T*,
// passed as void*) to that interface. The conversion is the compiler's own on a live object,
// never an offset measured on an address that holds no object.
struct InterfaceEntry {
    const IID* iid;
    void* (*cast)(void* object);
};

template <class T, class I>
void* castToInterface(void* object) {
    return static_cast<I*>(static_cast<T*>(object));
}
template <class T, class I, class Via>
void* castToInterfaceVia(void* object) {
    return static_cast<I*>(static_cast<Via*>(static_cast<T*>(object)));
}

// The lock count of the calling library: live objects, client-held factories, LockServer.
class ModuleLock {
public:
    long lock() { return ++m_count; }
    long unlock() { return --m_count; }
    long count() const { return m_count.load(); }
private:
    std::atomic<long> m_count{0};
};
inline ModuleLock& moduleLock() {
    static ModuleLock m;
    return m;
}

class ComObjectRoot {
public:
    // The class's creation step; a failure destroys the object and is returned to the creator.
    HRESULT FinalConstruct() { return S_OK; }
    // The class's final-release step, run before the destructor.
    void FinalRelease() {}

    // The outer unknown of an aggregated object, else null.
    IUnknown* outerUnknown() const { return m_outer; }

    // Looks iid up in the map of class C; self is the object as a C. Adds a reference through
    // the found interface.
    template <class C>
    static HRESULT mapQueryInterface(C* self, const InterfaceEntry* map, REFIID iid, void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!map || !map[0].iid) return E_NOINTERFACE;
        void* object = self;
        if (iid == IUnknown::IID_) {
            *ppv = map[0].cast(object);
        } else {
            for (const InterfaceEntry* e = map; e->iid; ++e) {
                if (*e->iid == iid) {
                    *ppv = e->cast(object);
                    break;
                }
            }
        }
        if (!*ppv) return E_NOINTERFACE;
        static_cast<IUnknown*>(*ppv)->AddRef();
        return S_OK;
    }

    std::atomic<ULONG> m_refCount{0};
    IUnknown* m_outer = nullptr;
};

#define NV_COM_MAP_BEGIN(cls)                                         \
    using ComMapClass_ = cls;                                         \
    static const ::nvcom::InterfaceEntry* comInterfaceMap() {         \
        static const ::nvcom::InterfaceEntry entries[] = {
#define NV_COM_ENTRY(I) {&I::IID_, &::nvcom::castToInterface<ComMapClass_, I>},
// An interface reached through another one (IDispatch through the default dual interface).
#define NV_COM_ENTRY_VIA(I, Via) {&I::IID_, &::nvcom::castToInterfaceVia<ComMapClass_, I, Via>},
#define NV_COM_MAP_END()                                                            \
    {nullptr, nullptr}};                                                            \
    return entries;                                                                 \
    }                                                                               \
    IUnknown* identityUnknown() {                                                   \
        return static_cast<IUnknown*>(comInterfaceMap()[0].cast(static_cast<ComMapClass_*>(this))); \
    }

// A plain (not aggregated) object.
template <class T>
class ComObject final : public T {
public:
    template <class... A>
    explicit ComObject(A&&... args) : T(std::forward<A>(args)...) { moduleLock().lock(); }

    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        return ComObjectRoot::mapQueryInterface(static_cast<typename T::ComMapClass_*>(this), T::comInterfaceMap(), iid,
                                                ppv);
    }
    ULONG AddRef() override { return ++this->m_refCount; }
    ULONG Release() override {
        ULONG r = --this->m_refCount;
        if (r == 0) destroy(this);
        return r;
    }

    // Runs the final-release step, the destructor, and gives the lock back.
    static void destroy(ComObject* p) {
        p->m_refCount = 1;  // a reference taken and dropped in the final-release step must not recurse
        p->FinalRelease();
        delete p;
        moduleLock().unlock();
    }

    // Allocates and constructs an object and runs its creation step (holding a temporary
    // reference meanwhile). On success *out holds one reference.
    template <class... A>
    static HRESULT create(ComObject** out, A&&... args) {
        if (!out) return E_POINTER;
        *out = nullptr;
        ComObject* p = new (std::nothrow) ComObject(std::forward<A>(args)...);
        if (!p) return E_OUTOFMEMORY;
        ++p->m_refCount;
        HRESULT hr = p->FinalConstruct();
        if (FAILED(hr)) {
            destroy(p);
            return hr;
        }
        *out = p;  // keeps the temporary reference as the caller's
        return S_OK;
    }

private:
    ~ComObject() = default;
};

// The object inside an aggregate: its interfaces hand AddRef, Release and QueryInterface to the
// outer unknown; an interface the outer does not answer is answered from the object's own list.
template <class T>
class ContainedObject final : public T {
public:
    explicit ContainedObject(IUnknown* outer) { this->m_outer = outer; }
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        HRESULT hr = this->m_outer->QueryInterface(iid, ppv);
        if (FAILED(hr))
            hr = ComObjectRoot::mapQueryInterface(static_cast<typename T::ComMapClass_*>(this), T::comInterfaceMap(),
                                                  iid, ppv);
        return hr;
    }
    ULONG AddRef() override { return this->m_outer->AddRef(); }
    ULONG Release() override { return this->m_outer->Release(); }
};

// An aggregated object: its own (inner) unknown keeps the count and is what the creator hands
// to the outer object.
template <class T>
class AggregatedObject final : public IUnknown {
public:
    explicit AggregatedObject(IUnknown* outer) : m_contained(outer) { moduleLock().lock(); }

    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid == IUnknown::IID_) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return ComObjectRoot::mapQueryInterface(static_cast<typename T::ComMapClass_*>(&m_contained),
                                                T::comInterfaceMap(), iid, ppv);
    }
    ULONG AddRef() override { return ++m_contained.m_refCount; }
    ULONG Release() override {
        ULONG r = --m_contained.m_refCount;
        if (r == 0) destroy(this);
        return r;
    }
    T* object() { return &m_contained; }

    static void destroy(AggregatedObject* p) {
        p->m_contained.m_refCount = 1;
        p->m_contained.FinalRelease();
        delete p;
        moduleLock().unlock();
    }
    static HRESULT create(IUnknown* outer, AggregatedObject** out) {
        *out = nullptr;
        auto* p = new (std::nothrow) AggregatedObject(outer);
        if (!p) return E_OUTOFMEMORY;
        ++p->m_contained.m_refCount;
        HRESULT hr = p->m_contained.FinalConstruct();
        if (FAILED(hr)) {
            destroy(p);
            return hr;
        }
        *out = p;
        return S_OK;
    }

private:
    ~AggregatedObject() = default;
    ContainedObject<T> m_contained;
};

// Creates an object of class T as a class factory does: plain without an outer unknown,
// aggregated with one (then only IUnknown may be asked for), and returns the asked interface.
template <class T>
HRESULT createInstance(IUnknown* outer, REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer && iid != IUnknown::IID_) return CLASS_E_NOAGGREGATION;
    if (outer) {
        AggregatedObject<T>* agg = nullptr;
        HRESULT hr = AggregatedObject<T>::create(outer, &agg);
        if (FAILED(hr)) return hr;
        hr = agg->QueryInterface(iid, ppv);
        agg->Release();  // the asked interface holds the object now, or it goes
        return hr;
    }
    ComObject<T>* obj = nullptr;
    HRESULT hr = ComObject<T>::create(&obj);
    if (FAILED(hr)) return hr;
    hr = obj->QueryInterface(iid, ppv);
    obj->Release();
    return hr;
}

// Makes a plain object of class T for the server's own use; *out holds one reference.
template <class T, class... A>
HRESULT makeObject(ComObject<T>** out, A&&... args) {
    return ComObject<T>::create(out, std::forward<A>(args)...);
}

// Reference counting of a class factory: the table's cache holds one reference; while a client
// holds another, the factory counts in the module's lock count.
class ClassFactoryBase : public IClassFactory {
public:
    virtual ~ClassFactoryBase() = default;
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid == IUnknown::IID_ || iid == IClassFactory::IID_) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override {
        ULONG r = ++m_ref;
        if (r == 2) moduleLock().lock();
        return r;
    }
    ULONG Release() override {
        ULONG r = --m_ref;
        if (r == 1) moduleLock().unlock();
        if (r == 0) delete this;
        return r;
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock) moduleLock().lock();
        else moduleLock().unlock();
        return S_OK;
    }

private:
    std::atomic<ULONG> m_ref{0};
};

template <class T>
class ClassFactory final : public ClassFactoryBase {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
        return createInstance<T>(outer, iid, ppv);
    }
};

// Makes the standard factory of class T for a server's class table; the table's cache holds the
// one reference it returns.
template <class T>
IClassFactory* makeCachedFactory() {
    auto* f = new (std::nothrow) ClassFactory<T>();
    if (f) f->AddRef();
    return f;
}

}  // namespace nvcom
