// The flash update and the reset as a raw TCP client drives them: files by FTP into the "bin"
// drive, "FLASHUPDATE", the states it reports to "FLASHUPDATE ?", its knobs, and "RESET HARD".
#include "sim_testing.h"

#include <gtest/gtest.h>

#include <functional>

using namespace camsim;
using namespace simtest;

namespace {

// Passed to quietConfig and to each connect, upload and query helper below, so a test has to ask
// the camera only for its port numbers.
const char kAddress[] = "127.0.0.2";

std::string firmware(const std::string& kind, const std::string& version) {
    std::string body = "SIMFW " + kind + (version.empty() ? "" : " " + version) + "\r\n";
    for (int i = 0; i < 3000; ++i) body.push_back(char(i * 13));
    return body;
}

// Whether a TCP connection to the port is refused now.
bool refused(int port) {
    int fd = connectTcp(kAddress, port);
    if (fd >= 0) ::close(fd);
    return fd < 0;
}

// Members are public because the undo functions of the Refusal table get the fixture by reference
// and use its ack and cam. The tests share fd: whoever closes it sets it back to -1, or TearDown
// would close the same number a second time.
class CamsimFlashTest : public ::testing::Test {
public:
    // A camera with the knobs of tweak, an FTP receiver and a serial line.
    void startCamera(const std::function<void(CameraConfig&)>& tweak = {}) {
        // The table tests call this once per case. The assignment below builds the new camera
        // before it destroys the old one, so the old one is stopped first and two never run side
        // by side.
        if (cam) cam->stop();
        CameraConfig cfg = quietConfig(kAddress);
        cfg.ftpPort = 0;
        cfg.rebootMs = 300;
        cfg.serialPath = m_dir.file("ttyCAM");
        cfg.serialCreatePty = true;
        // Runs after the defaults are set, so a test can override them, as the reboot tests do
        // with a rebootMs of -1 or 0.
        if (tweak) tweak(cfg);
        cam = std::make_unique<Camera>(cfg);
        std::string err;
        ASSERT_TRUE(cam->start(&err)) << err;
    }
    void TearDown() override {
        if (fd >= 0) ::close(fd);
    }
    // Sends line and reads the lines up to the acknowledgement "!WORD ...".
    std::vector<std::string> exchange(const std::string& line) {
        sendCommand(fd, line);
        // "FLASHUPDATE ?" gives the prefix "!FLASHUPDATE ". A line without a space works too: find
        // returns npos and substr then takes the whole line. The closing space keeps a longer word
        // with the same beginning from matching.
        const std::string ack = "!" + line.substr(0, line.find(' ')) + " ";
        std::vector<std::string> got;
        // Ten lines at most, and a failed read ends the loop as well, so a camera that never
        // acknowledges makes the comparison fail instead of hanging the test. At least one entry
        // is pushed in either case, which is why ack can call back() unchecked.
        for (int i = 0; i < 10; ++i) {
            bool ok = false;
            got.push_back(readLine(fd, 5000, &ok));
            if (!ok || got.back().rfind(ack, 0) == 0) break;
        }
        return got;
    }
    std::string ack(const std::string& line) { return exchange(line).back(); }
    // Connected, in control, offline, the files in the "bin" drive.
    void prepare(const std::map<std::string, std::string>& files) {
        // The connection stays open in fd, as the FLASHUPDATE that follows has to come from the
        // client that took control here.
        fd = connectTcp(kAddress, cam->port(Link::Command));
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ack("CONTROL"), "!CONTROL OK");
        EXPECT_EQ(ack("OFFLINE"), "!OFFLINE OK");
        // The drive has to exist before the upload, which stores under /bind0. The acknowledgement
        // repeats the command word in the letter case it was sent in, and exchange compares it
        // that way.
        EXPECT_EQ(ack("drivecreate bin 100000"), "!drivecreate OK");
        // With no files the drive is still made, which gives the refusal test a drive that exists
        // but holds nothing.
        if (!files.empty()) {
            ASSERT_TRUE(ftpUpload(kAddress, cam->port(Link::Ftp), files));
        }
    }
    testsupport::TempDir m_dir;
    std::unique_ptr<Camera> cam;
    int fd = -1;
};

