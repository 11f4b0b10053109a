// How a camera's status line is told from its other lines, the same way by the command link, its
// readers and every caller that reads a reply: "!WORD STATUS" (the word in any case, a blank, the
// status, which may be empty), or "!OK" / "!ERR" for a registry command. A stray byte the line
// picked up in front of its "!" (a control byte of the line, NUL, noise such as 0xFF: anything but
// a printable character) hides nothing. Plain functions, no object model: any caller may use them.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/nocase.h"

namespace tamsyn {

// The line from its "!" on when it may be a status line (nothing printable in front), else nothing.
inline std::optional<std::string_view> StatusLineText(std::string_view line) {
    const std::size_t bang = line.find('!');
    if (bang == std::string_view::npos) return std::nullopt;
    for (std::size_t i = 0; i < bang; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c >= 0x20 && c < 0x7F) return std::nullopt;
    }
    return line.substr(bang);
}

// The status of line when it is the status line of a command whose first word is word (any case):
// what follows the word's blank ("" when nothing does); else nothing.
inline std::optional<std::string_view> StatusOfWord(std::string_view line, std::string_view word) {
    const std::optional<std::string_view> text = StatusLineText(line);
    if (!text) return std::nullopt;
    const std::string_view rest = text->substr(1);
    if (rest.size() <= word.size() || rest[word.size()] != ' ') return std::nullopt;
    if (!nvtext::equalsNoCase(rest.substr(0, word.size()), word)) return std::nullopt;
    return rest.substr(word.size() + 1);
}

// Whether line is the status line of a command whose first word is word.
inline bool IsStatusLineOf(std::string_view line, std::string_view word) {
    return StatusOfWord(line, word).has_value();
}

// Whether a status is an acceptance: empty, or beginning with "OK".
inline bool StatusAccepts(std::string_view status) { return status.empty() || status.substr(0, 2) == "OK"; }

// Whether line is a status line (of any word) that tells an error: "!WORD ... ERROR ...".
inline bool IsErrorStatusLine(std::string_view line) {
    const std::optional<std::string_view> text = StatusLineText(line);
    return text && text->find("ERROR", 1) != std::string_view::npos;
}

}  // namespace tamsyn
