/*
 * Turns a command line into a command word and a parameter list, and back into a line for sending.
 * SplitParams cuts the text, init stores the pieces and commandString joins them again.
 * ChangeParams and SetParam edit the list and raise the changed flag, while init lowers it, so a
 * caller that wants a freshly loaded setting marked as changed must set the flag after init. The
 * list is absent until init or ChangeParams runs, which is not the same as being empty.
 */
#include "kit/appsetting.h"

#include "kit/connection_support.h"
#include "platform/com/bstr.h"
#include "platform/com/propout.h"
#include "forms/core/runtimeerror.h"

namespace zelkit {

// Quotes stay in the pieces, so joining them with single blanks restores the text: 1 "a b" 2 gives
// three parameters, the second with its quotes and its blank.
std::vector<std::string> SplitParams(const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    std::string current;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // A quote opens a quoted part only when another one closes it.
            if (quoted) quoted = false;
            else if (text.find('"', i + 1) != std::string::npos) quoted = true;
        }
        if (c == ' ' && !quoted) {
            out.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    // No blank follows the last piece, so it is added here; a text that ends in a blank thus gets
    // a final empty parameter.
    out.push_back(std::move(current));
    return out;
}

void AppSetting::init(const std::string& command, const std::string& cmdline) {
    m_command = command;
    std::string params = cmdline;
    // The word goes together with its blank, so "GAIN 5" for GAIN leaves "5". A line that is only
    // the word has no blank to drop and leaves no parameters.
    if (!command.empty() && firstWordIs(params, command))
        params.erase(0, params.size() == command.size() ? command.size() : command.size() + 1);
    m_params = SplitParams(params);
    m_changed = false;
}

std::optional<std::string> AppSetting::commandString() const {
    if (!m_params) return std::nullopt;
    std::string line = m_command;
    for (const std::string& p : *m_params) line += ' ' + p;
    return line;
}

HRESULT AppSetting::Init(BSTR Query, BSTR cmdline) {
    init(nvcom::toString(Query), nvcom::toString(cmdline));
    return S_OK;
}

HRESULT AppSetting::ChangeParams(VARIANT ParamsIn) {
    const VARIANT* v = &ParamsIn;
    if (v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
    // parray and pparray share storage in the union, so this null test covers an array passed by
    // reference too.
    if (!(v->vt & VT_ARRAY) || !v->parray) return nvforms::ReportRuntimeError(nvforms::kErrTypeMismatch);
    SAFEARRAY* psa = (v->vt & VT_BYREF) ? *v->pparray : v->parray;
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(psa, 1, &lo);
    SafeArrayGetUBound(psa, 1, &hi);
    // Collected apart from m_params, so an element that is not text leaves the setting and its
    // flag untouched.
    std::vector<std::string> params;
    for (LONG i = lo; i <= hi; ++i) {
        nvcom::Variant item;
        if ((v->vt & VT_TYPEMASK) == VT_BSTR) {
            BSTR b = nullptr;
            // SafeArrayGetElement hands out a copy of the string, which has to be freed here.
            SafeArrayGetElement(psa, &i, &b);
            params.push_back(nvcom::toString(b));
            SysFreeString(b);
            continue;
        }
        SafeArrayGetElement(psa, &i, &item);
        if (item.vt != VT_BSTR) return nvforms::ReportRuntimeError(nvforms::kErrTypeMismatch);
        params.push_back(nvcom::toString(item.bstrVal));
    }
    m_params = std::move(params);
    m_changed = true;
    return S_OK;
}

HRESULT AppSetting::get_Changed(VARIANT_BOOL* pVal) { return nvcom::outBool(m_changed, pVal); }

HRESULT AppSetting::put_Changed(VARIANT_BOOL newVal) {
    m_changed = newVal != VARIANT_FALSE;
    return S_OK;
}

HRESULT AppSetting::get_CommandPart(BSTR* pVal) { return nvcom::outText(m_command, pVal); }

HRESULT AppSetting::get_CommandString(BSTR* pVal) {
    if (HRESULT hr = nvcom::outTextOrNull("", pVal); FAILED(hr)) return hr;
    const std::optional<std::string> line = commandString();
    if (!line) return nvforms::ReportRuntimeError(nvforms::kErrTypeMismatch);
    return nvcom::outText(*line, pVal);
}

HRESULT AppSetting::get_Params(VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    VariantInit(pVal);
    // Without a list the caller gets an empty Variant and success, whereas get_CommandString
    // raises an error; a list with no entries gives a zero-length array.
    if (!m_params) return S_OK;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(m_params->size()));
    if (!psa) return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(m_params->size()); ++i) {
        nvcom::Bstr b((*m_params)[static_cast<size_t>(i)]);
        SafeArrayPutElement(psa, &i, b.get());
    }
    pVal->vt = VT_ARRAY | VT_BSTR;
    pVal->parray = psa;
    return S_OK;
}

HRESULT AppSetting::SetParam(SHORT i, BSTR val) {
    // Indexes count from 0, as in the array from get_Params. Only an existing parameter can be
    // replaced; the list never grows here.
    if (!m_params || i < 0 || static_cast<size_t>(i) >= m_params->size())
        return nvforms::ReportRuntimeError(nvforms::kErrSubscriptOutOfRange);
    (*m_params)[static_cast<size_t>(i)] = nvcom::toString(val);
    m_changed = true;
    return S_OK;
}

}  // namespace zelkit

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<_AppSetting>() {
    using I = _AppSetting;
    constexpr DISPID first = 0x60030000;
    // Reading and writing Changed share one id, as the two halves of a single property.
    static const DispatchTable t = DispatchTableBuilder<I>()
        .method("Init", first, &I::Init)
        .method("ChangeParams", first + 1, &I::ChangeParams)
        .get("Changed", first + 2, &I::get_Changed)
        .put("Changed", first + 2, &I::put_Changed)
        .get("CommandPart", first + 3, &I::get_CommandPart)
        .get("CommandString", first + 4, &I::get_CommandString)
        .get("Params", first + 5, &I::get_Params)
        .method("SetParam", first + 6, &I::SetParam)
        .build();
    return t;
}
