// Connection points: an object's outgoing event interface. Sinks are IDispatch objects; an
// event is fired by calling Invoke with its dispatch id on each sink of a snapshot of the list,
// since a sink may unadvise (or advise another) while events are being delivered.
#pragma once
#include <functional>
#include <mutex>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/variant.h"

// The locale events are sent with.
constexpr LCID LOCALE_USER_DEFAULT = 0x400;

namespace nvcom {

class NV_EXPORT ConnectionPoint final : public IConnectionPoint {
public:
    // owner: the object that holds this point (its container); the point lives inside it and
    // hands its reference counting to it.
    ConnectionPoint(IConnectionPointContainer* owner, const IID& eventIid) : m_owner(owner), m_iid(eventIid) {}
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID iid, void** ppv) override;
    ULONG AddRef() override { return m_owner->AddRef(); }
    ULONG Release() override { return m_owner->Release(); }
    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections** ppEnum) override;

    const IID& eventIid() const { return m_iid; }
    std::vector<ComPtr<IDispatch>> snapshot() const;
    size_t sinkCount() const;
    // Calls every sink's Invoke(dispid) with the arguments in natural order and the user's default
    // locale; results ignored.
    void fire(DISPID dispid, const std::vector<Variant>& args = {}) const;
    // Drops every sink (final release of the owner).
    void clear();

private:
    struct Entry {
        DWORD cookie;
        ComPtr<IDispatch> sink;
    };
    IConnectionPointContainer* m_owner;
    IID m_iid;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_sinks;
    DWORD m_nextCookie = 1;
};

// The container side for an object with one event interface: derive from it, hold the point.
class NV_EXPORT SingleConnectionPointContainer : public IConnectionPointContainer {
public:
    explicit SingleConnectionPointContainer(const IID& eventIid) : m_cp(this, eventIid) {}
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** ppCP) override;
    ConnectionPoint& connectionPoint() { return m_cp; }
    const ConnectionPoint& connectionPoint() const { return m_cp; }

private:
    ConnectionPoint m_cp;
};

// An enumerator of a container's points (in the given order), for EnumConnectionPoints.
NV_EXPORT HRESULT enumConnectionPoints(const std::vector<IConnectionPoint*>& points, IEnumConnectionPoints** ppEnum);

// A ready-made sink for clients and tests: answers IUnknown, IDispatch and the given event
// interface, and hands every Invoke to a function.
using SinkHandler = std::function<void(DISPID dispid, DISPPARAMS* params)>;
NV_EXPORT ComPtr<IDispatch> makeDispatchSink(const IID& eventIid, SinkHandler handler);

// Advise/Unadvise by container and event interface.
NV_EXPORT HRESULT adviseSink(IUnknown* source, const IID& eventIid, IUnknown* sink, DWORD* cookie);
NV_EXPORT HRESULT unadviseSink(IUnknown* source, const IID& eventIid, DWORD cookie);

// The i-th argument (natural order) of an event call.
inline VARIANT* eventArg(DISPPARAMS* params, UINT i) {
    return (params && i < params->cArgs) ? &params->rgvarg[params->cArgs - 1 - i] : nullptr;
}

}  // namespace nvcom
