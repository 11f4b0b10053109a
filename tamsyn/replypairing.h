// ReplyPairing: which command of a command link each line the camera sends belongs to.
//
// The camera answers its commands once each and in the order it got them: every line that comes
// belongs to the oldest command still owed its answer (its data lines, then the status line that
// ends it, "!WORD STATUS", or "!OK" / "!ERR" for a registry command), whatever its caller's wait
// did meanwhile. A line that comes while no command is owed is the camera's own (unasked).
//
// The link sends a command only while none is owed: a command made meanwhile first waits for that
// answer (within its own time-out), so at most one command is owed at any time, and a status line
// can only ever end the command it answers. A status line of another word (the camera's own, such
// as "!PARTQUEUE 3") ends nothing and is a line of the command owed.
//
// A command the camera never answers (one it dropped) would keep every later command from going
// out: it is owed until its link ends, or until kDroppedAfterMs have passed since its own wait ran
// out, when the camera is taken to have dropped it. Only an answer later than that could be taken
// for a later command's.
//
// Plain state, no events and no clock of its own: the link feeds it commands, lines and the time.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamsyn {

class ReplyPairing {
public:
    using Id = std::uint64_t;
    enum class Status { Accepted, Refused };
    // How long past its own wait a command stays owed before it is taken as dropped.
    static constexpr std::uint32_t kDroppedAfterMs = 10000;

    explicit ReplyPairing(std::uint32_t droppedAfterMs = kDroppedAfterMs) : m_droppedAfterMs(droppedAfterMs) {}

    // Whom a line belongs to: the command owed (its id) or nobody (0, an unasked line); ends when
    // it was that command's status line.
    struct Owner {
        Id command = 0;
        bool ends = false;
    };

    // Whether a command may go out at now (a tick count in ms): none is owed, or the one owed is
    // taken as dropped by now (and forgotten).
    bool Free(std::uint32_t now);
    // The command owed its answer, 0 when none.
    Id Owed() const { return m_owed ? m_owed->id : 0; }
    // The word of the command owed ("" when none).
    std::string OwedWord() const { return m_owed ? m_owed->word : std::string(); }
    // A command went out at now and its caller waits waitMs for the answer. Only while Free.
    Id Sent(std::string_view word, bool registry, std::uint32_t now, std::uint32_t waitMs);
    // A line the camera sent, in arrival order.
    Owner Take(std::string_view line);
    // The answer of a command whose caller still waits: its status once it came.
    std::optional<Status> Answer(Id id) const;
    // The caller of id no longer waits (it has its answer, or its wait ran out): an answer that
    // comes later is still that command's, but nobody is told it.
    void Leave(Id id);
    // The link ended (closed, dropped or opened again): nothing more comes for what was owed.
    void LinkEnded() { m_owed.reset(); }

    // The status line's verdict when line is the status line of a command of word (a registry
    // command when registry), else nothing.
    static std::optional<Status> StatusOf(std::string_view line, std::string_view word, bool registry);

private:
    struct Owing {
        Id id = 0;
        std::string word;
        bool registry = false;
        std::uint32_t sent = 0;
        std::uint32_t waitMs = 0;
        bool waited = true;  // its caller still waits for the answer
    };
    std::optional<Owing> m_owed;
    std::vector<std::pair<Id, Status>> m_answers;  // answers not yet collected by their callers
    Id m_next = 1;
    std::uint32_t m_droppedAfterMs;
};

}  // namespace tamsyn
