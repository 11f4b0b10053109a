// Camera text as a message can show it. Camera text is 8-bit and read as Latin-1: its control
// characters (C0, DEL and C1) would reach a box or a log raw, as garbage or as line breaks that
// are not there. Each is shown as its code ("\x0A"); every other byte stays as it is.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace nvtext {

constexpr bool isControlByte(unsigned char c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

inline std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (!isControlByte(u)) {
            out.push_back(c);
            continue;
        }
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(u));
        out += code;
    }
    return out;
}

}  // namespace nvtext
