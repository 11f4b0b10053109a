// Lines held for a command the camera dropped, against a scripted camera on a loopback address of
// the test's own: while a dropped command is still owed, the lines after a later command went out
// may be either's; once the link's clock forgets the dropped one they are the later command's
// (its reader's, or its own wait's), whatever else is sent at that moment, and a reply read on
// after that comes to its reader as the camera sends it. The link's clock is stepped by the test.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/win/runtime.h"
#include "tamsyn/DvASCIIConnection.h"
#include "tamsyn/IDvLineQueue.h"
#include "tamsyn/IDvReplyReader.h"
#include "tamsyn/comerror.h"
#include "tamsyn/connection.h"
#include "tamsyn/replypairing.h"
#include "tamsyn/tests/tamsyn_asc_testing.h"
#include "tamsyn/tests/tamsyn_pump_testing.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/pump.h"

using namespace tamsyn;

namespace {

// The link's clock: the real one moved on by what the test stepped.
std::atomic<DWORD> g_stepped{0};
DWORD steppedTicks() { return nvrt::GetTickCount() + g_stepped.load(); }
void step(DWORD ms) { g_stepped += ms; }
// The time after which a command whose wait ran out is taken as dropped.
constexpr DWORD kMark = ReplyPairing::kDroppedAfterMs;

class HeldLinesTest : public ::testing::Test {
protected:
    HeldLinesTest() : m_peer(tamsyntest::ownLoopbackAddress(), PORT_COMMAND) {}
    void SetUp() override {
        tamsyntest::registerServer();
        ASSERT_TRUE(m_peer.ok());
        nvcom::ComObject<DvASCIIConnection>* conn = nullptr;
        ASSERT_EQ(nvcom::makeObject(&conn), S_OK);
        conn->SetTickSource(&steppedTicks);
        *m_conn.put() = static_cast<IDvASCIIConnection*>(conn);  // takes the reference made
        ASSERT_EQ(m_conn->Connect(nvcom::Bstr(m_peer.address())), S_OK);
        ASSERT_TRUE(m_peer.waitAccepted(1, 5000));
        m_log.attach(m_conn.get());
    }
    void TearDown() override {
        m_log.detach();
        if (m_conn) m_conn->Disconnect();
        m_conn.reset();
    }
    HRESULT send(const std::string& cmd, LONG timeout) { return m_conn->CommandSend(nvcom::Bstr(cmd), timeout); }
    // The camera sends lines; true once the link has taken them all in.
    bool camSends(const std::vector<std::string>& lines) {
        std::string bytes;
        for (const std::string& l : lines) bytes += l + "\r\n";
        const size_t before = m_log.lines().size();
        return m_peer.send(bytes) &&
               testsupport::pumpUntil([&] { return m_log.lines().size() >= before + lines.size(); }, 10000);
    }
    // A camera that drops PING: its caller's short wait runs out, and it stays owed.
    void dropPing() { ASSERT_EQ(send("PING", 100), S_OK); }
    std::vector<std::string> drain() { return tamsyntest::takeQueuedLines(m_conn.get()); }

    tamsyntest::WaitPumpScope m_pump;
    tamsyntest::ScriptedPeer m_peer;
    nvcom::ComPtr<IDvASCIIConnection> m_conn;
    tamsyntest::ConnectionLog m_log;
};

}  // namespace

