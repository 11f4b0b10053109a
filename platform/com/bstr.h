// BSTR: a counted byte string. Null and empty are different values: a null BSTR is nullptr, an
// empty one is an allocated string of length 0. Camera text is 8-bit and travels unchanged;
// the Qt side decodes it as Latin-1. The byte length sits in the four bytes before the text,
// and a terminating zero follows it, so a BSTR can be read as a C string where it holds no zero.
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "platform/wintypes.h"

using BSTR = char*;
using OLECHAR = char;
using LPOLESTR = char*;
using LPCOLESTR = const char*;

NV_EXPORT BSTR SysAllocString(const char* text);                 // null text -> null
NV_EXPORT BSTR SysAllocStringLen(const char* text, UINT length);  // text may be null: zero-filled
NV_EXPORT BSTR SysAllocStringByteLen(const char* text, UINT length);
NV_EXPORT BOOL SysReAllocString(BSTR* target, const char* text);
NV_EXPORT void SysFreeString(BSTR text);
NV_EXPORT UINT SysStringLen(BSTR text);  // 0 for null
NV_EXPORT UINT SysStringByteLen(BSTR text);

namespace nvcom {

inline std::string_view view(BSTR b) { return b ? std::string_view(b, SysStringLen(b)) : std::string_view(); }
inline std::string toString(BSTR b) { return std::string(view(b)); }
inline BSTR allocBstr(std::string_view s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

// Owns one BSTR (CComBSTR-like).
class Bstr {
public:
    Bstr() = default;
    Bstr(const char* s) : m_b(SysAllocString(s)) {}
    Bstr(std::string_view s) : m_b(allocBstr(s)) {}
    Bstr(const std::string& s) : m_b(allocBstr(s)) {}
    Bstr(const Bstr& o) : m_b(o.m_b ? SysAllocStringByteLen(o.m_b, SysStringByteLen(o.m_b)) : nullptr) {}
    Bstr(Bstr&& o) noexcept : m_b(std::exchange(o.m_b, nullptr)) {}
    ~Bstr() { SysFreeString(m_b); }
    Bstr& operator=(Bstr o) noexcept { std::swap(m_b, o.m_b); return *this; }

    static Bstr attach(BSTR b) { Bstr r; r.m_b = b; return r; }
    BSTR detach() { return std::exchange(m_b, nullptr); }
    BSTR copy() const { return m_b ? SysAllocStringByteLen(m_b, SysStringByteLen(m_b)) : nullptr; }
    BSTR get() const { return m_b; }
    operator BSTR() const { return m_b; }
    BSTR* put() { SysFreeString(m_b); m_b = nullptr; return &m_b; }
    bool isNull() const { return m_b == nullptr; }
    UINT length() const { return SysStringLen(m_b); }
    std::string str() const { return toString(m_b); }
    std::string_view sv() const { return view(m_b); }

private:
    BSTR m_b = nullptr;
};

}  // namespace nvcom
