// The stored parameter set copy window's rules without a window: the entries its list offers for
// each direction, and the one command a copy sends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelkova {

// The sets a copy to the camera's store may name: "1" to "15".
inline constexpr int kFirstPidSet = 1;
inline constexpr int kLastPidSet = 15;
// A copy's command waits this long for the camera's acknowledgement.
inline constexpr long kPidCopyTimeoutMs = 600;
// What a finished copy tells the program's other windows (they re-read what the copy changed).
inline constexpr const char* kPidCopySender = "frmPIDCopy";
inline constexpr const char* kPidCopyMessage = "UPDATERETRY";

// Added to the box that tells of a copy the camera did not answer at all.
inline constexpr const char* kPidCopyUnanswered = "The other windows read their settings again.";

// Told when the camera's listing of its sets did not end within the listing's waits.
inline constexpr const char* kPidListIncomplete =
    "The camera did not finish listing its stored parameter sets in time: the list may be incomplete.";

// The list's entries: to a set the fifteen set numbers whatever the camera holds; from a set the
// sets the camera listed, in its order.
std::vector<std::string> PidEntries(bool toPID, const std::vector<int16_t>& stored);

// "STORE " (to a set) or "LOAD " (from a set) followed by the entry.
std::string PidCopyCommand(bool toPID, const std::string& entry);

}  // namespace zelkova
