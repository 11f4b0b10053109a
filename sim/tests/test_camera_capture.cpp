// The image file name a cycle's record carries, seen on the report link of a raw TCP client: the
// template's until the first "CAPTURE", then after "CAPTURE FILES" the files of drive "files" in
// turn, after "CAPTURE CAMERA" none; a record pushed as given keeps its own.
#include "sim_testing.h"

#include <gtest/gtest.h>

using namespace camsim;
using namespace simtest;

namespace {

TEST(CamsimCapture, CyclesNameTheDrivesFilesInTurnUntilTheCameraIsChosen) {
    if (!havePythonFtp()) GTEST_SKIP() << "Python's ftplib missing";
    CameraConfig cfg = quietConfig("127.0.0.2");
    cfg.ftpPort = 0;
    cfg.record = sampleRecord(kVerifyNone, 8, 4);
    cfg.record.ImageFileName = "template.bmp";
    Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    const int command = connectTcp("127.0.0.2", cam.port(Link::Command));
    ASSERT_GE(command, 0);
    const int report = connectTcp("127.0.0.2", cam.port(Link::Report));
    ASSERT_GE(report, 0);
    ASSERT_TRUE(cam.waitFor([&] { return cam.connections(Link::Report) == 1; }, 5000));
    const auto ack = [&](const std::string& line) {
        sendCommand(command, line);
        return readLine(command, 3000);
    };
    // The record the report link carries next, with this image file name.
    const auto recordNamed = [&](const std::string& name) {
        CycleRecord r = cfg.record;
        r.ImageFileName = name;
        return encodeStream(r, WireOptions{}).flat();
    };
    const auto nextRecord = [&](size_t size) { return readBytes(report, size, 5000); };

    ASSERT_EQ(ack("CONTROL"), "!CONTROL OK");
    ASSERT_EQ(ack("drivecreate files 40960"), "!drivecreate OK");
    ASSERT_TRUE(ftpUpload("127.0.0.2", cam.port(Link::Ftp),
                          {{"/filesd0/b.tif", "II*-b"}, {"/filesd0/a.bmp", "BM-a"}, {"/filesd0/c.bmp", "BM-c"}}));

    const struct {
        const char* line;  // "" a cycle only
        const char* name;  // of the cycle after the line
    } steps[] = {
        {"", "template.bmp"},
        {"CAPTURE FILES", "a.bmp"},
        {"", "b.tif"},
        {"", "c.bmp"},
        {"", "a.bmp"},
        {"CAPTURE CAMERA", ""},
        {"", ""},
        {"CAPTURE FILES", "a.bmp"},
        {"DRIVEDELETE FILES", ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.line) + " -> " + step.name);
        if (*step.line) {
            const std::string word = std::string(step.line).substr(0, std::string(step.line).find(' '));
            ASSERT_EQ(ack(step.line), "!" + word + " OK");
        }
        ASSERT_EQ(ack("VT 2"), "!VT OK");
        const std::vector<uint8_t> expected = recordNamed(step.name);
        EXPECT_EQ(nextRecord(expected.size()), expected);
    }

    // A record pushed as given keeps the name it has.
    ASSERT_EQ(ack("drivecreate files 40960"), "!drivecreate OK");
    ASSERT_TRUE(ftpUpload("127.0.0.2", cam.port(Link::Ftp), {{"/filesd0/a.bmp", "BM-a"}}));
    ASSERT_EQ(ack("CAPTURE FILES"), "!CAPTURE OK");
    CycleRecord pushed = cfg.record;
    pushed.ImageFileName = "own.bmp";
    cam.pushRecord(pushed);
    const std::vector<uint8_t> own = encodeStream(pushed, WireOptions{}).flat();
    EXPECT_EQ(nextRecord(own.size()), own);
    ::close(command);
    ::close(report);
}

}  // namespace
