#include "programs/zelkova/setup/beeprules.h"

#include <algorithm>

#include "programs/zelkova/base/strings.h"

namespace zelkova {

std::optional<int> BeepCountOf(const std::string& param) {
    if (param.empty() || !std::all_of(param.begin(), param.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // More than a few digits cannot be a count; it shows as an empty cell like any other.
    return param.size() > 4 ? -1 : std::stoi(param);
}

bool BeepLineComplete(const std::vector<std::string>& params) {
    if (params.size() < kBeepResultCount) return false;
    return std::all_of(params.begin(), params.begin() + kBeepResultCount,
                       [](const std::string& p) { return BeepCountOf(p).has_value(); });
}

int BeepCountTextId(int count) {
    static constexpr int kIds[] = {IDS_BEEP_OFF, IDS_BEEP_ONE, IDS_BEEP_TWO, IDS_BEEP_THREE};
    return count >= 0 && count <= kBeepMaxCount ? kIds[count] : 0;
}

}  // namespace zelkova
