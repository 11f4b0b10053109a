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
    Bstr(const char* s) : b_(SysAllocString(s)) {}
    Bstr(std::string_view s) : b_(allocBstr(s)) {}
    Bstr(const std::string& s) : b_(allocBstr(s)) {}
    Bstr(const Bstr& o) : b_(o.b_ ? SysAllocStringByteLen(o.b_, SysStringByteLen(o.b_)) : nullptr) {}
    Bstr(Bstr&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
    ~Bstr() { SysFreeString(b_); }
    Bstr& operator=(Bstr o) noexcept { std::swap(b_, o.b_); return *this; }

    static Bstr attach(BSTR b) { Bstr r; r.b_ = b; return r; }
    BSTR detach() { return std::exchange(b_, nullptr); }
    BSTR copy() const { return b_ ? SysAllocStringByteLen(b_, SysStringByteLen(b_)) : nullptr; }
    BSTR get() const { return b_; }
    operator BSTR() const { return b_; }
    BSTR* put() { SysFreeString(b_); b_ = nullptr; return &b_; }
    bool isNull() const { return b_ == nullptr; }
    UINT length() const { return SysStringLen(b_); }
    std::string str() const { return toString(b_); }
    std::string_view sv() const { return view(b_); }

private:
    BSTR b_ = nullptr;
};

}  // namespace nvcom
