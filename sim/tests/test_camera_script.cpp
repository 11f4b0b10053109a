// Replies written by the test: a command answered as scripted (lines, status, delay), a line sent
// unasked on every command link, and the control bytes received, from bare sockets and a pty.
#include "sim_testing.h"

#include <gtest/gtest.h>

using namespace camsim;
using namespace simtest;

namespace {

class CamsimScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        CameraConfig cfg = quietConfig("127.0.0.2");
        cfg.udp = false;
        cfg.serialPath = m_dir.file("ttyCAM");
        cfg.serialCreatePty = true;
        cam = std::make_unique<Camera>(cfg);
        std::string err;
        ASSERT_TRUE(cam->start(&err)) << err;
    }
    int command() {
        int fd = connectTcp("127.0.0.2", cam->port(Link::Command));
        EXPECT_GE(fd, 0);
        return fd;
    }
    testsupport::TempDir m_dir;
    std::unique_ptr<Camera> cam;
};

struct ScriptCase {
    const char* name;
    std::string scripted;         // the command the script is for
    ScriptedReply reply;
    std::string sent;             // what the PC sends
    std::vector<std::string> expected;
};

// Each case is followed by "NUMBC ?", whose answer must come next: nothing more (or less) came.
TEST_F(CamsimScriptTest, ScriptedRepliesReplaceTheCamerasOwn) {
    const ScriptCase table[] = {
        {"lines then error text", "TRIG", {{"stale line", "another"}, "ERROR bad value", 0}, "TRIG X",
         {"stale line", "another", "!TRIG ERROR bad value"}},
        {"status as typed, any case", "trig", {{}, "ERROR", 0}, "Trig X", {"!Trig ERROR"}},
        {"word script leaves its query alone", "TRIG", {{}, "ERROR", 0}, "TRIG ?", {"TRIG C", "!TRIG OK"}},
        {"query without its value line", "TRIG ?", {{}, "OK", 0}, "TRIG ?", {"!TRIG OK"}},
        {"query with a stale line and its value", "TRIG  ?", {{"OLD 1", "TRIG Z"}, "OK", 0}, "TRIG ?",
         {"OLD 1", "TRIG Z", "!TRIG OK"}},
        {"okay", "CONTROL", {{}, "OKAY", 0}, "CONTROL", {"!CONTROL OKAY"}},
        {"lines without a status", "OFFLINE", {{"EFU_X"}, "", 0}, "OFFLINE", {"EFU_X"}},
        {"nothing at all", "ONLINE", {{}, "", 0}, "ONLINE", {}},
        {"a whole command", "beep  N ", {{}, "ERROR scripted", 0}, "BEEP N", {"!BEEP ERROR scripted"}},
        {"a whole command leaves other arguments alone", "TRIG T", {{}, "ERROR", 0}, "TRIG ?", {"TRIG C", "!TRIG OK"}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        cam->clearScriptedReplies();
        cam->setScriptedReply(c.scripted, c.reply);
        int fd = command();
        sendCommand(fd, c.sent);
        sendCommand(fd, "NUMBC ?");
        for (const auto& line : c.expected) EXPECT_EQ(readLine(fd, 3000), line);
        EXPECT_EQ(readLine(fd, 3000), "NUMBC 1");
        EXPECT_EQ(readLine(fd, 3000), "!NUMBC OK");
        ::close(fd);
    }
    // a scripted command does nothing of its own
    EXPECT_EQ(cam->setting("TRIG"), "C");
    EXPECT_EQ(cam->controller(), "");
    EXPECT_EQ(cam->onlineStatus(), 1);
    // cleared, the camera answers itself again
    cam->clearScriptedReply("online");
    cam->setScriptedReply("OFFLINE", ScriptedReply{});
    cam->clearScriptedReply("offline");
    int fd = command();
    sendCommand(fd, "CONTROL");
    EXPECT_EQ(readLine(fd, 3000), "!CONTROL OK");
    sendCommand(fd, "OFFLINE");
    EXPECT_EQ(readLine(fd, 3000), "!OFFLINE OK");
    EXPECT_EQ(cam->onlineStatus(), 0);
    ::close(fd);
}

TEST_F(CamsimScriptTest, DelayHoldsTheWholeReplyAndWorksOnTheSerialLine) {
    cam->setScriptedReply("TRIG ?", ScriptedReply{{"TRIG Q"}, "OK", 400});
    int fd = SocatPair::openRaw(cam->serialDevice());
    ASSERT_GE(fd, 0);
    const auto start = std::chrono::steady_clock::now();
    sendCommand(fd, "TRIG ?");
    EXPECT_EQ(readLine(fd, 5000), "TRIG Q");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_EQ(readLine(fd, 3000), "!TRIG OK");
    ::close(fd);
}

// A slow camera on its serial line answers a command as the PC sends it (the output switch line
// first, then the command start byte and the command) once, the delay after it read the command:
// the switch line before it is no command and costs nothing.
TEST_F(CamsimScriptTest, ReplyDelayCountsEachSerialCommandOnce) {
    cam->setReplyDelay(1500);
    int fd = SocatPair::openRaw(cam->serialDevice());
    ASSERT_GE(fd, 0);
    const auto start = std::chrono::steady_clock::now();
    writeText(fd, "\x0f\r\n");
    sendCommand(fd, "TRIG ?");
    EXPECT_EQ(readLine(fd, 5000), "TRIG C");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1500));
    EXPECT_LT(took, std::chrono::milliseconds(2900)) << "the delay was counted twice";
    EXPECT_EQ(readLine(fd, 3000), "!TRIG OK");
    cam->setReplyDelay(0);
    ::close(fd);
}

