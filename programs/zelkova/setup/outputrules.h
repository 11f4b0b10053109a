// What the output strings dialogs decide without a window: the channels and read results they
// show, the command parts of their settings, the header/trailer mark word, the fixed buffer
// length, and the keyword texts the format string editors insert.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelkova {

// ---- the output strings dialog (one page per channel) ----

inline constexpr int kChannelCount = 5;
inline constexpr int kConditionCount = 6;
// From this level the camera keeps per-channel output strings; below it the first-release dialog.
inline constexpr int kOutputChannelLevel = 3;
// From this level the camera keeps a fixed buffer length per channel.
inline constexpr int kFixedBufferLevel = 9;

// The channel words in tab order ("STANDARD", "TCP1" ... "TCP4") and the tabs' keys ("(std)" ...).
std::string_view ChannelWord(int tab);
std::string_view ChannelKey(int tab);
// The condition words in grid row order; "" for a row outside 0-5.
std::string ConditionForRow(int row);
// The fixed labels of the grid rows.
std::string_view ConditionLabel(int row);

// "OUTPUT " + channel + " " + item.
std::string MakeOutputCommand(std::string_view channel, std::string_view item);
// The items of one channel in the order they are read: the six conditions, "H_T", "FIXED".
std::vector<std::string> ChannelItems();

// The mark word of a header flag and a trailer flag: "H_T", "H", "T" or "NONE".
std::string HeaderTrailerWord(bool header, bool trailer);
// Whether a mark word sends the header ("H", "H_T") or the trailer ("T", "H_T"); exact comparisons.
bool SendsHeader(std::string_view word);
bool SendsTrailer(std::string_view word);

// The fixed buffer length typed: rounded to the nearest whole number (halves to even); a text that
// is no number or lies outside the signed 32-bit range gives 0; then limited to 0-254.
int FixedBufferLength(std::string_view typed);
// Whether a fixed buffer length switches the fixed buffer on (above 1).
inline bool FixedBufferOn(int length) { return length > 1; }

// ---- the output dialog of the first camera software ----

// The result command of a row of that dialog ("OKDEC", "DECFL", "RTE", "LOCFL", "OKMATCH",
// "MATCHFL"); "" for any other row.
std::string ResultCommand(int row);
// What a reset of that dialog queries, in order.
std::vector<std::string> BasicOutputQueries();
// Matching counts as on for any match mode but exactly "N".
inline bool MatchOn(std::string_view mode) { return mode != "N"; }

// ---- keywords of format strings ----

inline constexpr int kKeywordCount = 17;
inline constexpr int kCycleDataCount = 26;
inline constexpr const char* kNewLineEscape = "\\0d\\0a";
// The text the editor's keyword item i inserts (fixed, whatever its caption says).
std::string_view KeywordText(int index);
// What a cycle-data or image-data item inserts: the first six characters of its caption.
std::string CodeOfCaption(std::string_view caption);
// The first-release dialog's eight keywords, in its menu's order.
std::string_view BasicKeywordText(int index);
inline constexpr int kBasicKeywordCount = 8;

// The text with s put in at character position caret (clamped to the text); the caret afterwards
// is caret + the length of s. The editor's field counts its caret in UTF-16 units, so it inserts
// into its text as it holds it, whatever characters were typed.
std::string InsertAtCaret(const std::string& text, int caret, const std::string& s, int* caretAfter);
std::u16string InsertAtCaret(const std::u16string& text, int caret, const std::u16string& s, int* caretAfter);

}  // namespace zelkova
