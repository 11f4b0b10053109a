// What every setup dialog of the main program shares, without a window: the quoting of free-text
// camera parameters, the listing of the camera's stored parameter sets, the late replies of
// listings given up on, the check of a typed text before it goes into a command line, a query
// whose missing reply is an error, and the text of the box that tells of a failed query.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/core/runtimeerror.h"
#include "kit/commandoutcome.h"

#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/hresult.h"
#include "tamsyn/IDvReplyReader.h"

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

// The camera's character set is Latin-1: the command link carries one byte a character, and the
// camera's texts come back the same way. A window hands over what was typed as UTF-8.

// Whether a text in the camera's characters may go into a command line: no double quote (it would
// end the quoted parameter early) and no character below 0x20 (a line break would end the command).
bool CameraTextOk(const std::string& text);
// A typed text (UTF-8) in the camera's characters, each one byte; nothing when one of them lies
// outside Latin-1 (or the text is no UTF-8), so nothing is ever sent in place of what was typed.
std::optional<std::string> CameraCharacters(std::string_view typed);
// A typed text (UTF-8) as it goes into a command line: in the camera's characters and passing
// CameraTextOk; nothing when it cannot go as typed.
std::optional<std::string> CameraTextOf(std::string_view typed);
// A text in the camera's characters as UTF-8, for what shows UTF-8 (a grid's cells).
std::string CameraTextAsUtf8(std::string_view cameraText);
// What a dialog shows for a typed text CameraTextOf refuses, and the box's title (exclamation icon).
inline constexpr const char* kCameraTextRefused =
    "Text may not contain double quotes, line breaks or characters outside the camera's character set (Latin-1).";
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
// On a link that keeps a reply apart from its queue, a listing slower than the wait is read on
// until its acknowledgement comes (or the link gives it up, kOwedAnswerBoundMs after the wait, or
// the program is being ended), so a slow camera's sets are all listed. *complete (when given)
// tells whether the listing's acknowledgement was read: without it the list may lack sets; on a
// link without that reading the rest of that listing is then taken off the link before the next
// "DIR" (DrainLateReply), so it never answers that one.
std::vector<int16_t> ReadPidList(IDvASCIIConnection* conn, bool* complete = nullptr);

// ---- replies read on ----

// The reply of the command whose CommandSend returned last on a link, read on after that send's
// wait apart from the link's line queue: commands that other windows, camera events or polling
// send meanwhile never take its lines, and neither does a clear of the queue. Made right after
// that CommandSend returned; the reading ends when it goes. On a link that offers no such reading
// the lines come from LineRead.
class ReplyReading {
public:
    explicit ReplyReading(IDvASCIIConnection* conn);
    ~ReplyReading();
    ReplyReading(const ReplyReading&) = delete;
    ReplyReading& operator=(const ReplyReading&) = delete;
    // The reply's next line into *line; "" when none came within timeoutMs, and at once once the
    // reply ended. A failure when the link cannot be read.
    HRESULT Line(long timeoutMs, nvcom::Bstr* line);
    // Whether the reply is kept apart from the queue: its late lines then never reach the queue
    // (nor the reply of the next command of its word).
    bool Apart() const { return static_cast<bool>(m_reader); }

private:
    IDvASCIIConnection* m_conn;
    nvcom::ComPtr<IDvReplyReader> m_reader;
    LONG m_id = 0;
};

// ---- replies given up on ----

// A listing whose reply stopped coming in time may still be answered: its late lines and its
// status line would then be taken for the reply of the next command of its word on that link. A
// reader that gives up on a reply notes it; before the next command of that word it drains the
// link of what is left of the old reply.
void NoteLateReply(IDvASCIIConnection* conn, const std::string& word);
// A late reply is waited for while lines keep coming, until no line came for this long.
inline constexpr long kLateReplyQuietMs = 10000;
// When a reply of word was given up on conn: reads lines off conn up to and including the first
// status line of word, or until no line came for quietMs. The note goes either way, so a note that
// outlived its link (the link was opened again, and the old reply will never come) costs one wait.
void DrainLateReply(IDvASCIIConnection* conn, const std::string& word, long quietMs = kLateReplyQuietMs);
// The status line of a command word, as the link tells it (tamsyn/IDvStatusLine.h).
bool IsStatusLineOf(const std::string& line, const std::string& word);

// ---- restores on the way out ----

// The link takes a command that was never answered as dropped this long after its caller's wait
// ran out; until then no other command of its word goes out.
using zelkit::kOwedAnswerBoundMs;
// Sends a restore (send makes one try and gives its result) as a window goes: a command of the
// same word still owed its answer (sent earlier to a slow camera, its wait run out) makes the
// link refuse it unsent (DV_E_LINK_BUSY), so it is tried again until the link lets it go, or
// until the link's bound for that answer has passed. The last try's result.
HRESULT SendRestore(const std::function<HRESULT()>& send);

