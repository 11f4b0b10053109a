// Fuzz target: the pairing of a command link's lines with its commands (tamsyn/replypairing.h),
// against a camera of its own that answers each command once and in order, after any delay
// (some commands it drops), sends lines of its own in between, and whose lines reach the link in
// any batches and at any time. A caller sends a command only while the pairing says the link is
// free (waiting up to its own time-out, else the command is refused unsent), then waits up to its
// time-out for the answer. Checked: every line of a command's reply is paired with that command
// and no other, each status line ends exactly its own command, a caller is told only its own
// command's status, a line of the camera's own ends nothing, and nothing is lost on the way.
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

    void cameraStep() {
        if (in.next() % 16 == 0) {  // a line of the camera's own, now and then
            static const char* const kOwn[] = {"!DATAREPORT", "!PARTQUEUE 2", "SIM READY", "!BOOT OK"};
            wire.push_back({kOwn[in.next() % 4], 0, false});
        }
        if (inbox.empty()) return;
        const Command& c = inbox.front();
        if (now - workStart < c.delayMs) return;
        if (!c.dropped) {
            for (int i = 0; i < c.dataLines; ++i)
                wire.push_back({c.registry ? "!" + std::to_string(i) : c.word + " LINE " + std::to_string(i), c.id,
                                false});
            std::string status = c.registry ? (c.refused ? "!ERR" : "!OK") : "!" + c.word + (c.refused ? " ERROR" : " OK");
            wire.push_back({status, c.id, true});
            given.emplace_back(c.id, c.refused ? ReplyPairing::Status::Refused : ReplyPairing::Status::Accepted);
        }
        inbox.pop_front();
        workStart = now;
    }

    // The link takes in some of the lines on the wire, in order.
    void linkStep() {
        for (int n = in.next() % 4; n > 0 && !wire.empty(); --n) {
            const WireLine line = wire.front();
            wire.pop_front();
            const ReplyPairing::Owner owner = pairing.Take(line.text);
            if (line.command != 0) {
                check(owner.command == line.command);  // a reply line is its command's
                check(owner.ends == line.status);     // its status line ends it, nothing else does
            } else {
                check(!owner.ends);  // the camera's own line ends no command
            }
        }
    }

    void tick() {
        now += 10;
        cameraStep();
        linkStep();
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
        while (!pairing.Free(now)) {
            if (now - start > waitMs) return;  // refused unsent
            tick();
        }
        c.id = pairing.Sent(c.word, c.registry, now, waitMs);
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
            case 6: if (op / 8 % 8 == 0) sim.linkEnds(); break;
            default: sim.tick(); break;
        }
    }
    // The camera ends its work and everything reaches the link: each reply still goes to its own command.
    for (int i = 0; i < 4000 && (!sim.inbox.empty() || !sim.wire.empty()); ++i) sim.tick();
    return 0;
}
