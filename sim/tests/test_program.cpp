// The camsim program as a person starts it: standard TCP ports on its own loopback address,
// announcements, a command from nc, reports at the chosen rate, a clean stop. The announcements
// go to a free port of the test rather than 49094, which is one per machine.
#include "sim_testing.h"

#include <gtest/gtest.h>

using namespace simtest;

namespace {

struct Program {
    pid_t pid = -1;
    int out = -1;  // its standard output
    explicit Program(const std::vector<std::string>& args) {
        std::string exe = testsupport::binDir() + "/camsim";
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        out = fds[0];
    }
    // Stops it with the signal; returns its exit status (or -1 when it did not end within 10 s).
    int stop(int sig) {
        if (pid <= 0) return -1;
        ::kill(pid, sig);
        for (int i = 0; i < 500; ++i) {
            int st;
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        int st;
        ::waitpid(pid, &st, 0);
        pid = -1;
        return -1;
    }
    // The first line it prints (ended by LF).
    std::string banner() {
        std::string line;
        uint8_t b;
        while (readExact(out, &b, 1, 5000) == 1 && b != '\n') line.push_back(char(b));
        return line;
    }
    ~Program() {
        if (pid > 0) stop(SIGKILL);
        if (out >= 0) ::close(out);
    }
};

TEST(CamsimProgram, Help) {
    std::string text;
    EXPECT_EQ(testsupport::run("'" + testsupport::binDir() + "/camsim' --help", &text), 0);
    for (const char* option : {"--address", "--name", "--version", "--revision", "--big-endian", "--verify", "--image",
                               "--rate", "--serial", "--fault"})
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
    Program cam({"--address", addr, "--name", "LINE7", "--version", "6.1.0.3+VERIFY", "--rate", "20",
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
    Program cam({"--address", "127.0.0.62", "--no-udp", "--command-port", "0", "--report-port", "0", "--image-port",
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
    Program cam({"--address", "127.0.0.63", "--no-udp", "--command-port", "0", "--report-port", "0", "--image-port",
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
