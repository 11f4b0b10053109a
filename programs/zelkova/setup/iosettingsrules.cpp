/*
 * Decides by camera level which I/O modes are offered and which queries are sent, and by mode
 * position which line labels show. Modes are handled by their position in one table, which
 * IOModesForLevel shortens for lower levels without renumbering the rest. Typed durations and edge
 * words are converted separately.
 */
#include "programs/zelkova/setup/iosettingsrules.h"

#include <algorithm>
#include <optional>

#include "forms/core/lang.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/setup/iorules.h"

namespace zelkova {

namespace {

// The order matters twice: lower levels get just the first five entries, and LineLabelsOfMode
// tests positions in this table.
constexpr IOModeEntry kModes[] = {
    {IDS_IO_MODE_NONE, "NONE", false, false},
    {IDS_IO_MODE_CV_HS, "CV_HS", false, false},
    {IDS_IO_MODE_CV_PULSE, "CV_PULSE", true, false},
    {IDS_IO_MODE_DV_HS, "DV_HS", false, true},
    {IDS_IO_MODE_DV_PULSE, "DV_PULSE", true, true},
    {IDS_IO_MODE_DV_2LINE_HS, "DV_2LINE_HS", false, true},
    {IDS_IO_MODE_DV_3LINE_HS, "DV_3LINE_HS", false, true},
    {IDS_IO_MODE_DV_2LINE_PULSE, "DV_2LINE_PULSE", true, true},
    {IDS_IO_MODE_DV_3LINE_PULSE, "DV_3LINE_PULSE", true, true}};
constexpr int kModesBelowAssignable = 5;

constexpr const char* kEdgeWords[] = {"P", "N", "B"};

}  // namespace

std::vector<IOModeEntry> IOModesForLevel(int level) {
    const int n = level >= kAssignableLinesLevel ? static_cast<int>(std::size(kModes)) : kModesBelowAssignable;
    return {kModes, kModes + n};
}

// Searches only what the level offers, so "DV_2LINE_HS" is position 5 from kAssignableLinesLevel
// up and -1 below it.
int IOModePosition(const std::string& word, int level) {
    const std::vector<IOModeEntry> modes = IOModesForLevel(level);
    for (size_t i = 0; i < modes.size(); ++i)
        if (word == modes[i].word) return static_cast<int>(i);
    return -1;
}

// Position 0 (NONE) and -1 (unknown mode) match neither range, so all labels stay hidden.
std::vector<bool> LineLabelsOfMode(int position) {
    std::vector<bool> shown(kLineLabelCount, false);
    if (position >= 1 && position <= 4) {
        for (int l : {kPassLine, kFailLine, kDvLine, kRteLine}) shown[l] = true;
    } else if (position >= 5 && position <= 8) {
        for (int l : {kDvLine, kRteLine, kGoodLine, kPoorLine}) shown[l] = true;
        // Only the three-line modes, at positions 6 and 8, add the fair line.
        shown[kFairLine] = position == 6 || position == 8;
    }
    return shown;
}

// Only the middle part depends on the level: three SIGOUT queries below the assignable level,
// eight in all, or one for each of the seven lines, twelve in all.
std::vector<std::string> IOSettingsQueries(int level) {
    std::vector<std::string> q{"TRIG", "TRIG U", "TE"};
    if (level < kAssignableLinesLevel) {
        for (const char* w : {"SIGOUT PASS", "SIGOUT FAIL", "SIGOUT DV"}) q.emplace_back(w);
    } else {
        for (int line = 0; line < kIoLineCount; ++line) q.push_back(std::string("SIGOUT ") + IoLineWord(line));
    }
    q.emplace_back("SIGOUT RTE");
    q.emplace_back("IO_MODE");
    return q;
}

std::string DurationText(const std::string& typed) {
    // The whole text must be a number; anything else (or a number beyond any range) gives 0.
    const std::optional<double> value = nvforms::TryCDbl(typed);
    if (!value) return "0";
    // The limit keeps the value within int range for the conversion below: "-4" gives "0", and
    // "2.5" rounds to the even "2".
    const double whole = nvforms::RoundHalfEven(std::clamp<double>(*value, 0, kLongestDurationMs));
    return std::to_string(static_cast<int>(whole));
}

int EdgePosition(const std::string& word) {
    for (int i = 0; i < 3; ++i)
        if (word == kEdgeWords[i]) return i;
    return -1;
}

const char* EdgeWord(int position) { return position >= 0 && position < 3 ? kEdgeWords[position] : ""; }

}  // namespace zelkova
