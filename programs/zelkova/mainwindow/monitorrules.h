// What the monitor windows decide without a window: the report window's size for its grid, the
// network overview's width for its camera list, and the texts of the report window's statistics
// reset. Lengths are twips.
#pragma once

#include <optional>
#include <string>

namespace zelkova {

// The outer size that shows the whole report grid under the toolbar: the grid's own size plus
// the window's title bar and borders.
struct ReportWindowSize {
    int width = 0;
    int height = 0;
};
ReportWindowSize ReportWindowSizeFor(int toolbarHeight, int gridHeight, int gridWidth);

// The network overview's new width when its list changes: exactly the list's width plus the
// borders and scroll bar when the window is wider than that; nothing (the width stays) when it is
// as wide or narrower, so a window the user made narrow keeps its width.
std::optional<int> NarrowedOverviewWidth(int windowWidth, int gridWidth);

// The statistics reset's prompts and the commands it sends.
inline constexpr const char* kResetQuestion = "Are you sure you want to reset the camera statistics?";
inline constexpr const char* kResetWithoutControl = "Cannot clear statistics without control...";
inline constexpr const char* kControlCommand = "CONTROL";
inline constexpr const char* kResetCommand = "STATS RESET";
inline constexpr int kResetCommandTimeoutMs = 500;
// "Do you wish to control the camera " + the camera's name + "?".
std::string ControlQuestion(const std::string& cameraName);

}  // namespace zelkova
