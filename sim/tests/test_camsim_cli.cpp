// The camsim command line as a person types it: every bad value stops the program with status 2
// and a message that names the option, "--opt=value" means "--opt value", --version is the
// program's own, -v tells what reaches the camera, and a serial-only camera binds no socket.
#include "sim_testing.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

using namespace simtest;

namespace {

std::string camsimCommand(const std::string& args) { return "'" + testsupport::binDir() + "/camsim' " + args; }

struct BadArgs {
    const char* args;
    const char* named;   // what the message must name
    const char* reason;  // and a part of why
};

// Ranges and forms the program checks; a value past any of them used to start a camera with a
// silently wrong setting, or crash it.
const BadArgs kBadArgs[] = {
    {"--command-port 70000", "--command-port", "to 65535"},
    {"--report-port=-1", "--report-port", "to 65535"},
    {"--image-port 4x", "--image-port", "to 65535"},
    {"--query-port ''", "--query-port", "to 65535"},
    {"--announce-port 0", "--announce-port", "1 to 65535"},
    {"--online 3", "--online", "0 to 2"},
    {"--online=1.5", "--online", "0 to 2"},
    {"--verify 7", "--verify", "0 to 6"},
    {"--lights 3", "--lights", "0, 1 or 10"},
    {"--lights=", "--lights", "0, 1 or 10"},
    {"--legacy-size 680", "--legacy-size", "684 or 676"},
    {"--rate -1", "--rate", "'max'"},
    {"--rate=fast", "--rate", "'max'"},
    {"--rate 1001", "--rate", "'max'"},
    {"--rate nan", "--rate", "'max'"},
    {"--image 640", "--image", "WxH"},
    {"--image 70000x70000", "--image", "WxH"},
    {"--image=-1x5", "--image", "WxH"},
    {"--image 3000000000x1", "--image", "WxH"},
    {"--address camera.local", "--address", "IPv4 address"},
    {"--announce-to=300.1.1.1", "--announce-to", "IPv4 address"},
    {"--image-code 256", "--image-code", "0 to 255"},
    {"--announce-interval 1e3", "--announce-interval", "0 to 3600000"},
    {"--revision 9.99", "--revision", "revision"},
    {"--revision 12abc", "--revision", "0 to"},
    {"--fault report:melt", "--fault", "unknown kind"},
    {"--fault disk:close", "--fault", "unknown link"},
    {"--fault serial:close:x", "--fault AFTER", "a number"},
    {"--fault command", "--fault", "LINK:KIND"},
    {"--command-port", "--command-port", "needs a value"},
    {"--big-endian=1", "--big-endian", "takes no value"},
    {"--no-such-option", "--no-such-option", "unknown option"},
    {"--ftp-port 65536", "--ftp-port", "to 65535"},
    {"--polls-per-state 0", "--polls-per-state", "1 to 1000"},
    {"--reboot-ms soon", "--reboot-ms", "a number"},
    {"--receive-cancel-at 0", "--receive-cancel-at", "a number"},
    {"--receive-stall-at 0", "--receive-stall-at", "a number"},
    {"--receive-stall-ms 0", "--receive-stall-ms", "a number"},
    {"--receive-noise-can-at 0", "--receive-noise-can-at", "a number"},
    {"--receive-nak-from 0", "--receive-nak-from", "a number"},
    {"--serial-only", "--serial-only", "needs --serial"},
    {"--reply CONTROL", "--reply", "CMD|STATUS"},
    {"--reply '|OK'", "--reply", "CMD|STATUS"},
    {"--reply '!TRIG|OK'", "--reply", "not a registry line"},
    {"--level 1", "--level", "0 or a level from 2 to 10"},
    {"--level 11", "--level", "0 to 10"},
    {"--part-queue 101", "--part-queue", "0 to 100"},
    {"--reply-delay 60001", "--reply-delay", "0 to 60000"},
};

TEST(CamsimCommandLine, BadValuesExitTwoNamingTheOption) {
    for (const BadArgs& c : kBadArgs) {
        std::string out;
        // bounded: a value wrongly taken starts a camera, which then ends with timeout's 124
        const int status =
            testsupport::run("timeout 10 " + camsimCommand(std::string(c.args) + " 2>&1 </dev/null"), &out);
        EXPECT_EQ(status, 2) << c.args << ": " << out;
        EXPECT_EQ(out.rfind("camsim: ", 0), 0u) << c.args << ": " << out;
        EXPECT_NE(out.find(c.named), std::string::npos) << c.args << ": " << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << c.args << ": " << out;
        EXPECT_EQ(out.find("Success"), std::string::npos) << c.args << ": " << out;
    }
}

TEST(CamsimCommandLine, VersionIsTheProgramsOwn) {
    std::string out;
    EXPECT_EQ(testsupport::run(camsimCommand("--version"), &out), 0);
    EXPECT_EQ(out.rfind("camsim ", 0), 0u) << out;
    EXPECT_NE(out.find_first_of("0123456789"), std::string::npos) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    // the camera's software version has an option of its own
    EXPECT_EQ(testsupport::run(camsimCommand("--help"), &out), 0);
    EXPECT_NE(out.find("--camera-version"), std::string::npos);
    // the photometric camera and its lights are described
    for (const char* part : {"--photometric", "--lights N", "ADC 4 Shh", "PHOTOEX MANUAL e g", "30S_N/E/S/W 0.60"})
        EXPECT_NE(out.find(part), std::string::npos) << part;
}

// Both forms of every value, in one start: the ready line shows each was taken.
TEST(CamsimCommandLine, EqualsFormAndSpaceFormBothTake) {
    CamsimProcess cam({"--address=127.0.0.64", "--name", "EQUALS", "--command-port=0", "--report-port", "0",
                       "--image-port=0", "--query-port=0", "--announce-to=127.0.0.1", "--announce-port=40999",
                       "--announce-interval=1500", "--rate=max", "--image=16x16", "--verify=6", "--online=2"});
    ASSERT_GT(cam.pid, 0);
    const std::string ready = cam.banner();
    EXPECT_EQ(ready.rfind("camsim: EQUALS on 127.0.0.64: command ", 0), 0u) << ready;
    EXPECT_EQ(ready.find("command 49095"), std::string::npos) << ready;  // a free port, as asked
    EXPECT_NE(ready.find("announcements to 127.0.0.1:40999 every 1500 ms"), std::string::npos) << ready;
    EXPECT_EQ(cam.stop(SIGTERM), 0);
}

// The port after "<link> " in the ready line.
int portIn(const std::string& ready, const std::string& link) {
    size_t at = ready.find(link + " ");
    return at == std::string::npos ? -1 : std::atoi(ready.c_str() + at + link.size() + 1);
}

// The flash and reply options reach the camera: a scripted reply, no control check, OFFLINE ignored, the FTP
// receiver on a free port with its login, a reboot that never ends.
TEST(CamsimCommandLine, FlashKnobsAndRepliesTake) {
    const std::string addr = "127.0.0.66";
    CamsimProcess cam({"--address", addr, "--no-udp", "--command-port", "0", "--report-port", "0", "--image-port",
                       "0", "--ftp-port", "0", "--ftp-user", "loader", "--ftp-password", "s3cret",
                       "--reply", "CONTROL|ERROR busy|first line", "--reply=TRIG ?|OKAY", "--offline-ignored",
                       "--no-control-check",  // CONTROL is scripted to fail: OFFLINE goes through without it
                       "--reply-delay", "50",
                       "--reboot-ms", "never"});
    ASSERT_GT(cam.pid, 0);
    const std::string ready = cam.banner();
    const int command = portIn(ready, "command"), ftp = portIn(ready, "ftp");
    ASSERT_GT(command, 0) << ready;
    ASSERT_GT(ftp, 0) << ready;
    int fd = connectTcp(addr, command);
    ASSERT_GE(fd, 0);
    const std::pair<const char*, std::vector<std::string>> exchanges[] = {
        {"CONTROL", {"first line", "!CONTROL ERROR busy"}},
        {"TRIG ?", {"!TRIG OKAY"}},
        {"OFFLINE", {"!OFFLINE OK"}},
    };
    for (const auto& [line, replies] : exchanges) {
        sendCommand(fd, line);
        for (const auto& r : replies) EXPECT_EQ(readLine(fd, 3000), r) << line;
    }
    writeText(fd, "\x14");
    EXPECT_EQ(readLine(fd, 3000).rfind("DV_DEVICE SIMCAM 1 ", 0), 0u);  // still online
    if (havePythonFtp()) {
        std::string out;
        EXPECT_EQ(runPythonFtp("import sys\nprint(session(sys.argv[1], int(sys.argv[2]), 'passive')"
                               ".login('loader', 's3cret'))\n",
                               {addr, std::to_string(ftp)}, &out),
                  0);
        EXPECT_EQ(out.rfind("230 ", 0), 0u) << out;
    }
    sendCommand(fd, "RESET HARD");
    EXPECT_EQ(readLine(fd, 3000), "!RESET OK");
    uint8_t b;
    EXPECT_EQ(readExact(fd, &b, 1, 5000), 0u);  // dropped once the camera stopped listening
    ::close(fd);
    EXPECT_LT(connectTcp(addr, command), 0);  // away for good
    EXPECT_EQ(cam.stop(SIGTERM), 0);
}

// A camera on its serial line alone binds no socket: it starts while another program holds its
// address and command port (as run.sh's camera does), and answers on the line.
TEST(CamsimCommandLine, ASerialOnlyCameraRunsBesideANetworkCamera) {
    const std::string addr = "127.0.0.70";
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;
    ::inet_pton(AF_INET, addr.c_str(), &a.sin_addr);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string held = std::to_string(ntohs(a.sin_port));
    testsupport::TempDir dir;
    const std::string link = dir.file("ttyCAM");
    CamsimProcess cam({"--address", addr, "--command-port", held, "--serial", link, "--serial-only"});
    ASSERT_GT(cam.pid, 0);
    const std::string ready = cam.banner();
    EXPECT_EQ(ready, "camsim: SIMCAM on serial " + link + " alone; no network links") << ready;
    const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    ::cfmakeraw(&t);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
    sendCommand(fd, "TRIG ?");
    std::string got;
    for (int i = 0; i < 5 && got.rfind("!TRIG", 0) != 0; ++i) got = readLine(fd, 3000);
    EXPECT_EQ(got.rfind("!TRIG OK", 0), 0u) << got;
    ::close(fd);
    ::close(holder);
    EXPECT_EQ(cam.stop(SIGTERM), 0);
}

// --level gives the camera that level's settings and a version of it; queries of other levels fail.
TEST(CamsimCommandLine, LevelChoosesTheProfileAndTheVersion) {
    const std::string addr = "127.0.0.68";
    CamsimProcess cam({"--address", addr, "--no-udp", "--command-port", "0", "--report-port", "0", "--image-port",
                       "0", "--level", "3"});
    ASSERT_GT(cam.pid, 0);
    const std::string ready = cam.banner();
    const int command = portIn(ready, "command");
    ASSERT_GT(command, 0) << ready;
    int fd = connectTcp(addr, command);
    ASSERT_GE(fd, 0);
    writeText(fd, "\x14");
    const std::string info = readLine(fd, 3000);
    EXPECT_NE(info.find(" " + camsim::versionOfLevel(3)), std::string::npos) << info;
    const std::pair<const char*, std::vector<std::string>> exchanges[] = {
        {"EIPENABLE ?", {"EIPENABLE N", "!EIPENABLE OK"}},
        {"PARTQCAPACITY ?", {"!PARTQCAPACITY ERROR"}},
        {"SIGOUT PASS ?", {"SIGOUT PASS H", "!SIGOUT OK"}},
    };
    for (const auto& [line, replies] : exchanges) {
        sendCommand(fd, line);
        for (const auto& r : replies) EXPECT_EQ(readLine(fd, 3000), r) << line;
    }
    ::close(fd);
    EXPECT_EQ(cam.stop(SIGTERM), 0);
}

TEST(CamsimCommandLine, VerboseTellsConnectionsCommandsAndRecords) {
    if (!testsupport::haveProgram("nc")) GTEST_SKIP() << "nc missing";
    const std::string addr = "127.0.0.65";
    CamsimProcess cam({"-v", "--address", addr, "--no-udp", "--command-port", "0", "--report-port", "0",
                       "--image-port", "0", "--rate", "0", "--image", "8x8"});
    ASSERT_GT(cam.pid, 0);
    const std::string ready = cam.banner();
    const int command = portIn(ready, "command"), report = portIn(ready, "report");
    ASSERT_GT(command, 0) << ready;
    ASSERT_GT(report, 0) << ready;

    std::string reply;
    EXPECT_EQ(testsupport::run("printf 'TRIG ?\\r' | nc -q 1 " + addr + " " + std::to_string(command), &reply), 0);
    EXPECT_NE(reply.find("!TRIG OK"), std::string::npos) << reply;
    EXPECT_NE(cam.lineWith("command link: connection from 127.", 50), "");
    EXPECT_NE(cam.lineWith("command link: received \"TRIG ?\"", 50), "");
    EXPECT_NE(cam.lineWith("!TRIG OK", 50), "");

    int rep = connectTcp(addr, report);
    ASSERT_GE(rep, 0);
    EXPECT_NE(cam.lineWith("report link: connection from 127.", 50), "");
    int cmd = connectTcp(addr, command);
    ASSERT_GE(cmd, 0);
    // A record, told once; then that none follows, told once; the next record is told again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        sendCommand(cmd, "VT");
        EXPECT_EQ(readLine(cmd, 3000), "!VT OK");
        EXPECT_EQ(readBytes(rep, 1, 5000).size(), 1u);
        drain(rep, 200);  // the rest of the record
        std::vector<std::string> counts;
        for (int i = 0; i < 50 && counts.size() < 2; ++i) {
            const std::string l = cam.line();
            if (l.find("records sent in the last second: ") != std::string::npos) counts.push_back(l);
            if (l.empty()) break;
        }
        EXPECT_EQ(counts, (std::vector<std::string>{"camsim: records sent in the last second: report 1",
                                                    "camsim: records sent in the last second: none"}));
    }
    ::close(cmd);
    ::close(rep);
    EXPECT_EQ(cam.stop(SIGTERM), 0);
}

