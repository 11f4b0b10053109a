// The camera's learn, seen from raw clients: each learn command arms one learn that the next cycle
// carries in its learn status, a decoder learn changes the decoder settings that "UNLEARN" puts
// back, malformed learns are refused, "LEARNCANCEL" disarms, and on the serial line the learn's
// record comes unasked.
#include "sim_testing.h"

#include <gtest/gtest.h>

using namespace camsim;
using namespace simtest;

namespace {

// An upper limit for waits and reads that normally end much sooner; only a failing test spends it.
constexpr int kWaitMs = 20000;

// Each test works over two connections: commands and acknowledgements on one, cycle records on the
// other. A test triggers a cycle with cycleCarries and reads from the record's learn status what
// the camera did with the learn.
class CamsimLearnTest : public ::testing::Test {
protected:
    void SetUp() override {
        CameraConfig cfg = quietConfig("127.0.0.2");
        cfg.record = sampleRecord(kVerifyNone, 8, 4);
        cam = std::make_unique<Camera>(cfg);
        std::string err;
        ASSERT_TRUE(cam->start(&err)) << err;
        command = connectTcp("127.0.0.2", cam->port(Link::Command));
        ASSERT_GE(command, 0);
        report = connectTcp("127.0.0.2", cam->port(Link::Report));
        ASSERT_GE(report, 0);
        // A connect can succeed before the camera has taken the connection in. Without this wait
        // the first cycle could run with no report client, and its record would never arrive.
        ASSERT_TRUE(cam->waitFor([&] { return cam->connections(Link::Report) == 1; }, kWaitMs));
        ASSERT_EQ(ack("CONTROL"), "!CONTROL OK");
    }
    void TearDown() override {
        if (command >= 0) ::close(command);
        if (report >= 0) ::close(report);
    }
    std::string ack(const std::string& line) {
        sendCommand(command, line);
        return readLine(command, kWaitMs);
    }
    // One virtual trigger: true when its record is the template with exactly that learn status.
    bool cycleCarries(int32_t learnStatus) {
        // Only the learn status differs from the template, so the byte comparison also shows that
        // a learn changes nothing else in the record. Reading exactly the expected length leaves
        // the stream at the start of the next record for the following call.
        CycleRecord expected = cam->record();
        expected.LearnStatus = learnStatus;
        const std::vector<uint8_t> bytes = encodeStream(expected, WireOptions{}).flat();
        EXPECT_EQ(ack("VT 2"), "!VT OK");
        return readBytes(report, bytes.size(), kWaitMs) == bytes;
    }
    std::unique_ptr<Camera> cam;
    int command = -1, report = -1;
};

TEST_F(CamsimLearnTest, EachLearnCommandIsCarriedByTheNextCycleOnly) {
    struct Case {
        const char* line;
        int decoderResult;
        // The decoder's result, plus 4 if the command includes PHOTO: result 2 with PHOTO gives 6,
        // result 1 gives 5. With NONE the decoder's result does not count, so "LEARNEX NONE PHOTO"
        // gives 4 although the result is set to 2. A cycle without a learn carries -1.
        int32_t status;
        const char* numdm;  // after the learn (the camera starts with "0")
        const char* pol;    // after the learn (the camera starts with "AUTO")
    };
    // Result 2 sets both NUMDM and POL, result 1 only POL, result 0 neither. LEARNASSIST sets POL
    // to its own last word, the other commands to "DL".
    const Case cases[] = {
        {"LEARN BOTH", 2, 2, "1", "DL"},
        {"LEARNEX BOTH NONE", 2, 2, "1", "DL"},
        {"LEARNEX NONE PHOTO", 2, 4, "0", "AUTO"},
        {"LEARNEX BOTH PHOTO", 2, 6, "1", "DL"},
        {"learnex both photo", 1, 5, "0", "DL"},
        {"LEARNEX BOTH PHOTO", 0, 4, "0", "AUTO"},
        {"LEARNASSIST 100 100 200 100 200 200 100 200 8 8 LD", 2, 2, "1", "LD"},
        {"LEARNASSIST 100 100 200 100 200 200 100 200 8 8 DL", 1, 1, "0", "DL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        cam->setSetting("NUMDM", "0");
        cam->setSetting("POL", "AUTO");
        cam->setLearnResult(c.decoderResult);
        // Keeps the letter case of the line, as the acknowledgement does: "learnex both photo" is
        // answered "!learnex OK".
        const std::string word = std::string(c.line).substr(0, std::string(c.line).find(' '));
        ASSERT_EQ(ack(c.line), "!" + word + " OK");
        EXPECT_TRUE(cam->learnArmed());
        EXPECT_EQ(cam->setting("NUMDM"), "0") << "nothing changes before the cycle";
        EXPECT_TRUE(cycleCarries(c.status));
        EXPECT_FALSE(cam->learnArmed());
        EXPECT_EQ(cam->setting("NUMDM"), c.numdm);
        EXPECT_EQ(cam->setting("POL"), c.pol);
        EXPECT_TRUE(cycleCarries(-1)) << "one cycle carries the learn";
        // Accepted after each row, including those whose learn changed no setting.
        ASSERT_EQ(ack("UNLEARN"), "!UNLEARN OK");
        EXPECT_EQ(cam->setting("NUMDM"), "0");
        EXPECT_EQ(cam->setting("POL"), "AUTO");
    }
}

// Two learns, then one undo: the settings from before the first come back.
TEST_F(CamsimLearnTest, UnlearnRestoresTheSettingsFromBeforeTheFirstLearn) {
    cam->setSetting("NUMDM", "0");
    cam->setSetting("POL", "AUTO");
    // The decoder's result is left at its default, which acts as 2 here. POL goes from "AUTO" to
    // "LD" and with the next learn to "DL". UNLEARN has to bring back "AUTO" and not "LD", so the
    // second learn must not overwrite the settings kept by the first.
    ASSERT_EQ(ack("LEARNASSIST 1 2 3 4 5 6 7 8 10 12 LD"), "!LEARNASSIST OK");
    EXPECT_TRUE(cycleCarries(2));
    ASSERT_EQ(ack("LEARN BOTH"), "!LEARN OK");
    EXPECT_TRUE(cycleCarries(2));
    EXPECT_EQ(cam->setting("POL"), "DL");
    ASSERT_EQ(ack("UNLEARN"), "!UNLEARN OK");
    EXPECT_EQ(cam->setting("NUMDM"), "0");
    EXPECT_EQ(cam->setting("POL"), "AUTO");
    ASSERT_EQ(ack("UNLEARN"), "!UNLEARN OK") << "nothing left to undo";
    EXPECT_EQ(cam->setting("POL"), "AUTO");
}

TEST_F(CamsimLearnTest, MalformedLearnsAreRefusedAndArmNothing) {
    // LEARNEX takes exactly two words, the decoder's before the photometry's. LEARNASSIST takes
    // ten numbers and then LD or DL. The rows leave out, swap, add or spoil one of these.
    const char* const refused[] = {
        "LEARNEX BOTH",
        "LEARNEX PHOTO BOTH",
        "LEARNEX BOTH NONE EXTRA",
        "LEARNASSIST 100 100 200 100 200 200 100 200 8 8",
        "LEARNASSIST 100 100 200 100 200 200 100 200 8 8 XY",
        "LEARNASSIST 100 100 200 100 200 200 100 200 8 x DL",
        "LEARNASSIST 100 100 200 100 200 200 100 200 8 8 DL 9",
    };
    for (const char* line : refused) {
        SCOPED_TRACE(line);
        const std::string word = std::string(line).substr(0, std::string(line).find(' '));
        EXPECT_EQ(ack(line), "!" + word + " ERROR");
        EXPECT_FALSE(cam->learnArmed());
    }
    // A single cycle after all the refusals is enough: a learn armed by any of them would show in
    // its status.
    EXPECT_TRUE(cycleCarries(-1));
}

TEST_F(CamsimLearnTest, CancelDisarmsAndALearnNeedsControl) {
    ASSERT_EQ(ack("LEARN BOTH"), "!LEARN OK");
    ASSERT_EQ(ack("LEARNCANCEL"), "!LEARNCANCEL OK");
    EXPECT_FALSE(cam->learnArmed());
    // The cancelled learn must not turn up in a later cycle either.
    EXPECT_TRUE(cycleCarries(-1));
    ASSERT_EQ(ack("RELEASE"), "!RELEASE OK");
    EXPECT_EQ(ack("LEARNEX BOTH PHOTO"), "!LEARNEX ERROR");
    EXPECT_FALSE(cam->learnArmed());
    EXPECT_EQ(ack("LEARNCANCEL"), "!LEARNCANCEL OK") << "a cancel needs no control";
}

// Nobody asks for a report on the serial line, yet the cycle that ends the learn comes by XMODEM
// after the trigger's acknowledgement; an ordinary cycle does not.
TEST(CamsimLearnSerial, TheLearnsRecordComesUnasked) {
    testsupport::TempDir dir;
    CameraConfig cfg = quietConfig("127.0.0.5");
    cfg.udp = false;
    // With these ports at -1 and UDP off, the serial line is the one link this test uses.
    cfg.commandPort = cfg.reportPort = cfg.imagePort = -1;
    cfg.serialPath = dir.file("ttyCAM");
    cfg.serialCreatePty = true;
    cfg.record = sampleRecord(kVerifyNone, 8, 4);
    Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    const int fd = SocatPair::openRaw(cam.serialDevice());
    ASSERT_GE(fd, 0);
    for (const char* line : {"CONTROL", "VT 2"}) {
        sendCommand(fd, line);
        EXPECT_EQ(readLine(fd, kWaitMs), "!" + std::string(line).substr(0, std::string(line).find(' ')) + " OK");
    }
    // Checked before any learn is armed, so that the report further down can be put down to the
    // learn and not to the trigger.
    EXPECT_EQ(drain(fd, 200), 0u) << "an ordinary cycle stays on the camera";
    sendCommand(fd, "LEARNEX BOTH PHOTO");
    EXPECT_EQ(readLine(fd, kWaitMs), "!LEARNEX OK");
    sendCommand(fd, "VT 2");
    EXPECT_EQ(readLine(fd, kWaitMs), "!VT OK");
    // The order on the line is fixed: the trigger's acknowledgement, this header, the line with
    // the size, then the XMODEM blocks. The test has to read each line before it starts the
    // receiver.
    EXPECT_EQ(readLine(fd, kWaitMs), "!DATAREPORT");
    CycleRecord expectedRec = cam.record();
    // 2 from the decoder, which is left at its default, plus 4 for PHOTO.
    expectedRec.LearnStatus = 6;
    std::vector<uint8_t> expected;
    WireOptions w;
    // The record comes without its image on the serial line, and the size announced below has to
    // match that shorter form.
    w.withImage = false;
    appendSerialRecord(expected, expectedRec, w, 0);
    EXPECT_EQ(readLine(fd, kWaitMs), "XMODEM: 0 " + std::to_string(expected.size()));
    std::vector<uint8_t> got;
    const XmodemResult r = xmodemReceive(fd, got, nullptr, kWaitMs);
    EXPECT_TRUE(r.ok) << r.error;
    // XMODEM fills up its last block, so more bytes than the announced size may arrive. Only the
    // record's own length is compared.
    ASSERT_GE(got.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));
    ::close(fd);
}

}  // namespace
