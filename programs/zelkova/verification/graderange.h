// The quality bands of the verification area. A grade's band is nothing but the back colour of its
// grade button: each group of five buttons A, B, C, D, F shows a range word, two grade letters X Y
// (X the lowest Good grade, Y the lowest Fair grade; grades below Y are Poor). A is always Good and
// F always Poor, so only B, C and D carry the word.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zelkova {

// 0x00BBGGRR colours of the three bands.
inline constexpr std::uint32_t kGoodColour = 0x80FF80;
inline constexpr std::uint32_t kFairColour = 0x80FFFF;
inline constexpr std::uint32_t kPoorColour = 0x8080FF;

// The colours of B, C and D.
using RangeColours = std::array<std::uint32_t, 3>;

// The ten range words, in the order a read-back takes the first match.
inline constexpr const char* kRangeWords[10] = {"A A", "A B", "A C", "A D", "B B",
                                                "B C", "B D", "C C", "C D", "D D"};
// The design colours of every group.
inline constexpr const char* kDesignRange = "B D";

// The colours of a range word (compared exactly); none for a text that is no range word.
std::optional<RangeColours> ColoursOfRange(const std::string& word);
// The first range word whose colours match; empty when none does.
std::string RangeOfColours(const RangeColours& colours);

// The new colour of a clicked grade button: position is its place in the group (0 A ... 4 F),
// prev and next the colours of its neighbours (ignored for A and F).
std::uint32_t ClickedGradeColour(int position, std::uint32_t prev, std::uint32_t own, std::uint32_t next);

// What the window writes for a group: "Y "/"N " (by the group's check box) before the range word
// for a DPM parameter group (1-10); the range word alone for the global group 0.
std::string GradeRangeText(int group, bool reported, const RangeColours& colours);

// A DPM parameter's text as the camera gives it ("Y B D"): reported unless it starts with "N";
// the range word is the three characters from the third on.
struct ParameterText {
    bool reported = true;
    std::string range;
};
ParameterText ParseParameterText(const std::string& text);

}  // namespace zelkova
