// Fuzz target: the pairing of a command link's lines with its commands (tamsyn/replypairing.h),
// against a camera of its own that does what a camera does: it answers each command once and in
// order, after any delay, some of them later than the link waits for them; it drops some commands
// whole, answers some with data lines but no status line, spoils some status lines with a byte
// inside their word (and puts a stray control byte in front of others), sends some listings a
// line at a time (each line well within the time after which a command is taken as dropped, the
// whole listing far longer), and sends lines of its own in between, some looking like the owed
// word's status line without being one. Its lines reach the link in any batches and at any time:
// the link may take in nothing for longer than a command's wait and the time after which it is
// taken as dropped, but before its clock forgets anything it takes in every line already
// received, as the link does. A caller sends a command only while the pairing says the link is
// free for its word (waiting up to its own time-out, else the command is refused unsent), then
// waits up to its time-out for the answer, and reads the rest of its reply on or leaves it to the
// queue. The link's handling of the lines past the pairing is driven as the link drives it
// (HeldLines, HeirOf, WhereLinesGo).
//
// Checked on every line, the rule's four properties:
// - causal: a line never goes to a command sent after it arrived (checkCausal);
// - own status: the status line of a command still owed ends that command, its caller is told it
//   and its reader (if any) gets it, whatever it shows about earlier commands (checkOwnStatus);
// - silence, not age: a command is forgotten only once the camera wrote nothing for the time after
//   which a command is taken as dropped, past its wait (checkSilence);
// - no line lost: every line the link took in ends somewhere, once; a data line of a command that
//   ended on its own status line went to that command (or to the reader of an older one the
//   camera dropped, which nothing can tell before the status line); none is left held.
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

using tamsyn::HeldLines;
using tamsyn::LinesGo;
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

constexpr uint32_t kBound = ReplyPairing::kDroppedAfterMs;

struct WireLine {
    std::string text;
    ReplyPairing::Id command = 0;  // the command whose answer it is; 0: the camera's own line
    bool status = false;           // its command's status line, as it should be
    uint64_t index = 0;            // its place among every line the camera wrote
};

enum class Kind { Answered, Dropped, Spoiled, NoStatus };

struct Command {
    ReplyPairing::Id id = 0;
    std::string word;
    bool registry = false;
    Kind kind = Kind::Answered;
    int dataLines = 0;
    int written = 0;
    bool refused = false;
    uint32_t delayMs = 0;
    uint32_t gapMs = 0;          // between its data lines (0: all at once)
    uint32_t statusDelayMs = 0;  // after its data lines
};

// What the link knew of a command it sent.
struct Sent {
    uint64_t firstAfter = 0;  // the index of the first line the camera wrote after it went out
    uint64_t at = 0;          // when (the run's own clock, which never wraps)
    uint32_t waitMs = 0;
    bool endedByOwnStatus = false;
    std::optional<ReplyPairing::Status> truth;  // its own status line's verdict, once written
};

// What became of a line the link took in.
struct Fate {
    ReplyPairing::Id to = 0;  // the command it went to (0: the camera's own, the queue)
    bool lost = false;        // with the link's end
};

// The serial a line carries at its end (" #n"), -1 for none.
long serialOf(const std::string& text) {
    const size_t at = text.rfind(" #");
    return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + 2, nullptr, 10);
}

struct Sim {
    explicit Sim(Choices& in) : in(in) {}

    Choices& in;
    ReplyPairing pairing;
    uint32_t now = 0xFFFFF000u;  // the link's tick count, which wraps during the run
    uint64_t clock = 0;          // the same time, never wrapping
    // The camera: commands read and not yet answered (the first one is being worked on).
    std::deque<Command> inbox;
    uint32_t workStart = 0;
    std::optional<uint32_t> lastLineAt;  // of the command worked on
    std::deque<WireLine> wire;           // written, not yet taken in by the link
    uint64_t written = 0;                // lines the camera wrote
    uint64_t lastWrite = 0;              // when the last one was written
    std::map<ReplyPairing::Id, Sent> sent;
    // Every line with a serial: its true command and index; and what became of it.
    long nextSerial = 0;
    std::map<long, WireLine> truth;
    std::map<long, Fate> fates;
    ReplyPairing::Id waiting = 0;  // the command whose caller waits
    std::vector<ReplyPairing::Id> owed;  // the commands sent that the pairing may still owe

