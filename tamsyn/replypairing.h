// ReplyPairing: which command of a command link each line the camera sends belongs to.
//
// The camera answers its commands once each and in the order it got them: every line that comes
// belongs to the oldest command still owed its answer that went out before the line arrived (its
// data lines, then the status line that ends it, "!WORD STATUS", or "!OK" / "!ERR" for a registry
// command), whatever its caller's wait did meanwhile. A line that arrived while no command was
// owed is the camera's own (unasked), also when it is taken in after a command went out. A status
// line of another word than the oldest's (the camera's own, such as "!PARTQUEUE 3", or one whose
// word noise spoiled) ends nothing and is a line of the oldest command owed, unless it is the
// status line of a later command owed: the camera answers in order, so it dropped the commands
// owed before that one, and they are owed nothing more.
//
// What an unanswered command costs the commands after it is only what that order forces:
// - while its caller still waits (a command made from an event handled in that wait), a later
//   command waits for its answer first, within its own time-out;
// - once its caller's wait ran out, a command of another word goes out at once: the status lines
//   of the two words cannot be taken for each other;
// - a command of the same word waits until the earlier one is answered, within its own time-out:
//   sent at once, the earlier one's late status line would be taken for its own.
// So no two commands owed share a word (all registry commands share one: "!OK" / "!ERR").
//
// A command the camera never answers (one it dropped, or one whose status line noise spoiled) is
// owed until its link ends, until a status line of a later command shows it was dropped, or until
// the camera has sent nothing that could be its answer (no line since it went out) for
// kDroppedAfterMs, counted from the end of its own wait at the earliest: only then is it taken as
// dropped. A reply that keeps coming is never cut, however long it is. The link forgets by the
// clock only once it has taken in every line it already received (Forget).
//
// A line paired with a command owed before the last one sent, whose caller does not read its reply
// on, is held (HeldLines): its caller cannot tell it from the later commands' lines, and their
// callers must not take it unless it turns out to be theirs. A held line goes on (HeirOf):
// - the status line of a later command shows the commands it was held for were dropped: it is that
//   command's when it arrived after that command went out, else it was the dropped commands' and
//   is no one's now (the camera's own);
// - the clock forgets the command it was held for: it is the oldest command still owed's when that
//   one went out before it arrived, else the camera's own.
// A line of the camera's own goes to the line queue, where its unasked lines wait until the next
// command goes out; one that turns out to be the camera's own only after a later command went out,
// or that arrived before a later command went out and was taken in only after it, goes nowhere
// (SentSince): that send cleared the queue it would have waited in, and the later command's
// caller, who reads the queue, must not take it (the answer to the information request byte
// alone still goes to the queue, where its asker reads it);
// - the command it was held for ends on its own status line: it was that command's late reply,
//   which nobody reads.
// A reader whose command is no longer owed (answered, dropped, forgotten, or its link ended) gets
// nothing more once its status line, and the lines that turned out to be its own, reached it.
//
// The properties the rule keeps, whatever the bookkeeping (the pairing fuzz target checks each of
// them on every line, against a camera that drops, spoils, trickles and delays its answers):
// - causal: a line never goes to a command sent after the line arrived (LineMayBeOf);
// - own status: a command's status line ends that command and reaches its caller or its reader,
//   whatever it shows about earlier commands;
// - silence, not age: a command is taken as dropped only after kDroppedAfterMs in which the camera
//   sent nothing that could be its answer (MayBeForgotten);
// - no line lost: a line reaches its owner while that owner may still take it, and a line that
//   can be no one's (of a command dropped or spoiled, older than every command still owed) goes
//   to the camera's own, never to a later command.
//
// A status line is told as everywhere else (tamsyn/IDvStatusLine.h): a stray byte the line picked
// up before its "!" (a control byte of the line, noise) does not hide it.
//
// Plain state, no events and no clock of its own: the link feeds it commands, lines and the time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamsyn {

class ReplyPairing {
public:
    using Id = std::uint64_t;
    // Lines are numbered in the order they arrived, from 0, over every link the pairing served.
    using LineNo = std::uint64_t;
    enum class Status { Accepted, Refused };
    // How long the camera must have sent nothing that could be a command's answer, past its own
    // wait, before the command is taken as dropped.
    static constexpr std::uint32_t kDroppedAfterMs = 10000;

    explicit ReplyPairing(std::uint32_t droppedAfterMs = kDroppedAfterMs) : m_droppedAfterMs(droppedAfterMs) {}

    // Whom a line belongs to: the command owed (its id) or nobody (0, an unasked line); ends when
    // it was that command's status line.
    // droppedEarlier: the status line of a later command, so the commands owed before it were
    // dropped (the lines taken for theirs since it went out may have been its own).
    // line: the line's number; firstAfter: the number of the first line that arrived after
    // command went out (lines held for the dropped ones from there on are its own).
    struct Owner {
        Id command = 0;
        bool ends = false;
        bool droppedEarlier = false;
        LineNo line = 0;
        LineNo firstAfter = 0;
    };

