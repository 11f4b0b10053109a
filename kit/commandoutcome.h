// What the camera made of a command written to it, told the one way every caller that writes
// tells it. The command link gives S_OK both for a command the camera took and for one whose wait
// ran out while the link held (the answer may still come), so a caller never reads S_OK alone:
// it asks here. A command counts as taken only on the camera's acceptance; a refusal carries the
// camera's own words; a command the camera did not answer within its wait has its answer followed
// while the link still owes it, and only one that stays unanswered is told as not answered (it
// went out, so the camera may still have taken it). Qt-free: the settings mirror and the windows
// of every program use it alike.
#pragma once

#include <functional>
#include <string>

#include "platform/com/hresult.h"

struct IDvASCIIConnection;

namespace zelkit {

enum class CommandResult {
    Taken,       // the camera accepted it (in its wait, or late)
    Refused,     // the camera answered with another status
    Unanswered,  // it went out and no answer came, neither in its wait nor while it was followed
    NotSent,     // the link failed or did not send it (busy with an owed command of the word, gone)
};

struct CommandOutcome {
    CommandResult result = CommandResult::NotSent;
    // Refused: the camera's lines of the reply and its status line, control characters shown as
    // codes, one a line ("\r\n" after each); Unanswered: the reply's lines that came without a
    // status line. NotSent: the link's description of its failure.
    std::string words;
    // The link's code when NotSent (S_OK otherwise).
    HRESULT hr = S_OK;
    // The answer came after the command's wait had run out.
    bool late = false;
    // From the send to the outcome, in ms (what an unanswered command's text tells).
    long elapsedMs = 0;

    bool taken() const { return result == CommandResult::Taken; }
};

// The link's wait when a caller gives none (0 or less), as the link takes it.
inline constexpr long kLinkDefaultWaitMs = 10000;
// The link takes a command that was never answered as dropped this long after its caller's wait
// ran out (while the camera stays silent); until then no other command of its word goes out.
inline constexpr long kOwedAnswerBoundMs = 10000;

// Sends command on conn, waits up to timeoutMs for its answer, and when none came follows it on
// (stop() ends the follow early: a program being ended; none: never). Without a connection the
// command is NotSent.
CommandOutcome SendCommandOutcome(IDvASCIIConnection* conn, const std::string& command, long timeoutMs,
                                  const std::function<bool()>& stop = {});

// How OutcomeOfSent reads the reply.
struct OutcomeOptions {
    // A wait that ran out is followed on (false: the command is Unanswered at once).
    bool follow = false;
    // The caller reads the reply's lines from the queue itself: a command back before its wait
    // ran out is Taken without its reply being touched. Otherwise the reply is read here (its
    // lines are the refusal's words), apart from the queue where the link offers that.
    bool keepReply = false;
    // Ends a follow early (a program being ended, as WaitStopRequested does too); none: never.
    std::function<bool()> stop;
};

// The outcome of command, the last command whose CommandSend returned on conn, with hr (call it
// before anything else runs on the link): sentAtMs is when it was sent (SteadyNowMs), so an
// unanswered command's time counts from its send.
CommandOutcome OutcomeOfSent(IDvASCIIConnection* conn, const std::string& command, HRESULT hr, long timeoutMs,
                             long long sentAtMs, const OutcomeOptions& options);

// The steady clock in ms, as OutcomeOfSent takes a send's moment.
long long SteadyNowMs();

// What is known of a command the camera did not answer: it went out, and the camera may still
// take it, so it is told as unanswered, never as a failed send. The caller adds what it does.
std::string UnansweredCommandText(const std::string& command, long waitMs);

// The text a box shows for an outcome that is not Taken: a refusal names the command and gives the
// camera's words (after ": " when they are its status line alone, else from the next line); an unanswered command UnansweredCommandText; a command not sent the link's words
// (or, without them, that it was not sent).
std::string OutcomeText(const std::string& command, const CommandOutcome& outcome);

}  // namespace zelkit
