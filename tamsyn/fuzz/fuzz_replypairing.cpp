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
// received, as the link does; lines may still be on their way in when a command goes out. The
// camera also answers the information request byte ("DV_DEVICE ..."), whenever its answer is
// ready, between any two lines of a reply. A caller sends a command only while the pairing says
// the link is free for its word (waiting up to its own time-out, else the command is refused
// unsent), then waits up to its time-out for the answer, and reads the rest of its reply on or
// leaves it to the queue. The link's handling of the lines past the pairing is driven as the link
// drives it (HeldLines, HeirOf, WhereLinesGo, the line queue a reader begins with).
//
// Two callers read as the main window's configuration save and load read: the save sends
// "SHOW CONFIG" and reads its listing on, a line at a time, up to the "!SHOW" status line (a
// listing the camera may pause for longer than the time after which a command is taken as
// dropped, and then send on), and after a listing it gave up on waits that one out first
// (tamsyn/IDvLateReply.h); the load sends a line and reads on up to that line's status.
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
// And of the save and the load:
// - a file only of its own: the lines a save writes (or a load reads as its line's outcome) are
//   its own command's, or lines sent after its command went out that nothing can tell from its
//   own (the camera's own, those of a command the camera never answered or had been silent on
//   for the time after which it is taken as dropped), never the answer to the request byte, and
//   never the rest of another answer that was still coming when the save went out; a save that
//   writes its file holds every line of its own listing, in order (checkFile);
// - silence, not age, for a reader too: a save or a load gives up on its reply only once the link
//   took in nothing that could be its answer for the time after which a command is taken as
//   dropped (checkReaderSilence).
// The input is a stream of bytes read as choices; a stream that runs out reads as zeros.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tamsyn/IDvLateReply.h"
#include "tamsyn/IDvStatusLine.h"
#include "tamsyn/replypairing.h"

namespace {

using tamsyn::HeldLines;
using tamsyn::LinesGo;
using tamsyn::ReplyPairing;

// A property that does not hold: the line of the check that failed, then the abort.
void checkAt(bool condition, int line) {
    if (condition) return;
    std::fprintf(stderr, "replypairing: the check at line %d failed\n", line);
    std::abort();
}
#define check(condition) checkAt((condition), __LINE__)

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
// The save's wait for "SHOW CONFIG", as the main window makes it.
constexpr uint32_t kSaveWaitMs = 500;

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
    int pauseAfter = 0;          // a pause of pauseMs before that data line (0: none)
    uint32_t pauseMs = 0;
    uint32_t statusDelayMs = 0;  // after its data lines
};

// What the link knew of a command it sent.
struct Sent {
    uint64_t firstAfter = 0;  // the index of the first line the camera wrote after it went out
    uint64_t at = 0;          // when (the run's own clock, which never wraps)
    uint32_t waitMs = 0;
    bool endedByOwnStatus = false;
    std::optional<ReplyPairing::Status> truth;  // its own status line's verdict, once written
    int dataLines = 0;                          // the data lines the camera sends for it
    std::optional<uint64_t> lastLine;           // when the camera last wrote a line of its answer
    // The commands sent before it whose answer was still coming when it went out: the camera was
    // still at them and had written a line of theirs within the bound.
    std::vector<ReplyPairing::Id> answering;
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

// How a save's or a load's reading of its reply ended.
enum class End { Complete, Abandoned, Refused };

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
    std::vector<uint64_t> infoDue;       // answers to the request byte not yet written (when due)
    std::deque<WireLine> wire;           // written, not yet taken in by the link
    uint64_t written = 0;                // lines the camera wrote
    uint64_t lastWrite = 0;              // when the last one that may answer a command was written
    std::vector<std::optional<uint64_t>> writtenAt;  // by index: when (none: an answer to the request byte)
    std::map<ReplyPairing::Id, Sent> sent;
    // Every line with a serial: its true command and index; and what became of it.
    long nextSerial = 0;
    std::map<long, WireLine> truth;
    std::map<long, Fate> fates;
    ReplyPairing::Id waiting = 0;  // the command whose caller waits
    std::vector<ReplyPairing::Id> owed;  // the commands sent that the pairing may still owe
    // When the link last took in a line (no answer to the request byte) that arrived at or after
    // each index: a reader's silence is counted from it.
    std::map<uint64_t, uint64_t> takenAt;

