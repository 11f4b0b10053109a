// Cycles on demand, seen from raw TCP clients: the virtual trigger and the user trigger text each
// make one report on the report link, "TRIG C" a steady stream until "TRIG T", a report request
// waits for its cycle (a failed one with NEXTFAIL) until "REPORTCANCEL", "STATS RESET" zeroes the
// counts the camera announces, the calibration learn sets "CALIBRATED", and "CAPTURE FILES" /
// "DRIVEDELETE" act on the RAM drive.
#include "sim_testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace camsim;
using namespace simtest;

namespace {

class CamsimCyclesTest : public ::testing::Test {
protected:
    void startCamera(CameraConfig cfg) {
        cam = std::make_unique<Camera>(std::move(cfg));
        std::string err;
        ASSERT_TRUE(cam->start(&err)) << err;
        command = connectTcp("127.0.0.2", cam->port(Link::Command));
        ASSERT_GE(command, 0);
    }
    void SetUp() override {
        CameraConfig cfg = quietConfig("127.0.0.2");
        cfg.record = sampleRecord(kVerifyNone, 8, 4);
        cfg.continuousRate = 50;
        startCamera(cfg);
    }
    void TearDown() override {
        if (command >= 0) ::close(command);
        if (report >= 0) ::close(report);
    }
    void connectReport() {
        report = connectTcp("127.0.0.2", cam->port(Link::Report));
        ASSERT_GE(report, 0);
        ASSERT_TRUE(cam->waitFor([&] { return cam->connections(Link::Report) == 1; }, 5000));
    }
    std::string ack(const std::string& line) {
        sendCommand(command, line);
        return readLine(command, 3000);
    }
    // Bytes of one record of rec as the report link sends it.
    static std::vector<uint8_t> reportBytes(const CycleRecord& rec) { return encodeStream(rec, WireOptions{}).flat(); }
    std::unique_ptr<Camera> cam;
    int command = -1, report = -1;
};

TEST_F(CamsimCyclesTest, VirtualTriggerAndUserTriggerMakeOneReportEach) {
    connectReport();
    const std::vector<uint8_t> one = reportBytes(cam->record());
    EXPECT_EQ(ack("VT 2"), "!VT OK");
    EXPECT_EQ(readBytes(report, one.size(), 5000), one);
    EXPECT_EQ(one.at(8 + 620), 0) << "an image from the sensor names no file";
    ASSERT_EQ(ack("CONTROL"), "!CONTROL OK");
    ASSERT_EQ(ack("TRIG U \"GO\""), "!TRIG OK");
    // as the main window sends it: a carriage return, then the text as the command line
    writeText(command, "\x0c\rGO\r\n");
    EXPECT_EQ(readBytes(report, one.size(), 5000), one);
    ASSERT_TRUE(cam->waitFor([&] { return cam->recordsSent(Link::Report) == 2; }, 5000));
    EXPECT_EQ(drain(command, 100), 0u) << "the user trigger gets no reply";
    const auto log = cam->commandLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "");
    EXPECT_EQ(log.back(), "GO");
}

// A camera whose records move: each virtual trigger's record counts its decodes and carries the
// cycle's number in its read text and image name (a template whose image was read from a file);
// one whose records stand still carries the template's in every cycle (as a test that fixes a
// record needs).
TEST_F(CamsimCyclesTest, MovingRecordsFollowTheCycleAndStillOnesDoNot) {
    for (const bool moving : {true, false}) {
        SCOPED_TRACE(moving ? "moving" : "still");
        TearDown();
        command = report = -1;
        CameraConfig cfg = quietConfig("127.0.0.2");
        cfg.record = sampleRecord(kVerifyNone, 8, 4);
        cfg.record.ImageFileName = "image0001.bmp";
        cfg.autoCounters = true;
        cfg.movingRecords = moving;
        startCamera(cfg);
        connectReport();
        const size_t size = reportBytes(cam->record()).size();
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(ack("VT 2"), "!VT OK");
            const std::vector<uint8_t> b = readBytes(report, size, 5000);
            ASSERT_EQ(b.size(), size);
            const std::string text(b.begin(), b.end());
            const int shown = moving ? n : 1;
            EXPECT_EQ(getLE32(b.data() + 8 + 48), static_cast<uint32_t>(n)) << "the cycle count moves either way";
            EXPECT_EQ(getLE32(b.data() + 8 + 64), static_cast<uint32_t>(shown)) << "decodes";
            EXPECT_STREQ(reinterpret_cast<const char*>(&b[8 + 620]), ("image000" + std::to_string(shown) + ".bmp").c_str());
            EXPECT_NE(text.find("SIM-000" + std::to_string(shown)), std::string::npos);
        }
    }
}

TEST_F(CamsimCyclesTest, ContinuousTriggerStreamsUntilTriggeredAgain) {
    connectReport();
    ASSERT_EQ(ack("CONTROL"), "!CONTROL OK");
    EXPECT_EQ(ack("TRIG C"), "!TRIG OK");
    ASSERT_TRUE(cam->waitFor([&] { return cam->recordsSent(Link::Report) >= 5; }, 10000)) << "a steady stream";
    EXPECT_EQ(ack("TRIG T"), "!TRIG OK");
    const uint64_t atStop = cam->recordsSent(Link::Report);
    // a cycle under way when the mode changed may still go out; none after it
    EXPECT_FALSE(cam->waitFor([&] { return cam->recordsSent(Link::Report) > atStop + 1; }, 500));
}