    // The link's side past the pairing, as the link does it.
    ReplyPairing::Id lastSent = 0;
    struct Reader {
        ReplyPairing::Id command = 0;
        bool ended = false;
    };
    std::vector<Reader> readers;
    HeldLines held;

    // Causal: a line goes only to a command that went out before the line arrived.
    void checkCausal(ReplyPairing::Id to, uint64_t index) {
        if (to != 0) check(sent.at(to).firstAfter <= index);
    }
    void fate(const std::string& line, Fate f) {
        const long serial = serialOf(line);
        if (serial < 0) return;                    // a line without a serial is checked where it is taken
        check(fates.find(serial) == fates.end());  // one owner, once
        if (!f.lost) checkCausal(f.to, truth.at(serial).index);
        fates[serial] = f;
    }

    Reader* liveReader(ReplyPairing::Id command) {
        for (Reader& r : readers)
            if (command != 0 && r.command == command && !r.ended) return &r;
        return nullptr;
    }
    void endOrphanedReaders() {
        for (Reader& r : readers)
            if (!pairing.IsOwed(r.command)) r.ended = true;
        std::erase_if(readers, [](const Reader& r) { return r.ended; });  // nothing reaches them any more
    }
    LinesGo handOver(ReplyPairing::Id command, HeldLines::Line line, bool ended) {
        if (command == 0 && pairing.SentSince(line.no)) {  // the queue it would have waited in was cleared
            fate(line.text, {0, false});
            return LinesGo::Nowhere;
        }
        const LinesGo where = tamsyn::WhereLinesGo(command, liveReader(command) != nullptr, false, lastSent, ended);
        if (where == LinesGo::Held) held.Hold(command, line.no, line.text);
        else fate(line.text, {command, false});
        return where;
    }
    void passOn(std::vector<HeldLines::Line> lines, const ReplyPairing::Owner* endedBy) {
        for (HeldLines::Line& l : lines) {
            const ReplyPairing::Id heir = pairing.HeirOf(l.no, endedBy);
            handOver(heir, std::move(l), endedBy && heir == endedBy->command);
        }
    }

    // Where the line just paired goes, as the link sends it on (its status line's place returned).
    LinesGo route(const ReplyPairing::Owner& owner, const std::string& text) {
        if (owner.command == 0) {
            fate(text, {0, false});
            return LinesGo::ToQueue;
        }
        if (owner.ends && owner.droppedEarlier) passOn(held.TakeAll(), &owner);
        else if (owner.ends)
            for (const std::string& l : held.Ended(owner.command)) fate(l, {owner.command, false});
        Reader* reader = liveReader(owner.command);
        const LinesGo where = handOver(owner.command, {owner.command, owner.line, text}, owner.ends);
        if (owner.ends) {
            if (reader) reader->ended = true;
            endOrphanedReaders();
        }
        return where;
    }

    // Own status: the status line of a command still owed ends it and reaches its caller (checked
    // where it waits) or its reader.
    void checkOwnStatus(const WireLine& line, const ReplyPairing::Owner& owner, bool wasOwed, bool hadReader,
                        LinesGo where) {
        if (!line.status || !wasOwed) return;  // a late answer of a command already forgotten
        check(owner.command == line.command && owner.ends);
        sent.at(line.command).endedByOwnStatus = true;
        if (line.command != waiting && hadReader) check(where == LinesGo::ToReader);
    }

    // The link takes in the next line on the wire.
    void linkTakeOne() {
        const WireLine line = wire.front();
        wire.pop_front();
        const bool wasOwed = line.command != 0 && pairing.IsOwed(line.command);
        const bool hadReader = liveReader(line.command) != nullptr;
        const ReplyPairing::Owner owner = pairing.Take(line.text, now);
        checkCausal(owner.command, line.index);
        if (owner.ends) check(!line.status || line.command == owner.command || !wasOwed);
        if (line.command == 0 && owner.ends) check(false);  // the camera's own line ends no command
        const LinesGo where = route(owner, line.text);
        checkOwnStatus(line, owner, wasOwed, hadReader, where);
    }

