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
// The link's handling of the lines past the pairing is driven as the link drives it (HeldLines,
// WhereLinesGo): a caller reads its reply on after its wait or reads the queue; lines of a command
// owed before the last one sent are held; a later status line or the clock's forgetting of a
// dropped command (also while a listing's status line is still to come) hands them on. Checked:
// every data line the link took in ends with its own command (its reader or the queue while it is
// the last one sent), with the reader of an older command the camera dropped, or nowhere only as
// the late reply of a command nobody reads or with the link's end; none is left held or lost.
// The input is a stream of bytes read as choices; a stream that runs out reads as zeros.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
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
    uint32_t statusDelayMs = 0;  // after its data lines (a listing still coming)
};

// What became of a data line the link took in.
struct Fate {
    ReplyPairing::Id to = 0;  // the command it went to
    bool reader = false;      // to that command's reader
    bool nowhere = false;     // the late reply of a command nobody reads
    bool lost = false;        // with the link's end
};

// The serial a data line carries at its end (" #n"), -1 for none.
long serialOf(const std::string& text) {
    const size_t at = text.rfind(" #");
    return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + 2, nullptr, 10);
}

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
    // When the camera wrote the data lines of the command it works on (set once it did).
    std::optional<uint32_t> dataAt;
    long nextSerial = 0;
    // The true command of every data line written, and what became of those the link took in.
    std::map<long, ReplyPairing::Id> truth;
    std::map<long, Fate> fates;

    // The link's side past the pairing, as the link does it.
    ReplyPairing::Id lastSent = 0;
    struct Reader {
        ReplyPairing::Id command = 0;
        bool ended = false;
    };
    std::vector<Reader> readers;
    tamsyn::HeldLines held;

    Reader* liveReader(ReplyPairing::Id command) {
        for (Reader& r : readers)
            if (command != 0 && r.command == command && !r.ended) return &r;
        return nullptr;
    }
    void fate(const std::string& line, Fate f) {
        const long serial = serialOf(line);
        if (serial < 0) return;                          // a line of the camera's own
        check(fates.find(serial) == fates.end());        // one owner, once
        fates[serial] = f;
    }
    void handOver(ReplyPairing::Id command, const std::deque<std::string>& lines, bool ended) {
        if (lines.empty()) return;
        switch (tamsyn::WhereLinesGo(command, liveReader(command) != nullptr, false, lastSent, ended)) {
            case tamsyn::LinesGo::ToReader: for (const auto& l : lines) fate(l, {command, true, false, false}); break;
            case tamsyn::LinesGo::ToQueue: for (const auto& l : lines) fate(l, {command, false, false, false}); break;
            case tamsyn::LinesGo::Held: for (const auto& l : lines) held.Hold(command, l); break;
            case tamsyn::LinesGo::Nowhere: for (const auto& l : lines) fate(l, {command, false, true, false}); break;
        }
    }
    void endOrphanedReaders() {
        for (Reader& r : readers)
            if (!pairing.IsOwed(r.command)) r.ended = true;
    }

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
        if (!c.dropped && !dataAt) {
            for (int i = 0; i < c.dataLines; ++i) {
                const long serial = nextSerial++;
                truth[serial] = c.id;
                wire.push_back({(c.registry ? "!" + std::to_string(i) : c.word + " LINE " + std::to_string(i)) +
                                    " #" + std::to_string(serial),
                                c.id, false});
            }
            dataAt = now;
        }
        if (!c.dropped && now - *dataAt < c.statusDelayMs) return;
        dataAt.reset();
        if (!c.dropped) {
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
        route(owner, line.text);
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

    // Where the line just paired goes, as the link sends it on.
    void route(const ReplyPairing::Owner& owner, const std::string& text) {
        if (owner.command == 0) {
            fate(text, {0, false, false, false});
            return;
        }
        if (owner.ends && owner.droppedEarlier) handOver(owner.command, held.TakeAll(), true);
        else if (owner.ends)
            for (const std::string& l : held.Ended(owner.command)) fate(l, {owner.command, false, true, false});
        if (owner.droppedEarlier) endOrphanedReaders();
        handOver(owner.command, {text}, owner.ends);
        if (owner.ends)
            if (Reader* r = liveReader(owner.command)) r->ended = true;
    }

    // The link takes in some of the lines on the wire, in order.
    void linkStep() {
        for (int n = in.next() % 4; n > 0 && !wire.empty(); --n) linkTakeOne();
    }

    void tick() {
        now += 10;
        cameraStep();
        linkStep();
        // A wait (a command's, a reader's) forgets by the clock as it goes.
        if (in.next() % 8 == 0) forget();
    }

    // The link takes in nothing for a while (a long computation, a stopped process); the camera
    // goes on answering (without lines of its own: the stall reads no choices).
    void stall(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) {
            now += 10;
            cameraStep(false);
        }
    }

    // The link idles, taking in every line as it comes (and reading no choices), while the clock
    // runs towards the time after which an unanswered command is taken as dropped.
    void idle(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) {
            now += 10;
            cameraStep(false);
            while (!wire.empty()) linkTakeOne();
        }
    }

    // Before its clock forgets anything, the link takes in every line it already received.
    void forget() {
        while (!wire.empty()) linkTakeOne();
        pairing.Forget(now);
        // What was held for a forgotten command is the oldest one's still owed.
        handOver(pairing.Owed(), held.TakeOrphans(pairing), false);
        endOrphanedReaders();
    }

    // The link ends: the camera forgets what it was working on, lines on the way are lost.
    void linkEnds() {
        inbox.clear();
        for (const WireLine& l : wire) fate(l.text, {0, false, false, true});
        wire.clear();
        dataAt.reset();
        pairing.LinkEnded();
        for (const std::string& l : held.TakeAll()) fate(l, {0, false, false, true});
        for (Reader& r : readers) r.ended = true;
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
        // A listing whose status line comes well after its lines (long enough for an older
        // dropped command's time to run out in between). At most three commands are owed at once
        // (no two share a word), so even the last of them is answered in time: 3 x (1.99 s + 1.3 s).
        if (!c.dropped) c.statusDelayMs = 10u * (in.next() % 131);
        // Waits for the link, then for the answer, as the command link does.
        const uint32_t start = now;
        for (forget(); !pairing.Free(c.word, c.registry); forget()) {
            if (now - start > waitMs) return;  // refused unsent
            tick();
        }
        c.id = pairing.Sent(c.word, c.registry, now, waitMs, c.word);
        lastSent = c.id;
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
        // Its caller reads the rest of its reply on, or leaves it to the queue.
        if (in.next() % 2 == 0 && pairing.IsOwed(c.id)) readers.push_back({c.id, false});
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
                else if (op / 8 % 8 == 2) sim.idle(50u * in.next());                   // up to 12.75 s
                break;
            default: sim.tick(); break;
        }
    }
    // The camera ends its work and everything reaches the link: each reply still goes to its own command.
    for (int i = 0; i < 4000 && (!sim.inbox.empty() || !sim.wire.empty()); ++i) sim.tick();
    // Every command the camera dropped is forgotten: nothing is left held, and every data line the
    // link took in went to its own command, to the reader of an older one the camera dropped, or
    // nowhere only as a reply nobody reads (or with the link's end).
    sim.now += 2 * ReplyPairing::kDroppedAfterMs;
    sim.forget();
    check(sim.held.empty());
    for (const auto& [serial, command] : sim.truth) {
        const auto it = sim.fates.find(serial);
        check(it != sim.fates.end());  // every line went somewhere
        const Fate& f = it->second;
        check(f.lost || f.to == command || (f.reader && sim.wasDropped(f.to)));
    }
    return 0;
}
