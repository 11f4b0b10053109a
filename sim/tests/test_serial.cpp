// XMODEM-CRC against sx/rx of lrzsz over a socat pseudo-terminal pair, and the camera's serial
// line: information request, records and part queues by XMODEM, files received.
#include "sim_testing.h"
#include "testsupport/lrzszpeer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace camsim;
using namespace simtest;

namespace {

bool havePeers() {
    return testsupport::haveProgram("socat") && testsupport::haveProgram("sx") && testsupport::haveProgram("rx");
}

// Bounds of waits for what must come: generous, since a loaded machine is slow, and never
// reached when all is well.
constexpr int kLineWaitMs = 20000;
constexpr int kTransferWaitMs = 60000;

// sx or rx of lrzsz runs paced (serialtest::LrzszPeer): nothing for it is thrown away as it
// discards its input. A transfer of these few kilobytes takes well under a second: a peer still
// running after 12 s has hung; it is ended and counts as exit status 124, and the test stops at
// the first one, well inside its own limit, naming the size and the direction that hung.
constexpr int kPeerLimitSeconds = 12;

std::vector<uint8_t> testData(size_t n) {
    std::vector<uint8_t> d(n);
    for (size_t i = 0; i < n; ++i) d[i] = uint8_t(i * 7 + (i >> 8));
    return d;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::string s = testsupport::readFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(CamsimXmodem, CrcAndPacket) {
    const uint8_t text[] = "123456789";
    EXPECT_EQ(crc16Xmodem(text, 9), 0x31C3);
    std::vector<uint8_t> p = xmodemPacket(3, text, 9);
    ASSERT_EQ(p.size(), 133u);
    EXPECT_EQ(p[0], SOH);
    EXPECT_EQ(p[1], 3);
    EXPECT_EQ(p[2], 0xFC);
    EXPECT_EQ(p[3 + 9], 0);  // zero padding
    uint16_t crc = crc16Xmodem(&p[3], 128);
    EXPECT_EQ(p[131], crc >> 8);
    EXPECT_EQ(p[132], crc & 0xFF);
}

// Our sender to rx -c, our receiver from sx, for sizes around block edges. rx discards its input
// right after each answer it sends: however late a loaded machine lets it do that, each packet
// reaches it once it reads its line again, so none is thrown away.
TEST(CamsimXmodem, AgainstLrzsz) {
    if (!havePeers()) GTEST_SKIP() << "socat, sx or rx missing";
    for (size_t n : {size_t(1), size_t(128), size_t(300), size_t(5000)}) {
        SCOPED_TRACE(n);
        SocatPair pty;
        ASSERT_TRUE(pty.ok());
        int fd = SocatPair::openRaw(pty.a());
        ASSERT_GE(fd, 0);
        const int line = SocatPair::openRaw(pty.b());  // the peer's end, through its pacing relay
        ASSERT_GE(line, 0);
        std::vector<uint8_t> data = testData(n);
        XmodemResult sent;
        // A peer that failed answers nothing more, so ours is stopped then. One that ended well
        // answered our EOT first, and that answer may still be on its way through the pair: ours
        // ends on it by itself, within its own bounds.
        std::atomic<bool> peerEnded{false};
        std::string out = pty.dir().file("received.bin");
        serialtest::LrzszPeer rx(line, pty.dir().path(), {"rx", "-c", "received.bin"});
        std::thread sender([&] { sent = xmodemSend(fd, data, XmodemFaults{}, &peerEnded, 20000); });
        int rc = rx.wait(kPeerLimitSeconds);
        if (rc != 0) peerEnded = true;
        sender.join();
        ASSERT_EQ(rc, 0) << n << " bytes from the simulator to rx: " << (rc == 124 ? "rx hung" : "rx failed");
        // Every answer rx writes reaches us, the one to the EOT too (see LrzszPeer).
        EXPECT_TRUE(sent.ok) << sent.error;
        EXPECT_EQ(sent.blocks, int((n + 127) / 128));
        std::vector<uint8_t> got = fileBytes(out);
        ASSERT_GE(got.size(), n);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
        for (size_t i = n; i < got.size(); ++i) EXPECT_EQ(got[i], 0);

        // and back: sx sends the file, we receive whole blocks
        testsupport::writeFile(pty.dir().file("send.bin"), std::string(data.begin(), data.end()));
        std::vector<uint8_t> rec;
        XmodemResult r;
        peerEnded = false;
        std::thread receiver([&] { r = xmodemReceive(fd, rec, &peerEnded, 20000); });
        serialtest::LrzszPeer sx(line, pty.dir().path(), {"sx", "send.bin"});
        rc = sx.wait(kPeerLimitSeconds);
        if (rc != 0) peerEnded = true;
        receiver.join();
        ASSERT_EQ(rc, 0) << n << " bytes from sx to the simulator: " << (rc == 124 ? "sx hung" : "sx failed");
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(rec.size(), (n + 127) / 128 * 128);
        ASSERT_GE(rec.size(), n);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), rec.begin()));
        ::close(fd);
        ::close(line);
    }
}

class CamsimSerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!havePeers()) GTEST_SKIP() << "socat, sx or rx missing";
        ASSERT_TRUE(pty.ok());
        CameraConfig cfg = quietConfig("127.0.0.5");
        cfg.udp = false;
        cfg.commandPort = cfg.reportPort = cfg.imagePort = -1;
        cfg.serialPath = pty.a();
        cfg.record = sampleRecord(kVerifyDPM, 40, 17);
        cfg.record.setFormattedData("fmt");
        cam = std::make_unique<Camera>(cfg);
        std::string err;
        ASSERT_TRUE(cam->start(&err)) << err;
        fd = SocatPair::openRaw(pty.b());
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        if (fd >= 0) ::close(fd);
    }
    // The camera is done with a transfer, and took it as sent: rx's answer to its EOT reached it.
    void waitTransferEnd() {
        ASSERT_TRUE(cam->waitFor([&] { return cam->recordsSent(Link::Serial) > transfers; }, kTransferWaitMs))
            << "records dropped: " << cam->recordsDropped(Link::Serial);
        ++transfers;
    }
    uint64_t transfers = 0;
    // rx -c takes the transfer that the camera announced
    std::vector<uint8_t> receiveWithRx() {
        std::string out = pty.dir().file("rx.bin");
        ::unlink(out.c_str());
        serialtest::LrzszPeer rx(fd, pty.dir().path(), {"rx", "-c", "rx.bin"});
        const int rc = rx.wait(kPeerLimitSeconds);
        EXPECT_EQ(rc, 0) << "from the camera to rx: " << (rc == 124 ? "rx hung" : "rx failed");
        return fileBytes(out);
    }
    SocatPair pty;
    std::unique_ptr<Camera> cam;
    int fd = -1;
};

TEST_F(CamsimSerialTest, InformationRequestAndControl) {
    writeText(fd, "\x14");
    std::string info = readLine(fd, kLineWaitMs);
    EXPECT_EQ(info.rfind("DV_DEVICE SIMCAM 1 ", 0), 0u) << info;
    writeText(fd, "\x0f\r\n");  // outputs off, as a PC does before a command
    sendCommand(fd, "CONTROL");
    EXPECT_EQ(readLine(fd, kLineWaitMs), "!CONTROL OK");
    EXPECT_EQ(cam->controller(), "COM2");
    EXPECT_NE(cam->deviceInfoText().find(" COM2 "), std::string::npos);
}

TEST_F(CamsimSerialTest, RecordsByXmodem) {
    struct Case { std::string command; int code; bool image; };
    const Case cases[] = {{"REPORTREQ  255 1", 255, true}, {"REPORTREQ  27 1", 27, true}, {"REPORTREQ  4 0", 4, false}};
    for (const auto& c : cases) {
        sendCommand(fd, c.command);
        EXPECT_EQ(readLine(fd, kLineWaitMs), "!REPORTREQ OK");
        EXPECT_EQ(readLine(fd, kLineWaitMs), "!DATAREPORT");
        std::vector<uint8_t> expected;
        WireOptions w;
        w.withImage = c.image;
        appendSerialRecord(expected, cam->record(), w, c.code);
        EXPECT_EQ(readLine(fd, kLineWaitMs), "XMODEM: " + std::to_string(c.code) + " " + std::to_string(expected.size()));
        std::vector<uint8_t> got = receiveWithRx();
        ASSERT_GE(got.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));
        EXPECT_EQ(got.size(), (expected.size() + 127) / 128 * 128);
        waitTransferEnd();
    }
}

