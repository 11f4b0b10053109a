// The demonstration form's layout grid (twips) and colours, shared by the files that build it.
#pragma once

namespace nvforms::demo {

inline constexpr int kMargin = 120;
inline constexpr int kRowGap = 120;
// The intrinsic controls' column, then the common controls' column beside it.
inline constexpr int kLeftWidth = 7800;
inline constexpr int kViewLeft = kLeftWidth;
inline constexpr int kViewWidth = 5280;
inline constexpr int kClientWidth = kViewLeft + kViewWidth + kMargin;
inline constexpr int kClientHeight = 6150;

// OLE colours (0x00BBGGRR) of the log pane's lines, bright on its black.
inline constexpr unsigned kLogGreen = 0x0000FF00u;
inline constexpr unsigned kLogYellow = 0x0000FFFFu;
inline constexpr unsigned kLogGrey = 0x00C0C0C0u;

}  // namespace nvforms::demo
