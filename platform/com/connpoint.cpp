/*
 * Keeps the sinks registered for one event interface, fires events at them, and supplies both ends
 * of the connection. On the source side, a container hands out its connection point, Advise stores
 * a sink under a cookie, and fire calls a copy of the list. On the receiving side,
 * makeDispatchSink wraps a handler function as a sink, and adviseSink and unadviseSink find the
 * point through the container. The sink list and the cookie counter are shared state under a
 * mutex, which is let go before a sink is invoked or a removed one released.
 */
#include "platform/com/connpoint.h"

#include <atomic>
#include <memory>
#include <new>

#include "platform/com/listenum.h"

namespace nvcom {

namespace {

// What the enumerator holds for one connection: its own counted reference, so the sink outlives an
// Unadvise for as long as the enumeration needs it.
struct Connection {
    ComPtr<IUnknown> sink;
    DWORD cookie;
};

// Tells the enumerator how to fill and empty a CONNECTDATA: the copy carries a reference that its
// receiver must release, and clear gives that reference back.
struct CopyConnection {
    static HRESULT copy(const Connection& c, CONNECTDATA* out) {
        out->pUnk = c.sink.get();
        if (out->pUnk) out->pUnk->AddRef();
        out->dwCookie = c.cookie;
        return S_OK;
    }
    static void clear(CONNECTDATA* out) {
        if (out->pUnk) out->pUnk->Release();
        out->pUnk = nullptr;
    }
};

// The same contract for connection points: copy adds a reference for the receiver, clear releases
// it and nulls the slot.
struct CopyPoint {
    static HRESULT copy(const ComPtr<IConnectionPoint>& point, IConnectionPoint** out) {
        point.copyTo(out);
        return S_OK;
    }
    static void clear(IConnectionPoint** out) {
        if (*out) (*out)->Release();
        *out = nullptr;
    }
};

using ConnectionEnumerator = ListEnumerator<IEnumConnections, CONNECTDATA, Connection, CopyConnection>;
using PointEnumerator = ListEnumerator<IEnumConnectionPoints, IConnectionPoint*, ComPtr<IConnectionPoint>, CopyPoint>;

}  // namespace

HRESULT enumConnectionPoints(const std::vector<IConnectionPoint*>& points, IEnumConnectionPoints** ppEnum) {
    // A point's reference is its container's: the enumerator keeps the container alive.
    auto list = std::make_shared<std::vector<ComPtr<IConnectionPoint>>>(points.begin(), points.end());
    return PointEnumerator::Make(std::move(list), 0, ppEnum);
}

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (iid == IUnknown::IID_ || iid == IConnectionPoint::IID_) {
        *ppv = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = m_iid;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
    if (!ppCPC) return E_POINTER;
    *ppCPC = m_owner;
    m_owner->AddRef();
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    // The sink must speak the event interface; every event interface here is dispatch-only.
    ComPtr<IDispatch> disp;
    // The pointer received for m_iid is kept as an IDispatch, so the sink has to answer that
    // identifier with its dispatch interface, as DispatchSink does.
    if (FAILED(sink->QueryInterface(m_iid, disp.putVoid())) || !disp) return CONNECT_E_CANNOTCONNECT;
    std::lock_guard<std::mutex> lock(m_mutex);
    DWORD c = m_nextCookie++;
    // After 0xFFFFFFFF the counter wraps to 0 and is moved on to 1, because 0 is what *cookie
    // holds after a failed Advise.
    if (m_nextCookie == 0) m_nextCookie = 1;
    m_sinks.push_back({c, disp});
    *cookie = c;
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    ComPtr<IDispatch> dropped;  // released outside the lock: the sink may call back
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
            if (it->cookie == cookie) {
                dropped = std::move(it->sink);
                m_sinks.erase(it);
                return S_OK;
            }
        }
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    // The enumerator gets a copy of the list as it stands now; later Advise and Unadvise calls do
    // not change what it walks.
    auto list = std::make_shared<std::vector<Connection>>();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Entry& e : m_sinks) list->push_back({ComPtr<IUnknown>(e.sink.get()), e.cookie});
    }
    return ConnectionEnumerator::Make(std::move(list), 0, ppEnum);
}

// Copying the pointers adds a reference to each sink, so fire can work without the lock and a sink
// stays alive through its call even if it is unadvised meanwhile.
std::vector<ComPtr<IDispatch>> ConnectionPoint::snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ComPtr<IDispatch>> out;
    out.reserve(m_sinks.size());
    for (const Entry& e : m_sinks) out.push_back(e.sink);
    return out;
}

size_t ConnectionPoint::sinkCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sinks.size();
}

