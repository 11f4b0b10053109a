// The main window on a serial camera whose line the test can spoil: the simulated camera behind a
// byte proxy (offered as COM1) that puts bytes of the test's own on the line at a chosen moment.
// Reports polled over the line and image files uploaded over it stay whole, or end in their own
// words, and the camera is never left in a transfer the program gave up: the polling goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "forms/menus.h"
#include "forms/prompter.h"
#include "forms/testing/scriptedprompter.h"
#include "kit/tests/access_testing.h"
#include "platform/serial/portnames.h"
#include "programs/zelkova/mainwindow/imagefilerules.h"
#include "programs/zelkova/tests/mainwindow_state_testing.h"
#include "programs/zelkova/tests/zelkova_image_testing.h"
#include "sim/record.h"
#include "testsupport/lineproxy.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;
using serialtest::LineProxy;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kSoh = 0x01, kAck = 0x06, kNak = 0x15, kCan = 0x18;
constexpr size_t kPacketBytes = 133;  // SOH, block, its complement, 128 bytes, CRC

// The program polling a serial camera through the proxy.
struct SerialLine : ProgramSession {
    std::unique_ptr<LineProxy> proxy;

    // The program goes first, then the camera, then the line between them.
    ~SerialLine() {
        program.reset();
        cam.reset();
        proxy.reset();
    }
    // triggered: a request waits for the test's trigger; else the camera answers it at once.
    bool start(bool triggered) {
        setMachineValue("ZkSplashEnabled", "0");
        camsim::CameraConfig cfg = accesstest::serialCamera("SERIALCAM", 1, dir);
        cfg.record = camsim::sampleRecord(camsim::kVerifyNone, 64, 48);
        cam = std::make_unique<camsim::Camera>(cfg);
        if (!cam->start()) return false;
        if (triggered) cam->setSetting("TRIG", "T");
        proxy = std::make_unique<LineProxy>(cam->serialDevice());
        if (!proxy->ok() || !nvserial::RegisterPort(proxy->pcDevice(), 1)) return false;
        program = std::make_unique<Program>();
        program->start();
        if (!zelkova::g_MainForm || !focusSerial(1)) return false;
        return waitForReset() && waitForReports();
    }
    nvforms::ScriptedPrompter& prompts() { return program->prompts(); }
    int requests() const {
        int n = 0;
        for (const std::string& l : cam->commandLog()) n += l.rfind("REPORTREQ", 0) == 0;
        return n;
    }
    // The polling's ticks run until the camera has read one more request as a command (so it is
    // in none of its transfers), within ms.
    bool nextRequest(int ms) {
        const int before = requests();
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            program->clock().advance(2000);
            if (windowtest::qtPumpUntil([&] { return requests() > before; }, 50)) return true;
        }
        return false;
    }
};

int msSince(Clock::time_point t) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// One byte on the line just ahead of the first packet of a report (a CAN, a NAK, anything else):
// that packet is asked for again and comes whole, the record shows, and the polling's next
// request goes out at once, all within 3 s.
TEST(MainWindowSerialLine, AByteAheadOfAReportsFirstPacketCostsNeitherTheRecordNorThePolling) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    const struct {
        const char* what;
        uint8_t noise;
    } cases[] = {{"a CAN", kCan}, {"a NAK", kNak}, {"a garbage byte", 0x7E}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SerialLine s;
        ASSERT_TRUE(s.start(true));
        struct Strike {
            explicit Strike(uint8_t b) : noise(b) {}
            const uint8_t noise;
            std::atomic<bool> struck{false};
        };
        const auto strike = s.proxy->setTap<Strike>(
            [](Strike& st, LineProxy::Way way, const std::vector<uint8_t>& chunk, const LineProxy& p) {
                LineProxy::Noise noise;
                if (way == LineProxy::ToPc && !st.struck && !chunk.empty() && chunk[0] == kSoh &&
                    p.passedInTap(LineProxy::ToPc).find("XMODEM: ") != std::string::npos) {
                    noise.ahead = {st.noise};
                    st.struck = true;
                }
                return noise;
            },
            c.noise);
        ASSERT_TRUE(s.nextRequest(kBudgetMs));  // the triggered camera holds it
        const long before = newestCycle(*s.program);
        const auto start = Clock::now();
        s.cam->trigger();
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return newestCycle(*s.program) > before; }, 3000))
            << "the record, after " << msSince(start) << " ms";
        EXPECT_TRUE(strike->struck);
        EXPECT_TRUE(s.nextRequest(3000 - msSince(start))) << "the next request, after " << msSince(start) << " ms";
        EXPECT_TRUE(s.prompts().asked().empty());
    }
}

