// Property gets and other out-parameters, written one way by every class: a null place for the
// value is E_POINTER and leaves nothing behind; otherwise the value (a copy of a text, a counted
// reference of an object) goes out and the call succeeds.
#pragma once
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/hresult.h"

namespace nvcom {

// A value of a plain type (LONG, double, an enumeration...).
template <class T>
HRESULT outValue(T value, T* out) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

inline HRESULT outBool(bool value, VARIANT_BOOL* out) {
    return outValue(value ? VARIANT_TRUE : VARIANT_FALSE, out);
}

// A copy of a text; an empty text goes out as an empty BSTR.
inline HRESULT outText(std::string_view text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = allocBstr(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A copy of a text where an empty text goes out as a null BSTR (properties that were never set).
inline HRESULT outTextOrNull(std::string_view text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return text.empty() ? S_OK : outText(text, out);
}

// A counted reference of an object (null goes out as null).
template <class I>
HRESULT outObject(I* object, I** out) {
    if (!out) return E_POINTER;
    *out = object;
    if (object) object->AddRef();
    return S_OK;
}

template <class I>
HRESULT outObject(const ComPtr<I>& object, I** out) {
    return outObject(object.get(), out);
}

}  // namespace nvcom
