/*
 * Keeps a table of numbered camera parameters with cached values and exchanges them with a camera
 * over an attached ASCII connection. A define call fills an entry and marks it stale; reads and
 * writes then find it by number, check its kind and need a connection. A stale or forced read goes
 * through ReadFromCamera and a write to the device through SendValue, and both clear the stale and
 * pending marks only when the exchange succeeds. Both use m_conn, so Connect has to come before
 * the first read or write.
 */
#include "tamsyn/DvDeviceRegistry.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>

#include "platform/com/bstr.h"
#include "platform/com/propout.h"
#include "tamsyn/comerror.h"
#include "tamsyn/factories.h"
#include "tamsyn/strings.h"

namespace tamsyn {

namespace {

// The leading decimal number of a text as the run-time's text-to-long conversion reads it.
LONG LeadingLong(const std::string& text) {
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    // Clamped instead of cut to the low bits: "3000000000" gives 2147483647. Text that does not
    // start with a number gives 0, and "12abc" gives 12.
    if (v > std::numeric_limits<LONG>::max()) return std::numeric_limits<LONG>::max();
    if (v < std::numeric_limits<LONG>::min()) return std::numeric_limits<LONG>::min();
    return static_cast<LONG>(v);
}

}  // namespace

DvDeviceRegistry::DvDeviceRegistry() : m_entries(kEntries) {}

void DvDeviceRegistry::FinalRelease() { m_conn.reset(); }

HRESULT DvDeviceRegistry::InterfaceSupportsErrorInfo(REFIID iid) {
    return iid == IID_IDvDeviceRegistry ? S_OK : S_FALSE;
}

bool DvDeviceRegistry::IsCommandSafe(const std::string& text) {
    // The bytes are taken as unsigned: as signed values, those from 0x80 up would be negative,
    // fall below 0x20 and be refused.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

DvDeviceRegistry::Entry* DvDeviceRegistry::At(LONG id) {
    // Valid numbers run from 0 to 1023; callers must test for null before they use the entry.
    return id >= 0 && id < kEntries ? &m_entries[size_t(id)] : nullptr;
}

HRESULT DvDeviceRegistry::Define(LONG id, BSTR bstrPath, Kind kind, const std::string& text, LONG number) {
    Entry* e = At(id);
    if (!e) return E_FAIL;
    const std::string path = nvcom::toString(bstrPath);
    // Tested before the entry is touched, so a refused definition leaves the earlier one in force.
    if (!IsCommandSafe(path) || path.find('=') != std::string::npos)
        return ReportComError(CLSID_DvDeviceRegistry, IID_IDvDeviceRegistry, E_INVALIDARG, IDS_INVALID_COMMAND);
    e->defined = true;
    // A new definition is stale, so the first read asks the camera even though a default is
    // already cached.
    e->stale = true;
    e->writePending = false;
    e->kind = kind;
    e->path = path;
    e->stringValue = text;
    e->longValue = number;
    return S_OK;
}

HRESULT DvDeviceRegistry::DefineString(LONG id, BSTR bstrRegPath, BSTR bstrDefault) {
    return Define(id, bstrRegPath, KindString, nvcom::toString(bstrDefault), 0);
}

HRESULT DvDeviceRegistry::DefineLong(LONG id, BSTR bstrRegPath, LONG lDefault) {
    return Define(id, bstrRegPath, KindLong, std::string(), lDefault);
}

HRESULT DvDeviceRegistry::ReadFromCamera(Entry& e, LONG timeoutMs) {
    const nvcom::Bstr command("!" + e.path);
    // The camera's verdict: "!ERR" (S_FALSE) leaves the cache as it is, whatever lines came.
    HRESULT hr = m_conn->CommandSend(command.get(), timeoutMs);
    if (hr != S_OK) return hr;
    BSTR raw = nullptr;
    hr = m_conn->LineRead(timeoutMs, &raw);
    // Bound to an owner before the result is tested, so a string handed out along with a failure
    // is released too.
    const nvcom::Bstr line = nvcom::Bstr::attach(raw);
    if (FAILED(hr)) return hr;
    const std::string text = nvcom::toString(line.get());
    if (text.empty()) return S_OK;  // no value line in time: the cached value stands
    // A value line repeats the "!" of the command, as in "!25"; a line without it is an error and
    // leaves the cache and its stale mark alone.
    if (text[0] != '!') return E_FAIL;
    const std::string value = text.substr(1);
    if (e.kind == KindString) e.stringValue = value;
    else e.longValue = LeadingLong(value);
    e.stale = false;
    e.writePending = false;
    return S_OK;
}

HRESULT DvDeviceRegistry::SendValue(Entry& e, const std::string& value) {
    // For the path "/PID/PID0/max2D" and the value 25 this sends "!/PID/PID0/max2D=25".
    const nvcom::Bstr command("!" + e.path + "=" + value);
    // A refusal ("!ERR": S_FALSE with the error information) is handed on as it is.
    const HRESULT hr = m_conn->CommandSend(command.get(), -1);
    // The pending mark set by the caller stays on this way out, and so does the new cached value.
    if (hr != S_OK) return hr;
    e.stale = false;
    e.writePending = false;
    return S_OK;
}

HRESULT DvDeviceRegistry::ReadString(LONG id, LONG bFromDevice, BSTR* bstrValue) {
    Entry* e = At(id);
    // Without a connection even a cached value is not handed out.
    if (!e || !m_conn || e->kind != KindString) return E_FAIL;
    if (!bstrValue) return E_POINTER;
    // When no value line comes in time, the read still succeeds with the cached text, which may be
    // the default, and the entry stays stale, so the next read asks again.
    if (e->stale || bFromDevice) {
        const HRESULT hr = ReadFromCamera(*e, kStringReadTimeoutMs);
        if (hr != S_OK) return hr;
    }
    return nvcom::outTextOrNull(e->stringValue, bstrValue);
}

HRESULT DvDeviceRegistry::ReadLong(LONG id, LONG bFromDevice, LONG* pValue) {
    Entry* e = At(id);
    if (!e || !m_conn || e->kind != KindLong) return E_FAIL;
    if (!pValue) return E_POINTER;
    if (e->stale || bFromDevice) {
        const HRESULT hr = ReadFromCamera(*e, kLongReadTimeoutMs);
        // S_FALSE from a refused command also ends here, with pValue not written.
        if (hr != S_OK) return hr;
    }
    return nvcom::outValue(e->longValue, pValue);
}

HRESULT DvDeviceRegistry::WriteLong(LONG id, LONG lValue, LONG bToDevice) {
    Entry* e = At(id);
    if (!e || !m_conn || e->kind != KindLong) return E_FAIL;
    // Cached before sending: with bToDevice 0 the value stays local, and later plain reads return
    // it without asking the camera.
    e->longValue = lValue;
    e->stale = false;
    e->writePending = true;
    if (!bToDevice) return S_OK;
    return SendValue(*e, std::to_string(lValue));
}

HRESULT DvDeviceRegistry::WriteString(LONG id, BSTR bstrValue, LONG bToDevice) {
    Entry* e = At(id);
    if (!e || !m_conn || e->kind != KindString) return E_FAIL;
    const std::string value = nvcom::toString(bstrValue);
    // Checked before it is cached too: the cache holds only what could be sent.
    if (!IsCommandSafe(value))
        return ReportComError(CLSID_DvDeviceRegistry, IID_IDvDeviceRegistry, E_INVALIDARG, IDS_INVALID_COMMAND);
    e->stringValue = value;
    e->stale = false;
    e->writePending = true;
    if (!bToDevice) return S_OK;
    return SendValue(*e, value);
}

HRESULT DvDeviceRegistry::Connect(IDvASCIIConnection* objConnection) {
    if (!objConnection) {
        m_conn.reset();
        return S_OK;
    }
    nvcom::ComPtr<IDvASCIIConnection> conn;
    const HRESULT hr = objConnection->QueryInterface(IID_IDvASCIIConnection, conn.putVoid());
    // An object that is no ASCII connection detaches like a null one and reports success; other
    // failures keep the present connection.
    if (hr == E_NOINTERFACE) {
        m_conn.reset();
        return S_OK;
    }
    if (FAILED(hr)) return hr;
    m_conn = conn;
    return S_OK;
}

HRESULT DvDeviceRegistry::Disconnect() {
    m_conn.reset();
    return S_OK;
}

TAMSYN_CLASS_FACTORY(CLSID_DvDeviceRegistry, tamsyn::makeStandardFactory<DvDeviceRegistry>);

}  // namespace tamsyn

// The numbers are the dispatch ids that late-bound clients call by, so a member must keep its own.
template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvDeviceRegistry>() {
    static const DispatchTable t = DispatchTableBuilder<IDvDeviceRegistry>()
                                       .method("DefineString", 1, &IDvDeviceRegistry::DefineString)
                                       .method("DefineLong", 2, &IDvDeviceRegistry::DefineLong)
                                       .methodRet("ReadString", 3, &IDvDeviceRegistry::ReadString)
                                       .methodRet("ReadLong", 4, &IDvDeviceRegistry::ReadLong)
                                       .method("WriteLong", 5, &IDvDeviceRegistry::WriteLong)
                                       .method("WriteString", 6, &IDvDeviceRegistry::WriteString)
                                       .method("Connect", 7, &IDvDeviceRegistry::Connect)
                                       .method("Disconnect", 8, &IDvDeviceRegistry::Disconnect)
                                       .build();
    return t;
}
