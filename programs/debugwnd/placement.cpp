#include "programs/debugwnd/placement.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <vector>

#include "forms/core/lang.h"

namespace debugwnd {

namespace {

constexpr int kNormal = 0;
constexpr int kMinimized = 1;

constexpr int kMaximized = 2;

// A field's leading number as a whole 32-bit number; nothing for one beyond that range (a
// hand-edited value).
std::optional<int> wholeNumber(const std::string& field) {
    return nvforms::StoredWhole(field, nvforms::StoredForm::Leading, INT32_MIN, INT32_MAX);
}

// In 64 bits: a stored edge near the end of the 32-bit range plus a size does not wrap round.
bool rectFits(const Placement& p, const WorkArea& area) {
    return p.width > 0 && p.height > 0 && p.left >= 0 && p.top >= 0 &&
           std::int64_t{p.left} + p.width <= area.right && std::int64_t{p.top} + p.height <= area.bottom;
}

}  // namespace

Placement ParsePosWnd(const std::string& value) {
    if (std::count(value.begin(), value.end(), ',') != 4) return {};
    std::vector<std::string> f;
    std::stringstream in(value);
    for (std::string part; std::getline(in, part, ',');) f.push_back(part);
    f.resize(5);
    int n[5];
    for (size_t i = 0; i < 5; ++i) {
        const std::optional<int> v = wholeNumber(f[i]);
        if (!v) return {};
        n[i] = *v;
    }
    // Only the two states the value is written with; any other is the normal state.
    const int state = n[0] == kMaximized ? kMaximized : kNormal;
    return {state, n[1], n[2], n[3], n[4]};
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
