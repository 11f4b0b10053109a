// Names that compare without regard to case: command words, port names, device names, registry
// key names (ASCII letters only), and atoms (ASCII and the Latin-1 letters, since camera text is
// 8-bit). One home for the fold, so every layer agrees on what "the same name" means.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace nvtext {

constexpr char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

// ASCII letters and the Latin-1 letters (0xE0-0xFE but the division sign) to upper case.
constexpr char upperLatin1(char c) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)) return static_cast<char>(u - 0x20);
    return c;
}

constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i])) return false;
    return true;
}

// Device names and atoms: the Latin-1 letters fold too.
constexpr bool equalsNoCaseLatin1(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upperLatin1(a[i]) != upperLatin1(b[i])) return false;
    return true;
}

constexpr bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

inline std::string toUpperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = upperAscii(c);
    return r;
}

inline std::string toUpperLatin1(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = upperLatin1(c);
    return r;
}

}  // namespace nvtext