// A triggered serial camera answers an outstanding request with the virtual trigger's cycle, by
// XMODEM on the same line after the trigger's acknowledgement.
TEST_F(CamsimSerialTest, OutstandingRequestAnsweredByTheTriggeredCycle) {
    for (const char* line : {"CONTROL", "TRIG T", "REPORTREQ  255 1"}) {
        sendCommand(fd, line);
        EXPECT_EQ(readLine(fd, kLineWaitMs), "!" + std::string(line).substr(0, std::string(line).find(' ')) + " OK");
    }
    EXPECT_EQ(drain(fd, 200), 0u) << "no cycle yet";
    sendCommand(fd, "VT 2");
    EXPECT_EQ(readLine(fd, kLineWaitMs), "!VT OK");
    EXPECT_EQ(readLine(fd, kLineWaitMs), "!DATAREPORT");
    std::vector<uint8_t> expected;
    appendSerialRecord(expected, cam->record(), WireOptions{}, 255);
    EXPECT_EQ(readLine(fd, kLineWaitMs), "XMODEM: 255 " + std::to_string(expected.size()));
    std::vector<uint8_t> got = receiveWithRx();
    ASSERT_GE(got.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));
}

TEST_F(CamsimSerialTest, PartQueueByXmodem) {
    CycleRecord a = sampleRecord(kVerifyISO, 9, 9), b = sampleRecord(kVerifyNone, 3, 3);
    cam->setPartQueue({a, b});
    sendCommand(fd, "CONTROL");
    EXPECT_EQ(readLine(fd, kLineWaitMs), "!CONTROL OK");
    sendCommand(fd, "PARTQREQ 27");
    EXPECT_EQ(readLine(fd, kLineWaitMs), "!PARTQREQ OK");
    EXPECT_EQ(readLine(fd, kLineWaitMs), "!PARTQUEUE 2");
    std::vector<uint8_t> expected;
    appendSerialRecord(expected, a, WireOptions{}, 27);
    appendSerialRecord(expected, b, WireOptions{}, 27);
    EXPECT_EQ(readLine(fd, kLineWaitMs), "XMODEM: 27 " + std::to_string(expected.size()));
    std::vector<uint8_t> got = receiveWithRx();
    ASSERT_GE(got.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));
}

TEST_F(CamsimSerialTest, FileReceivedAfterDataReportLine) {
    std::vector<uint8_t> data = testData(300);
    std::string path = pty.dir().file("upload.bin");
    testsupport::writeFile(path, std::string(data.begin(), data.end()));
    writeText(fd, "!DATAREPORT /filesd0/upload.bin\r\n");
    writeText(fd, "XMODEM: 300\r\n");
    serialtest::LrzszPeer sx(fd, pty.dir().path(), {"sx", "upload.bin"});
    const int rc = sx.wait(kPeerLimitSeconds);
    EXPECT_EQ(rc, 0) << "from sx to the camera: " << (rc == 124 ? "sx hung" : "sx failed");
    ASSERT_TRUE(cam->waitFor([&] { return cam->receivedFiles().count("/filesd0/upload.bin") == 1; }, 5000));
    EXPECT_EQ(cam->receivedFiles().at("/filesd0/upload.bin"), data);
}

TEST_F(CamsimSerialTest, XmodemFaults) {
    cam->setRecord(sampleRecord(kVerifyNone, 10, 10));  // 740 + 4 + 100 bytes: 7 blocks
    for (FaultKind kind : {FaultKind::BadCrc, FaultKind::RepeatBlock, FaultKind::Cancel}) {
        Fault f;
        f.kind = kind;
        f.block = 2;
        cam->setFault(Link::Serial, f);
        sendCommand(fd, "REPORTREQ  0 1");
        EXPECT_EQ(readLine(fd, kLineWaitMs), "!REPORTREQ OK");
        EXPECT_EQ(readLine(fd, kLineWaitMs), "!DATAREPORT");
        std::string announce = readLine(fd, kLineWaitMs);
        EXPECT_EQ(announce.rfind("XMODEM: 0 ", 0), 0u);
        writeText(fd, "C");
        RawReceiver rx{fd};
        std::vector<uint8_t> p1 = rx.next(ACK);
        ASSERT_TRUE(RawReceiver::good(p1));
        EXPECT_EQ(p1[1], 1);
        if (kind == FaultKind::Cancel) {
            std::vector<uint8_t> c = rx.next(ACK);
            ASSERT_FALSE(c.empty());
            EXPECT_EQ(c[0], CAN);
            drain(fd, 200);
            continue;
        }
        std::vector<uint8_t> p2 = rx.next(kind == FaultKind::BadCrc ? NAK : ACK);
        EXPECT_EQ(p2[1], 2);
        if (kind == FaultKind::BadCrc) {
            EXPECT_FALSE(RawReceiver::good(p2));
            std::vector<uint8_t> again = rx.next(ACK);
            EXPECT_TRUE(RawReceiver::good(again));
            EXPECT_EQ(again[1], 2);
        } else {
            EXPECT_TRUE(RawReceiver::good(p2));
            std::vector<uint8_t> repeat = rx.next(NAK);  // a repeated block counts as bad
            EXPECT_EQ(repeat[1], 2);
        }
        std::vector<uint8_t> p3 = rx.next(ACK);
        EXPECT_EQ(p3[1], 3);
        for (int i = 4; i <= 7; ++i) EXPECT_EQ(rx.next(ACK)[1], i);
        std::vector<uint8_t> eot = rx.next(ACK);
        ASSERT_FALSE(eot.empty());
        EXPECT_EQ(eot[0], EOT);
        writeText(fd, std::string(1, char(ACK)));
    }
}

