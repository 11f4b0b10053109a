/*
 * Turns a copy's direction and set numbers into text; entries are bare decimal numbers, so an
 * entry "3" gives "STORE 3" or "LOAD 3".
 */
#include "programs/zelkova/setup/frmpidcopy_rules.h"

namespace zelkova {

std::vector<std::string> PidEntries(bool toPID, const std::vector<int16_t>& stored) {
    std::vector<std::string> entries;
    if (toPID) {
        for (int set = kFirstPidSet; set <= kLastPidSet; ++set) entries.push_back(std::to_string(set));
    } else {
        // An empty listing gives no entries.
        for (int16_t set : stored) entries.push_back(std::to_string(set));
    }
    return entries;
}

std::string PidCopyCommand(bool toPID, const std::string& entry) {
    return (toPID ? "STORE " : "LOAD ") + entry;
}

}  // namespace zelkova
