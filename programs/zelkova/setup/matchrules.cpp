#include "programs/zelkova/setup/matchrules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace zelkova {

std::string MatchListCommand(int entry) { return "MATCH_LIST " + std::to_string(entry); }

std::vector<std::string> MatchQueries(int level) {
    std::vector<std::string> out{"MATCHEX"};
    if (level < kMatchListLevel) return out;
    for (int n = 1; n <= kMatchListEntries; ++n) out.push_back(MatchListCommand(n));
    out.push_back("MATCH_LIST_ENABLE");
    return out;
}

std::optional<MatchModeBoxes> MatchModeOfLetter(const std::string& letter) {
    if (letter == "N") return MatchModeBoxes{false, false};
    if (letter == "T") return MatchModeBoxes{true, false};
    if (letter == "S") return MatchModeBoxes{false, true};
    if (letter == "B") return MatchModeBoxes{true, true};
    return std::nullopt;
}

std::string MatchModeLetter(MatchModeBoxes boxes) {
    if (boxes.text && boxes.serial) return "B";
    if (boxes.serial) return "S";
    return boxes.text ? "T" : "N";
}

TextMatchingView TextMatchingShown(int level, bool textMatching, bool listChecked) {
    if (!textMatching) return {};
    if (level < kMatchListLevel) return {.matchString = true};
    return {.matchString = !listChecked, .listCheck = true, .listFrame = listChecked};
}

namespace {

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The length of the numeric part at the start of s: sign, digits with at most one decimal point
// (at least one digit), then an exponent only when it has digits.
size_t numericPrefix(const std::string& s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) ++j;
            i = j;
        }
    }
    return i;
}

}  // namespace

std::optional<int32_t> ReadMatchNumber(const std::string& text) {
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    const std::string number = text.substr(start, numericPrefix(text.substr(start)));
    if (number.empty()) return 0;
    // The default rounding mode of nearbyint is to the nearest, halves to the even neighbour.
    const double value = std::nearbyint(std::strtod(number.c_str(), nullptr));
    if (!std::isfinite(value) || value < -2147483648.0 || value > 2147483647.0) return std::nullopt;
    return static_cast<int32_t>(value);
}

int32_t LimitMatchField(int field, int32_t value, int32_t otherPosition) {
    constexpr int32_t kMaxPosition = 1000;
    switch (field) {
    case 1: return std::max<int32_t>(value, 0);
    case 2: return std::clamp<int32_t>(value, -1000, 1000);
    // A position's other field may hold anything typed before; the result stays 1-1000 all the same.
    case 3: return std::clamp<int32_t>(std::min(std::max<int32_t>(value, 1), otherPosition), 1, kMaxPosition);
    case 4: return std::clamp<int32_t>(std::max(value, otherPosition), 1, kMaxPosition);
    default: return value;
    }
}

}  // namespace zelkova
