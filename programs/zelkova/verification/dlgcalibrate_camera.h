// The calibration's camera traffic through a report connection wrapper, shared by the Symbology
// window's Calibrate button and the calibration dialog: a command that must be acknowledged, a
// query's reply line, and a reply word that must be there. Each failure raises the runtime's
// error, so a caller's one error box tells it.
#pragma once

#include <string>
#include <string_view>

struct _ReportConnection;
struct _ImageConnection;

namespace zelkova {

// The calibration's commands wait this long for their acknowledgement.
inline constexpr long kCalCommandTimeoutMs = 500;

// Sends command and needs the camera to take it, its answer followed past the wait
// (WriteCameraCommand): a refusal, no answer at all, or a link failure raises. Without a wrapper
// nothing is sent (as a wrapper without a camera sends nothing).
void CalCommand(_ReportConnection* conn, const std::string& command, long timeoutMs = kCalCommandTimeoutMs);
void CalCommand(_ImageConnection* conn, const std::string& command, long timeoutMs = kCalCommandTimeoutMs);

// A restore as a window goes: as CalCommand, but a command of its word still owed an answer (a
// slow camera's) does not get it refused unsent: it waits for that answer within the link's bound
// (SendRestore).
void CalRestore(_ReportConnection* conn, const std::string& command, long timeoutMs = kCalCommandTimeoutMs);
void CalRestore(_ImageConnection* conn, const std::string& command, long timeoutMs = kCalCommandTimeoutMs);

// The camera's reply line to "item ?" ("" when none came); a link failure raises.
std::string CalQuery(_ReportConnection* conn, const std::string& item);

// Word n of a reply (from 0); a reply without it raises "Subscript out of range".
std::string CalWord(std::string_view reply, int n);

// Whether the wrapper has a camera to talk to, and whether this computer controls it.
bool CalConnected(_ReportConnection* conn);
bool CalConnected(_ImageConnection* conn);
bool CalHaveControl(_ReportConnection* conn);
// The name of the wrapper's camera ("" without one).
std::string CalDeviceName(_ReportConnection* conn);

}  // namespace zelkova