// "close" on the serial line stops a transfer at the block it names. The line stays: the next
// request is answered (and, as the fault repeats, stopped at the same block), and once the fault
// is cleared a transfer runs to its end.
TEST_F(CamsimSerialTest, CloseFaultStopsTheTransferAtItsBlock) {
    cam->setRecord(sampleRecord(kVerifyNone, 10, 10));  // 7 blocks
    Fault f;  // as "--fault serial:close:0:3" sets it
    f.kind = FaultKind::CloseLink;
    f.block = 3;
    f.once = false;
    cam->setFault(Link::Serial, f);
    RawReceiver rx{fd};
    for (uint64_t round = 1; round <= 2; ++round) {
        sendCommand(fd, "REPORTREQ  0 1");
        ASSERT_EQ(readLine(fd, kLineWaitMs), "!REPORTREQ OK");
        EXPECT_EQ(readLine(fd, kLineWaitMs), "!DATAREPORT");
        EXPECT_EQ(readLine(fd, kLineWaitMs).rfind("XMODEM: 0 ", 0), 0u);
        writeText(fd, "C");
        for (int block = 1; block <= 2; ++block) {
            std::vector<uint8_t> p = rx.next(ACK);
            ASSERT_TRUE(RawReceiver::good(p)) << "block " << block;
            EXPECT_EQ(p[1], block);
        }
        ASSERT_TRUE(cam->waitFor([&] { return cam->recordsDropped(Link::Serial) == round; }, kTransferWaitMs));
        // Nothing after block 2: the next bytes on the line answer the next command.
        sendCommand(fd, "NUMDM ?");
        EXPECT_EQ(readLine(fd, kLineWaitMs), "NUMDM 1");
        EXPECT_EQ(readLine(fd, kLineWaitMs), "!NUMDM OK");
    }
    cam->clearFault(Link::Serial);
    sendCommand(fd, "REPORTREQ  0 1");
    EXPECT_EQ(readLine(fd, kLineWaitMs), "!REPORTREQ OK");
    EXPECT_EQ(readLine(fd, kLineWaitMs), "!DATAREPORT");
    EXPECT_EQ(readLine(fd, kLineWaitMs).rfind("XMODEM: 0 ", 0), 0u);
    writeText(fd, "C");
    for (int block = 1; block <= 7; ++block) EXPECT_TRUE(RawReceiver::good(rx.next(ACK))) << "block " << block;
    std::vector<uint8_t> eot = rx.next(ACK);
    ASSERT_FALSE(eot.empty());
    EXPECT_EQ(eot[0], EOT);
    writeText(fd, std::string(1, char(ACK)));
    EXPECT_TRUE(cam->waitFor([&] { return cam->recordsSent(Link::Serial) == 1; }, kTransferWaitMs));
}

TEST(CamsimSerialPty, CameraMakesItsOwnPseudoTerminal) {
    testsupport::TempDir dir;
    CameraConfig cfg = quietConfig("127.0.0.5");
    cfg.udp = false;
    cfg.commandPort = cfg.reportPort = cfg.imagePort = -1;
    cfg.serialPath = dir.file("ttyCAM");
    cfg.serialCreatePty = true;
    {
        Camera cam(cfg);
        ASSERT_TRUE(cam.start());
        int fd = SocatPair::openRaw(cam.serialDevice());
        ASSERT_GE(fd, 0);
        sendCommand(fd, "NUMDM ?");
        EXPECT_EQ(readLine(fd, kLineWaitMs), "NUMDM 1");
        EXPECT_EQ(readLine(fd, kLineWaitMs), "!NUMDM OK");
        ::close(fd);
        // the PC may close and open the port again
        fd = SocatPair::openRaw(cam.serialDevice());
        writeText(fd, "\x14");
        EXPECT_EQ(readLine(fd, kLineWaitMs).rfind("DV_DEVICE ", 0), 0u);
        ::close(fd);
    }
    struct stat st;
    EXPECT_NE(::lstat(cfg.serialPath.c_str(), &st), 0);  // the link goes with the camera
}

}  // namespace
