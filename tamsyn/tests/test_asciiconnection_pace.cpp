// A command link against a camera slower or quicker than the commands' waits: the simulator
// answers every command a fixed time after it read it, one at a time and in order. Every command
// is told its own outcome, or its own time-out (or, when an earlier command's answer did not come
// within its wait, that it was not sent), never another command's; every line reaches the line
// queue once and in order; a reader that goes on after a short wait reads the whole late reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "sim/camsim.h"
#include "tamsyn/comerror.h"
#include "tamsyn/IDvLineQueue.h"
#include "tamsyn/datatransport.h"
#include "tamsyn/tests/tamsyn_asc_testing.h"
#include "tamsyn/tests/tamsyn_link_testing.h"
#include "tamsyn/tests/tamsyn_pump_testing.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/testsupport.h"

using namespace tamsyn;

namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// Commands of one word, each answered by its own script: a data line naming it, then its status.
struct Scripted {
    const char* line;
    const char* data;
    const char* status;
    HRESULT own;  // what its answer tells
};
const Scripted kRefusedA{"MATCHEX T \"A\" 0 1 1 0", "MATCHEX A", "ERROR a", S_FALSE};
const Scripted kAcceptedB{"MATCHEX T \"B\" 0 1 1 0", "MATCHEX B", "OK", S_OK};
const Scripted kRefusedC{"MATCHEX T \"C\" 0 1 1 0", "MATCHEX C", "ERROR c", S_FALSE};
const Scripted kSequence[] = {kRefusedA, kAcceptedB, kRefusedC};

Lines replyOf(const Scripted& s) { return {s.data, std::string("!MATCHEX ") + s.status}; }

class Pace : public tamsyntest::CommandLinkTest {
protected:
    void arrange(camsim::Camera& cam) override {
        for (const Scripted& s : kSequence)
            cam.setScriptedReply(s.line, {.lines = {s.data}, .status = s.status, .delayMs = 0});
    }
    void SetUp() override {
        CommandLinkTest::SetUp();
        if (HasFatalFailure()) return;
        m_log.attach(m_conn.get());
    }
    void TearDown() override {
        m_log.detach();
        CommandLinkTest::TearDown();
    }
    Lines commandsSince(size_t from) const {
        const Lines log = m_cam->commandLog();
        return Lines(log.begin() + static_cast<long>(std::min(from, log.size())), log.end());
    }
    // The sequence with waits of waitMs against a camera answering delayMs after each command.
    void runSequence(LONG waitMs, int delayMs) {
        SCOPED_TRACE("wait " + std::to_string(waitMs) + " ms, camera " + std::to_string(delayMs) + " ms");
        m_cam->setReplyDelay(delayMs);
        m_log.events.clear();
        const size_t before = m_cam->commandLog().size();
        Lines sent, lines;
        for (const Scripted& s : kSequence) {
            SCOPED_TRACE(s.line);
            const Clock::time_point start = Clock::now();
            const HRESULT hr = send(s.line, waitMs);
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (hr == DV_E_LINK_BUSY) {
                EXPECT_GT(delayMs, waitMs) << "refused unsent only while an earlier answer is late";
                continue;
            }
            sent.push_back(s.line);
            const Lines reply = replyOf(s);
            lines.insert(lines.end(), reply.begin(), reply.end());
            if (delayMs < waitMs) {
                EXPECT_EQ(hr, s.own);
            } else {
                EXPECT_TRUE(hr == s.own || hr == S_OK) << std::hex << hr;
                // A refused command told S_OK was told its own time-out, never a later answer.
                if (hr != s.own) {
                    EXPECT_GE(took, waitMs);
                }
            }
        }
        // Once every answer came, the link is free for the next command at once.
        m_cam->setReplyDelay(0);
        EXPECT_EQ(send("TRIG ?", 3 * delayMs + 5000), S_OK);
        sent.push_back("TRIG ?");
        lines.insert(lines.end(), {"TRIG C", "!TRIG OK"});
        EXPECT_EQ(commandsSince(before), sent) << "the camera got each command sent, in order";
        EXPECT_EQ(m_log.lines(), lines) << "each reply reached the queue once, in order";
    }

