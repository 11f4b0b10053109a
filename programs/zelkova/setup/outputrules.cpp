/*
 * Pure lookups and text building for the output dialogs, with no state kept between calls. A tab,
 * row or menu index passes through one bounds-checked table lookup, so an index outside its table
 * gives an empty text. Channel and condition words found this way are the parts MakeOutputCommand
 * joins into a setting name. Typed lengths and caret positions are forced into range here, so
 * callers may pass raw input.
 */
#include "programs/zelkova/setup/outputrules.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace zelkova {

namespace {

constexpr std::string_view kChannels[kChannelCount] = {"STANDARD", "TCP1", "TCP2", "TCP3", "TCP4"};
constexpr std::string_view kChannelKeys[kChannelCount] = {"(std)", "(tcp1)", "(tcp2)", "(tcp3)", "(tcp4)"};
constexpr std::string_view kConditions[kConditionCount] = {"OKDEC", "DECFL", "LOCFL", "OKMATCH", "MATCHFL", "RTE"};
constexpr std::string_view kConditionLabels[kConditionCount] = {"Decode Pass", "Decode Fail", "Locate Fail",
                                                                "Match Pass",  "Match Fail",  "RT Error"};
// The same six words as kConditions but in another row order: row 2 is "RTE" here and "LOCFL"
// there. A row number of one dialog must not be looked up in the other's table.
constexpr std::string_view kResults[kConditionCount] = {"OKDEC", "DECFL", "RTE", "LOCFL", "OKMATCH", "MATCHFL"};
// The new-line entry is visible text, a backslash with 0d and a backslash with 0a, not the two
// control characters themselves.
constexpr std::string_view kKeywords[kKeywordCount] = {
    "(DATA)",         "(DATAHEX)",     "(PID#)",    "(TIMESTAMP)",  "(DETAILED)",    "(VERI_GRADE)",
    "(VERI_DETAIL)",  "(VERI_FORMATTED)", "(VERI_STATUS)", "(VERI_1_IAQG)", "(VERI_AIMDPM)", "(ANGLE)",
    "(CHECKSUM)",     kNewLineEscape,  "(MATCH_INDEX)", "(UII_ONLY)",   "(UII_WITH_INFO)"};
constexpr std::string_view kBasicKeywords[kBasicKeywordCount] = {
    "(DATA)", "(PID#)", "(TIMESTAMP)", "(DETAILED)", "(VERI_GRADE)", "(VERI_DETAIL)", "(VERI_FORMATTED)",
    kNewLineEscape};

// The sign is tested before the cast, because -1 as size_t would be a huge number. N comes from
// the table itself, so the limit follows its size.
template <size_t N>
std::string_view at(const std::string_view (&table)[N], int i) {
    return i >= 0 && static_cast<size_t>(i) < N ? table[i] : std::string_view();
}

// One body for both string types; positions count elements of Text, bytes or UTF-16 units. Caret 9
// in "abc" becomes 3, so inserting "XY" gives "abcXY" and a caret of 5. A null caretAfter is
// allowed.
template <class Text>
Text insertAt(const Text& text, int caret, const Text& s, int* caretAfter) {
    const size_t p = static_cast<size_t>(std::clamp(caret, 0, static_cast<int>(text.size())));
    if (caretAfter) *caretAfter = static_cast<int>(p + s.size());
    return text.substr(0, p) + s + text.substr(p);
}

}  // namespace

std::string_view ChannelWord(int tab) { return at(kChannels, tab); }
std::string_view ChannelKey(int tab) { return at(kChannelKeys, tab); }
std::string ConditionForRow(int row) { return std::string(at(kConditions, row)); }
std::string_view ConditionLabel(int row) { return at(kConditionLabels, row); }

std::string MakeOutputCommand(std::string_view channel, std::string_view item) {
    return "OUTPUT " + std::string(channel) + " " + std::string(item);
}

std::vector<std::string> ChannelItems() {
    std::vector<std::string> items(std::begin(kConditions), std::end(kConditions));
    items.emplace_back("H_T");
    items.emplace_back("FIXED");
    return items;
}

std::string HeaderTrailerWord(bool header, bool trailer) {
    if (header && trailer) return "H_T";
    if (header) return "H";
    return trailer ? "T" : "NONE";
}

bool SendsHeader(std::string_view word) { return word == "H" || word == "H_T"; }
bool SendsTrailer(std::string_view word) { return word == "T" || word == "H_T"; }

// "12.5" gives 12, "1e2" gives 100, "300" gives 254 and "-4" gives 0.
int FixedBufferLength(std::string_view typed) {
    const std::string text(typed);
    const char* begin = text.c_str();
    while (*begin == ' ') ++begin;
    if (*begin == '\0') return 0;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // reject a good number.
    errno = 0;
    const double value = std::strtod(begin, &end);
    while (end && *end == ' ') ++end;
    // Hex, infinities and NaN are no numbers a user types for a length.
    if (errno != 0 || end == begin || *end != '\0' || !std::isfinite(value) ||
        text.find_first_of("xXnN") != std::string::npos)
        return 0;
    const double rounded = std::nearbyint(value);  // the default rounding mode: halves to even
    // This must come before the cast: converting a double that int cannot hold is undefined.
    if (rounded < INT32_MIN || rounded > INT32_MAX) return 0;
    return std::clamp(static_cast<int>(rounded), 0, 254);
}

std::string ResultCommand(int row) { return std::string(at(kResults, row)); }

std::vector<std::string> BasicOutputQueries() {
    return {"OKDEC", "DECFL", "LOCFL", "RTE", "MATCHEX", "OKMATCH", "MATCHFL", "OUTPUT FORMAT", "HEADER", "TRAILER"};
}

std::string_view KeywordText(int index) { return at(kKeywords, index); }
std::string_view BasicKeywordText(int index) { return at(kBasicKeywords, index); }
std::string CodeOfCaption(std::string_view caption) { return std::string(caption.substr(0, 6)); }

std::string InsertAtCaret(const std::string& text, int caret, const std::string& s, int* caretAfter) {
    return insertAt(text, caret, s, caretAfter);
}
std::u16string InsertAtCaret(const std::u16string& text, int caret, const std::u16string& s, int* caretAfter) {
    return insertAt(text, caret, s, caretAfter);
}

}  // namespace zelkova
