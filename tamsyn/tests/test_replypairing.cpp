// The pairing of a command link's lines with its commands, on its own: lines fed in arrival order,
// time given by the test.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tamsyn/replypairing.h"

using tamsyn::ReplyPairing;

namespace {

using Status = ReplyPairing::Status;

// Which lines a command owed took as its own, the line that ended it included, and what its
// caller was told.
struct Paired {
    std::vector<std::string> own;
    std::vector<std::string> unasked;
    std::optional<Status> told;
};

Paired feed(ReplyPairing& p, ReplyPairing::Id id, const std::vector<std::string>& lines) {
    Paired out;
    for (const std::string& line : lines) {
        const ReplyPairing::Owner owner = p.Take(line, 0);
        (owner.command == id ? out.own : out.unasked).push_back(line);
        if (owner.command != id) {
            EXPECT_EQ(owner.command, 0u) << line;
        }
    }
    out.told = p.Answer(id);
    return out;
}

}  // namespace

// A command's reply is every line up to its status line, whatever else the camera sends in
// between; the line after the status line is the camera's own.
TEST(ReplyPairing, EachLineGoesToTheCommandOwedUntilItsStatusLine) {
    struct Case {
        const char* what;
        std::string word;
        std::vector<std::string> lines;
        std::vector<std::string> own;
        std::optional<Status> told;
    } cases[] = {
        {"accepted with data", "MATCHEX", {"MATCHEX T 1", "!matchex OK", "after"}, {"MATCHEX T 1", "!matchex OK"},
         Status::Accepted},
        {"refused", "TRIG", {"!TRIG ERROR bad"}, {"!TRIG ERROR bad"}, Status::Refused},
        {"empty status accepts", "BEEP", {"!BEEP "}, {"!BEEP "}, Status::Accepted},
        {"other words end nothing", "SHOW", {"!PARTQUEUE 3", "!DATAREPORT", "!SHOWX OK", "!SHOW OK"},
         {"!PARTQUEUE 3", "!DATAREPORT", "!SHOWX OK", "!SHOW OK"}, Status::Accepted},
        {"a bare word is no status", "SHOW", {"!SHOW", "x"}, {"!SHOW", "x"}, std::nullopt},
        {"registry value, then OK", "!/PID/max2D", {"!5", "!OK"}, {"!5", "!OK"}, Status::Accepted},
        {"registry refusal", "!/PID/max2D", {"!ERR"}, {"!ERR"}, Status::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplyPairing p;
        const ReplyPairing::Id id = p.Sent(c.word, c.word[0] == '!', 0, 500);
        const Paired got = feed(p, id, c.lines);
        EXPECT_EQ(got.own, c.own);
        EXPECT_EQ(got.told, c.told);
        EXPECT_EQ(p.Owed() == 0, c.told.has_value());
    }
}

// A command whose caller stopped waiting stays owed: its late reply is its own, its status is
// told to nobody, and the next command of its word goes out only after it, taking only its own
// status.
TEST(ReplyPairing, ALateReplyStaysWithItsCommand) {
    ReplyPairing p;
    const ReplyPairing::Id first = p.Sent("MATCHEX", false, 0, 300);
    p.Leave(first);  // its wait ran out
    p.Forget(400);
    EXPECT_FALSE(p.Free("matchex", false)) << "its status would be taken for the next one's";
    const Paired late = feed(p, first, {"MATCHEX OLD", "!MATCHEX ERROR"});
    EXPECT_EQ(late.own, (std::vector<std::string>{"MATCHEX OLD", "!MATCHEX ERROR"}));
    EXPECT_FALSE(late.told) << "nobody waits for it";
    ASSERT_TRUE(p.Free("MATCHEX", false));
    const ReplyPairing::Id second = p.Sent("MATCHEX", false, 450, 300);
    const Paired own = feed(p, second, {"!MATCHEX OK"});
    EXPECT_EQ(own.told, Status::Accepted);
    const ReplyPairing::Owner unasked = p.Take("!MATCHEX ERROR", 0);
    EXPECT_EQ(unasked.command, 0u) << "with nothing owed, a status line is the camera's own";
    EXPECT_FALSE(unasked.ends);
}

// What an unanswered command costs the next one: while its caller waits, every command waits;
// once that wait ran out, only a command of its word (every registry command shares one) waits,
// and the holder is named by its text.
TEST(ReplyPairing, AnUnansweredCommandHoldsOnlyItsOwnWordOnceItsWaitRanOut) {
    struct Case {
        const char* what;
        std::string next;
        bool waited;
        bool free;
    } cases[] = {
        {"another word, its caller waiting", "BEEP", true, false},
        {"the same word, its caller waiting", "trig", true, false},
        {"another word, its wait run out", "BEEP", false, true},
        {"the same word in another case, its wait run out", "trig", false, false},
        {"a registry command, its wait run out", "!/PID/max2D", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplyPairing p;
        const ReplyPairing::Id id = p.Sent("TRIG", false, 0, 500, "TRIG ON");
        if (!c.waited) p.Leave(id);
        EXPECT_EQ(p.Free(c.next, c.next[0] == '!'), c.free);
        EXPECT_EQ(p.HeldBy(c.next, c.next[0] == '!'), c.free ? "" : "TRIG ON");
    }
    ReplyPairing p;
    p.Leave(p.Sent("!/PID/a", true, 0, 500));
    EXPECT_FALSE(p.Free("!/PID/b", true)) << "registry commands all end on !OK / !ERR";
}

// Two commands owed: lines go to the older one up to its status line; a status line of the later
// one shows the camera dropped the older one, which is owed nothing more.
TEST(ReplyPairing, ALaterCommandsStatusLineShowsTheEarlierOneWasDropped) {
    ReplyPairing p;
    const ReplyPairing::Id a = p.Sent("TRIG", false, 0, 300);
    p.Leave(a);
    const ReplyPairing::Id b = p.Sent("BEEP", false, 400, 500);
    EXPECT_EQ(p.Take("TRIG C", 0).command, a);
    const ReplyPairing::Owner ended = p.Take("!TRIG OK", 0);
    EXPECT_EQ(ended.command, a);
    EXPECT_TRUE(ended.ends);
    EXPECT_EQ(p.Take("!BEEP ERROR", 0).command, b);
    EXPECT_EQ(p.Answer(b), Status::Refused);

    ReplyPairing q;
    const ReplyPairing::Id dropped = q.Sent("TRIG", false, 0, 300);
    q.Leave(dropped);
    const ReplyPairing::Id next = q.Sent("BEEP", false, 400, 500);
    const ReplyPairing::Owner own = q.Take("!BEEP OK", 0);
    EXPECT_EQ(own.command, next);
    EXPECT_TRUE(own.ends);
    EXPECT_EQ(q.Answer(next), Status::Accepted);
    EXPECT_FALSE(q.IsOwed(dropped));
    EXPECT_TRUE(q.Free("TRIG", false));
}

// A status line keeps its meaning behind a stray control byte or noise the line picked up; text
// in front of the "!" makes it no status line. A command with an empty word ends on "! OK".
TEST(ReplyPairing, StatusLinesBehindAStrayByteAndOfAnEmptyWord) {
    struct Case {
        std::string line;
        std::string word;
        std::optional<Status> status;
    } cases[] = {
        {"\x06!CAPTURE OK", "CAPTURE", Status::Accepted},
        {"\x15\x06!CAPTURE ERROR", "CAPTURE", Status::Refused},
        {"\xff!CAPTURE OK", "CAPTURE", Status::Accepted},
        {"x!CAPTURE OK", "CAPTURE", std::nullopt},
        {"CAPTURE !CAPTURE OK", "CAPTURE", std::nullopt},
        {"! OK", "", Status::Accepted},
        {"! ERROR", "", Status::Refused},
        {"!APERTURE OK", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ReplyPairing::StatusOf(c.line, c.word, false), c.status);
    }
    EXPECT_EQ(ReplyPairing::StatusOf("\x06!OK", "!/PID/a", true), Status::Accepted);
}

// A command never answered is owed until its link ends, or until the time after its wait that
// says the camera dropped it (the tick count may wrap meanwhile).
TEST(ReplyPairing, ACommandNeverAnsweredIsOwedUntilItsLinkEndsOrItIsTakenAsDropped) {
    for (const uint32_t sent : {0u, 0xFFFFFF00u}) {
        ReplyPairing p(1000);
        const ReplyPairing::Id id = p.Sent("TRIG", false, sent, 500);
        p.Leave(id);
        p.Forget(sent + 1500);
        EXPECT_EQ(p.Owed(), id);
        EXPECT_FALSE(p.Free("TRIG", false));
        p.Forget(sent + 1501);
        EXPECT_EQ(p.Owed(), 0u);
        EXPECT_TRUE(p.Free("TRIG", false));
    }
    ReplyPairing p;
    p.Sent("TRIG", false, 0, 500);
    p.LinkEnded();
    EXPECT_TRUE(p.Free("TRIG", false));
}

// A command's reply that keeps coming keeps it owed however long it lasts; it is taken as dropped
// only once the camera sent nothing for the time after which that is done, counted from its last
// line (and never before its own wait and that time ran out). The tick count may wrap meanwhile.
TEST(ReplyPairing, ACommandIsTakenAsDroppedOnlyAfterTheCameraWasSilentLongEnough) {
    for (const uint32_t sent : {0u, 0xFFFFF000u}) {
        SCOPED_TRACE(sent);
        ReplyPairing p(1000);
        const ReplyPairing::Id id = p.Sent("SHOW", false, sent, 500);
        p.Leave(id);
        uint32_t now = sent;
        for (int i = 0; i < 12; ++i) {
            now += 900;  // every line well within the time, all of them far past it
            EXPECT_EQ(p.Take("CONFIG " + std::to_string(i), now).command, id);
            p.Forget(now);
            ASSERT_TRUE(p.IsOwed(id)) << "line " << i;
        }
        EXPECT_EQ(p.Heard(id), 12u);
        p.Forget(now + 1000);
        EXPECT_TRUE(p.IsOwed(id));
        p.Forget(now + 1001);
        EXPECT_FALSE(p.IsOwed(id));
        EXPECT_EQ(p.Heard(id), 0u);
    }
}

// A line that arrived before a command went out (it was still on its way in when the command was
// written) is never that command's: with nothing else owed it is the camera's own, even when it
// reads as the command's status line.
TEST(ReplyPairing, ALineThatArrivedBeforeACommandWentOutIsNeverItsOwn) {
    ReplyPairing p;
    const ReplyPairing::Id id = p.Sent("GAIN", false, 0, 500, "GAIN ?", 2);
    const ReplyPairing::Owner early = p.Take("GAIN 3", 0);
    EXPECT_EQ(early.command, 0u);
    EXPECT_EQ(p.Take("!GAIN OK", 0).command, 0u) << "a late answer of an earlier GAIN";
    EXPECT_EQ(p.Heard(id), 0u);
    const ReplyPairing::Owner own = p.Take("!GAIN OK", 0);
    EXPECT_EQ(own.command, id);
    EXPECT_TRUE(own.ends);
    EXPECT_EQ(p.Answer(id), Status::Accepted);
}

// Lines held for an unanswered command go on, once it is known dropped, only to a command that
// went out before they came: to the command whose status line showed the earlier one dropped, or
// to the oldest one still owed when the clock forgot it; else they are the camera's own (0), from
// before the later command went out.
TEST(ReplyPairing, HeldLinesGoOnlyToACommandSentBeforeTheyCame) {
    struct Case {
        const char* what;
        bool statusLineOfTheLater;  // else the clock forgets the dropped one
        std::vector<std::string> before, after;  // lines taken before and after the later one went out
    } cases[] = {
        {"a later status line, lines on both sides", true, {"GAIN 7", "!GA\x06IN OK"}, {"CONFIG 1", "CONFIG 2"}},
        {"the clock, lines on both sides", false, {"GAIN 7"}, {"CONFIG 1"}},
        {"a later status line, lines after only", true, {}, {"CONFIG 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplyPairing p(1000);
        const ReplyPairing::Id dropped = p.Sent("PING", false, 0, 100);
        p.Leave(dropped);
        std::vector<ReplyPairing::Owner> held;
        for (const std::string& line : c.before) held.push_back(p.Take(line, 10));
        const ReplyPairing::Id later = p.Sent("SHOW", false, 20, 5000);
        p.Leave(later);
        for (const std::string& line : c.after) held.push_back(p.Take(line, 30));
        for (const ReplyPairing::Owner& o : held) EXPECT_EQ(o.command, dropped) << "held: it may be its reply";
        const ReplyPairing::Owner ended = c.statusLineOfTheLater ? p.Take("!SHOW OK", 40) : ReplyPairing::Owner{};
        if (c.statusLineOfTheLater) {
            EXPECT_TRUE(ended.droppedEarlier);
        } else {
            p.Forget(30 + 1001 + 100);  // past the dropped one's wait and its silence
            ASSERT_FALSE(p.IsOwed(dropped));
            ASSERT_TRUE(p.IsOwed(later));
        }
        const ReplyPairing::Owner* by = c.statusLineOfTheLater ? &ended : nullptr;
        for (size_t i = 0; i < held.size(); ++i) {
            const bool came = i >= c.before.size();
            EXPECT_EQ(p.HeirOf(held[i].line, by), came ? later : 0u) << i;
            EXPECT_EQ(p.SentSince(held[i].line), !came) << "the camera's own, past the later send";
        }
    }
}