// ---- required queries ----

// The error a required query raises when the camera stored no reply: number 1, this source, and
// the description kQueryFailedText followed by the command.
inline constexpr const char* kQueryFailedSource = "Application.Query";
inline constexpr const char* kQueryFailedText = "Query Failed ";
// The source of the error a query raises when the link did not send it (busy with another
// command, or sending a file): no answer of the camera, so a window that reads keeps what it
// shows and reads again later.
inline constexpr const char* kLinkBusySource = "Application.Query.LinkBusy";
// Whether e is that error.
bool IsLinkBusy(const nvforms::RuntimeError& e);

// app's Query of command on conn; when no reply was stored, raises the error above, or the
// no-answer error below when nothing came back at all; a query the link did not send (busy with
// another command) raises the link's own description. Without a connection nothing is asked and
// nothing raised. app must be a mirror of the kit (with the C++ query that tells the outcome); any
// other raises kErrNoSuchInterface.
void QueryRequired(_Application* app, IDvASCIIConnection* conn, const std::string& command);

// app's Query of command on conn, whose missing reply the caller takes as it is: true when the
// reply was stored. A camera from which nothing came back at all raises the no-answer error, and a
// query the link did not send raises the link's description, so a window's reading stops at the
// first such query instead of waiting out every other one. Without a
// connection nothing is asked (false). app must be a mirror of the kit, as for QueryRequired.
bool QuerySetting(_Application* app, IDvASCIIConnection* conn, const std::string& command);

// ---- a camera that does not answer ----

// The error raised when nothing came back from the camera within a command's or a query's wait:
// number 1, this source, the description kNoAnswerText followed by the line sent.
inline constexpr const char* kNoAnswerSource = "Camera";
inline constexpr const char* kNoAnswerText = "The camera did not answer ";
[[noreturn]] void RaiseNoAnswer(const std::string& line);
// Whether e is that error.
bool IsNoAnswer(const nvforms::RuntimeError& e);
// What is known of a command the camera did not answer within its wait: it went out, and the
// camera may still take it (its answer can come late), so it is told as unanswered, never as a
// failed send. The caller adds what it does about it.
using zelkit::UnansweredCommandText;

// What became of a command whose wait ran out without its answer, as the link tells it later.
enum class LateAnswer { Accepted, Refused, NotCome };
// Follows the answer of command, the last command whose CommandSend returned on conn (its wait
// just ran out: call it before anything else runs), on the reply kept apart from the line queue:
// Accepted or Refused by its status line when that comes; NotCome when the reply ended without it
// (the link gave the answer up as dropped, kOwedAnswerBoundMs after the wait, or the link ended),
// or when stop() asks the follow to end first (a program being ended).
LateAnswer FollowLateAnswer(IDvASCIIConnection* conn, const std::string& command, const std::function<bool()>& stop);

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

// Whether an exchange on conn waits for the camera's reply (a command sent, its status not yet
// come). A window's reading started from a timer then would run inside that wait and take the
// waiting exchange's reply lines from the link's shared queue: a deferred re-read waits for its
// next tick instead. False without a connection.
bool CameraExchangePending(IDvASCIIConnection* conn);

// A command written to the camera, told by what the camera made of it (kit/commandoutcome.h):
// taken, refused (with its words), or not answered after its answer was followed past the wait.
// The reply is read here; the caller tells the outcome (OutcomeText for what is not taken).
zelkit::CommandOutcome SendCommandFollowed(IDvASCIIConnection* conn, const std::string& command, long timeoutMs);

// A command that must be taken, told by the same rule: raises unless the camera took it, in its
// wait or late. A refusal raises E_FAIL with OutcomeText (the camera's words); no answer raises the
// no-answer error (IsNoAnswer) with UnansweredCommandText; a command not sent raises the link's
// failure in its words. Without a connection nothing is sent and nothing raised.
void WriteCameraCommand(IDvASCIIConnection* conn, const std::string& command, long timeoutMs);
// Raises what an outcome that is not Taken tells, as WriteCameraCommand does.
[[noreturn]] void RaiseCommandOutcome(const std::string& command, const zelkit::CommandOutcome& outcome);

// Sends a command and needs the camera's acknowledgement: it fails (raises) when the camera refuses
// it (S_FALSE), when the link reports a failure code, and when no acknowledgement came within the
// wait (the link itself counts a time-out as no failure; this raises the no-answer error).
void SendCameraCommand(IDvASCIIConnection* conn, const std::string& command, long timeoutMs);
// The same for a command whose reply the caller reads itself and judges complete or not (a
// listing): a refusal or a link failure raises, an acknowledgement late or missing does not.
void SendCameraCommandReadingReply(IDvASCIIConnection* conn, const std::string& command, long timeoutMs);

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