    void write(std::string text, ReplyPairing::Id command, bool status, bool withSerial) {
        WireLine line{std::move(text), command, status, written++};
        lastWrite = clock;
        if (withSerial) {
            line.text += " #" + std::to_string(nextSerial);
            truth[nextSerial++] = line;
        }
        wire.push_back(std::move(line));
    }

    std::string owedWord() const { return inbox.empty() ? std::string() : inbox.front().word; }

    void ownLine() {
        static const char* const kOwn[] = {"!DATAREPORT", "!PARTQUEUE 2", "SIM READY", "!BOOT OK"};
        const uint8_t pick = in.next();
        const std::string w = owedWord();
        // Near the owed word's status line, and yet none: a bare word, another separator, no "!",
        // text in front, a longer word.
        if (pick % 2 == 1 && !w.empty() && w[0] != '!') {
            const std::string like[] = {"!" + w, "!" + w + "\tOK", w + " OK", "A!" + w + " OK", "!" + w + "X OK"};
            write(like[(pick / 2) % 5], 0, false, false);
        } else {
            write(kOwn[(pick / 2) % 4], 0, false, true);
        }
    }

    // The status line of c as the camera sends it.
    void writeStatus(const Command& c) {
        std::string status = c.registry ? (c.refused ? "!ERR" : "!OK") : "!" + c.word + (c.refused ? " ERROR" : " OK");
        if (c.kind == Kind::Spoiled) {
            status.insert(2, 1, '\x06');  // a byte inside its word: no status line any more
            write(status, c.id, false, true);
            return;
        }
        if (in.next() % 8 == 0) status.insert(0, 1, '\x06');  // a stray byte the line picked up
        write(status, c.id, true, false);
        sent.at(c.id).truth = c.refused ? ReplyPairing::Status::Refused : ReplyPairing::Status::Accepted;
    }

    void cameraStep(bool ownLines) {
        if (ownLines && in.next() % 16 == 0) ownLine();
        if (inbox.empty()) return;
        Command& c = inbox.front();
        if (now - workStart < c.delayMs) return;
        if (c.kind != Kind::Dropped) {
            if (!lastLineAt) lastLineAt = now;
            if (c.written < c.dataLines) {
                if (c.written > 0 && now - *lastLineAt < c.gapMs) return;
                do {
                    const std::string n = std::to_string(c.written);
                    write(c.registry ? "!" + n : c.word + " LINE " + n, c.id, false, true);
                    lastLineAt = now;
                } while (++c.written < c.dataLines && c.gapMs == 0);
                if (c.written < c.dataLines) return;
            }
            if (now - *lastLineAt < c.statusDelayMs) return;
            if (c.kind != Kind::NoStatus) writeStatus(c);
        }
        inbox.pop_front();
        lastLineAt.reset();
        workStart = now;
    }

    void advance(uint32_t ms) {
        now += ms;
        clock += ms;
    }

    void tick() {
        advance(10);
        cameraStep(!in.done());
        for (int n = in.next() % 4; n > 0 && !wire.empty(); --n) linkTakeOne();
        // A wait (a command's, a reader's) forgets by the clock as it goes.
        if (in.next() % 8 == 0) forget();
    }