// "18 18" on the line in the middle of an upload is told as the camera's cancel (it reads so), and
// the camera, which may still be in its receive (the two bytes may have been noise), is told to
// stop with CAN CAN: after the box's OK it reads the polling's next request as a command.
TEST(MainWindowSerialLine, TwoCansInAnUploadLeaveTheCameraOutOfItsReceive) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    SerialLine s;
    ASSERT_TRUE(s.start(true));
    ASSERT_TRUE(s.takeControl());
    testsupport::TempDir folder;
    const std::string file = folder.file("big.bmp");
    testsupport::writeFile(file, std::string(40 * 128, 'p'));
    // The tap counts the camera's ACKs to the upload.
    s.proxy->setTap<int>([](int& acks, LineProxy::Way way, const std::vector<uint8_t>& chunk, const LineProxy& p) {
        LineProxy::Noise noise;
        // In place of the camera's fifth ACK, as if the camera cancelled; its ACK comes after.
        if (way == LineProxy::ToPc && chunk == std::vector<uint8_t>{kAck} &&
            p.passedInTap(LineProxy::ToCamera).find("!DATAREPORT /filesd0/big.bmp") != std::string::npos &&
            ++acks == 5)
            noise.ahead = {kCan, kCan};
        return noise;
    });
    size_t sentBefore = 0;
    s.prompts().expectOpenFile(file);
    s.prompts().expectMessage(nvforms::vbOK).style(nvforms::vbCritical).whenAsked([&] {
        sentBefore = s.proxy->passed(LineProxy::ToCamera).size();
    });
    s.main().menu("ImageFiles")->Click();
    s.prompts().checkAllAsked();
    ASSERT_EQ(s.prompts().asked().size(), 2u);
    EXPECT_NE(s.prompts().asked()[1].text.find("the camera cancelled the transfer"), std::string::npos)
        << s.prompts().asked()[1].text;
    const std::string toCamera = s.proxy->passed(LineProxy::ToCamera);
    EXPECT_NE(toCamera.substr(0, sentBefore).find(std::string(2, char(kCan))), std::string::npos)
        << "CAN CAN went before the box";
    ASSERT_TRUE(s.cam->waitFor([&] { return !s.cam->receiveOutcomes().empty(); }, 5000)) << "the camera left its receive";
    EXPECT_EQ(s.cam->receiveOutcomes().front(), "cancelled by sender (CAN CAN)");
    EXPECT_TRUE(s.cam->receivedFiles().empty());
    const auto answered = [&] {
        int n = 0;
        for (const std::string& l : s.cam->sentLines()) n += l == "!REPORTREQ OK";
        return n;
    };
    const int answeredBefore = answered();
    EXPECT_TRUE(s.nextRequest(5000)) << "the polling's request reached the camera as a command";
    EXPECT_TRUE(s.cam->waitFor([&] { return answered() > answeredBefore; }, 5000));
}

