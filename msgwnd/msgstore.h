// The message list of the message scroll control, without any drawing: the stored entries (colour
// digits and text), the most kept, the first shown line and its automatic scrolling. The control
// keeps one under its list lock and asks it what to paint.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

namespace zkmsgwnd {

using COLORREF = uint32_t;

// The entry stored for a message: the colour as eight upper-case hexadecimal digits, then the
// text; carriage returns, line feeds and tabs become blanks.
std::string formatEntry(COLORREF colour, const std::string& text);

struct ParsedEntry {
    COLORREF colour = 0;
    std::string text;
};
// An entry read back: its first eight characters as hexadecimal digits (a character other than a
// digit counts its upper-cased code minus 55), the rest as the text.
ParsedEntry parseEntry(const std::string& entry);

// The colour of a channel message by the low four bits of its flags; false when the message is
// not shown (any value but 1, 2 and 4).
bool colourOfFlags(uint32_t flags, COLORREF* colour);

class MsgStore {
public:
    static constexpr int kDefaultMax = 999;

    int count() const { return static_cast<int>(m_entries.size()); }
    const std::string& entry(int index) const { return m_entries[static_cast<size_t>(index)]; }
    int max() const { return m_max; }
    int firstLine() const { return m_first; }
    void setFirstLine(int line) { m_first = line < 0 ? 0 : line; }

    // Sets the most kept (a value below 1 keeps one) and drops the oldest beyond it.
    void setMax(int max);
    // Adds an entry as the newest; viewable is the number of whole lines the window shows. Before
    // the entry goes in, the view follows the newest line when that line is the first just below
    // the view (by half a view), and keeps its lines in place while a full list drops its oldest.
    void add(const std::string& entry, int viewable);
    void clear();

    // Vertical scrolling by a number of lines, or to a line; kept within 0 .. count (the count
    // itself shows no line). True when the first shown line changed.
    bool scrollBy(int lines) { return scrollTo(m_first + lines); }
    bool scrollTo(int line);

private:
    std::deque<std::string> m_entries;
    int m_max = kDefaultMax;
    int m_first = 0;
};

}  // namespace zkmsgwnd