// At -vv the count comes every second while records flow, the same count again and again.
TEST(CamsimCommandLine, VeryVerboseTellsTheRecordsEverySecond) {
    const std::string addr = "127.0.0.67";
    CamsimProcess cam({"-vv", "--address", addr, "--no-udp", "--command-port", "0", "--report-port", "0",
                       "--image-port", "0", "--rate", "20", "--image", "8x8"});
    ASSERT_GT(cam.pid, 0);
    const int report = portIn(cam.banner(), "report");
    ASSERT_GT(report, 0);
    int rep = connectTcp(addr, report);
    ASSERT_GE(rep, 0);
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading) drain(rep, 50);
    });
    int counted = 0;
    for (int i = 0; i < 50 && counted < 3; ++i) {
        const std::string l = cam.line();
        if (l.empty()) break;
        if (l.find("records sent in the last second: report ") != std::string::npos) ++counted;
    }
    EXPECT_EQ(counted, 3);
    reading = false;
    reader.join();
    ::close(rep);
    EXPECT_EQ(cam.stop(SIGTERM), 0);
}

// --write-firmware writes a kernel the camera's flash update takes, of the camera's version with its
// last number raised, and starts no camera; --help says which files the camera takes.
TEST(CamsimCommandLine, WriteFirmwareWritesAKernelOfTheNextVersion) {
    const testsupport::TempDir dir;
    struct Case {
        std::string args;
        const char* version;
    };
    const Case cases[] = {
        {"", "5.4.0.13"},
        {"--level 8", "2.3.0.4"},
        {"--camera-version 2.4.5.2+VERIFY", "2.4.5.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string file = dir.file("kernel.bin");
        std::string out;
        EXPECT_EQ(testsupport::run("timeout 10 " + camsimCommand(c.args + " --write-firmware '" + file + "' </dev/null"), &out), 0);
        EXPECT_EQ(out, "camsim: wrote " + file + ", a kernel file: after the firmware update the camera runs version " +
                           c.version + "\n");
        const std::string text = testsupport::readFile(file);
        EXPECT_EQ(text.substr(0, text.find('\r')), std::string("SIMFW KERNEL ") + c.version);
    }
    std::string err;
    EXPECT_EQ(testsupport::run(camsimCommand("--write-firmware /nonexistent/dir/k.bin 2>&1"), &err), 1);
    EXPECT_EQ(err.rfind("camsim: cannot write /nonexistent/dir/k.bin: ", 0), 0u) << err;
    std::string help;
    EXPECT_EQ(testsupport::run(camsimCommand("--help"), &help), 0);
    for (const char* part : {"--write-firmware FILE", "\"SIMFW KERNEL <version>\"", "\"SIMFW REG <version>\"",
                             "\"SIMFW BOOT <version>\"", "-vv"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
}

}  // namespace