struct FlashCase {
    const char* name;
    std::function<void(CameraConfig&)> knobs;
    std::map<std::string, std::string> files;
    std::vector<std::string> states;  // each answered twice, the last one for good
    std::string versionAfterReset;
};

TEST_F(CamsimFlashTest, StatesFollowTheFilesAndTheKnobs) {
    if (!havePythonFtp()) GTEST_SKIP() << "python3 with ftplib missing";
    const std::string reg = firmware("REG", "1.0"), kernel = firmware("KERNEL", "6.0.0.1"),
                      boot = firmware("BOOT", "2.2");
    // The header in a file decides its phase, not its name or place: in the first case a.bin is
    // the bootloader, yet the registry in c.bin goes first. A kind without a file is skipped, so a
    // kernel alone goes from EFU_INIT straight to EFU_VXWTOMEM. A file with an unknown header
    // fails in the registry phase, a kernel without a version while it is being loaded.
    const FlashCase table[] = {
        {"registry, kernel, bootloader in that order", {},
         {{"/bind0/a.bin", boot}, {"/bind0/b.bin", kernel}, {"/bind0/c.bin", reg}},
         {"EFU_INIT", "EFU_REGTOMEM", "EFU_REGWRITING", "EFU_VXWTOMEM", "EFU_VXWWRITING", "EFU_BTLTOMEM",
          "EFU_BTLWRITING", "EFU_OK"},
         "6.0.0.1"},
        {"kernel alone", {}, {{"/bind0/k.bin", kernel}},
         {"EFU_INIT", "EFU_VXWTOMEM", "EFU_VXWWRITING", "EFU_OK"}, "6.0.0.1"},
        {"not a firmware file", {}, {{"/bind0/k.bin", "MZ just some program"}},
         {"EFU_INIT", "EFU_REGTOMEM", "EFU_ERROR"}, "5.4.0.12"},
        {"kernel without its version", {}, {{"/bind0/k.bin", firmware("KERNEL", "")}},
         {"EFU_INIT", "EFU_VXWTOMEM", "EFU_ERROR"}, "5.4.0.12"},
        {"error at a named state", [](CameraConfig& c) { c.flashErrorAt = "EFU_VXWWRITING"; },
         {{"/bind0/r.bin", reg}, {"/bind0/k.bin", kernel}},
         {"EFU_INIT", "EFU_REGTOMEM", "EFU_REGWRITING", "EFU_VXWTOMEM", "EFU_VXWWRITING", "EFU_ERROR"},
         "5.4.0.12"},
        {"an extra state line", [](CameraConfig& c) { c.flashExtraState = "EFU_OK x"; },
         {{"/bind0/k.bin", kernel}}, {"EFU_INIT", "EFU_OK x", "EFU_VXWTOMEM", "EFU_VXWWRITING", "EFU_OK"},
         "6.0.0.1"},
        {"a stall", [](CameraConfig& c) { c.flashStallAt = "EFU_VXWWRITING"; }, {{"/bind0/k.bin", kernel}},
         {"EFU_INIT", "EFU_VXWTOMEM", "EFU_VXWWRITING"}, "5.4.0.12"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        startCamera(c.knobs);
        prepare(c.files);
        EXPECT_EQ(ack("FLASHUPDATE"), "!FLASHUPDATE OK");
        std::vector<std::string> expected, got;
        // The queries themselves are counted: each state is expected twice, then the last one four
        // more times to show that it stays. For the kernel alone that makes 4 * 2 + 4 = 12
        // queries, the last six answered EFU_OK.
        for (const auto& s : c.states) expected.insert(expected.end(), {s, s});
        expected.insert(expected.end(), 4, c.states.back());
        for (size_t i = 0; i < expected.size(); ++i) {
            const auto lines = exchange("FLASHUPDATE ?");
            // One state line and the acknowledgement. The states are collected and compared as a
            // whole after the loop, so a failure shows the full sequence.
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[1], "!FLASHUPDATE OK");
            got.push_back(lines[0]);
        }
        EXPECT_EQ(got, expected);

        // Sent whatever state the update ended in, so failed and stalled updates are shown to
        // leave a camera that can still be reset.
        EXPECT_EQ(exchange("RESET HARD"), std::vector<std::string>{"!RESET OK"});
        uint8_t b;
        EXPECT_EQ(readExact(fd, &b, 1, 5000), 0u);  // dropped
        ::close(fd);
        fd = -1;
        // The read above has already met the end of the stream, so this wait starts only after the
        // camera has dropped the link.
        ASSERT_TRUE(cam->waitFor([&] { return !cam->rebooting(); }, 20000));
        EXPECT_EQ(cam->deviceInfoText(),
                  "DV_DEVICE SIMCAM 1 0 0 0 0 NONE 0 " + c.versionAfterReset);  // online, released
        EXPECT_TRUE(cam->drives().empty());
        EXPECT_TRUE(cam->receivedFiles().empty());
        EXPECT_EQ(cam->flashState(), c.states.back());  // until the next update
    }
}

