// What the beeper dialog decides without a window: the beep count of each read result as the
// camera's "OUTPUT BEEP" line carries it, and the text a count shows as.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zelkova {

// The read results, one grid row each, in the order of the "OUTPUT BEEP" parameters.
inline constexpr int kBeepResultCount = 6;
inline constexpr const char* kBeepResultNames[kBeepResultCount] = {
    "Decode Pass", "Decode Fail", "Locate Fail", "Match Pass", "Match Fail", "RT Error"};
inline constexpr int kBeepMaxCount = 3;
// The lowest camera software level that has the beeper settings.
inline constexpr int kBeepLevel = 3;

// The count a parameter carries: its decimal digits (nothing when it is empty or holds anything
// else, so a cell is left as it was rather than guessed).
std::optional<int> BeepCountOf(const std::string& param);

// Whether an "OUTPUT BEEP" parameter list may be written back: six counts, each digits only. A
// shorter line would go out short and change the camera's other results.
bool BeepLineComplete(const std::vector<std::string>& params);

// The string id of a count's text, or 0 for a count outside 0-3 (an empty cell).
int BeepCountTextId(int count);

}  // namespace zelkova
