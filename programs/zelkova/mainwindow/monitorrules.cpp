#include "programs/zelkova/mainwindow/monitorrules.h"

namespace zelkova {
namespace {

// The report window's title bar, menu room and borders around the toolbar and the grid.
constexpr int kReportFrameHeight = 548 + 20;
constexpr int kReportFrameWidth = 178;
// The network overview's borders and the list's vertical scroll bar beside its columns.
constexpr int kOverviewFrameWidth = 498;

}  // namespace

ReportWindowSize ReportWindowSizeFor(int toolbarHeight, int gridHeight, int gridWidth) {
    return {gridWidth + kReportFrameWidth, toolbarHeight + gridHeight + kReportFrameHeight};
}

std::optional<int> NarrowedOverviewWidth(int windowWidth, int gridWidth) {
    const int fit = gridWidth + kOverviewFrameWidth;
    if (windowWidth > fit) return fit;
    return std::nullopt;
}

std::string ControlQuestion(const std::string& cameraName) {
    return "Do you wish to control the camera " + cameraName + "?";
}

}  // namespace zelkova