struct Refusal {
    const char* name;
    std::function<void(CameraConfig&)> knobs;
    // Takes back one condition that prepare has just set up. It may be empty, where a knob or the
    // absence of a file causes the refusal instead.
    std::function<void(CamsimFlashTest&)> undo;  // after the preparation
    bool withFile;
};

TEST_F(CamsimFlashTest, FlashUpdateNeedsControlOfflineAndFiles) {
    if (!havePythonFtp()) GTEST_SKIP() << "python3 with ftplib missing";
    startCamera();
    fd = connectTcp(kAddress, cam->port(Link::Command));
    ASSERT_GE(fd, 0);
    // A query is an error as long as there is no update to report on, rather than an empty state.
    EXPECT_EQ(ack("FLASHUPDATE ?"), "!FLASHUPDATE ERROR");  // no update since the camera started
    ::close(fd);
    fd = -1;

    const std::string kernel = firmware("KERNEL", "6.0.0.1");
    // Each row breaks a single condition and leaves the others met. With offlineIgnored the
    // OFFLINE in prepare is still answered OK, so only the refused FLASHUPDATE shows that the
    // camera stayed online.
    const Refusal table[] = {
        {"released", {}, [](CamsimFlashTest& t) { EXPECT_EQ(t.ack("RELEASE"), "!RELEASE OK"); }, true},
        {"controlled by the serial line", {}, [](CamsimFlashTest& t) {
             // CONTROL on the serial line takes control away from the TCP client. The descriptor
             // is closed again before FLASHUPDATE is sent, and the TCP client is refused all the
             // same.
             int serial = SocatPair::openRaw(t.cam->serialDevice());
             ASSERT_GE(serial, 0);
             sendCommand(serial, "CONTROL");
             EXPECT_EQ(readLine(serial, 3000), "!CONTROL OK");
             ::close(serial);
         }, true},
        {"online", {}, [](CamsimFlashTest& t) { EXPECT_EQ(t.ack("ONLINE"), "!ONLINE OK"); }, true},
        {"offline acknowledged but ignored", [](CameraConfig& c) { c.offlineIgnored = true; }, {},
         true},
        {"nothing in the bin drive", {}, {}, false},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        startCamera(c.knobs);
        std::map<std::string, std::string> files;
        if (c.withFile) files["/bind0/k.bin"] = kernel;
        prepare(files);
        if (c.undo) c.undo(*this);
        EXPECT_EQ(ack("FLASHUPDATE"), "!FLASHUPDATE ERROR");
        // Still empty, as on a camera that has had no update: a refused command does not even
        // reach EFU_INIT.
        EXPECT_EQ(cam->flashState(), "");
        ::close(fd);
        fd = -1;
    }
}