// A save's listing after a dropped PING: its first lines come while PING is still owed (they may
// be PING's late reply); at PING's forget mark another window sends a query, or nothing is sent
// at all. Either way the listing's reader gets every line, the held ones as soon as the mark is
// passed (before the camera sends the rest), and the rest as they come.
TEST_F(HeldLinesTest, AListingAfterADroppedCommandGetsEveryLineFromTheForgetMarkOn) {
    struct Case {
        const char* name;
        bool otherCommandAtTheMark;
    } cases[] = {{"another window's query at the mark", true}, {"nothing else sent", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dropPing();
        step(kMark - 1000);
        ASSERT_EQ(send("SHOW CONFIG", 100), S_OK) << "another word goes at once";
        const nvcom::ComPtr<IDvReplyReader> reader = m_conn.as<IDvReplyReader>();
        ASSERT_TRUE(reader);
        LONG r = 0;
        ASSERT_EQ(reader->ReplyReadBegin(&r), S_OK);
        ASSERT_TRUE(camSends({"CONFIG 1", "CONFIG 2"}));
        step(2000);  // past PING's mark, far from the listing's own
        if (c.otherCommandAtTheMark) {
            EXPECT_EQ(send("GAIN ?", 100), S_OK);
        }
        const auto next = [&] {
            nvcom::Bstr line;
            EXPECT_EQ(reader->ReplyLineRead(r, 5000, line.put()), S_OK);
            return line.str();
        };
        EXPECT_EQ(next(), "CONFIG 1") << "read as it comes, before the status line";
        EXPECT_EQ(next(), "CONFIG 2");
        ASSERT_TRUE(camSends({"CONFIG 3", "!SHOW OK"}));
        EXPECT_EQ(next(), "CONFIG 3");
        EXPECT_EQ(next(), "!SHOW OK");
        EXPECT_EQ(next(), "") << "the reply ended";
        EXPECT_EQ(reader->ReplyReadEnd(r), S_OK);
        if (c.otherCommandAtTheMark) {
            ASSERT_TRUE(camSends({"!GAIN OK"}));
        }
        drain();
    }
}

// A plain command sent after a dropped one keeps its first data line, which came while the
// dropped one was still owed, when the dropped one is forgotten inside its wait, whether or not
// another window tries a command at that moment (it waits for this one's answer).
TEST_F(HeldLinesTest, ACommandsOwnWaitKeepsItsFirstDataLine) {
    for (const bool otherCommand : {true, false}) {
        SCOPED_TRACE(otherCommand ? "another window's command at the mark" : "nothing else sent");
        dropPing();
        HRESULT other = S_OK;
        tamsyntest::TickAction atTheMark(1, [&] {
            // The first line has come (and is held for PING) before the mark is passed.
            ASSERT_TRUE(camSends({"GET A 1"}));
            step(kMark + 1000);
            if (otherCommand) other = send("GAIN ?", 200);
            ASSERT_TRUE(camSends({"GET B 2", "!GET OK B"}));
        });
        EXPECT_EQ(send("GET A", 30000), S_OK);
        ASSERT_TRUE(atTheMark.ran());
        if (otherCommand) {
            EXPECT_EQ(other, DV_E_LINK_BUSY) << "it waited for the answer of GET";
        }
        EXPECT_EQ(drain(), (std::vector<std::string>{"GET A 1", "GET B 2", "!GET OK B"}));
    }
}

// Stated in the rule: a reader whose reply the link forgot gets nothing more, and its read ends at
// once even without a limit of its own.
TEST_F(HeldLinesTest, AReadWithoutALimitEndsWhenTheLinkForgetsItsReply) {
    ASSERT_EQ(send("SHOW CONFIG", 100), S_OK);
    const nvcom::ComPtr<IDvReplyReader> reader = m_conn.as<IDvReplyReader>();
    ASSERT_TRUE(reader);
    LONG r = 0;
    ASSERT_EQ(reader->ReplyReadBegin(&r), S_OK);
    ASSERT_TRUE(camSends({"CONFIG 1"}));
    nvcom::Bstr line;
    ASSERT_EQ(reader->ReplyLineRead(r, 0, line.put()), S_OK);
    EXPECT_EQ(line.str(), "CONFIG 1");
    step(kMark + 1000);
    EXPECT_EQ(reader->ReplyLineRead(r, 0, line.put()), S_OK);
    EXPECT_EQ(line.str(), "");
    EXPECT_EQ(reader->ReplyReadEnd(r), S_OK);
}