    // The link's side past the pairing, as the link does it.
    ReplyPairing::Id lastSent = 0;
    ReplyPairing::Id lastReturned = 0;
    struct Reader {
        long handle = 0;
        ReplyPairing::Id command = 0;
        std::deque<std::string> lines;
        bool ended = false;
        bool done = false;  // its caller let go of it
    };
    std::vector<Reader> readers;
    long nextReader = 1;
    std::deque<std::string> queue;  // the line queue: what came since the last send
    HeldLines held;
    // The main window's save: the listing it gave up on, watched on every line the link takes in.
    std::optional<tamsyn::LateReply> late;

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

    Reader* findReader(long handle) {
        for (Reader& r : readers)
            if (r.handle == handle) return &r;
        return nullptr;
    }
    Reader* liveReader(ReplyPairing::Id command) {
        for (Reader& r : readers)
            if (command != 0 && r.command == command && !r.ended) return &r;
        return nullptr;
    }
    void endOrphanedReaders() {
        for (Reader& r : readers)
            if (!pairing.IsOwed(r.command)) r.ended = true;
        std::erase_if(readers, [](const Reader& r) { return r.ended && r.done; });
    }
    void toQueue(const std::string& text) { queue.push_back(text); }
    LinesGo handOver(ReplyPairing::Id command, HeldLines::Line line, bool ended) {
        if (command == 0 && pairing.SentSince(line.no)) {  // the queue it would have waited in was cleared
            fate(line.text, {0, false});
            return LinesGo::Nowhere;
        }
        Reader* reader = liveReader(command);
        const LinesGo where =
            tamsyn::WhereLinesGo(command, reader && !reader->done, reader && reader->done, lastSent, ended);
        if (where == LinesGo::Held) held.Hold(command, line.no, line.text);
        else fate(line.text, {command, false});
        if (where == LinesGo::ToReader) reader->lines.push_back(line.text);
        if (where == LinesGo::ToQueue) toQueue(line.text);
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
            // One that arrived before the last send: that send cleared the queue it would have
            // waited in (the answer to the request byte stays for its asker).
            if (pairing.SentSince(owner.line) && !ReplyPairing::AnswersControlByte(text)) return LinesGo::Nowhere;
            toQueue(text);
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

    // The link takes in the next line on the wire, as it does: every line is taken in by the
    // pairing, the answer to the request byte too; the save's watch of a listing it gave up on
    // sees each line.
    void linkTakeOne() {
        const WireLine line = wire.front();
        wire.pop_front();
        if (!ReplyPairing::AnswersControlByte(line.text)) takenAt[line.index] = clock;
        if (late) late->Line(line.text, clock);
        const bool wasOwed = line.command != 0 && pairing.IsOwed(line.command);
        const bool hadReader = liveReader(line.command) != nullptr;
        const ReplyPairing::Owner owner = pairing.Take(line.text, now);
        checkCausal(owner.command, line.index);
        // No unasked line lost: one kept from the queue as come before the last send truly did.
        if (owner.command == 0 && pairing.SentSince(owner.line)) check(line.index < sent.at(lastSent).firstAfter);
        if (owner.ends) check(!line.status || line.command == owner.command || !wasOwed);
        if (line.command == 0 && owner.ends) check(false);  // the camera's own line ends no command
        const LinesGo where = route(owner, line.text);
        checkOwnStatus(line, owner, wasOwed, hadReader, where);
    }

    void write(std::string text, ReplyPairing::Id command, bool status, bool withSerial) {
        WireLine line{std::move(text), command, status, written++};
        const bool info = ReplyPairing::AnswersControlByte(line.text);
        if (!info) lastWrite = clock;
        writtenAt.push_back(info ? std::nullopt : std::optional<uint64_t>(clock));
        if (command != 0) sent.at(command).lastLine = clock;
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

    // The answers to the request byte that are due, between any two lines of a reply.
    void answerInfo() {
        for (auto it = infoDue.begin(); it != infoDue.end();) {
            if (*it > clock) {
                ++it;
                continue;
            }
            write("DV_DEVICE 1 CAM", 0, false, true);
            it = infoDue.erase(it);
        }
    }

    void cameraStep(bool ownLines) {
        answerInfo();
        if (ownLines && in.next() % 16 == 0) ownLine();
        if (inbox.empty()) return;
        Command& c = inbox.front();
        if (now - workStart < c.delayMs) return;
        if (c.kind != Kind::Dropped) {
            if (!lastLineAt) lastLineAt = now;
            if (c.written < c.dataLines) {
                const auto gap = [&c] { return c.pauseMs && c.written == c.pauseAfter ? c.pauseMs : c.gapMs; };
                if (c.written > 0 && now - *lastLineAt < gap()) return;
                do {
                    const std::string n = std::to_string(c.written);
                    write(c.registry ? "!" + n : c.word + " LINE " + n, c.id, false, true);
                    lastLineAt = now;
                } while (++c.written < c.dataLines && gap() == 0);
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

    // A step of a reader's wait: the link takes in what came (and the step reads no choices, so a
    // listing of many seconds fits in a run).
    void readerTick() {
        advance(10);
        cameraStep(false);
        while (!wire.empty()) linkTakeOne();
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
        for (uint32_t t = 0; t < ms; t += 10) readerTick();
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
    // The link's clock forgets only once every line received was taken in: with lines on their
    // way in, it forgets nothing.
    void forgetWhenIdle() {
        if (wire.empty()) forget();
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
        std::erase_if(readers, [](const Reader& r) { return r.done; });
        late.reset();  // a listing given up on went with the link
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

    // The camera's configuration listing: up to 64 lines, some a line at a time, some with a pause
    // longer than the time after which a command is taken as dropped, after which the rest comes.
    void shapeListing(Command& c) {
        const uint8_t kind = in.next();
        c.kind = kind % 16 == 15 ? Kind::Dropped : kind % 16 == 14 ? Kind::NoStatus : Kind::Answered;
        c.refused = kind % 16 == 13;
        c.dataLines = 1 + in.next() % 64;
        c.gapMs = 10u * (in.next() % 40u);
        c.pauseAfter = in.next() % c.dataLines;
        c.pauseMs = c.pauseAfter ? 100u * in.next() : 0u;  // up to 25.5 s
        c.delayMs = 10u * (in.next() % 200u);
        c.statusDelayMs = 10u * (in.next() % 50u);
    }

    // A command as the command link sends it: it waits for the link to be free for its word (up
    // to its wait, else it is refused unsent: 0), goes out (the queue cleared first) with the lines
    // still on their way in counted as come before it, and waits up to waitMs for its answer.
    ReplyPairing::Id sendCommand(Command c, uint32_t waitMs, std::optional<ReplyPairing::Status>* told) {
        c.registry = c.word[0] == '!';
        const bool takeAllFirst = in.next() % 2 == 0;
        const uint32_t start = now;
        const auto before = [&] { takeAllFirst ? forget() : forgetWhenIdle(); };
        for (before(); !pairing.Free(c.word, c.registry); before()) {
            if (now - start > waitMs) return 0;  // refused unsent
            tick();
        }
        queue.clear();
        c.id = pairing.Sent(c.word, c.registry, now, waitMs, c.word, static_cast<uint32_t>(wire.size()));
        Sent record{written, clock, waitMs, false, std::nullopt, c.kind == Kind::Dropped ? 0 : c.dataLines};
        for (const Command& earlier : inbox) {
            const Sent& e = sent.at(earlier.id);
            if (e.lastLine && clock - *e.lastLine < kBound) record.answering.push_back(earlier.id);
        }
        sent[c.id] = std::move(record);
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
        lastReturned = c.id;
        *told = answer;
        return c.id;
    }

    void send(int choice) {
        static const char* const kWords[] = {"MATCHEX", "matchex", "TRIG", "!/PID/max2D"};
        Command c;
        c.word = kWords[choice % 4];
        const uint32_t waitMs = 50u + 50u * (in.next() % 20);
        shape(c, waitMs);
        std::optional<ReplyPairing::Status> told;
        const ReplyPairing::Id id = sendCommand(c, waitMs, &told);
        // Its caller reads the rest of its reply on, or leaves it to the queue.
        if (id && in.next() % 2 == 0 && pairing.IsOwed(id)) beginReader(id);
    }

    // A reader of the reply of the command that returned last: what the queue holds came since it
    // went out (ReplyReadBegin), but the answer to the request byte.
    long beginReader(ReplyPairing::Id command) {
        Reader r;
        r.handle = nextReader++;
        r.command = command;
        std::deque<std::string> others;
        for (std::string& line : queue)
            (ReplyPairing::AnswersControlByte(line) ? others : r.lines).push_back(std::move(line));
        queue = std::move(others);
        r.ended = !pairing.IsOwed(command);
        readers.push_back(std::move(r));
        return readers.back().handle;
    }
    // The reader is done: what it left unread goes back to the queue (ReplyReadEnd).
    void endReader(long handle) {
        Reader* r = findReader(handle);
        if (!r) return;
        for (auto it = r->lines.rbegin(); it != r->lines.rend(); ++it) queue.push_front(*it);
        r->lines.clear();
        if (r->ended) std::erase_if(readers, [handle](const Reader& x) { return x.handle == handle; });
        else r->done = true;
    }
    // The reply's next line (ReplyLineRead): none when nothing that could be the reply's came for
    // limitMs, and at once once the reply ended.
    std::optional<std::string> readLine(long handle, uint32_t limitMs) {
        uint32_t start = now;
        uint64_t heard = 0;
        for (bool first = true;; first = false) {
            Reader* r = findReader(handle);
            if (!r) return std::nullopt;
            if (const uint64_t h = pairing.Heard(r->command); first || h != heard) {
                if (!first) start = now;
                heard = h;
            }
            if (!r->lines.empty()) {
                std::string line = std::move(r->lines.front());
                r->lines.pop_front();
                return line;
            }
            forgetWhenIdle();
            r = findReader(handle);
            if (!r) return std::nullopt;
            if (!r->lines.empty()) continue;
            if (r->ended) return std::nullopt;
            if (limitMs > 0 && now - start > limitMs) return std::nullopt;
            readerTick();
        }
    }

    // A reader gives up on its reply only once the link took in nothing that could be its answer
    // (a line that arrived after its command went out) for the time after which a command is
    // taken as dropped.
    void checkReaderSilence(ReplyPairing::Id command) {
        const uint64_t firstAfter = sent.at(command).firstAfter;
        const auto last = takenAt.lower_bound(firstAfter);
        uint64_t lastHeard = sent.at(command).at;
        for (auto it = last; it != takenAt.end(); ++it) lastHeard = std::max(lastHeard, it->second);
        check(clock - lastHeard >= kBound);
    }

    // Whether the camera sent no status line for a command (it dropped it, or noise spoiled it):
    // then nothing tells its lines from those of the commands sent after it.
    bool unanswered(ReplyPairing::Id command) const { return !sent.at(command).truth; }

    // Whether the camera was silent for the bound at some time between command's send and line
    // index: then the commands owed were taken as dropped, and what came after is the command's.
    bool silenceBetween(ReplyPairing::Id command, uint64_t index) const {
        uint64_t previous = sent.at(command).at;
        for (uint64_t i = sent.at(command).firstAfter; i <= index && i < writtenAt.size(); ++i) {
            if (!writtenAt[i]) continue;
            if (*writtenAt[i] - previous >= kBound) return true;
            previous = *writtenAt[i];
        }
        return false;
    }

    // A file only of its own: every line read is the command's own, or one the camera sent after
    // the command went out that nothing tells from its own: the camera's own, one of a command the
    // camera never answered, one that came after the camera was silent for the bound (the link
    // took the commands owed as dropped), one of a command whose answer had not begun when the
    // command went out; never the answer to the request byte, never the rest of an answer that
    // was still coming when the command went out. A whole listing holds
    // every data line of its command, in order, but those that went to the reader of an older
    // command the camera never answered. (A load reads its line's outcome only for the log: the
    // late answer of a command given up on is not looked at there.)
    void checkFile(ReplyPairing::Id command, const std::vector<std::string>& lines, bool whole) {
        const uint64_t firstAfter = sent.at(command).firstAfter;
        long lastOwn = -1;
        for (const std::string& text : lines) {
            check(!ReplyPairing::AnswersControlByte(text));
            const long serial = serialOf(text);
            if (serial < 0) continue;
            const WireLine& line = truth.at(serial);
            if (line.command != command) {
                check(line.index >= firstAfter);
                if (!whole) continue;
                const std::vector<ReplyPairing::Id>& answering = sent.at(command).answering;
                const bool stillComing =
                    std::find(answering.begin(), answering.end(), line.command) != answering.end();
                check(line.command == 0 || unanswered(line.command) || !stillComing ||
                      silenceBetween(command, line.index));
                continue;
            }
            check(serial > lastOwn);
            lastOwn = serial;
        }
        if (!whole) return;
        for (const auto& [serial, line] : truth) {
            if (line.command != command || line.status) continue;
            const ReplyPairing::Id to = fates.count(serial) ? fates.at(serial).to : 0;
            const bool inFile = std::find(lines.begin(), lines.end(), line.text) != lines.end();
            check(inFile || (to != 0 && to < command && unanswered(to)));
        }
    }

    // The listing up to its "!SHOW" status line, as the main window's save reads it: a line at a
    // time, each read waiting as long as the camera sends something that could be its answer
    // (the link counts silence), none (the reply ended, or silence for the bound) ends it.
    End readListing(long handle, std::vector<std::string>* file) {
        for (;;) {
            const std::optional<std::string> line = readLine(handle, kBound);
            if (!line) return End::Abandoned;
            if (const auto status = tamsyn::StatusOfWord(*line, "SHOW"))
                return tamsyn::StatusAccepts(*status) ? End::Complete : End::Refused;
            if (!line->empty()) file->push_back(*line);
        }
    }

    // The main window's save: after a listing it gave up on, it waits until that one is over (its
    // status line, or the camera silent for the bound), refused after the longest wait; then
    // "SHOW CONFIG" and its listing, the file written only when its own listing ended.
    void save() {
        Command c;
        c.word = "SHOW";
        shapeListing(c);
        if (late) {
            const uint64_t start = clock;
            for (tamsyn::LateReply::Verdict v; (v = late->Decide(clock, start)) != tamsyn::LateReply::Verdict::Go;) {
                if (v == tamsyn::LateReply::Verdict::Refuse) return;
                readerTick();
            }
            late.reset();
        }
        std::optional<ReplyPairing::Status> told;
        const ReplyPairing::Id id = sendCommand(c, kSaveWaitMs, &told);
        if (!id || told == ReplyPairing::Status::Refused) return;
        const long reader = beginReader(id);
        std::vector<std::string> file;
        const End end = readListing(reader, &file);
        if (end == End::Abandoned) {
            checkReaderSilence(id);
            late.emplace("SHOW", clock);
        }
        if (end == End::Complete) checkFile(id, file, true);
        endReader(reader);
    }

    // The main window's load of one line: sent, then its reply read on up to its status line, each
    // read as the save's; a reply the link hears nothing of for the bound is not waited for longer.
    void load(int choice) {
        static const char* const kLoadWords[] = {"MATCHEX", "TRIG", "BEEP", "GAIN"};
        Command c;
        c.word = kLoadWords[choice % 4];
        shape(c, kSaveWaitMs);
        std::optional<ReplyPairing::Status> told;
        const ReplyPairing::Id id = sendCommand(c, kSaveWaitMs, &told);
        if (!id) return;
        const long reader = beginReader(id);
        std::vector<std::string> reply;
        bool acknowledged = false;
        while (!acknowledged) {
            const std::optional<std::string> line = readLine(reader, kBound);
            if (!line) break;
            reply.push_back(*line);
            acknowledged = tamsyn::IsStatusLineOf(*line, c.word);
        }
        if (!acknowledged) checkReaderSilence(id);
        checkFile(id, reply, false);
        endReader(reader);
    }

    // The information request byte goes out; the camera answers it after a while of its own.
    void askInfo() { infoDue.push_back(clock + 10u * (in.next() % 40u)); }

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
                switch (op / 8 % 8) {
                    case 0: sim.linkEnds(); break;
                    case 1: sim.stall(10u * (1000u + in.next() * 8u)); break;  // 10 s to 30 s
                    case 2: sim.idle(50u * in.next()); break;                   // up to 12.75 s
                    case 3: sim.save(); break;
                    case 4: sim.load(op / 64); break;
                    case 5: sim.askInfo(); break;
                    default: break;
                }
                break;
            default: sim.tick(); break;
        }
    }
    // The camera ends its work and everything reaches the link.
    for (int i = 0; i < 400000 && (!sim.inbox.empty() || !sim.wire.empty() || !sim.infoDue.empty()); ++i) sim.tick();
    // Every command the camera dropped is forgotten: nothing is left held, and every line the link
    // took in went where it may.
    sim.advance(2 * kBound + 20000);
    sim.forget();
    sim.checkNothingLost();
    return 0;
}
