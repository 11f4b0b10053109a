/*
 * Subscribes to a connection's new-line event and keeps the text of each accepted event in a queue
 * that callers can wait on, read, index or enumerate. The event sink and the methods meet in one
 * shared Lines block: the sink appends at the back, Read takes from the front. A non-null source()
 * marks the queue as subscribed, and m_cookie belongs to that subscription. The block has no lock,
 * so events and calls have to run on the same thread, and WaitForLines therefore runs events
 * itself while it waits.
 */
#include "tamsyn/DvLineQueue.h"

#include <atomic>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/com/enumvariant.h"
#include "platform/com/propout.h"
#include "platform/win/runtime.h"
#include "tamsyn/comerror.h"
#include "tamsyn/eventwindow.h"
#include "tamsyn/factories.h"
#include "tamsyn/strings.h"

namespace tamsyn {

namespace {

// How often a wait for lines looks at the queue; events run in between.
constexpr int kLineWaitStepMs = 10;

HRESULT queueFailure(HRESULT hr, unsigned stringId) { return ReportComError(CLSID_DvLineQueue, IID_IDvLineQueue, hr, stringId); }

// The text of an event's string argument, bytes unchanged.
bool lineOf(const VARIANT* v, std::string* out) {
    if (!v) return false;
    // A string argument counts as a line whatever its text, so blank lines are queued too; other
    // types depend on whether the conversion at the end succeeds.
    if (v->vt == VT_BSTR) {
        *out = nvcom::toString(v->bstrVal);
        return true;
    }
    if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal) {
        *out = nvcom::toString(*v->pbstrVal);
        return true;
    }
    return nvcom::variantToString(*v, out);
}

}  // namespace

DvLineQueue::DvLineQueue() : m_lines(std::make_shared<Lines>()) {}

// Unsubscribes first, while the sink and cookie are still there to end the subscription with.
void DvLineQueue::FinalRelease() {
    Disconnect();
    m_sink.reset();
    m_lines->lines.clear();
}

HRESULT DvLineQueue::InterfaceSupportsErrorInfo(REFIID iid) { return iid == IID_IDvLineQueue ? S_OK : S_FALSE; }

HRESULT DvLineQueue::Connect(IDvASCIIConnection* toObj) {
    if (!toObj) return Disconnect();
    // Connecting again to the same object keeps the running subscription; a second one would queue
    // every line twice.
    if (source() && nvcom::sameObject(source(), toObj)) return S_OK;
    Disconnect();
    nvcom::ComPtr<IDvASCIIConnection> conn;
    // m_conn is set only after a successful subscribe, so a refused object leaves the queue
    // disconnected and a later WaitForLines fails at once. Lines queued from an earlier connection
    // stay, as Disconnect does not clear them.
    if (subscribe(toObj, &conn) == S_OK) m_conn = std::move(conn);
    return S_OK;
}

HRESULT DvLineQueue::ConnectOwner(IDvASCIIConnection* owner) {
    if (!owner) return Disconnect();
    if (source() && nvcom::sameObject(source(), owner)) return S_OK;
    Disconnect();
    nvcom::ComPtr<IDvASCIIConnection> conn;
    // Only the plain pointer is kept; the counted reference in conn ends with this call, so the
    // owner must outlive the subscription or disconnect first.
    if (subscribe(owner, &conn) == S_OK) m_owner = owner;
    return S_OK;
}

// Subscribes to toObj's lines; S_OK with *conn set, or S_FALSE (the failure's error information
// set) when toObj is no ASCII connection or takes no subscriber.
HRESULT DvLineQueue::subscribe(IDvASCIIConnection* toObj, nvcom::ComPtr<IDvASCIIConnection>* conn) {
    // An object that is no ASCII connection is refused before subscribing: the queue could not
    // end such a subscription later.
    HRESULT hr = toObj->QueryInterface(IID_IDvASCIIConnection, conn->putVoid());
    if (SUCCEEDED(hr)) {
        // One sink serves all later subscriptions. It captures a weak pointer, so an event
        // delivered after the queue is gone finds no block and is dropped.
        if (!m_sink) {
            std::weak_ptr<Lines> lines = m_lines;
            m_sink = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [lines](DISPID id, DISPPARAMS* params) {
                if (id != DISPID_OnNewLine) return;  // the other events are accepted and ignored
                auto l = lines.lock();
                std::string text;
                if (l && !l->keepOff && lineOf(nvcom::eventArg(params, 0), &text)) l->lines.push_back(std::move(text));
            });
        }
        hr = m_sink ? nvcom::adviseSink(conn->get(), IID__IDvConnectionEvents, m_sink.get(), &m_cookie) : E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        m_cookie = kNoCookie;
        conn->reset();
        queueFailure(hr, IDS_ASCII_EVENTS_FAILED);
        return S_FALSE;
    }
    return S_OK;
}

HRESULT DvLineQueue::Disconnect() {
    IDvASCIIConnection* from = source();
    if (!from) return S_OK;
    // The members are cleared before the unsubscribe call, so anything that call runs already sees
    // a disconnected queue. For an owner, held is empty and the caller keeps the object alive.
    const nvcom::ComPtr<IDvASCIIConnection> held = std::move(m_conn);  // alive until unsubscribed
    m_conn.reset();
    m_owner = nullptr;
    const DWORD cookie = m_cookie;
    m_cookie = kNoCookie;
    nvcom::unadviseSink(from, IID__IDvConnectionEvents, cookie);
    return S_OK;
}