// While it reboots the camera refuses TCP, answers no query, and reads and drops serial bytes;
// an endless reboot never ends, a timed one comes back answering everything.
TEST_F(CamsimFlashTest, ResetHardDropsEveryLinkUntilTheCameraIsBack) {
    for (const bool endless : {true, false}) {
        SCOPED_TRACE(endless ? "endless reboot" : "timed reboot");
        startCamera([&](CameraConfig& c) {
            c.rebootMs = endless ? -1 : 300;
            c.udp = true;
        });
        // This descriptor is used before, during and after the reboot, while the TCP sockets end
        // with the reset and have to be opened anew.
        int serial = SocatPair::openRaw(cam->serialDevice());
        ASSERT_GE(serial, 0);
        int report = connectTcp(kAddress, cam->port(Link::Report));
        ASSERT_GE(report, 0);
        int ftp = connectTcp(kAddress, cam->port(Link::Ftp));
        ASSERT_GE(ftp, 0);
        // The greeting has to be read here. Left in the socket, it would give the one-byte read
        // after the reset a byte, and the dropped link would look alive.
        EXPECT_EQ(readLine(ftp, 3000).rfind("220 ", 0), 0u);
        fd = connectTcp(kAddress, cam->port(Link::Command));
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ack("CONTROL"), "!CONTROL OK");
        EXPECT_EQ(ack("OFFLINE"), "!OFFLINE OK");
        EXPECT_EQ(ack("RESET HARD"), "!RESET OK");
        uint8_t b;
        for (int link : {fd, report, ftp}) EXPECT_EQ(readExact(link, &b, 1, 5000), 0u);  // every link dropped
        EXPECT_EQ(cam->resets(), 1);
        if (endless) {
            for (Link l : {Link::Command, Link::Report, Link::Image, Link::Ftp}) EXPECT_TRUE(refused(cam->port(l)));
            EXPECT_EQ(queryCamera(kAddress, cam->port(Link::Udp), 500), "");
            // The same byte brings a DV_DEVICE line in the timed case below, so the silence here
            // comes from the reboot.
            writeText(serial, "\x14");
            sendCommand(serial, "TRIG ?");
            EXPECT_EQ(readBytes(serial, 1, 500).size(), 0u);
            EXPECT_TRUE(cam->rebooting());
        } else {
            ASSERT_TRUE(cam->waitFor([&] { return !cam->rebooting(); }, 20000));
            // The client had sent CONTROL and OFFLINE before the reset; neither outlives it.
            EXPECT_EQ(cam->onlineStatus(), 1);
            EXPECT_EQ(cam->controller(), "");
            // everything answers again, from the first byte on the serial line
            writeText(serial, "\x14");
            EXPECT_EQ(readLine(serial, 3000).rfind("DV_DEVICE SIMCAM 1 ", 0), 0u);
            EXPECT_EQ(queryCamera(kAddress, cam->port(Link::Udp), 5000).rfind("DV_DEVICE SIMCAM 1 ", 0), 0u);
            ::close(fd);
            fd = connectTcp(kAddress, cam->port(Link::Command));
            ASSERT_GE(fd, 0);
            // The new connection has not asked for control, which this query does not need.
            EXPECT_EQ(exchange("TRIG ?"), (std::vector<std::string>{"TRIG C", "!TRIG OK"}));
        }
        for (int link : {serial, report, ftp}) ::close(link);
        ::close(fd);
        fd = -1;
    }
}

