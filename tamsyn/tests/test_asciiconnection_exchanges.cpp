// Exchanges on a command link, against the camera simulator: a command or a line read made from an
// event handled while another command waits for its acknowledgement (a second window on the same
// camera) waits until that command's reply is complete, reads only its own lines, and leaves the
// waiting command its own acknowledgement and lines; one that cannot have the link within its own
// time-out is refused before anything is written. Once a command's wait ran out unanswered, only
// its own word waits; a reply read on is its reader's alone.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/win/messages.h"
#include "sim/camsim.h"
#include "tamsyn/comerror.h"
#include "tamsyn/IDvLineQueue.h"
#include "tamsyn/IDvReplyReader.h"
#include "tamsyn/datatransport.h"
#include "tamsyn/tests/tamsyn_asc_testing.h"
#include "tamsyn/tests/tamsyn_link_testing.h"
#include "tamsyn/tests/tamsyn_pump_testing.h"
#include "testsupport/testsupport.h"

using namespace tamsyn;
using tamsyntest::takeError;

namespace {

constexpr const char* kMatchLine = "MATCHEX T \"WAIT2\" 0 1 1 0";
// A command of the same word whose reply is scripted apart (by its whole text), so both replies are
// set before either command goes out.
constexpr const char* kEarlierLine = "MATCHEX T \"WAIT1\" 0 1 1 0";

// Another window's handler: runs once, from the first tick of a thread timer, so only inside a
// wait that runs the thread's events.
class OtherWindow : public tamsyntest::TickAction {
public:
    explicit OtherWindow(std::function<void()> action) : TickAction(1, std::move(action)) {}
};

class Exchanges : public tamsyntest::CommandLinkTest {
protected:
    std::string readLine(LONG timeout) {
        nvcom::Bstr line;
        EXPECT_EQ(m_conn->LineRead(timeout, line.put()), S_OK);
        return line.str();
    }

};

}  // namespace