TEST_F(CamsimCyclesTest, ReportRequestWaitsForItsCycle) {
    CycleRecord failed = cam->record();
    failed.Passed = 0;
    failed.setDecodeData("FAILED ONE");
    // NEXTFAIL: a passing cycle does not answer it, the first failed one does, and only once
    EXPECT_EQ(ack("REPORTREQ 255 1 NEXTFAIL"), "!REPORTREQ OK");
    cam->trigger();
    EXPECT_EQ(drain(command, 200), 0u);
    cam->pushRecord(failed);
    EXPECT_EQ(readLine(command, 5000), "!DATAREPORT");
    const std::vector<uint8_t> expected = reportBytes(failed);
    EXPECT_EQ(readBytes(command, expected.size(), 5000), expected);
    cam->pushRecord(failed);
    EXPECT_EQ(drain(command, 200), 0u) << "answered once";

    // cancelled: the failure that follows goes nowhere
    EXPECT_EQ(ack("REPORTREQ 255 1 NEXTFAIL"), "!REPORTREQ OK");
    EXPECT_EQ(ack("REPORTCANCEL"), "!REPORTCANCEL OK");
    cam->pushRecord(failed);
    EXPECT_EQ(drain(command, 200), 0u);

    // a triggered camera answers with the next triggered cycle
    ASSERT_EQ(ack("CONTROL"), "!CONTROL OK");
    ASSERT_EQ(ack("TRIG T"), "!TRIG OK");
    EXPECT_EQ(ack("REPORTREQ 255 0"), "!REPORTREQ OK");
    EXPECT_EQ(drain(command, 200), 0u);
    EXPECT_EQ(ack("VT 2"), "!VT OK");
    EXPECT_EQ(readLine(command, 5000), "!DATAREPORT");
    WireOptions noImage;
    noImage.withImage = false;
    const std::vector<uint8_t> passed = encodeStream(cam->record(), noImage).flat();
    EXPECT_EQ(readBytes(command, passed.size(), 5000), passed);
}

TEST_F(CamsimCyclesTest, StatsResetZeroesTheAnnouncedCounts) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ack("VT 2"), "!VT OK");
    // The camera acknowledges a trigger before it runs the cycle: the last one may still be running.
    std::string counted;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        counted = queryCamera("127.0.0.2", cam->port(Link::Udp), 3000);
        if (counted.rfind("DV_DEVICE SIMCAM 1 3 3 0 ", 0) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(counted.rfind("DV_DEVICE SIMCAM 1 3 3 0 ", 0), 0u) << counted;
    ASSERT_EQ(ack("CONTROL"), "!CONTROL OK");
    EXPECT_EQ(ack("STATS RESET"), "!STATS OK");
    const std::string answer = queryCamera("127.0.0.2", cam->port(Link::Udp), 3000);
    EXPECT_EQ(answer.rfind("DV_DEVICE SIMCAM 1 0 0 0 ", 0), 0u) << answer;
}

TEST_F(CamsimCyclesTest, CalibrationLearnSetsCalibratedWithTheNextCycle) {
    auto query = [&](const std::string& line) {
        sendCommand(command, line);
        const std::string value = readLine(command, 3000);
        EXPECT_EQ(readLine(command, 3000), "!CALIBRATED OK");
        return value;
    };
    EXPECT_EQ(query("CALIBRATED ?"), "CALIBRATED FALSE");
    ASSERT_EQ(ack("CONTROL"), "!CONTROL OK");
    EXPECT_EQ(ack("LEARN CALIBRATE"), "!LEARN OK");
    EXPECT_EQ(query("CALIBRATED ?"), "CALIBRATED FALSE") << "not before its cycle";
    EXPECT_EQ(ack("vt 2"), "!vt OK");
    EXPECT_EQ(query("CALIBRATED ?"), "CALIBRATED TRUE");
    EXPECT_EQ(ack("CALIBRATED FALSE"), "!CALIBRATED OK");
    EXPECT_EQ(query("CALIBRATED ?"), "CALIBRATED FALSE");
}

TEST(CamsimRamDrive, CaptureFromFilesNeedsThemAndDriveDeleteTakesThem) {
    if (!havePythonFtp()) GTEST_SKIP() << "Python's ftplib missing";
    CameraConfig cfg = quietConfig("127.0.0.2");
    cfg.ftpPort = 0;
    Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    int fd = connectTcp("127.0.0.2", cam.port(Link::Command));
    ASSERT_GE(fd, 0);
    auto ack = [&](const std::string& line) {
        sendCommand(fd, line);
        return readLine(fd, 3000);
    };
    ASSERT_EQ(ack("CONTROL"), "!CONTROL OK");
    EXPECT_EQ(ack("CAPTURE FILES"), "!CAPTURE ERROR") << "no drive";
    EXPECT_EQ(ack("drivecreate files 40960"), "!drivecreate OK");
    EXPECT_EQ(ack("CAPTURE FILES"), "!CAPTURE ERROR") << "no files on it";
    ASSERT_TRUE(ftpUpload("127.0.0.2", cam.port(Link::Ftp), {{"/filesd0/a.bmp", "BM-picture"}}));
    EXPECT_EQ(ack("CAPTURE FILES"), "!CAPTURE OK");
    EXPECT_EQ(ack("CAPTURE CAMERA"), "!CAPTURE OK");
    EXPECT_EQ(ack("DRIVEDELETE FILES"), "!DRIVEDELETE OK");
    EXPECT_EQ(cam.drives().count("files"), 0u);
    EXPECT_EQ(cam.receivedFiles().count("/filesd0/a.bmp"), 0u);
    EXPECT_EQ(ack("DRIVEDELETE FILES"), "!DRIVEDELETE ERROR") << "gone";
    EXPECT_EQ(ack("CAPTURE FILES"), "!CAPTURE ERROR");
    ::close(fd);
}

}  // namespace