// On the serial line a file comes as a data report into the drive and is flashed from there; a
// file the camera cancels (CAN CAN at a block) never lands, so there is nothing to flash.
TEST_F(CamsimFlashTest, SerialFilesLandInTheDrive) {
    const std::string kernel = firmware("KERNEL", "6.0.0.1");
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled by the camera" : "received");
        // 0 leaves the transfer alone. The 3022 bytes need at least three XMODEM blocks, even of
        // 1024 bytes, so block 2 is always reached.
        startCamera([&](CameraConfig& c) { c.receiveCancelAtBlock = cancel ? 2 : 0; });
        int serial = SocatPair::openRaw(cam->serialDevice());
        ASSERT_GE(serial, 0);
        for (const char* line : {"CONTROL", "OFFLINE", "drivecreate bin 10000"}) {
            sendCommand(serial, line);
            EXPECT_EQ(readLine(serial, 3000), "!" + std::string(line).substr(0, std::string(line).find(' ')) + " OK");
        }
        // The announcement comes first: a form feed, the path to store under, then the exact size,
        // here "XMODEM: 3022". The blocks follow only after it.
        writeText(serial, "\x0c!DATAREPORT /bind0/k.bin\r\nXMODEM: " + std::to_string(kernel.size()) + "\r\n");
        const XmodemResult sent =
            xmodemSend(serial, std::vector<uint8_t>(kernel.begin(), kernel.end()), XmodemFaults{}, nullptr, 10000);
        EXPECT_EQ(sent.ok, !cancel) << sent.error;
        if (!cancel) {
            // The sender can be done before the file shows up in the drive, so the test waits for
            // it; at() below relies on that.
            ASSERT_TRUE(cam->waitFor([&] { return cam->receivedFiles().count("/bind0/k.bin") == 1; }, 10000));
            const auto got = cam->receivedFiles().at("/bind0/k.bin");
            EXPECT_EQ(std::string(got.begin(), got.end()), kernel);
        } else {
            // Otherwise the next readLine could take these bytes for the reply to FLASHUPDATE.
            drain(serial, 300);  // what the sender left on the line
        }
        sendCommand(serial, "FLASHUPDATE");
        EXPECT_EQ(readLine(serial, 3000), cancel ? "!FLASHUPDATE ERROR" : "!FLASHUPDATE OK");
        if (!cancel) {
            sendCommand(serial, "FLASHUPDATE ?");
            EXPECT_EQ(readLine(serial, 3000), "EFU_INIT");
            EXPECT_EQ(readLine(serial, 3000), "!FLASHUPDATE OK");
        }
        // One query has been made and EFU_INIT is answered twice, so the state has not moved on
        // yet.
        EXPECT_TRUE(cancel ? cam->receivedFiles().empty() : cam->flashState() == "EFU_INIT");
        ::close(serial);
    }
}

}  // namespace

// A client that connects the moment the camera is back has its first command answered: the
// camera is up before it listens again.
TEST_F(CamsimFlashTest, FirstCommandRightAfterTheRebootIsAnswered) {
    startCamera([](CameraConfig& c) { c.rebootMs = 0; });
    // Read once, since the camera listens on the same port after each reset.
    const int port = cam->port(Link::Command);
    fd = connectTcp(kAddress, port);
    ASSERT_GE(fd, 0);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        // No round sends CONTROL: the reset is accepted from a client that has only just
        // connected.
        EXPECT_EQ(ack("RESET HARD"), "!RESET OK");
        ::close(fd);
        fd = -1;
        // Connects as soon as the listener takes connections again.
        ASSERT_TRUE(cam->waitFor([&] { return (fd = connectTcp(kAddress, port)) >= 0; }, 20000));
        // A single attempt with no retry, so one lost or late first command in the 200 rounds
        // fails the test.
        EXPECT_EQ(exchange("TRIG ?"), (std::vector<std::string>{"TRIG C", "!TRIG OK"}));
    }
    EXPECT_EQ(cam->resets(), 200);
}
