// Lines held for a command the camera dropped, against a scripted camera on a loopback address of
// the test's own: while a dropped command is still owed, the lines after a later command went out
// may be either's; a status line of the later one, or the link's clock forgetting the dropped one
// once the camera has been silent long enough, says whose they are (never a command's asked for
// after they came), whatever else is sent at that moment. The link's clock is stepped by the test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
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
    // The reader's lines up to the end of its reply (or a read that found none within limitMs).
    static std::vector<std::string> readAll(IDvReplyReader* reader, LONG r, LONG limitMs) {
        std::vector<std::string> out;
        for (int i = 0; i < 1000; ++i) {
            nvcom::Bstr line;
            EXPECT_EQ(reader->ReplyLineRead(r, limitMs, line.put()), S_OK);
            if (line.str().empty()) break;
            out.push_back(line.str());
        }
        return out;
    }

    tamsyntest::WaitPumpScope m_pump;
    tamsyntest::ScriptedPeer m_peer;
    nvcom::ComPtr<IDvASCIIConnection> m_conn;
    tamsyntest::ConnectionLog m_log;
};

}  // namespace

// A save's listing after an unanswered command: its lines may be that command's late reply until
// a status line says otherwise, so they wait; the listing's own status line shows the other
// command was dropped and brings the reader every line that came after the listing was asked
// for, and the status line itself, also behind a stray byte. What came before the listing was
// asked for (another window's answer whose status line noise spoiled) is never the listing's, nor
// found in the queue its caller reads. The clock forgetting the unanswered commands before the
// listing comes does the same.
TEST_F(HeldLinesTest, AReaderGetsItsWholeListingAndItsOwnStatusLineAfterAnUnansweredCommand) {
    struct Case {
        const char* name;
        bool spoiledAnswerBefore;  // another window's GAIN ?, answered, its status line spoiled
        bool forgottenBeforeListing;
        bool otherCommandDuring;  // another window's query while the listing comes
        const char* status;
    } cases[] = {
        {"dropped command", false, false, false, "!SHOW OK"},
        {"dropped command, status behind 0x06", false, false, false, "\x06!SHOW OK"},
        {"dropped command, another window's query meanwhile", false, false, true, "!SHOW OK"},
        {"dropped command and a spoiled answer", true, false, false, "!SHOW OK"},
        {"dropped command and a spoiled answer, forgotten first", true, true, false, "\xff!SHOW OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dropPing();
        if (c.spoiledAnswerBefore) {
            ASSERT_EQ(send("GAIN ?", 100), S_OK);
            ASSERT_TRUE(camSends({"GAIN 7", "!GA\x06IN OK"}));
        }
        if (c.forgottenBeforeListing) step(kMark - 500);
        ASSERT_EQ(send("SHOW CONFIG", 100), S_OK) << "another word goes at once";
        const nvcom::ComPtr<IDvReplyReader> reader = m_conn.as<IDvReplyReader>();
        ASSERT_TRUE(reader);
        LONG r = 0;
        ASSERT_EQ(reader->ReplyReadBegin(&r), S_OK);
        if (c.forgottenBeforeListing) {
            step(1000);  // past the mark of the commands before, far from the listing's own
            nvcom::Bstr none;
            ASSERT_EQ(reader->ReplyLineRead(r, 1, none.put()), S_OK);
            EXPECT_EQ(none.str(), "") << "nothing of the listing came yet";
        }
        ASSERT_TRUE(camSends({"CONFIG 1", "CONFIG 2"}));
        if (c.otherCommandDuring) {
            EXPECT_EQ(send("BEEP", 100), S_OK);
        }
        ASSERT_TRUE(camSends({"CONFIG 3", c.status}));
        EXPECT_EQ(readAll(reader.get(), r, 5000),
                  (std::vector<std::string>{"CONFIG 1", "CONFIG 2", "CONFIG 3", c.status}));
        EXPECT_EQ(reader->ReplyReadEnd(r), S_OK);
        if (c.otherCommandDuring) {
            ASSERT_TRUE(camSends({"!BEEP OK"}));
        }
        // What came before the listing was asked for is no one's: the listing's send cleared the
        // queue it would have waited in, so it never turns up there for the listing's caller.
        std::vector<std::string> queued;
        if (c.otherCommandDuring) queued.push_back("!BEEP OK");
        EXPECT_EQ(drain(), queued);
        // The next case starts with nothing owed.
        step(2 * kMark);
        nvcom::Bstr none;
        EXPECT_EQ(m_conn->LineRead(1, none.put()), S_OK);
        drain();
    }
}

// A listing that keeps coming a line at a time, each line well within the time after which an
// unanswered command is taken as dropped but the whole of it far longer, reaches its reader whole
// with its status line: nothing that keeps coming is cut.
TEST_F(HeldLinesTest, AListingThatKeepsComingIsNeverCut) {
    ASSERT_EQ(send("SHOW CONFIG", 500), S_OK);
    const nvcom::ComPtr<IDvReplyReader> reader = m_conn.as<IDvReplyReader>();
    ASSERT_TRUE(reader);
    LONG r = 0;
    ASSERT_EQ(reader->ReplyReadBegin(&r), S_OK);
    // A line a second; between lines the reader finds nothing more yet.
    for (int i = 1; i <= 12; ++i) {
        SCOPED_TRACE(i);
        const std::string line = "CONFIG " + std::to_string(i);
        ASSERT_TRUE(camSends({line}));
        nvcom::Bstr got;
        ASSERT_EQ(reader->ReplyLineRead(r, 5000, got.put()), S_OK);
        ASSERT_EQ(got.str(), line);
        ASSERT_EQ(reader->ReplyLineRead(r, 1, got.put()), S_OK);
        ASSERT_EQ(got.str(), "");
        step(1000);
    }
    ASSERT_TRUE(camSends({"!SHOW OK"}));
    EXPECT_EQ(readAll(reader.get(), r, 5000), std::vector<std::string>{"!SHOW OK"});
    EXPECT_EQ(reader->ReplyReadEnd(r), S_OK);
    EXPECT_EQ(drain(), std::vector<std::string>{});
}

// A listing held for an earlier unanswered command (it may yet turn out to be its late reply) is
// no silence to its reader: a read whose own limit is shorter than the whole listing, but longer
// than the time between its lines, ends with the listing's first line once its status line came.
TEST_F(HeldLinesTest, LinesHeldForAnEarlierCommandAreNoSilenceToTheReader) {
    dropPing();
    ASSERT_EQ(send("SHOW CONFIG", 100), S_OK);
    const nvcom::ComPtr<IDvReplyReader> reader = m_conn.as<IDvReplyReader>();
    ASSERT_TRUE(reader);
    LONG r = 0;
    ASSERT_EQ(reader->ReplyReadBegin(&r), S_OK);
    const auto paced = m_log.handle([this](const tamsyntest::ConnectionLog::Event& e) {
        if (e.id != DISPID_OnNewLine || e.args.at(0).rfind("CONFIG ", 0) != 0) return;
        const int n = std::stoi(e.args.at(0).substr(7));
        step(500);
        EXPECT_TRUE(m_peer.send(n < 8 ? "CONFIG " + std::to_string(n + 1) + "\r\n" : std::string("!SHOW OK\r\n")));
    });
    ASSERT_TRUE(m_peer.send("CONFIG 1\r\n"));
    nvcom::Bstr first;
    ASSERT_EQ(reader->ReplyLineRead(r, 2000, first.put()), S_OK);
    EXPECT_EQ(first.str(), "CONFIG 1");
    std::vector<std::string> expected;
    for (int i = 2; i <= 8; ++i) expected.push_back("CONFIG " + std::to_string(i));
    expected.push_back("!SHOW OK");
    EXPECT_EQ(readAll(reader.get(), r, 2000), expected);
    EXPECT_EQ(reader->ReplyReadEnd(r), S_OK);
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

// A line already on its way in when a command goes out (read off the link, not yet taken in) is
// counted among the lines that came before the command, as every line is, the camera's answer to
// the information request byte too: the command's own refusal that follows is its own (S_FALSE at
// once, not a time-out), so the next command of its word goes out and is answered. The line that
// came before is never the command's: the camera's own goes nowhere (the send cleared the queue it
// would have waited in), the answer to the request byte stays in the queue for its asker.
TEST_F(HeldLinesTest, ALineOnItsWayInWhenACommandGoesOutIsNeverTheCommandsAndShiftsNothing) {
    // GET and PUT are refused at once: "!WORD ERROR".
    m_peer.setResponder([](const std::string& text) -> std::string {
        size_t at = 0;
        while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x20) ++at;
        const std::string word = text.substr(at, text.find(' ', at) - at);
        return word == "GET" || word == "PUT" ? "!" + word + " ERROR\r\n" : "";
    });
    auto* link = dynamic_cast<DvASCIIConnection*>(m_conn.get());
    ASSERT_NE(link, nullptr);
    const struct {
        const char* inFlight;
        const char* word;
        std::vector<std::string> queued;  // after the refusal
    } cases[] = {{"SIM READY", "PUT", {"!PUT ERROR"}}, {"DV_DEVICE 1 CAM", "GET", {"DV_DEVICE 1 CAM", "!GET ERROR"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inFlight);
        const std::string word = c.word;
        ASSERT_EQ(send("\x14", 0), S_OK);
        drain();
        // Read off the link by its worker, but not taken in: no event runs until the send.
        const uint32_t before = link->Core().LinesRead();
        ASSERT_TRUE(m_peer.send(std::string(c.inFlight) + "\r\n"));
        for (int i = 0; i < 10000 && link->Core().LinesRead() == before; ++i) nvrt::Sleep(1);
        ASSERT_EQ(link->Core().LinesRead(), before + 1);
        EXPECT_EQ(send(word + " A", 5000), S_FALSE);
        EXPECT_EQ(drain(), c.queued);
        EXPECT_EQ(send(word + " B", 5000), S_FALSE) << "the first one is owed nothing more";
        EXPECT_EQ(drain(), std::vector<std::string>{"!" + word + " ERROR"});
    }
}