// Hook Reports on against a camera that answers every request at once with a record: each upload
// starts shortly after the polling's request, while the report may be on its way or being
// received. A report under way is finished or ended first and only delays the upload: every
// upload is stored, none is told cancelled, and no box comes.
TEST(MainWindowSerialLine, UploadsStartedWhileReportsComeAreAllStored) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    SerialLine s;
    ASSERT_TRUE(s.start(false));
    ASSERT_TRUE(s.takeControl());
    testsupport::TempDir folder;
    const std::string file = folder.file("s.bmp");
    testsupport::writeFile(file, std::string(2102, 'p'));
    constexpr int kUploads = 6;
    for (int i = 0; i < kUploads; ++i) {
        SCOPED_TRACE(i);
        // The tick's request goes; the upload starts a different moment after it each time.
        s.program->clock().advance(2000);
        const auto start = Clock::now();
        const int lagMs = (i * 13) % 70;
        windowtest::qtPumpUntil([&] { return msSince(start) >= lagMs; }, kBudgetMs);
        s.prompts().expectOpenFile(file);
        s.main().menu("ImageFiles")->Click();
        s.prompts().checkAllAsked();
        ASSERT_EQ(s.prompts().asked().size(), size_t(i + 1)) << "a box: " << s.prompts().asked().back().text;
        EXPECT_EQ(fieldText(*s.program, "Info2").find("cancelled"), std::string::npos);
        ASSERT_TRUE(s.cam->waitFor([&] { return s.cam->receiveOutcomes().size() == size_t(i + 1); }, kBudgetMs));
        EXPECT_EQ(s.cam->receiveOutcomes().back(), "ok");
    }
}

// A short break in the line loses the PC's packet of one block of an upload. The camera asks for
// it again (C for the first block, which it never saw begin; NAK for a later one), the block goes
// again, and the file is stored whole: no box, and the camera's receive ends well.
TEST(MainWindowSerialLine, AnUploadWhosePacketTheLineLostIsStored) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    for (const int block : {1, 5}) {
        SCOPED_TRACE(block);
        SerialLine s;
        ASSERT_TRUE(s.start(true));
        ASSERT_TRUE(s.takeControl());
        testsupport::TempDir folder;
        const std::string file = folder.file("s.bmp");
        std::string data(2102, '\0');
        for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + (i >> 8));
        testsupport::writeFile(file, data);
        // Counts the upload's packet bytes as they come (lost ones too) and loses the block's.
        struct Loss {
            explicit Loss(int b) : from(size_t(b - 1) * kPacketBytes) {}
            const size_t from;
            size_t lostSoFar = 0;
            std::atomic<bool> done{false};
        };
        const auto loss = s.proxy->setTap<Loss>(
            [](Loss& st, LineProxy::Way way, const std::vector<uint8_t>& chunk, const LineProxy& p) {
                LineProxy::Noise noise;
                const std::string& passed = p.passedInTap(LineProxy::ToCamera);
                const size_t at = passed.find("XMODEM: ");
                const size_t eol = at == std::string::npos ? at : passed.find("\r\n", at);
                if (way != LineProxy::ToCamera || st.done || eol == std::string::npos) return noise;
                const size_t start = passed.size() - (eol + 2) + st.lostSoFar;  // of this chunk, in packet bytes
                const size_t lo = std::max(start, st.from), hi = std::min(start + chunk.size(), st.from + kPacketBytes);
                if (lo < hi) {
                    noise.lostAt = lo - start;
                    noise.lost = hi - lo;
                    st.lostSoFar += hi - lo;
                    st.done = st.lostSoFar == kPacketBytes;
                }
                return noise;
            },
            block);
        s.prompts().expectOpenFile(file);
        s.main().menu("ImageFiles")->Click();
        s.prompts().checkAllAsked();
        EXPECT_TRUE(loss->done);
        ASSERT_EQ(s.prompts().asked().size(), 1u) << "a box: " << s.prompts().asked().back().text;
        ASSERT_TRUE(s.cam->waitFor([&] { return !s.cam->receiveOutcomes().empty(); }, kBudgetMs));
        EXPECT_EQ(s.cam->receiveOutcomes().back(), "ok");
        const auto files = s.cam->receivedFiles();
        ASSERT_EQ(files.count("/filesd0/s.bmp"), 1u);
        const std::vector<uint8_t>& got = files.at("/filesd0/s.bmp");
        ASSERT_GE(got.size(), data.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin(), [](char a, uint8_t b) { return uint8_t(a) == b; }));
    }
}

}  // namespace
