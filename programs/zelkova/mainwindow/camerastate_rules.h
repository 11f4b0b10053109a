// What the main window derives from the focused camera's settings without a window: the camera
// software level of its version text, the targeting laser's state word, the virtual trigger's
// tool tip, whether the camera may drop records while busy, and the serial report request line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelkova {

// The camera software level of a version text "major.minor.build". Only the parts the level
// needs are read (major 0 and 3 need no more); a needed part that is missing raises the run
// time's subscript error (nvforms::RuntimeError 9), one beyond 16 bits its overflow (6), any
// other that is no whole number its type mismatch (13).
int16_t FirmwareLevelOf(const std::string& version);

// The targeting laser's menu entry for the "TARGET" parameter: 0 "OFF", 1 "ON", 2 "T" (exact);
// anything else has none, and nothing shown changes.
std::optional<int> TargetLaserEntryOf(const std::string& param);

// The virtual trigger button's tool tip: the user trigger text in double quotes, or "VT 2" for none.
std::string TriggerToolTipText(const std::string& userTrigger);

// Whether the camera may drop records while it is busy: always below level 9; from level 9 not
// for a triggered camera verifying by ISO/AIM (code 6), so no verified cycle is lost.
bool DropWhenBusyFor(int16_t level, int32_t verifyType, bool triggered);

// The serial report request: "REPORTREQ " and then, each with its own blank, the code of the
// compression list's text (none for an unknown text), the image flag and " NEXTFAIL" for the
// filter "Failures".
std::string ReportRequestLine(const std::string& compressionText, bool wantImage, const std::string& filterText);

// Whether a line of the camera acknowledges the command word ("!REPORTREQ OK" for "REPORTREQ"):
// "!", the word in any case, and then a blank or nothing; for an empty word (a line that begins
// with a blank) "!" and a blank. Bytes below the printable range before the "!" are skipped.
bool IsAcknowledgementOf(const std::string& line, const std::string& word);

}  // namespace zelkova