// The first window's write waits for a camera that answers late; meanwhile a second window asks
// for a setting and reads its reply. Each exchange gets its own status and its own lines, whether
// the late status accepts or refuses the write.
TEST_F(Exchanges, AnExchangeStartedInAnotherOnesWaitGetsOnlyItsOwnReply) {
    struct Case {
        const char* status;
        HRESULT written;
        const char* error;
    } cases[] = {
        {"OK", S_OK, "<none>"},
        {"ERROR", S_FALSE, "MATCHEX command error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        m_cam->setScriptedReply("MATCHEX", {.lines = {"MATCHEX WAITING"}, .status = c.status, .delayMs = 400});
        HRESULT asked = E_FAIL;
        std::string answer;
        OtherWindow other([&] {
            asked = send("TRIG ?", 5000);
            answer = readLine(1000);
        });
        const size_t before = m_cam->commandLog().size();
        EXPECT_EQ(send(kMatchLine, 5000), c.written);
        EXPECT_EQ(takeError().description, c.error);
        ASSERT_TRUE(other.ran()) << "the second window's handler ran inside the write's wait";
        EXPECT_EQ(asked, S_OK);
        EXPECT_EQ(answer, "TRIG C") << "the second window reads its own reply";
        EXPECT_EQ(drain(), (std::vector<std::string>{"MATCHEX WAITING", std::string("!MATCHEX ") + c.status}))
            << "the write keeps its own lines, and only those";
        const std::vector<std::string> log = m_cam->commandLog();
        ASSERT_GE(log.size(), before + 2);
        EXPECT_EQ(log[before], kMatchLine);
        EXPECT_EQ(log[before + 1], "TRIG ?");
        m_cam->clearScriptedReplies();
    }
}

// A read made in the wait takes none of the waiting command's lines: it waits for that reply to
// be complete and then finds only what came after it.
TEST_F(Exchanges, ALineReadInAnotherOnesWaitLeavesItsLinesAlone) {
    m_cam->setScriptedReply("MATCHEX", {.lines = {"MATCHEX WAITING"}, .status = "OK", .delayMs = 300});
    std::string read = "<not read>";
    OtherWindow other([&] { read = readLine(2000); });
    EXPECT_EQ(send(kMatchLine, 5000), S_OK);
    ASSERT_TRUE(other.ran());
    EXPECT_EQ(read, "");
    EXPECT_EQ(drain(), (std::vector<std::string>{"MATCHEX WAITING", "!MATCHEX OK"}));
}

// A command whose own time-out ends before the waiting command's reply is refused with a clear
// word and never reaches the camera; the waiting command still gets its acknowledgement.
TEST_F(Exchanges, ACommandThatCannotHaveTheLinkInTimeIsRefusedUnsent) {
    m_cam->setScriptedReply("MATCHEX", {.lines = {}, .status = "ERROR", .delayMs = 1500});
    HRESULT refused = S_OK;
    nvcom::ErrorDetails why;
    OtherWindow other([&] {
        refused = send("TRIG T", 200);
        why = takeError();
    });
    EXPECT_EQ(send(kMatchLine, 5000), S_FALSE);
    EXPECT_EQ(takeError().description, "MATCHEX command error");
    ASSERT_TRUE(other.ran());
    EXPECT_EQ(refused, DV_E_LINK_BUSY);
    EXPECT_NE(why.description.find("busy with " + std::string(kMatchLine) + ", still unanswered; TRIG T was not sent"),
              std::string::npos)
        << why.description;
    for (const std::string& line : m_cam->commandLog()) EXPECT_NE(line, "TRIG T");
    EXPECT_EQ(m_cam->setting("TRIG"), "C");
}

// A command whose short wait ran out before the camera answered (the terminal's typed command):
// its acknowledgement comes late, before the next command's, since the camera answers in order.
// The next command of the same word goes out after it, so it gets its own outcome, not the old
// one, and finds only its own lines in the queue (a refusal's box shows them).
TEST_F(Exchanges, ALateAcknowledgementIsNotTakenByTheNextCommandOfItsWord) {
    struct Case {
        const char* what;
        const char* secondStatus;
        HRESULT second;
    } cases[] = {
        {"the next write refused", "ERROR refused", S_FALSE},
        {"the next write accepted", "OK", S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_cam->setScriptedReply(kEarlierLine, {.lines = {"MATCHEX N \"OLD\" 0 1 1 0"}, .status = "OK", .delayMs = 600});
        m_cam->setScriptedReply(kMatchLine, {.lines = {}, .status = c.secondStatus, .delayMs = 0});
        EXPECT_EQ(send(kEarlierLine, 150), S_OK) << "no answer in time counts as sent";
        EXPECT_EQ(send(kMatchLine, 5000), c.second);
        EXPECT_EQ(drain(), std::vector<std::string>{std::string("!MATCHEX ") + c.secondStatus});
        // What followed is its own again: a refusal now is this command's.
        m_cam->setScriptedReply(kMatchLine, {.lines = {}, .status = "ERROR", .delayMs = 0});
        EXPECT_EQ(send(kMatchLine, 5000), S_FALSE);
        m_cam->clearScriptedReplies();
    }
}

// A command the camera never answered keeps the link for its word: its answer would come before
// any later command's, so a later command of that word waits for it within its own wait and is
// refused unsent when it does not come, never taking another command's answer. A link opened again owes nothing, and the
// next command of the word takes its own answer.
TEST_F(Exchanges, ACommandNeverAnsweredKeepsTheLinkUntilItIsOpenedAgain) {
    m_cam->setScriptedReply(kEarlierLine, {.lines = {}, .status = "", .delayMs = 0});
    m_cam->setScriptedReply(kMatchLine, {.lines = {"MATCHEX N \"NEW\" 0 1 1 0"}, .status = "ERROR", .delayMs = 0});
    EXPECT_EQ(send(kEarlierLine, 150), S_OK);
    const size_t before = m_cam->commandLog().size();
    EXPECT_EQ(send(kMatchLine, 600), DV_E_LINK_BUSY);
    const std::string why = takeError().description;
    EXPECT_NE(why.find("busy with " + std::string(kEarlierLine) + ", still unanswered; " + std::string(kMatchLine) +
                       " was not sent"),
              std::string::npos)
        << why;
    EXPECT_EQ(m_cam->commandLog().size(), before) << "nothing went out";
    ASSERT_EQ(m_conn->Reconnect(), S_OK);
    EXPECT_EQ(send(kMatchLine, 600), S_FALSE);
    EXPECT_EQ(takeError().description, "MATCHEX command error");
    EXPECT_EQ(drain(), (std::vector<std::string>{"MATCHEX N \"NEW\" 0 1 1 0", "!MATCHEX ERROR"}))
        << "its callers find its reply in the queue too";
}

namespace {

using Clock = std::chrono::steady_clock;

// A camera that never answers kEarlierLine: its caller's short wait runs out, and it stays owed.
class AfterAnUnansweredCommand : public Exchanges {
protected:
    void leaveOneUnanswered() {
        m_cam->setScriptedReply(kEarlierLine, {.lines = {}, .status = "", .delayMs = 0});
        ASSERT_EQ(send(kEarlierLine, 150), S_OK);
    }
};

}  // namespace

// Once the unanswered command's wait ran out, a command of its word still waits for that answer
// (which would come first) and is refused unsent, naming the command that holds the link; a
// command of another word goes out at once, is told its own outcome and finds its own lines. Its
// status line shows the camera dropped the earlier command: the word is free again.
TEST_F(AfterAnUnansweredCommand, OnlyItsOwnWordWaitsAndAnotherWordGetsItsOwnOutcome) {
    leaveOneUnanswered();
    const size_t before = m_cam->commandLog().size();
    EXPECT_EQ(send(kMatchLine, 300), DV_E_LINK_BUSY);
    const std::string why = takeError().description;
    EXPECT_NE(why.find("busy with " + std::string(kEarlierLine)), std::string::npos) << why;
    EXPECT_EQ(m_cam->commandLog().size(), before) << "nothing went out";
    struct Case {
        const char* status;
        HRESULT told;
    } cases[] = {{"ERROR", S_FALSE}, {"OK", S_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        m_cam->setScriptedReply("BEEP", {.lines = {"BEEP 1"}, .status = c.status, .delayMs = 0});
        const auto start = Clock::now();
        EXPECT_EQ(send("BEEP 1", 5000), c.told);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << "held by the unanswered command";
        EXPECT_EQ(drain(), (std::vector<std::string>{"BEEP 1", std::string("!BEEP ") + c.status}));
    }
    m_cam->setScriptedReply(kMatchLine, {.lines = {}, .status = "OK", .delayMs = 0});
    EXPECT_EQ(send(kMatchLine, 3000), S_OK);
    EXPECT_EQ(drain(), std::vector<std::string>{"!MATCHEX OK"});
}

// A line read made inside the wait of a command the camera never answers ends with that wait, even
// one that has no limit of its own.
TEST_F(AfterAnUnansweredCommand, ALineReadInItsWaitEndsWithThatWait) {
    m_cam->setScriptedReply(kEarlierLine, {.lines = {}, .status = "", .delayMs = 0});
    std::string read = "<not read>";
    OtherWindow other([&] { read = readLine(0); });
    const auto start = Clock::now();
    EXPECT_EQ(send(kEarlierLine, 400), S_OK);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    ASSERT_TRUE(other.ran());
    EXPECT_EQ(read, "");
}

// A byte the line picked up in front of a status line (the acknowledgement of an upload after its
// last block) hides nothing: the command ends on it at once, and the next one of its word is free.
TEST_F(Exchanges, AStatusLineBehindAStrayByteEndsItsCommand) {
    struct Case {
        const char* line;
        HRESULT told;
    } cases[] = {{"\x06!CAPTURE OK", S_OK}, {"\x06!CAPTURE ERROR", S_FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        m_cam->setScriptedReply("CAPTURE", {.lines = {c.line}, .status = "", .delayMs = 0});
        const auto start = Clock::now();
        EXPECT_EQ(send("CAPTURE", 3000), c.told);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500)) << "the status line was not seen";
        drain();
    }
}

// A reply read on after its command's wait is its reader's alone: a command of another word sent
// meanwhile (another window's timer) gets only its own lines and outcome, a clear of the queue
// takes nothing of the reply, and the reader gets every line of it up to its status line.
TEST_F(Exchanges, AReplyReadOnIsItsReadersAloneWhateverIsSentMeanwhile) {
    m_cam->setScriptedReply("SHOW", {.lines = {"A 1", "B 2", "C 3"}, .status = "OK", .delayMs = 700});
    ASSERT_EQ(send("SHOW CONFIG", 300), S_OK);
    const nvcom::ComPtr<IDvReplyReader> reader = m_conn.as<IDvReplyReader>();
    ASSERT_TRUE(reader);
    LONG r = 0;
    ASSERT_EQ(reader->ReplyReadBegin(&r), S_OK);
    ASSERT_NE(r, 0);
    EXPECT_EQ(send("TRIG ?", 5000), S_OK) << "another word goes at once";
    EXPECT_EQ(drain(), (std::vector<std::string>{"TRIG C", "!TRIG OK"}));
    std::vector<std::string> got;
    for (int i = 0; i < 10; ++i) {
        nvcom::Bstr line;
        EXPECT_EQ(reader->ReplyLineRead(r, 3000, line.put()), S_OK);
        got.push_back(line.str());
        if (line.str().empty() || line.str() == "!SHOW OK") break;
    }
    EXPECT_EQ(got, (std::vector<std::string>{"A 1", "B 2", "C 3", "!SHOW OK"}));
    nvcom::Bstr after;
    const auto start = Clock::now();
    EXPECT_EQ(reader->ReplyLineRead(r, 3000, after.put()), S_OK);
    EXPECT_EQ(after.str(), "") << "the reply ended";
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(reader->ReplyReadEnd(r), S_OK);
    EXPECT_EQ(drain(), std::vector<std::string>{});
}