    // Forgets, at now (a tick count in ms), the commands the camera is taken to have dropped. Only
    // once every line already received has been taken in.
    void Forget(std::uint32_t now);
    // Whether a command of word (a registry command when registry) may go out now: no command
    // owed shares its word and no caller of a command owed still waits for its answer.
    bool Free(std::string_view word, bool registry) const;
    // The command that keeps a command of word from going out (its text), "" when none does.
    std::string HeldBy(std::string_view word, bool registry) const;
    // The oldest command owed its answer, 0 when none.
    Id Owed() const { return m_owed.empty() ? 0 : m_owed.front().id; }
    // Whether id is still owed its answer.
    bool IsOwed(Id id) const;
    // A command went out at now and its caller waits waitMs for the answer. Only while Free.
    // arrivedBefore: lines that had arrived before it went out and are not taken in yet.
    Id Sent(std::string_view word, bool registry, std::uint32_t now, std::uint32_t waitMs,
            std::string_view text = {}, std::uint32_t arrivedBefore = 0);
    // A line the camera sent, in arrival order, taken in at now. Every line the link counts is
    // taken in, the answer to the information request byte too: it is numbered as any other line
    // (a command's first line after it went out must not be taken as having come before it), but
    // it is nobody's and it is no answer of any command's (the camera is not heard by it).
    Owner Take(std::string_view line, std::uint32_t now);
    // Whether a command went out after line arrived: then the line queue it would have waited in
    // as the camera's own was cleared by that send.
    bool SentSince(LineNo line) const { return m_lastFirstAfter > line; }
    // How many lines that could be id's answer came since it went out (0 once it is not owed).
    std::uint64_t Heard(Id id) const;
    // Whose a line held for commands no longer owed is now (HeirOf in the rule above): endedBy, the
    // status line that showed them dropped, or null when the clock forgot them. 0: the camera's own.
    Id HeirOf(LineNo line, const Owner* endedBy) const;
    // The answer of a command whose caller still waits: its status once it came.
    std::optional<Status> Answer(Id id) const;
    // The caller of id no longer waits (it has its answer, or its wait ran out): an answer that
    // comes later is still that command's, but nobody is told it.
    void Leave(Id id);
    // The link ended (closed, dropped or opened again): nothing more comes for what was owed, and
    // the lines that were on their way in at the last send went with the link (none of them is
    // ever taken in), so the next link's lines all came after that send.
    void LinkEnded() {
        m_owed.clear();
        if (m_lastFirstAfter > m_lines) m_lastFirstAfter = m_lines;
    }

    // The properties' own terms, for the checks beside the rule.
    // Causal: line may be a command's whose first line after it went out was firstAfter.
    static bool LineMayBeOf(LineNo line, LineNo firstAfter) { return line >= firstAfter; }
    // Silence, not age: a command sent at sent whose caller waited waitMs, whose last line that
    // could be its answer came at heard (none: nothing), may be taken as dropped at now.
    static bool MayBeForgotten(std::uint32_t now, std::uint32_t sent, std::uint32_t waitMs,
                               std::optional<std::uint32_t> heard, std::uint32_t droppedAfterMs);

    // The status line's verdict when line is the status line of a command of word (a registry
    // command when registry), else nothing.
    static std::optional<Status> StatusOf(std::string_view line, std::string_view word, bool registry);
    // Whether line is the camera's answer to a control byte (its information, "DV_DEVICE ..."):
    // a command's reply never holds it, and the pairing numbers it but pairs it with no command.
    static bool AnswersControlByte(std::string_view line);

private:
    struct Owing {
        Id id = 0;
        std::string word;
        std::string text;
        bool registry = false;
        std::uint32_t sent = 0;
        std::uint32_t waitMs = 0;
        LineNo firstAfter = 0;              // the first line that arrived after it went out
        std::optional<std::uint32_t> heard;  // when the last line that could be its answer came
        std::uint64_t heardLines = 0;
        bool waited = true;  // its caller still waits for the answer
    };
    const Owing* Blocking(std::string_view word, bool registry) const;
    std::deque<Owing> m_owed;                      // oldest first
    std::vector<std::pair<Id, Status>> m_answers;  // answers not yet collected by their callers
    Id m_next = 1;
    LineNo m_lines = 0;           // lines taken in so far
    LineNo m_lastFirstAfter = 0;  // the first line that arrived after the last command went out
    std::uint32_t m_droppedAfterMs;
};

// The lines held for commands owed before the last one sent (the rule above): in arrival order,
// each with the command it was paired with and its number.
class HeldLines {
public:
    using Id = ReplyPairing::Id;
    struct Line {
        Id command = 0;
        ReplyPairing::LineNo no = 0;
        std::string text;
    };
    void Hold(Id command, ReplyPairing::LineNo no, std::string line) {
        m_lines.push_back({command, no, std::move(line)});
    }
    // command ended on its own status line: the lines held for it were its late reply, which
    // nobody reads (returned, oldest first).
    std::deque<std::string> Ended(Id command);
    // Every line held, oldest first: a later command's status line showed that the commands they
    // were held for were dropped (each goes to pairing.HeirOf).
    std::vector<Line> TakeAll();
    // The lines held for commands pairing no longer owes (forgotten by the clock), oldest first
    // (each goes to pairing.HeirOf).
    std::vector<Line> TakeOrphans(const ReplyPairing& pairing);
    void Clear() { m_lines.clear(); }
    bool empty() const { return m_lines.empty(); }
    std::size_t size() const { return m_lines.size(); }

private:
    std::deque<Line> m_lines;
};

// Where lines go that turned out to be command's (0: nobody's, the camera's own): to its reader
// when it has one that still takes lines; to the line queue when command is the last one sent (its
// caller reads the queue) or nobody's, unless its reader let the reply go (doneReader: then they go
// nowhere); else they are held for it (they may yet turn out to be a later command's), or, once
// it ended (ended), go nowhere: its caller no longer reads its reply.
enum class LinesGo { ToReader, ToQueue, Held, Nowhere };
LinesGo WhereLinesGo(ReplyPairing::Id command, bool liveReader, bool doneReader, ReplyPairing::Id lastSent,
                     bool ended);

}  // namespace tamsyn