// A slow camera: every command is answered the delay after the camera read it, one after the
// other, so two commands sent together are answered in their order, the second a delay later.
TEST_F(CamsimScriptTest, ReplyDelayAnswersEachCommandInTurn) {
    cam->setReplyDelay(300);
    int fd = command();
    const auto start = std::chrono::steady_clock::now();
    sendCommand(fd, "TRIG ?");
    sendCommand(fd, "NUMBC ?");
    EXPECT_EQ(readLine(fd, 5000), "TRIG C");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(readLine(fd, 3000), "!TRIG OK");
    EXPECT_EQ(readLine(fd, 5000), "NUMBC 1");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
    EXPECT_EQ(readLine(fd, 3000), "!NUMBC OK");
    cam->setReplyDelay(0);
    ::close(fd);
}

TEST_F(CamsimScriptTest, UnsolicitedLineReachesEveryCommandLink) {
    int a = command(), b = command();
    int serial = SocatPair::openRaw(cam->serialDevice());
    ASSERT_GE(serial, 0);
    // both connections are served once each has answered
    for (int fd : {a, b}) {
        sendCommand(fd, "NUMBC ?");
        EXPECT_EQ(readLine(fd, 3000), "NUMBC 1");
        EXPECT_EQ(readLine(fd, 3000), "!NUMBC OK");
    }
    cam->sendUnsolicited("!BROADCAST shift change");
    for (int fd : {a, b, serial}) EXPECT_EQ(readLine(fd, 3000), "!BROADCAST shift change");
    for (int fd : {a, b, serial}) ::close(fd);
}

TEST_F(CamsimScriptTest, ControlBytesAreLoggedWithTheirLink) {
    int fd = command();
    writeText(fd, "\x0f\x15\x18");
    sendCommand(fd, "TRIG ?");
    EXPECT_EQ(readLine(fd, 3000), "TRIG C");
    EXPECT_EQ(readLine(fd, 3000), "!TRIG OK");
    writeText(fd, "\x14");
    EXPECT_EQ(readLine(fd, 3000).rfind("DV_DEVICE ", 0), 0u);
    int serial = SocatPair::openRaw(cam->serialDevice());
    ASSERT_GE(serial, 0);
    writeText(serial, "A\x01" "B\r");
    EXPECT_EQ(readLine(serial, 3000), "!A\x01" "B OK");
    const std::vector<std::pair<Link, uint8_t>> expected = {{Link::Command, 0x0F}, {Link::Command, 0x15},
                                                            {Link::Command, 0x18}, {Link::Command, 0x0C},
                                                            {Link::Command, 0x14}, {Link::Serial, 0x01}};
    std::vector<std::pair<Link, uint8_t>> got;
    for (const auto& e : cam->controlBytes()) {
        got.emplace_back(e.link, e.byte);
        EXPECT_EQ(e.connection, 1);
    }
    EXPECT_EQ(got, expected);
    ::close(fd);
    ::close(serial);
}

}  // namespace
