// The camsim program as a person starts it: standard TCP ports on its own loopback address,
// announcements, a command from nc, reports at the chosen rate, a clean stop. The announcements
// go to a free port of the test rather than 49094, which is one per machine.
#include "sim_testing.h"

#include <gtest/gtest.h>

using namespace simtest;

namespace {

TEST(CamsimProgram, Help) {
    std::string text;
    EXPECT_EQ(testsupport::run("'" + testsupport::binDir() + "/camsim' --help", &text), 0);
    for (const char* option : {"--address", "--name", "--version", "--revision", "--big-endian", "--verify", "--image",
                               "--rate", "--serial", "--fault", "--level", "--no-control-check", "--part-queue"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
    EXPECT_NE(testsupport::run("'" + testsupport::binDir() + "/camsim' --no-such-option 2>/dev/null"), 0);
}

TEST(CamsimProgram, AnnouncesAnswersAndStreams) {
    if (!testsupport::haveProgram("nc")) GTEST_SKIP() << "nc missing";
    int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t alen = sizeof a;
    ::getsockname(udp, reinterpret_cast<sockaddr*>(&a), &alen);
    const std::string announcePort = std::to_string(ntohs(a.sin_port));

    const std::string addr = "127.0.0.61";
    CamsimProcess cam({"--address", addr, "--name", "LINE7", "--camera-version", "6.1.0.3+VERIFY", "--rate", "20",
                 "--announce-interval", "200", "--announce-port", announcePort, "--image", "64x48", "--verify", "5"});
    ASSERT_GT(cam.pid, 0);
    std::string banner = cam.banner();
    EXPECT_NE(banner.find("command 49095"), std::string::npos) << banner;

    // an announcement of exactly 64 or 128 bytes from the camera's address
    uint8_t buf[256];
    sockaddr_in from{};
    socklen_t flen = sizeof from;
    pollfd p{udp, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    ssize_t n = ::recvfrom(udp, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen);
    EXPECT_TRUE(n == 64 || n == 128) << n;
    std::string text(reinterpret_cast<char*>(buf), strnlen(reinterpret_cast<char*>(buf), size_t(n)));
    EXPECT_EQ(text.rfind("DV_DEVICE LINE7 1 ", 0), 0u) << text;
    EXPECT_NE(text.find(" NONE 0 6.1.0.3+VERIFY"), std::string::npos) << text;
    char fromText[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &from.sin_addr, fromText, sizeof fromText);
    EXPECT_EQ(std::string(fromText), addr);

    // a command typed into nc
    std::string reply;
    EXPECT_EQ(testsupport::run("printf 'TRIG ?\\r' | nc -q 1 " + addr + " 49095", &reply), 0);
    EXPECT_NE(reply.find("TRIG C\r\n!TRIG OK\r\n"), std::string::npos) << reply;

    // reports on 49097 at about 20 a second
    int rep = connectTcp(addr, 49097);
    ASSERT_GE(rep, 0);
    const size_t size = camsim::encodeStream(camsim::sampleRecord(camsim::kVerifyISO, 64, 48), camsim::WireOptions{}).size();
    auto t0 = std::chrono::steady_clock::now();
    std::vector<uint8_t> got = readBytes(rep, size * 10, 5000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(got.size(), size * 10);
    EXPECT_GT(seconds, 0.25);  // not all at once: the rate holds them back
    for (int i = 0; i < 10; ++i) EXPECT_EQ(camsim::getLE32(&got[size_t(i) * size]), camsim::kRevisionCurrent);
    ::close(rep);
    ::close(udp);
    EXPECT_EQ(cam.stop(SIGTERM), 0);
}

TEST(CamsimProgram, StopsCleanlyOnInterrupt) {
    CamsimProcess cam({"--address", "127.0.0.62", "--no-udp", "--command-port", "0", "--report-port", "0", "--image-port",
                 "0", "--serial", testsupport::TempDir().path() + "-tty"});
    ASSERT_GT(cam.pid, 0);
    std::string banner = cam.banner();
    EXPECT_NE(banner.find("serial "), std::string::npos) << banner;
    EXPECT_EQ(cam.stop(SIGINT), 0);
}

// As --help says: "--fault serial:close:AFTER:BLOCK" stops a serial transfer at that block, and the
// line goes on answering.
TEST(CamsimProgram, SerialCloseFaultStopsAtItsBlock) {
    if (!serialtest::haveSocat()) GTEST_SKIP() << "socat missing";
    SocatPair pty;
    ASSERT_TRUE(pty.ok());
    CamsimProcess cam({"--address", "127.0.0.63", "--no-udp", "--command-port", "0", "--report-port", "0", "--image-port",
                 "0", "--rate", "0", "--image", "10x10", "--verify", "0", "--serial-device", pty.a(), "--fault",
                 "serial:close:0:3"});
    ASSERT_GT(cam.pid, 0);
    EXPECT_NE(cam.banner().find("serial "), std::string::npos);
    int fd = SocatPair::openRaw(pty.b());
    ASSERT_GE(fd, 0);
    sendCommand(fd, "REPORTREQ  0 1");
    ASSERT_EQ(readLine(fd, 5000), "!REPORTREQ OK");
    EXPECT_EQ(readLine(fd, 5000), "!DATAREPORT");
    EXPECT_EQ(readLine(fd, 5000).rfind("XMODEM: 0 ", 0), 0u);
    writeText(fd, "C");
    RawReceiver rx{fd};
    for (int block = 1; block <= 2; ++block) {
        std::vector<uint8_t> p = rx.next(camsim::ACK);
        ASSERT_TRUE(RawReceiver::good(p)) << "block " << block;
        EXPECT_EQ(p[1], block);
    }
    // no block 3: the next bytes on the line answer the next command
    sendCommand(fd, "NUMDM ?");
    EXPECT_EQ(readLine(fd, 5000), "NUMDM 1");
    EXPECT_EQ(readLine(fd, 5000), "!NUMDM OK");
    ::close(fd);
    EXPECT_EQ(cam.stop(SIGTERM), 0);
}

}  // namespace