    // The link takes in nothing for a while (a long computation, a stopped process); the camera
    // goes on answering (without lines of its own: the stall reads no choices).
    void stall(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) {
            advance(10);
            cameraStep(false);
        }
    }

    // The link idles, taking in every line as it comes (and reading no choices).
    void idle(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) {
            advance(10);
            cameraStep(false);
            while (!wire.empty()) linkTakeOne();
        }
    }

    // Silence, not age: a command forgotten now had its wait and the time after it behind it, and
    // the camera wrote nothing since it went out for that time.
    void checkSilence(ReplyPairing::Id id) {
        const Sent& s = sent.at(id);
        check(clock - s.at > s.waitMs + kBound);
        check(written <= s.firstAfter || clock - lastWrite > kBound);
    }

    // Before its clock forgets anything, the link takes in every line it already received.
    void forget() {
        while (!wire.empty()) linkTakeOne();
        std::erase_if(owed, [&](ReplyPairing::Id id) { return !pairing.IsOwed(id); });
        pairing.Forget(now);
        for (ReplyPairing::Id id : owed)
            if (!pairing.IsOwed(id)) checkSilence(id);
        passOn(held.TakeOrphans(pairing), nullptr);
        endOrphanedReaders();
    }

    // The link ends: the camera forgets what it was working on, lines on the way are lost.
    void linkEnds() {
        inbox.clear();
        lastLineAt.reset();
        for (const WireLine& l : wire) fate(l.text, {0, true});
        wire.clear();
        pairing.LinkEnded();
        for (const HeldLines::Line& l : held.TakeAll()) fate(l.text, {0, true});
        for (Reader& r : readers) r.ended = true;
    }

    // How the camera will answer a command.
    void shape(Command& c, uint32_t waitMs) {
        const uint8_t shape = in.next();
        c.dataLines = shape % 4;
        c.refused = (shape & 4) != 0;
        switch (shape >> 3) {
            case 31: c.kind = Kind::Dropped; break;
            case 30: c.kind = Kind::Spoiled; break;
            case 29: c.kind = Kind::NoStatus; break;
            default: c.kind = Kind::Answered; break;
        }
        const uint8_t pace = in.next();
        if (pace % 8 == 0) {
            // A listing a line at a time: each line within the bound, the whole often past it.
            c.dataLines = 2 + (pace / 8) % 14;
            c.gapMs = 100u * (5u + in.next() % 95u);
        } else if (pace % 8 == 1) {
            c.delayMs = waitMs + kBound + 10u * (in.next() % 500u);  // later than the link waits
        }
        if (pace % 8 != 1) c.delayMs = 10u * (in.next() % 200u);
        c.statusDelayMs = 10u * (in.next() % 131u);
    }

    void send(int choice) {
        static const char* const kWords[] = {"MATCHEX", "matchex", "TRIG", "!/PID/max2D"};
        Command c;
        c.word = kWords[choice % 4];
        c.registry = c.word[0] == '!';
        const uint32_t waitMs = 50u + 50u * (in.next() % 20);
        shape(c, waitMs);
        // Waits for the link, then for the answer, as the command link does.
        const uint32_t start = now;
        for (forget(); !pairing.Free(c.word, c.registry); forget()) {
            if (now - start > waitMs) return;  // refused unsent
            tick();
        }
        c.id = pairing.Sent(c.word, c.registry, now, waitMs, c.word, static_cast<uint32_t>(wire.size()));
        sent[c.id] = {written, clock, waitMs, false, std::nullopt};
        owed.push_back(c.id);
        lastSent = c.id;
        if (inbox.empty()) workStart = now;
        inbox.push_back(c);
        waiting = c.id;
        const uint32_t at = now;
        std::optional<ReplyPairing::Status> answer;
        while (!(answer = pairing.Answer(c.id)) && now - at <= waitMs) tick();
        waiting = 0;
        // Told its own command's status, or a late one of a command of its word already forgotten.
        if (answer && sent.at(c.id).endedByOwnStatus) check(sent.at(c.id).truth == *answer);
        pairing.Leave(c.id);
        check(!pairing.Answer(c.id));
        // Its caller reads the rest of its reply on, or leaves it to the queue.
        if (in.next() % 2 == 0 && pairing.IsOwed(c.id)) readers.push_back({c.id, false});
    }

    // No line lost: every line with a serial the link took in went somewhere; a data line of a
    // command that ended on its own status line went to that command.
    void checkNothingLost() {
        check(held.empty());
        for (const auto& [serial, line] : truth) {
            const auto it = fates.find(serial);
            check(it != fates.end());
            if (it->second.lost || line.command == 0 || line.status) continue;
            // Nothing can tell it from the reply of an older command the camera dropped unseen
            // while that one's reader took it.
            const ReplyPairing::Id to = it->second.to;
            if (sent.at(line.command).endedByOwnStatus)
                check(to == line.command || (to != 0 && to < line.command && !sent.at(to).endedByOwnStatus));
        }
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
    // The camera ends its work and everything reaches the link.
    for (int i = 0; i < 400000 && (!sim.inbox.empty() || !sim.wire.empty()); ++i) sim.tick();
    // Every command the camera dropped is forgotten: nothing is left held, and every line the link
    // took in went where it may.
    sim.advance(2 * kBound + 20000);
    sim.forget();
    sim.checkNothingLost();
    return 0;
}
