/*
 * Joins reply lines, using a flag instead of testing for empty text so that a blank first line
 * still gets its line break.
 */
#include "programs/zelkova/setup/frmsettings_rules.h"

namespace zelkova {

std::string SettingsBlockText(const SettingsBlock& block, const std::vector<std::string>& lines) {
    std::string text;
    bool first = true;
    for (const std::string& line : lines) {
        if (line == block.acknowledgement) continue;
        if (!first) text += "\r\n";
        text += line;
        first = false;
    }
    return text;
}

}  // namespace zelkova
