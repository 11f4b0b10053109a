/*
 * Converts GUIDs to and from their registry text; parsing checks the whole shape first because
 * makeGuid throws on a bad digit.
 */
#include "platform/com/guid.h"

#include <cstdio>

namespace nvcom {

std::string guidToString(const GUID& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

std::optional<GUID> guidFromString(const std::string& text) {
    std::string s = text;
    // Braces count only as a pair: 38 characters become the inner 36, while 37 with one brace fail
    // the length check.
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    if (s.size() != 36) return std::nullopt;
    for (size_t i = 0; i < s.size(); ++i) {
        bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
        if (dash ? s[i] != '-' : hexValue(s[i]) < 0) return std::nullopt;
    }
    return makeGuid(s.c_str());
}

}  // namespace nvcom
