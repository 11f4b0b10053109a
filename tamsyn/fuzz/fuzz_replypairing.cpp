// Fuzz target: the pairing of a command link's lines with its commands (tamsyn/replypairing.h),
// against a camera of its own that answers each command once and in order, after any delay
// (some commands it drops), sends lines of its own in between, and whose lines reach the link in
// any batches and at any time: the link may take in nothing for longer than a command's wait and
// the time after which it is taken as dropped, but before its clock forgets anything it takes in
// every line already received, as the link does. Some status lines carry a stray control byte in
// front; some lines of the camera's own look like the owed word's status without being one. A
// caller sends a command only while the pairing says the link is free for its word (waiting up to
// its own time-out, else the command is refused unsent), then waits up to its time-out for the
// answer. Checked: every line of a command's reply is paired with that command (a data line may go
// to an older command the camera dropped, which nothing can tell before the status line), each
// status line ends exactly its own command, a caller is told only its own command's status, a
// line of the camera's own ends nothing, and nothing is lost on the way.
// The input is a stream of bytes read as choices; a stream that runs out reads as zeros.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "tamsyn/replypairing.h"

namespace {

using tamsyn::ReplyPairing;

void check(bool condition) {
    if (!condition) std::abort();
}

class Choices {
public:
    Choices(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
    bool done() const { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

struct WireLine {
    std::string text;
    ReplyPairing::Id command = 0;  // 0: the camera's own line
    bool status = false;
};

struct Command {
    ReplyPairing::Id id = 0;
    std::string word;
    bool registry = false;
    int dataLines = 0;
    bool refused = false;
    bool dropped = false;
    uint32_t delayMs = 0;
};

struct Sim {
    explicit Sim(Choices& in) : in(in) {}

    Choices& in;
    ReplyPairing pairing;
    uint32_t now = 0xFFFFF000u;  // the tick count wraps during the run
    // The camera: commands read and not yet answered (the first one is being worked on).
    std::deque<Command> inbox;
    uint32_t workStart = 0;
    // Lines written by the camera and not yet taken in by the link.
    std::deque<WireLine> wire;
    // The answers of commands the camera gave and whose caller still waits or went.
    std::vector<std::pair<ReplyPairing::Id, ReplyPairing::Status>> given;
    // Commands the camera dropped (it answers none of them).
    std::vector<ReplyPairing::Id> dropped;
    // The word of the command the camera works on ("" when none).
    std::string owedWord() const { return inbox.empty() ? std::string() : inbox.front().word; }

    bool wasDropped(ReplyPairing::Id id) const {
        for (ReplyPairing::Id d : dropped)
            if (d == id) return true;
        return false;
    }

    void cameraStep(bool ownLines = true) {
        if (ownLines && in.next() % 16 == 0) {  // a line of the camera's own, now and then
            static const char* const kOwn[] = {"!DATAREPORT", "!PARTQUEUE 2", "SIM READY", "!BOOT OK"};
            const uint8_t pick = in.next();
            const std::string w = owedWord();
            // Near the owed word's status line, and yet none: a bare word, another separator,
            // no "!", text in front, a longer word.
            if (pick % 2 == 1 && !w.empty() && w[0] != '!') {
                const std::string like[] = {"!" + w, "!" + w + "\tOK", w + " OK", "A!" + w + " OK", "!" + w + "X OK"};
                wire.push_back({like[(pick / 2) % 5], 0, false});
            } else {
                wire.push_back({kOwn[(pick / 2) % 4], 0, false});
            }
        }
        if (inbox.empty()) return;
        const Command& c = inbox.front();
        if (now - workStart < c.delayMs) return;
        if (c.dropped) dropped.push_back(c.id);
        if (!c.dropped) {
            for (int i = 0; i < c.dataLines; ++i)
                wire.push_back({c.registry ? "!" + std::to_string(i) : c.word + " LINE " + std::to_string(i), c.id,
                                false});
            std::string status = c.registry ? (c.refused ? "!ERR" : "!OK") : "!" + c.word + (c.refused ? " ERROR" : " OK");
            if (ownLines && in.next() % 8 == 0) status.insert(0, 1, '\x06');  // a stray byte the line picked up
            wire.push_back({status, c.id, true});
            given.emplace_back(c.id, c.refused ? ReplyPairing::Status::Refused : ReplyPairing::Status::Accepted);
        }
        inbox.pop_front();
        workStart = now;
    }

    // The link takes in the next line on the wire.
    void linkTakeOne() {
        const WireLine line = wire.front();
        wire.pop_front();
        const ReplyPairing::Owner owner = pairing.Take(line.text);
        if (line.status) {
            check(owner.command == line.command);  // a status line is its command's
            check(owner.ends);                     // and ends it
        } else if (line.command != 0) {
            // A reply line is its command's, or an older one's the camera dropped unseen.
            check(owner.command == line.command || wasDropped(owner.command));
            check(!owner.ends);
        } else {
            check(!owner.ends);  // the camera's own line ends no command
        }
    }

    // The link takes in some of the lines on the wire, in order.
    void linkStep() {
        for (int n = in.next() % 4; n > 0 && !wire.empty(); --n) linkTakeOne();
    }

    void tick() {
        now += 10;
        cameraStep();
        linkStep();
    }

    // The link takes in nothing for a while (a long computation, a stopped process); the camera
    // goes on answering (without lines of its own: the stall reads no choices).
    void stall(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) {
            now += 10;
            cameraStep(false);
        }
    }

    // Before its clock forgets anything, the link takes in every line it already received.
    void forget() {
        while (!wire.empty()) linkTakeOne();
        pairing.Forget(now);
    }

    // The link ends: the camera forgets what it was working on, lines on the way are lost.
    void linkEnds() {
        inbox.clear();
        wire.clear();
        pairing.LinkEnded();
    }

    void send(int choice) {
        static const char* const kWords[] = {"MATCHEX", "matchex", "TRIG", "!/PID/max2D"};
        Command c;
        c.word = kWords[choice % 4];
        c.registry = c.word[0] == '!';
        const uint32_t waitMs = 50u + 50u * (in.next() % 20);
        const uint8_t shape = in.next();
        c.dataLines = shape % 4;
        c.refused = (shape & 4) != 0;
        c.dropped = (shape & 0xF8) == 0xF8;
        // Below the time after which an unanswered command is taken as dropped: an answer later
        // than that may be taken for a later command's, as the pairing says.
        c.delayMs = 10u * (in.next() % 200);
        // Waits for the link, then for the answer, as the command link does.
        const uint32_t start = now;
        for (forget(); !pairing.Free(c.word, c.registry); forget()) {
            if (now - start > waitMs) return;  // refused unsent
            tick();
        }
        c.id = pairing.Sent(c.word, c.registry, now, waitMs, c.word);
        if (inbox.empty()) workStart = now;
        inbox.push_back(c);
        const uint32_t sent = now;
        std::optional<ReplyPairing::Status> answer;
        while (!(answer = pairing.Answer(c.id)) && now - sent <= waitMs) tick();
        if (answer) {
            bool found = false;
            for (const auto& [id, status] : given)
                if (id == c.id) found = status == *answer;
            check(found);  // told only its own command's status
        }
        pairing.Leave(c.id);
        check(!pairing.Answer(c.id));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Choices in(data, size);
    Sim sim(in);
    for (int steps = 0; steps < 400 && !in.done(); ++steps) {
        const uint8_t op = in.next();
        switch (op % 8) {
            case 0: case 1: case 2: case 3: sim.send(op / 8); break;
            case 4: case 5: for (int i = in.next() % 32; i >= 0; --i) sim.tick(); break;
            case 6:
                if (op / 8 % 8 == 0) sim.linkEnds();
                else if (op / 8 % 8 == 1) sim.stall(10u * (1000u + in.next() * 8u));  // 10 s to 30 s
                break;
            default: sim.tick(); break;
        }
    }
    // The camera ends its work and everything reaches the link: each reply still goes to its own command.
    for (int i = 0; i < 4000 && (!sim.inbox.empty() || !sim.wire.empty()); ++i) sim.tick();
    return 0;
}