// Waits until at least numLines lines are queued, without taking them out. A timeout of zero or
// less sets no limit, and numLines 0 succeeds at once on a connected queue.
HRESULT DvLineQueue::WaitForLines(LONG numLines, LONG msecTimeout) {
    if (!source()) return queueFailure(E_UNEXPECTED, IDS_LINEWAIT_NOT_CONNECTED);
    if (numLines < 0)
        return ReportComErrorText(CLSID_DvLineQueue, IID_IDvLineQueue, E_INVALIDARG, "Invalid number of lines %d",
                                  numLines);
    const DWORD start = nvrt::GetTickCount();
    const auto wanted = static_cast<size_t>(numLines);
    std::shared_ptr<Lines> lines = m_lines;  // a handler may release the queue meanwhile
    if (lines->lines.size() >= wanted) return S_OK;
    for (;;) {
        EventWindow::WaitForEvent(kLineWaitStepMs);
        // Lines the step brought count even when the step outlasted the wait (a loaded machine).
        if (lines->lines.size() >= wanted) return S_OK;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms.
        if (msecTimeout > 0 && nvrt::GetTickCount() - start > static_cast<DWORD>(msecTimeout)) break;
        // A queue detached meanwhile gets no more lines: waiting on would never end.
        if (!source()) return queueFailure(E_UNEXPECTED, IDS_LINEWAIT_NOT_CONNECTED);
    }
    return ReportComError(CLSID_DvLineQueue, IID_IDvLineQueue, DV_E_LINEWAIT_TIMEOUT, IDS_LINEWAIT_TIMEOUT, numLines);
}

HRESULT DvLineQueue::Read(BSTR* pLine) {
    if (FAILED(nvcom::outValue<BSTR>(nullptr, pLine))) return E_POINTER;
    auto& lines = m_lines->lines;
    // Read does not wait: an empty queue is a success.
    if (lines.empty()) return S_OK;  // a null string
    const std::string line = std::move(lines.front());
    lines.pop_front();
    return nvcom::outText(line, pLine);
}

HRESULT DvLineQueue::Count(LONG* pCount) {
    return nvcom::outValue(static_cast<LONG>(m_lines->lines.size()), pCount);
}

HRESULT DvLineQueue::get_Item(LONG nIndex, BSTR* pLine) {
    if (FAILED(nvcom::outValue<BSTR>(nullptr, pLine))) return E_POINTER;
    const auto& lines = m_lines->lines;
    // With three lines, 1 to 3 are valid and 3 reads element 2. Testing for less than 1 first
    // keeps negative values out of the unsigned cast.
    if (nIndex < 1 || static_cast<size_t>(nIndex) > lines.size()) return queueFailure(E_INVALIDARG, IDS_INDEX_ONE_BASED);
    return nvcom::outText(lines[static_cast<size_t>(nIndex) - 1], pLine);
}

HRESULT DvLineQueue::Clear() {
    m_lines->lines.clear();
    return S_OK;
}

std::deque<std::string> DvLineQueue::TakeLines() {
    std::deque<std::string> taken;
    // The swap empties the shared block but leaves it in place, so the sink goes on filling the
    // same one.
    taken.swap(m_lines->lines);
    return taken;
}

void DvLineQueue::PutLines(std::deque<std::string> lines) { m_lines->lines = std::move(lines); }

void DvLineQueue::AppendLines(std::deque<std::string> lines) {
    for (std::string& line : lines) m_lines->lines.push_back(std::move(line));
}

void DvLineQueue::PrependLines(std::deque<std::string> lines) {
    auto& queued = m_lines->lines;
    // Keeps the order of both parts: a, b put before a queued c gives a, b, c.
    queued.insert(queued.begin(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

// Lines arriving while this is set are lost, not held back; those already queued stay. The
// returned old value lets a caller restore it after nested use.
bool DvLineQueue::SetKeepOff(bool keepOff) { return std::exchange(m_lines->keepOff, keepOff); }

HRESULT DvLineQueue::get__NewEnum(IUnknown** ppEnum) {
    if (FAILED(nvcom::outValue<IUnknown*>(nullptr, ppEnum))) return E_POINTER;
    std::shared_ptr<std::vector<nvcom::Variant>> items;
    try {
        items = std::make_shared<std::vector<nvcom::Variant>>();
        items->reserve(m_lines->lines.size());
        for (const std::string& l : m_lines->lines) {
            items->emplace_back(std::string_view(l));
            // A null string is taken as a failed allocation and fails the whole call, so no
            // enumerator with a gap is handed out.
            if (!(*items).back().bstrVal) return E_OUTOFMEMORY;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // A snapshot of the lines, enumerated in order.
    IEnumVARIANT* e = nullptr;
    HRESULT hr = nvcom::VariantEnumerator<nvcom::Variant>::Make(std::move(items), 0, &e);
    *ppEnum = e;
    return hr;
}

TAMSYN_CLASS_FACTORY(CLSID_DvLineQueue, tamsyn::makeStandardFactory<DvLineQueue>);

}  // namespace tamsyn

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvLineQueue>() {
    // Built once, on first use. Clients may have bound to these numbers, so an existing member has
    // to keep its own.
    static const DispatchTable t = DispatchTableBuilder<IDvLineQueue>()
                                       .get("_NewEnum", DISPID_NEWENUM, &IDvLineQueue::get__NewEnum)
                                       .method("Connect", 1, &IDvLineQueue::Connect)
                                       .method("WaitForLines", 2, &IDvLineQueue::WaitForLines)
                                       .methodRet("Read", 3, &IDvLineQueue::Read)
                                       .methodRet("Count", 4, &IDvLineQueue::Count)
                                       .get("Item", 5, &IDvLineQueue::get_Item)
                                       .method("Disconnect", 6, &IDvLineQueue::Disconnect)
                                       .method("Clear", 7, &IDvLineQueue::Clear)
                                       .build();
    return t;
}
