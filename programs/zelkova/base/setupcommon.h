// What every setup dialog of the main program shares, without a window: the quoting of free-text
// camera parameters, the listing of the camera's stored parameter sets, the check of a typed text
// before it goes into a command line, a query whose missing reply is an error, and the text of the
// box that tells of a failed query.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "forms/core/runtimeerror.h"

struct IDvASCIIConnection;
struct _Application;

namespace zelkova {

// ---- free-text parameters ----

// A double quote, the text unchanged, a double quote; nothing inside is escaped.
std::string Quote(const std::string& text);
// A parameter of at least two characters that begins and ends with a double quote loses that pair
// (inner quotes stay); any other parameter loses every double quote.
std::string Unquote(const std::string& param);
// The characters from the second to the next-to-last, whatever the first and last are; a text of
// fewer than two characters gives "".
std::string StripQuotes(const std::string& text);

// ---- typed texts ----

// Whether a typed text may go into a camera command line: no double quote (it would end the
// quoted parameter early) and no character below 0x20 (a line break would end the command).
bool CameraTextOk(const std::string& text);
// What a dialog shows for a text CameraTextOk refuses, and the box's title (exclamation icon).
inline constexpr const char* kCameraTextRefused = "Text may not contain double quotes or line breaks.";
inline constexpr const char* kCameraTextRefusedTitle = "Validation Error";

// ---- stored parameter sets ----

// The "DIR" exchange: the command with a 600 ms wait, then as many lines as were queued after it
// (counted once), each waited for up to 600 ms.
inline constexpr long kDirTimeoutMs = 600;
inline constexpr long kDirLineTimeoutMs = 600;

// The numbers of one listing line: "PID" + a whole number 0-32767 + ":" (the colon at character 5
// or later) gives the number; any other line gives nothing.
bool PidOfListingLine(const std::string& line, int16_t* pid);
// Whether a listing line ends the listing (it begins with "DIR"; the lines after it stay queued).
bool EndsPidListing(const std::string& line);

// Asks conn for the stored parameter sets and gives their numbers in the camera's order. A "DIR"
// that fails (refused with S_FALSE, or a failure code) raises its error; nothing is read then.
std::vector<int16_t> ReadPidList(IDvASCIIConnection* conn);

// ---- required queries ----

// The error a required query raises when the camera stored no reply: number 1, this source, and
// the description kQueryFailedText followed by the command.
inline constexpr const char* kQueryFailedSource = "Application.Query";
inline constexpr const char* kQueryFailedText = "Query Failed ";

// app's Query of command on conn; when no reply was stored, raises the error above. Without a
// connection nothing is asked and nothing raised. app must be a mirror of the kit (with the C++
// query that tells the outcome); any other raises kErrNoSuchInterface.
void QueryRequired(_Application* app, IDvASCIIConnection* conn, const std::string& command);

// ---- the dialog's mirror and commands ----

// The parameters of the mirror's setting of command (none when the mirror lacks it).
std::vector<std::string> MirrorParams(_Application* app, const std::string& command);
// Parameter i (from 0) of the mirror's setting of command: a setting the mirror cannot give raises
// the runtime's error 91, a parameter it does not hold error 9.
std::string SettingParam(_Application* app, const std::string& command, int i);
// Parameter i, or "" when there are fewer.
std::string ParamOr(const std::vector<std::string>& params, size_t i);
// SetParam of the setting of command (marks it changed); a missing setting or index raises.
void SetMirrorParam(_Application* app, const std::string& command, int index, const std::string& value);

// Sends a command that changes the camera; it fails (raises) when the camera refuses it (S_FALSE)
// or the link reports a failure code. A time-out is no failure of the link (S_OK).
void SendCameraCommand(IDvASCIIConnection* conn, const std::string& command, long timeoutMs);

// ---- failed-query boxes ----

// How a box shows the error's number after its lead text.
enum class ErrorNumberForm { None, Decimal, Hex };

// A box that tells of a failed query or command: lead text, then (unless None) the error's number
// in the form given and directly its description; its icon (vbCritical ...) and title.
struct FailureBox {
    std::string lead;
    ErrorNumberForm number = ErrorNumberForm::Decimal;
    int icon = 0;
    std::string title;
};

// The box's text for error e.
std::string FailureBoxText(const FailureBox& box, const nvforms::RuntimeError& e);

}  // namespace zelkova
