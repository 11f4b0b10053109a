// The columns of the output window's grid, shared by the window's design and its edits.
#pragma once

namespace zelkova {

inline constexpr int kLabelCol = 0, kEnabledCol = 1, kHeaderCol = 2, kTrailerCol = 3, kFormatCol = 4;
inline constexpr int kGridCols = 5;

}  // namespace zelkova