void ConnectionPoint::fire(DISPID dispid, const std::vector<Variant>& args) const {
    // A sink may advise or unadvise from within its handler without deadlock. The change counts
    // from the next event on: a sink removed during this one can still be called.
    for (const ComPtr<IDispatch>& sink : snapshot()) {
        std::vector<VARIANT> rev(args.size());
        // Automation passes arguments last to first. With three arguments, args[0] goes to rev[2]
        // and args[2] to rev[0]. The array is rebuilt for each sink, so one that overwrites a slot
        // does not alter the slots the next one gets.
        for (size_t i = 0; i < args.size(); ++i) rev[args.size() - 1 - i] = args[i];
        DISPPARAMS p;
        p.rgvarg = rev.empty() ? nullptr : rev.data();
        p.cArgs = static_cast<UINT>(rev.size());
        Variant result;
        // The returned code and the result are dropped, so a sink that fails does not keep the
        // event from the others.
        sink->Invoke(dispid, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &p, &result, nullptr, nullptr);
    }
}

void ConnectionPoint::clear() {
    // Swapped out under the lock and destroyed after it is let go, since releasing a sink can run
    // code that calls back into this object.
    std::vector<Entry> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old.swap(m_sinks);
    }
}

HRESULT SingleConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    return enumConnectionPoints({&m_cp}, ppEnum);
}

HRESULT SingleConnectionPointContainer::FindConnectionPoint(REFIID iid, IConnectionPoint** ppCP) {
    if (!ppCP) return E_POINTER;
    *ppCP = nullptr;
    // There is one point, so one event interface identifier is accepted; the caller owns the
    // reference added below.
    if (iid != m_cp.eventIid()) return CONNECT_E_NOCONNECTION;
    *ppCP = &m_cp;
    m_cp.AddRef();
    return S_OK;
}

namespace {

// Adapts a handler function to IDispatch. It offers no type information and resolves no names, so
// a source must call it by dispatch identifier, as ConnectionPoint::fire does.
class DispatchSink final : public IDispatch {
public:
    DispatchSink(const IID& iid, SinkHandler h) : m_iid(iid), m_handler(std::move(h)) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Accepting the event interface's own identifier is what lets Advise take this sink.
        if (iid == IUnknown::IID_ || iid == IDispatch::IID_ || iid == m_iid) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override {
        ULONG r = --m_ref;
        if (r == 0) delete this;
        return r;
    }
    HRESULT GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
        if (pp) *pp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, const char**, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        // The handler sees the arguments in reversed order: the first one is p->rgvarg[p->cArgs -
        // 1]. Its outcome is not reported; the source gets S_OK even with an empty handler.
        if (m_handler) m_handler(id, p);
        return S_OK;
    }

private:
    // Private, so the object cannot live on the stack or be deleted from outside; Release destroys
    // it.
    ~DispatchSink() = default;
    IID m_iid;
    SinkHandler m_handler;
    // Starts at 0; the ComPtr in makeDispatchSink takes the first reference.
    std::atomic<ULONG> m_ref{0};
};

}  // namespace

ComPtr<IDispatch> makeDispatchSink(const IID& eventIid, SinkHandler handler) {
    return ComPtr<IDispatch>(new DispatchSink(eventIid, std::move(handler)));
}

// Asks the source for its container, the container for the point of eventIid, and the point for a
// connection. The first step that fails gives the result, and *cookie is written only if Advise is
// reached. Keep the cookie: unadviseSink needs it with the same eventIid.
HRESULT adviseSink(IUnknown* source, const IID& eventIid, IUnknown* sink, DWORD* cookie) {
    if (!source) return E_POINTER;
    ComPtr<IConnectionPointContainer> cpc;
    HRESULT hr = source->QueryInterface(IConnectionPointContainer::IID_, cpc.putVoid());
    if (FAILED(hr)) return hr;
    ComPtr<IConnectionPoint> cp;
    hr = cpc->FindConnectionPoint(eventIid, cp.put());
    if (FAILED(hr)) return hr;
    return cp->Advise(sink, cookie);
}

HRESULT unadviseSink(IUnknown* source, const IID& eventIid, DWORD cookie) {
    if (!source) return E_POINTER;
    ComPtr<IConnectionPointContainer> cpc;
    HRESULT hr = source->QueryInterface(IConnectionPointContainer::IID_, cpc.putVoid());
    if (FAILED(hr)) return hr;
    ComPtr<IConnectionPoint> cp;
    hr = cpc->FindConnectionPoint(eventIid, cp.put());
    if (FAILED(hr)) return hr;
    // The point is looked up afresh, so the caller has to keep only the source and the cookie; an
    // unknown cookie gives CONNECT_E_NOCONNECTION from a ConnectionPoint.
    return cp->Unadvise(cookie);
}

}  // namespace nvcom
