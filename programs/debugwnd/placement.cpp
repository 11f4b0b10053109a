#include "programs/debugwnd/placement.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace debugwnd {

namespace {

constexpr int kNormal = 0;
constexpr int kMinimized = 1;

int wholeNumber(const std::string& field) { return static_cast<int>(std::strtol(field.c_str(), nullptr, 10)); }

bool rectFits(const Placement& p, const WorkArea& area) {
    return p.width != 0 && p.height != 0 && p.left >= 0 && p.top >= 0 && p.left + p.width <= area.right &&
           p.top + p.height <= area.bottom;
}

}  // namespace

Placement ParsePosWnd(const std::string& value) {
    if (std::count(value.begin(), value.end(), ',') != 4) return {};
    std::vector<std::string> f;
    std::stringstream in(value);
    for (std::string part; std::getline(in, part, ',');) f.push_back(part);
    f.resize(5);
    return {wholeNumber(f[0]), wholeNumber(f[1]), wholeNumber(f[2]), wholeNumber(f[3]), wholeNumber(f[4])};
}

std::string FormatPosWnd(const Placement& p) {
    return std::to_string(p.state) + "," + std::to_string(p.left) + "," + std::to_string(p.top) + "," +
           std::to_string(p.width) + "," + std::to_string(p.height);
}

bool ShouldApplyRect(int windowState, const Placement& stored, const WorkArea& area) {
    return windowState == kNormal && rectFits(stored, area);
}

std::optional<Placement> PlacementToSave(int windowState, const Placement& current, const Placement& stored,
                                         const WorkArea& area) {
    if (windowState == kMinimized) return std::nullopt;
    Placement p = windowState == kNormal ? current : stored;
    if (!rectFits(p, area)) return std::nullopt;
    p.state = windowState;
    return p;
}

}  // namespace debugwnd
