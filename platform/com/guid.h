// Globally unique identifiers of classes, interfaces and type libraries.
#pragma once
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "platform/wintypes.h"

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
    friend bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace nvcom {

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces, at compile time.
constexpr int hexValue(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}
constexpr GUID makeGuid(const char* s) {
    if (*s == '{') ++s;
    uint64_t parts[11] = {};
    const int widths[11] = {8, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2};
    int p = 0;
    for (int i = 0; i < 11; ++i) {
        if (s[p] == '-') ++p;
        uint64_t v = 0;
        for (int k = 0; k < widths[i]; ++k) {
            int h = hexValue(s[p++]);
            if (h < 0) throw "bad GUID text";  // compile-time error when used in a constant expression
            v = v * 16 + static_cast<uint64_t>(h);
        }
        parts[i] = v;
    }
    GUID g{static_cast<uint32_t>(parts[0]), static_cast<uint16_t>(parts[1]), static_cast<uint16_t>(parts[2]), {}};
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(parts[3 + i]);
    return g;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, as the registry keeps it.
NV_EXPORT std::string guidToString(const GUID& g);
// Accepts the form above with or without braces; nullopt on anything else.
NV_EXPORT std::optional<GUID> guidFromString(const std::string& text);

struct GuidHash {
    size_t operator()(const GUID& g) const noexcept {
        uint64_t a, b;
        std::memcpy(&a, &g, 8);
        std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
        return std::hash<uint64_t>()(a * 1000003u ^ b);
    }
};

}  // namespace nvcom

#define NV_GUID(text) (::nvcom::makeGuid(text))