    tamsyntest::ConnectionLog m_log;
};

// Waits of the program's commands (the Terminal's 400 ms among them) against a camera below,
// just above and well above them.
TEST_F(Pace, EveryCommandIsToldItsOwnOutcomeOrItsOwnTimeOut) {
    struct Case {
        LONG waitMs;
        int delayMs;
    } cases[] = {
        {300, 150}, {300, 360}, {300, 700}, {400, 250}, {400, 520}, {400, 900}, {500, 350}, {500, 600}, {500, 1100},
    };
    for (const Case& c : cases) runSequence(c.waitMs, c.delayMs);
}

TEST_F(Pace, EveryCommandIsToldItsOwnOutcomeOrItsOwnTimeOutWithASecondsWait) {
    for (const int delayMs : {700, 1100, 1900}) runSequence(1000, delayMs);
}

// A save's listing: "SHOW CONFIG" with a short wait, then lines read until its status line. A
// listing that ends after the wait is read whole, status line included, and the next one too.
TEST_F(Pace, AListingReadAfterAShortWaitIsReadWhole) {
    for (const int delayMs : {700, 2000, 8000}) {
        SCOPED_TRACE(delayMs);
        m_cam->setReplyDelay(delayMs);
        for (int round = 0; round < 2; ++round) {
            const size_t before = m_cam->sentLines().size();
            const HRESULT sent = send("SHOW CONFIG", 500);
            ASSERT_TRUE(sent == S_OK) << std::hex << sent;
            Lines read;
            // Bounded: far beyond the camera's time, in steps of the save's own reads.
            for (int step = 0; step < 400 && (read.empty() || read.back().rfind("!SHOW", 0) != 0); ++step) {
                nvcom::Bstr line;
                ASSERT_EQ(m_conn->LineRead(128, line.put()), S_OK);
                if (line.length() > 0) read.push_back(line.str());
            }
            const Lines camera = m_cam->sentLines();
            EXPECT_EQ(read, Lines(camera.begin() + static_cast<long>(before), camera.end()));
            ASSERT_FALSE(read.empty());
            EXPECT_EQ(read.back(), "!SHOW OK");
            EXPECT_GT(read.size(), 3u);
        }
        m_cam->setReplyDelay(0);
    }
}

// A command made from an event handled in another command's wait, of the same word or another:
// it goes out after the earlier answer, each is told its own outcome, and every line of both
// replies reaches the queue in order. The waiting command finds its own lines when it goes on,
// even when its own wait ran out meanwhile; the next command of its word is answered at once.
TEST_F(Pace, ACommandMadeInAnotherOnesWaitGetsItsOwnOutcome) {
    struct Case {
        const char* what;
        LONG outerWaitMs;
        Scripted inner;
        Lines innerReply;
    } cases[] = {
        {"same word", 3000, kAcceptedB, replyOf(kAcceptedB)},
        {"another word", 3000, {"TRIG ?", "", "", S_OK}, {"TRIG C", "!TRIG OK"}},
        {"same word, the outer wait running out", 150, kAcceptedB, replyOf(kAcceptedB)},
        {"another word, the outer wait running out", 150, {"TRIG ?", "", "", S_OK}, {"TRIG C", "!TRIG OK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_cam->setReplyDelay(400);
        m_log.events.clear();
        HRESULT inner = E_FAIL;
        tamsyntest::TickAction other(1, [&] { inner = send(c.inner.line, 3000); });
        EXPECT_EQ(send(kRefusedA.line, c.outerWaitMs), S_FALSE) << "its own refusal";
        ASSERT_TRUE(other.ran());
        EXPECT_EQ(inner, c.inner.own);
        EXPECT_EQ(drain(), replyOf(kRefusedA)) << "the waiting command keeps its own lines";
        Lines all = replyOf(kRefusedA);
        all.insert(all.end(), c.innerReply.begin(), c.innerReply.end());
        EXPECT_EQ(m_log.lines(), all);
        m_cam->setReplyDelay(0);
        EXPECT_EQ(send(kRefusedC.line, 5000), S_FALSE) << "answered at once, and its own answer";
    }
}

}  // namespace
