// The I/O settings dialog without a window: its I/O modes by software level, what it asks the
// camera, what each mode shows, and how a typed signal duration and the camera's words map to the
// dialog's choices.
#pragma once

#include <string>
#include <vector>

namespace zelkova {

// The level from which the camera has assignable lines (the verify modes, the assignment frame).
inline constexpr int kAssignableLinesLevel = 4;

// One I/O mode: its list text's string id, its camera word and what it drives.
struct IOModeEntry {
    int descriptionId;
    const char* word;
    bool hasDuration;
    bool isDataValid;
};
// The modes a camera of this level offers, in the list's order (5, or 9 from level 4).
std::vector<IOModeEntry> IOModesForLevel(int level);
// The list position of a mode word among the modes of the level; -1 when it has none.
int IOModePosition(const std::string& word, int level);

// The line labels of the assignment frame, in its order.
enum IoLineLabel { kPassLine, kFailLine, kDvLine, kRteLine, kGoodLine, kFairLine, kPoorLine, kLineLabelCount };
// Whether each line label is shown for the mode at that list position.
std::vector<bool> LineLabelsOfMode(int position);

// The settings the dialog asks for, in order, at this level.
std::vector<std::string> IOSettingsQueries(int level);

// The signal duration a typed text becomes: a whole number 0-1500 (no number gives 0).
inline constexpr int kLongestDurationMs = 1500;
std::string DurationText(const std::string& typed);

// The settings parameter 0 of a polarity list ("H" first), and its list position.
inline const char* PolarityWord(int position) { return position == 0 ? "H" : "L"; }
inline int PolarityPosition(const std::string& word) { return word == "H" ? 0 : 1; }
// "TE": "P", "N", "B" at positions 0-2; -1 for another word.
int EdgePosition(const std::string& word);
const char* EdgeWord(int position);

}  // namespace zelkova
