// Child windows and their placement: every window of the program but the main one is shown
// modeless and owned by the main window, and every window keeps its place per user in section
// "Window Metrics" of the settings store; the names of the windows loaded when the program closed
// ("UpWindows") let the next start reopen them.
#pragma once

#include <cstdint>
#include <string>

namespace nvforms {
class Form;
}

namespace zelkova {

inline constexpr const char* kWindowMetricsSection = "Window Metrics";
inline constexpr const char* kOpenWindowsValue = "UpWindows";

// True: restores the window's placement and shows it modeless, owned by the main window (one that
// is open already takes its placement again and comes to the front). False: saves its placement
// and unloads it. Errors of the settings store reach the caller.
void ShowChildWindow(nvforms::Form* frm, bool bShow);

// Writes name + " State" and, unless the window is minimised (a minimised window keeps the
// placement saved before), name + " Left", " Top", " Width", " Height" in twips.
void SaveWindowMetrics(nvforms::Form* frm);
// Applies the stored placement kept inside the work area: the window comes back in the normal
// state; nothing stored (a width or height of 0) keeps its designed place; a window whose size is
// fixed is moved but keeps its size. A step that fails is skipped.
void RestoreWindowMetrics(nvforms::Form* frm);

// The desktop's work area in twips.
void GetWorkArea(int32_t& left, int32_t& top, int32_t& width, int32_t& height);
// Clamps a placement against a rectangle at the screen origin with the work area's size; true when
// nothing had to change.
bool ClampToWorkArea(int32_t& left, int32_t& top, int32_t& width, int32_t& height);

// Writes the names of every loaded window (hidden ones too, the main window among them) joined by
// ";" as "UpWindows".
void SaveOpenWindowList();
// "UpWindows", empty when missing.
std::string GetOpenWindowList();

}  // namespace zelkova
