/*
 * Keeps messages as single strings, colour digits first and text after, together with the index of
 * the first line shown. formatEntry and parseEntry are the two directions of that form. add moves
 * the first line before it touches the list, because its tests compare the old position with the
 * size the list is about to have.
 */
#include "msgwnd/msgstore.h"

#include <algorithm>
#include <cstdio>

namespace zkmsgwnd {

std::string formatEntry(COLORREF colour, const std::string& text) {
    // Eight digits and the terminating zero: a 32-bit colour never needs more.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08lX", static_cast<unsigned long>(colour));
    std::string e = digits;
    e += text;
    for (char& c : e)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    return e;
}

ParsedEntry parseEntry(const std::string& entry) {
    ParsedEntry p;
    const size_t digits = std::min<size_t>(8, entry.size());
    for (size_t i = 0; i < digits; ++i) {
        unsigned char c = static_cast<unsigned char>(entry[i]);
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        // No character is refused: 'F' gives 15, while 'G' gives 16 and carries into the digit
        // before it.
        const int v = (c >= '0' && c <= '9') ? c - '0' : c - 55;
        p.colour = (p.colour << 4) + static_cast<COLORREF>(v);
    }
    p.text = entry.substr(digits);
    return p;
}

bool colourOfFlags(uint32_t flags, COLORREF* colour) {
    switch (flags & 0xF) {
    case 1: *colour = 0x00FF00; return true;  // information: green
    case 2: *colour = 0x00FFFF; return true;  // warning: yellow
    case 4: *colour = 0x0000FF; return true;  // serious: red
    default: return false;
    }
}

void MsgStore::setMax(int max) {
    m_max = std::max(1, max);
    while (count() > m_max) m_entries.pop_front();
}

void MsgStore::add(const std::string& entry, int viewable) {
    const int before = count();
    const int n = std::min(before + 1, m_max);
    // Signed throughout: with fewer lines than the view holds, n - viewable - 1 is negative and
    // names no first line.
    if (m_first == n - viewable - 1) {
        m_first = std::min(m_first + viewable / 2, before);
    } else if (n == m_max && m_first > n - viewable) {
        m_first = std::max(0, m_first - 1);
    }
    if (before >= m_max) m_entries.pop_front();
    m_entries.push_back(entry);
}

void MsgStore::clear() {
    m_entries.clear();
    m_first = 0;
}

bool MsgStore::scrollTo(int line) {
    line = std::clamp(line, 0, count());
    if (line == m_first) return false;
    m_first = line;
    return true;
}

}  // namespace zkmsgwnd
