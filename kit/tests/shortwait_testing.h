// A command link whose waits are shorter than its callers ask: every command goes to the real link
// with a wait of at most the link's own, so a test sees a caller's 30 s wait run out in a fraction
// of a second and the camera's answer come after it, without spending the wait. Everything else
// is the real link's, the reading of a reply apart from the queue included (which names the real
// link's last command, the one sent through here).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvReplyReader.h"
#include "tamsyn/tamsyn_ids.h"

namespace kittest {

class ShortWaitLink final : public IDvASCIIConnection {
public:
    ShortWaitLink(IDvASCIIConnection* real, LONG waitMs) : m_real(real), m_waitMs(waitMs) {}

    // The waits callers asked for, in order.
    const std::vector<LONG>& asked() const { return m_asked; }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IDvReplyReader) return m_real->QueryInterface(iid, out);
        if (iid == IUnknown::IID_ || iid == IDispatch::IID_ || iid == IDvConnection::IID_ ||
            iid == IDvASCIIConnection::IID_) {
            *out = static_cast<IDvASCIIConnection*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The test owns it on its stack: it outlives every caller.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* n) override { return m_real->GetTypeInfoCount(n); }
    HRESULT GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override { return m_real->GetTypeInfo(i, l, t); }
    HRESULT GetIDsOfNames(REFIID iid, const char** names, UINT n, LCID l, DISPID* ids) override {
        return m_real->GetIDsOfNames(iid, names, n, l, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID l, WORD f, DISPPARAMS* p, VARIANT* r, EXCEPINFO* e,
                   UINT* a) override {
        return m_real->Invoke(id, iid, l, f, p, r, e, a);
    }
    HRESULT Disconnect() override { return m_real->Disconnect(); }
    HRESULT Connect(BSTR name) override { return m_real->Connect(name); }
    HRESULT get_Connected(VARIANT_BOOL* v) override { return m_real->get_Connected(v); }
    HRESULT Reconnect() override { return m_real->Reconnect(); }
    HRESULT get__Connection(LONG_PTR* c) override { return m_real->get__Connection(c); }
    HRESULT CommandSend(BSTR cmd, LONG timeoutMs) override {
        m_asked.push_back(timeoutMs);
        return m_real->CommandSend(cmd, timeoutMs < 1 ? m_waitMs : std::min(timeoutMs, m_waitMs));
    }
    HRESULT get_Name(BSTR* name) override { return m_real->get_Name(name); }
    HRESULT ImageUploadStart(LONG c, VARIANT_BOOL t, VARIANT_BOOL d, VARIANT_BOOL a, LONG g, LONG e) override {
        return m_real->ImageUploadStart(c, t, d, a, g, e);
    }
    HRESULT ImageUploadAbort() override { return m_real->ImageUploadAbort(); }
    HRESULT LineRead(LONG timeoutMs, BSTR* line) override { return m_real->LineRead(timeoutMs, line); }
    HRESULT get_LineQueue(IDvLineQueue** queue) override { return m_real->get_LineQueue(queue); }
    HRESULT get_CommandProcessing(VARIANT_BOOL* v) override { return m_real->get_CommandProcessing(v); }
    HRESULT get_AutoEnableOutput(VARIANT_BOOL* v) override { return m_real->get_AutoEnableOutput(v); }
    HRESULT put_AutoEnableOutput(VARIANT_BOOL v) override { return m_real->put_AutoEnableOutput(v); }

private:
    IDvASCIIConnection* m_real;
    LONG m_waitMs;
    std::vector<LONG> m_asked;
};

// One answer of a camera to a command, as a test scripts it: every status kind (accepting and
// not), with and without lines before it, within the link's shortened wait and after it.
struct ScriptedAnswer {
    std::string status;              // the status after "!WORD "
    std::vector<std::string> lines;  // the lines before it
    bool late = false;               // after the caller's wait ran out
    bool accepts() const { return status.rfind("OK", 0) == 0; }
};

inline std::vector<ScriptedAnswer> scriptedAnswers() {
    std::vector<ScriptedAnswer> out;
    for (const char* status : {"OK", "OKAY", "ERROR refused by test", "BUSY"})
        for (const std::vector<std::string>& lines :
             {std::vector<std::string>{}, std::vector<std::string>{"BUSY WRITING", "LIMIT\x01 0 10"}})
            for (const bool late : {false, true}) out.push_back({status, lines, late});
    return out;
}

inline std::string describe(const ScriptedAnswer& a) {
    std::string d = "!WORD " + a.status + (a.late ? " late" : " in the wait");
    for (const std::string& l : a.lines) d += " after \"" + l + "\"";
    return d;
}

}  // namespace kittest
