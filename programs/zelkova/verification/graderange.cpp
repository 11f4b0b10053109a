/*
 * Joins range words and button colours through two parallel tables, kRangeColours and kRangeWords,
 * matched by index. A click on a grade goes through ClickedGradeColour, which fixes the two outer
 * buttons and leaves the others to middleColour; the resulting B, C and D colours become a word
 * again in RangeOfColours, which GradeRangeText uses for its text. No function keeps state between
 * calls.
 */
#include "programs/zelkova/verification/graderange.h"

namespace zelkova {
namespace {

// Row i holds the colours for kRangeWords[i], so both tables must keep the same order: row 6, Good
// Fair Fair, belongs to "B D".
constexpr RangeColours kRangeColours[10] = {
    {kPoorColour, kPoorColour, kPoorColour}, {kFairColour, kPoorColour, kPoorColour},
    {kFairColour, kFairColour, kPoorColour}, {kFairColour, kFairColour, kFairColour},
    {kGoodColour, kPoorColour, kPoorColour}, {kGoodColour, kFairColour, kPoorColour},
    {kGoodColour, kFairColour, kFairColour}, {kGoodColour, kGoodColour, kPoorColour},
    {kGoodColour, kGoodColour, kFairColour}, {kGoodColour, kGoodColour, kGoodColour},
};

// The middle buttons move a band boundary; the first rule whose neighbours match decides, and a
// pair that no rule names leaves the colour as it is.
std::uint32_t middleColour(std::uint32_t prev, std::uint32_t own, std::uint32_t next) {
    if (prev == kGoodColour && next == kGoodColour) return kGoodColour;
    if (prev == kFairColour && next == kFairColour) return kFairColour;
    if (prev == kPoorColour && next == kPoorColour) return kPoorColour;
    // In range "B D" a click on B (A Good, C Fair) turns it Fair, which gives "A D"; a second
    // click turns it Good again.
    if (prev == kGoodColour && next == kFairColour) return own == kGoodColour ? kFairColour : kGoodColour;
    if (prev == kFairColour && next == kPoorColour) return own == kFairColour ? kPoorColour : kFairColour;
    if (prev == kGoodColour && next == kPoorColour) {
        if (own == kGoodColour) return kFairColour;
        if (own == kFairColour) return kPoorColour;
        if (own == kPoorColour) return kGoodColour;
    }
    return own;
}

}  // namespace

std::optional<RangeColours> ColoursOfRange(const std::string& word) {
    for (int i = 0; i < 10; ++i)
        if (word == kRangeWords[i]) return kRangeColours[i];
    return std::nullopt;
}

std::string RangeOfColours(const RangeColours& colours) {
    for (int i = 0; i < 10; ++i)
        if (colours == kRangeColours[i]) return kRangeWords[i];
    return {};
}

std::uint32_t ClickedGradeColour(int position, std::uint32_t prev, std::uint32_t own, std::uint32_t next) {
    if (position == 0) return kGoodColour;
    if (position == 4) return kPoorColour;
    return middleColour(prev, own, next);
}

std::string GradeRangeText(int group, bool reported, const RangeColours& colours) {
    const std::string prefix = group >= 1 ? (reported ? "Y " : "N ") : "";
    return prefix + RangeOfColours(colours);
}

ParameterText ParseParameterText(const std::string& text) {
    ParameterText p;
    p.reported = text.empty() || text[0] != 'N';
    // "Y B D" gives "B D". The size test keeps substr from a start past the end, which would
    // throw; shorter texts give an empty range.
    p.range = text.size() > 2 ? text.substr(2, 3) : std::string();
    return p;
}

}  // namespace zelkova
