// The photometric camera over loopback: its offset command, the settings that light the image,
// and the image and exposure and gain each cycle carries on the image link.
#include "sim/photometric.h"
#include "sim_testing.h"

#include <gtest/gtest.h>

using namespace camsim;
using namespace simtest;

namespace {

constexpr int kPhotometricWaitMs = 5000;
constexpr size_t kPixels = size_t(kPhotoWidth) * kPhotoHeight;

class PhotometricCameraTest : public ::testing::Test {
protected:
    void start(bool photometric, int lights) {
        cfg = quietConfig("127.0.0.58");
        cfg.photometric = photometric;
        cfg.lights = lights;
        cfg.record = sampleRecord(kVerifyNone, 16, 16);
        cam = std::make_unique<Camera>(cfg);
        std::string err;
        ASSERT_TRUE(cam->start(&err)) << err;
        cmd = connectTcp(cfg.address, cam->port(Link::Command));
        img = connectTcp(cfg.address, cam->port(Link::Image));
        ASSERT_GE(cmd, 0);
        ASSERT_GE(img, 0);
        ASSERT_TRUE(cam->waitFor([&] { return cam->connections(Link::Image) == 1; }, kPhotometricWaitMs));
    }
    void TearDown() override {
        if (cmd >= 0) ::close(cmd);
        if (img >= 0) ::close(img);
    }
    std::string say(const std::string& line) {
        sendCommand(cmd, line);
        return readLine(cmd, kPhotometricWaitMs);
    }
    // One "VT 2" cycle as the image link delivers it: its exposure, gain and pixels.
    struct Shot {
        int exposure = 0, gain = 0;
        std::vector<uint8_t> pixels;
    };
    Shot shoot() {
        EXPECT_EQ(say("VT 2"), "!VT OK");
        CycleRecord shape = cfg.record;
        shape.setImage(kPhotoWidth, kPhotoHeight, nullptr);
        const size_t head = encodeStream(shape, cfg.wire).head.size();
        const std::vector<uint8_t> bytes = readBytes(img, head + kPixels, kPhotometricWaitMs);
        Shot s;
        if (bytes.size() != head + kPixels) return s;
        s.gain = int32_t(getLE32(bytes.data() + 8 + 596));
        s.exposure = int32_t(getLE32(bytes.data() + 8 + 600));
        EXPECT_EQ(getLE32(bytes.data() + 8 + 608), uint32_t(kPhotoWidth));
        EXPECT_EQ(getLE32(bytes.data() + 8 + 612), uint32_t(kPhotoHeight));
        s.pixels.assign(bytes.begin() + long(head), bytes.end());
        return s;
    }
    static int pixel(const Shot& s, int x, int y) { return s.pixels.at(size_t(y) * kPhotoWidth + x); }

    CameraConfig cfg;
    std::unique_ptr<Camera> cam;
    int cmd = -1, img = -1;
};

// The offset command needs control and its exact form; the image follows offset, PHOTOEX and the
// camera's own light.
TEST_F(PhotometricCameraTest, OffsetExposureGainAndOwnLight) {
    start(true, 0);
    EXPECT_EQ(cam->setting("ILLUM"), "ON");
    EXPECT_EQ(cam->setting("LIGHT_CTL"), "OFF");
    EXPECT_EQ(cam->setting("XLIGHTCHANNELS"), "0");
    EXPECT_EQ(say("ADC 4 105"), "!ADC ERROR") << "without control";
    EXPECT_EQ(say("CONTROL"), "!CONTROL OK");
    Shot automatic = shoot();
    EXPECT_EQ(automatic.exposure, kAutoExposure);
    EXPECT_EQ(automatic.gain, kAutoGain);

    // The offset register is a setting: its query answers it, and "SAVE" keeps it for the next start.
    EXPECT_EQ(say("ADC 4 ?"), "ADC 4 000");
    EXPECT_EQ(readLine(cmd, kPhotometricWaitMs), "!ADC OK");
    EXPECT_EQ(say("ADC 4 114"), "!ADC OK");  // offset -20: black level 2
    for (const char* wrong : {"ADC 4 2FF", "ADC 5 000", "ADC 4 1", "ADC"}) EXPECT_EQ(say(wrong), "!ADC ERROR") << wrong;
    EXPECT_EQ(say("ADC 4 ?"), "ADC 4 114");
    EXPECT_EQ(readLine(cmd, kPhotometricWaitMs), "!ADC OK");
    EXPECT_EQ(say("SAVE BOOT"), "!SAVE OK");
    ASSERT_TRUE(cam->savedSettings().has_value());
    EXPECT_EQ(cam->savedSettings()->at("ADC 4"), "114");
    EXPECT_EQ(say("PHOTOEX MANUAL 1000 0 30 10030 150 410"), "!PHOTOEX OK");
    Shot lit = shoot();
    EXPECT_EQ(lit.exposure, 1000);
    EXPECT_EQ(lit.gain, 0);
    EXPECT_EQ(pixel(lit, 10, 10), 4) << "2 + 0.8 x 3 = 4.4";
    EXPECT_EQ(pixel(lit, 330, 250), 2) << "the black square: 2 + 0.15";

    EXPECT_EQ(say("ILLUM OFF"), "!ILLUM OK");
    Shot dark = shoot();
    EXPECT_EQ(pixel(dark, 10, 10), 2);
    EXPECT_EQ(pixel(dark, 330, 250), 2);
    PhotometricState expected;
    expected.offset = -20;
    expected.exposure = 1000;
    expected.gain = 0;
    expected.efficiency = 0;
    EXPECT_EQ(dark.pixels, renderPhotometric(expected, 0));
}

// With ten channels the image follows the channel LIGHT_CTL names; with one external light only
// its "90" lights the standard.
TEST_F(PhotometricCameraTest, ExternalLightsByChannel) {
    const struct {
        int lights;
        const char* channel;
        double efficiency;
    } table[] = {{10, "45Q", 0.80}, {10, "D", 0.55}, {10, "OFF", 0.0}, {1, "90", 1.0}, {1, "30Q", 0.0}};
    for (const auto& c : table) {
        SCOPED_TRACE(std::to_string(c.lights) + " " + c.channel);
        start(true, c.lights);
        EXPECT_EQ(cam->setting("ILLUM"), "OFF");
        EXPECT_EQ(say("CONTROL"), "!CONTROL OK");
        EXPECT_EQ(say("PHOTOEX MANUAL 2000 100 30 10030 150 410"), "!PHOTOEX OK");
        EXPECT_EQ(say(std::string("LIGHT_CTL ") + c.channel), "!LIGHT_CTL OK");
        const Shot s = shoot();
        PhotometricState expected;
        expected.exposure = 2000;
        expected.gain = 100;
        expected.efficiency = c.efficiency;
        EXPECT_EQ(s.pixels, renderPhotometric(expected, 0));
        TearDown();
        cmd = img = -1;
        cam.reset();
    }
}

// Without the model the camera's image is its record's, and "ADC" is a word it stores.
TEST_F(PhotometricCameraTest, WithoutTheModel) {
    start(false, 0);
    EXPECT_EQ(say("CONTROL"), "!CONTROL OK");
    EXPECT_EQ(say("ADC 4 105"), "!ADC OK");
    EXPECT_EQ(cam->setting("ADC"), "4 105");
    EXPECT_EQ(cam->setting("ILLUM"), "STROBE");
}

}  // namespace
