/*
 * Keeps one error description per thread as a reference-counted object. A failing method fills an
 * object from CreateErrorInfo through ICreateErrorInfo and passes its IErrorInfo side to
 * SetErrorInfo, which stores it in a thread-local slot holding one reference. GetErrorInfo moves
 * that reference to the caller and empties the slot, so a description is read once; takeErrorInfo
 * does this and copies the fields into an ErrorDetails.
 */
#include "platform/com/errorinfo.h"

#include <atomic>
#include <new>

namespace {

class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // IUnknown resolves to the IErrorInfo base whichever interface is asked, so both give the
        // same identity pointer for comparison.
        if (iid == IUnknown::IID_ || iid == IErrorInfo::IID_) *ppv = static_cast<IErrorInfo*>(this);
        else if (iid == ICreateErrorInfo::IID_) *ppv = static_cast<ICreateErrorInfo*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override {
        ULONG r = --m_ref;
        if (r == 0) delete this;
        return r;
    }
    HRESULT GetGUID(GUID* guid) override {
        if (!guid) return E_INVALIDARG;
        *guid = m_d.guid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* s) override { return give(m_d.source, s); }
    HRESULT GetDescription(BSTR* s) override { return give(m_d.description, s); }
    HRESULT GetHelpFile(BSTR* s) override { return give(m_d.helpFile, s); }
    HRESULT GetHelpContext(DWORD* c) override {
        if (!c) return E_INVALIDARG;
        *c = m_d.helpContext;
        return S_OK;
    }
    HRESULT SetGUID(REFGUID guid) override { m_d.guid = guid; return S_OK; }
    HRESULT SetSource(const char* s) override { m_d.source = s ? s : ""; return S_OK; }
    HRESULT SetDescription(const char* s) override { m_d.description = s ? s : ""; return S_OK; }
    HRESULT SetHelpFile(const char* s) override { m_d.helpFile = s ? s : ""; return S_OK; }
    HRESULT SetHelpContext(DWORD c) override { m_d.helpContext = c; return S_OK; }

private:
    static HRESULT give(const std::string& v, BSTR* out) {
        if (!out) return E_INVALIDARG;
        *out = nvcom::allocBstr(v);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    ~ErrorInfo() = default;
    // Starts at zero; the QueryInterface call in CreateErrorInfo takes the first reference.
    std::atomic<ULONG> m_ref{0};
    nvcom::ErrorDetails m_d;
};

thread_local IErrorInfo* t_errorInfo = nullptr;

// Releases the thread's error information when the thread ends.
struct ThreadSlot {
    ~ThreadSlot() {
        if (t_errorInfo) t_errorInfo->Release();
        t_errorInfo = nullptr;
    }
};
thread_local ThreadSlot t_slot;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
    if (!out) return E_INVALIDARG;
    auto* e = new (std::nothrow) ErrorInfo();
    if (!e) return E_OUTOFMEMORY;
    return e->QueryInterface(ICreateErrorInfo::IID_, reinterpret_cast<void**>(out));
}

// Naming t_slot makes the thread construct it, so that its destructor runs at thread end.
HRESULT SetErrorInfo(DWORD, IErrorInfo* info) {
    (void)&t_slot;
    // The new reference is taken before the old one is dropped, so setting the object already
    // stored cannot destroy it: with only the slot's reference, the count goes 1, 2, 1.
    if (info) info->AddRef();
    IErrorInfo* old = t_errorInfo;
    t_errorInfo = info;
    if (old) old->Release();
    return S_OK;
}

HRESULT GetErrorInfo(DWORD, IErrorInfo** out) {
    if (!out) return E_INVALIDARG;
    *out = t_errorInfo;
    t_errorInfo = nullptr;
    return *out ? S_OK : S_FALSE;
}

namespace nvcom {

bool takeErrorInfo(ErrorDetails* out) {
    IErrorInfo* raw = nullptr;
    if (GetErrorInfo(0, &raw) != S_OK || !raw) return false;
    // attach adopts the reference GetErrorInfo handed over, so it is released on return, also when
    // out is null and the details are discarded.
    ComPtr<IErrorInfo> info = ComPtr<IErrorInfo>::attach(raw);
    if (out) {
        Bstr s, d, h;
        info->GetGUID(&out->guid);
        info->GetSource(s.put());
        info->GetDescription(d.put());
        info->GetHelpFile(h.put());
        info->GetHelpContext(&out->helpContext);
        out->source = s.str();
        out->description = d.str();
        out->helpFile = h.str();
    }
    return true;
}

}  // namespace nvcom
