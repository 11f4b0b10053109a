// What the match string dialog decides without a window: the mode letter and its two check boxes,
// what of the text matching frame shows, the settings one read asks for, and the lenient reading
// and limits of the serial number fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelkova {

// The lowest camera software level with the match list.
inline constexpr int kMatchListLevel = 7;
inline constexpr int kMatchListEntries = 15;

// The command of list entry n (1-15): "MATCH_LIST n".
std::string MatchListCommand(int entry);
// The settings one read asks for, in order: "MATCHEX", then from the list level every list entry
// and "MATCH_LIST_ENABLE".
std::vector<std::string> MatchQueries(int level);

struct MatchModeBoxes {
    bool text = false;
    bool serial = false;
};
// The boxes of a mode letter N, T, S or B (case-sensitive); nothing for any other.
std::optional<MatchModeBoxes> MatchModeOfLetter(const std::string& letter);
// The letter of the two boxes: B both, S serial only, T text only, N neither.
std::string MatchModeLetter(MatchModeBoxes boxes);

// What of the text matching frame is shown.
struct TextMatchingView {
    bool matchString = false;  // labelText(0) and m_ed(0)
    bool listCheck = false;    // MatchListCheck
    bool listFrame = false;    // MatchListFrame
};
TextMatchingView TextMatchingShown(int level, bool textMatching, bool listChecked);

// A typed number read leniently: leading blanks skipped, then its leading numeric part (sign,
// digits, decimal point, exponent), none reading as 0, rounded half to even. A value outside the
// signed 32-bit range gives nothing (the caller shows and counts it as kMatchNumberOverflow).
std::optional<int32_t> ReadMatchNumber(const std::string& text);
inline constexpr int32_t kMatchNumberOverflow = 2147483647;
inline int32_t MatchNumberOrOverflow(const std::string& text) {
    return ReadMatchNumber(text).value_or(kMatchNumberOverflow);
}

// The serial number fields: m_ed(1) start count, (2) increment, (3) first and (4) last position.
// The value a field commits, from its own value and (for a position) the other position's value.
// Both positions stay within 1-1000 with the first never after the last.
int32_t LimitMatchField(int field, int32_t value, int32_t otherPosition);

}  // namespace zelkova
