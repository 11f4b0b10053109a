// The calibration learn light by light, seen from raw TCP clients: after "LEARN CALIBRATE" the
// next triggered cycle is the selected light's calibration record, a pass makes that light
// calibrated, a new light calibration line gives it up, and the light's queries answer its values.
#include "sim_testing.h"

#include <gtest/gtest.h>

using namespace camsim;
using namespace simtest;

namespace {

// Holds one camera with two raw client sockets. Settings and triggers go out on the command link,
// which also carries the replies; records arrive on the report link. Replies are matched only by
// their order, so each test must read every line a command produces before sending the next one.
class CamsimCalibrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        CameraConfig cfg = quietConfig("127.0.0.2");
        cfg.level = 9;
        cfg.record = sampleRecord(kVerifyNone, 8, 4);
        cam = std::make_unique<Camera>(cfg);
        std::string err;
        ASSERT_TRUE(cam->start(&err)) << err;
        command = connectTcp("127.0.0.2", cam->port(Link::Command));
        report = connectTcp("127.0.0.2", cam->port(Link::Report));
        ASSERT_GE(command, 0);
        ASSERT_GE(report, 0);
        // A finished connect on the client side does not mean the camera has registered the link
        // yet; a cycle triggered before that could miss it.
        ASSERT_TRUE(cam->waitFor([&] { return cam->connections(Link::Report) == 1; }, 5000));
        // Writes such as LIGHT_CTL, VERIFY and LEARN are refused from a link that does not hold
        // control, so it is taken once here for every test.
        ASSERT_EQ(ack("CONTROL"), "!CONTROL OK");
    }
    void TearDown() override {
        ::close(command);
        ::close(report);
    }
    // Reads exactly one line, so it suits commands answered by their acknowledgement alone. A
    // query sent this way would leave its acknowledgement behind for the next read.
    std::string ack(const std::string& line) {
        sendCommand(command, line);
        return readLine(command, 3000);
    }
    // The value line of a query (its acknowledgement read too).
    std::string query(const std::string& item) {
        sendCommand(command, item + " ?");
        const std::string value = readLine(command, 3000);
        // The acknowledgement names only the first word: "CALIBRATED 30S_W ?" ends with
        // "!CALIBRATED OK". An item without a space is used whole, as find gives npos.
        const std::string word = item.substr(0, item.find(' '));
        EXPECT_EQ(readLine(command, 3000), "!" + word + " OK") << item;
        return value;
    }
    // One triggered cycle as the report link delivers it.
    std::vector<uint8_t> cycle(const CycleRecord& expected) {
        EXPECT_EQ(ack("vt 2"), "!vt OK");
        // The expected record sets how many bytes are read, so nothing is left over for the next
        // cycle as long as the lengths agree.
        return readBytes(report, encodeStream(expected, WireOptions{}).flat().size(), 5000);
    }
    static std::vector<uint8_t> bytesOf(const CycleRecord& rec) { return encodeStream(rec, WireOptions{}).flat(); }

    std::unique_ptr<Camera> cam;
    int command = -1, report = -1;
};

TEST_F(CamsimCalibrationTest, TheNextCycleIsTheSelectedLightsCalibrationRecord) {
    CalibrationOutcome failing = defaultCalibrationOutcome(3);
    failing.status = 4711;
    CalibrationOutcome undecoded = defaultCalibrationOutcome(2);
    undecoded.decoded = false;
    undecoded.failText = "No symbol found";
    struct Case {
        const char* name;
        const char* light;
        const char* verify;
        int index;
        // An outcome set on the camera is not taken back between rows, so each row uses a
        // different light index.
        std::optional<CalibrationOutcome> outcome;  // none: the default
        int32_t type;
        bool passes;
    };
    const Case cases[] = {
        {"own lighting passes", "OFF", "AIM", 0, std::nullopt, kVerifyAIM, true},
        {"an external light passes", "30S_W", "ISO", 10, std::nullopt, kVerifyISO, true},
        {"a status code fails", "45Q", "DPM", 3, failing, kVerifyDPM, false},
        {"an undecoded symbol fails", "D", "AIM", 2, undecoded, kVerifyAIM, false},
        {"ANSI has no calibration status", "90", "ANSI", 1, std::nullopt, kVerifyANSI, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the global flag, so that a TRUE left by an earlier passing row cannot show up in
        // a row that must fail.
        cam->setSetting("CALIBRATED", "FALSE");
        if (c.outcome) cam->setCalibrationOutcome(c.index, *c.outcome);
        ASSERT_EQ(ack(std::string("LIGHT_CTL ") + c.light), "!LIGHT_CTL OK");
        ASSERT_EQ(ack(std::string("VERIFY ") + c.verify), "!VERIFY OK");
        ASSERT_EQ(ack("LEARN CALIBRATE"), "!LEARN OK");
        const CalibrationOutcome o = c.outcome.value_or(defaultCalibrationOutcome(c.index));
        // Starts from the camera's template, so the comparison also covers the fields a
        // calibration leaves as they were.
        CycleRecord expected = cam->record();
        expected.LearnStatus = 0;
        expected.SelectedLight = c.index;
        expected.SelectedLightName = c.light;
        // One value fills all three flags: 1 for the row with status 4711, which decodes and still
        // fails, and 0 for the undecoded one.
        expected.Decoded = expected.DecodePassed = expected.Located = o.decoded ? 1 : 0;
        expected.DecodeFailString = o.decoded ? "" : o.failText;
        expected.VerifyFlag = 2;
        expected.VerifyType = c.type;
        expected.verify.Status.currentStatus = o.status;
        expected.verify.settings.CellUnit = o.cellUnit;
        expected.verify.settings.ContrastMax = o.contrastMax;
        expected.verify.settings.ContrastMin = o.contrastMin;
        expected.verify.settings.CalMeanLight = o.calMeanLight;
        expected.verify.settings.Calibrated = c.passes ? 1 : 0;
        EXPECT_EQ(cycle(expected), bytesOf(expected));
        // The learn is used up: the next cycle is a plain one.
        EXPECT_EQ(cycle(cam->record()), bytesOf(cam->record()));
        // Asked after the plain cycle, so the answers also show that such a cycle leaves the
        // learned result in place.
        EXPECT_EQ(query("CALIBRATED"), std::string("CALIBRATED ") + (c.passes ? "TRUE" : "FALSE"));
        // Index 0 is the camera's own lighting, "OFF", which is checked through the global query
        // only.
        if (c.index > 0) {
            const std::string name = c.light;
            EXPECT_EQ(query("CALIBRATED " + name), "CALIBRATED " + name + (c.passes ? " TRUE" : " FALSE"));
            EXPECT_EQ(query("CALIBRATED_STRING " + name),
                      "CALIBRATED_STRING " + name + (c.passes ? " \"Calibrated\"" : " \"Not calibrated\""));
        }
        // The measured values are expected from failing rows too; only the calibrated flag and
        // text depend on the pass.
        EXPECT_EQ(query("CELL_UNIT"), "CELL_UNIT " + std::to_string(o.cellUnit));
        EXPECT_EQ(query("CONTRAST"),
                  "CONTRAST " + std::to_string(o.contrastMax) + " " + std::to_string(o.contrastMin));
        EXPECT_EQ(query("CAL_MEAN_LIGHT"), "CAL_MEAN_LIGHT " + std::to_string(o.calMeanLight));
    }
}

TEST_F(CamsimCalibrationTest, EachLightKeepsItsValuesAndItsText) {
    const int lights[] = {0, 1, 5};
    for (int light : lights) {
        const CalibrationOutcome o = defaultCalibrationOutcome(light);
        for (int other : lights)
            if (other != light) {
                // With equal defaults, a mix-up between these lights could go unnoticed in the
                // cell unit.
                EXPECT_NE(defaultCalibrationOutcome(other).cellUnit, o.cellUnit);
            }
    }
    // The text written while a light is selected is kept with that light, and the global one.
    ASSERT_EQ(ack("LIGHT_CTL 30Q"), "!LIGHT_CTL OK");
    // The two spaces inside the quotes must come back unchanged.
    ASSERT_EQ(ack("CALIBRATED_STRING \"December 01 2026  10:11:12\""), "!CALIBRATED_STRING OK");
    EXPECT_EQ(query("CALIBRATED_STRING 30Q"), "CALIBRATED_STRING 30Q \"December 01 2026  10:11:12\"");
    EXPECT_EQ(query("CALIBRATED_STRING"), "CALIBRATED_STRING \"December 01 2026  10:11:12\"");
    EXPECT_EQ(query("CALIBRATED_STRING 90"), "CALIBRATED_STRING 90 \"Not calibrated\"");
    // A value a test set answers as stored.
    cam->setSetting("CELL_UNIT", "999");
    EXPECT_EQ(query("CELL_UNIT"), "CELL_UNIT 999");
}

TEST_F(CamsimCalibrationTest, ANewLightCalibrationLineGivesThatLightsCalibrationUp) {
    ASSERT_EQ(ack("VERIFY AIM"), "!VERIFY OK");
    for (const char* light : {"90", "D"}) {
        ASSERT_EQ(ack(std::string("LIGHT_CTL ") + light), "!LIGHT_CTL OK");
        ASSERT_EQ(ack("LEARN CALIBRATE"), "!LEARN OK");
        ASSERT_EQ(ack("vt 2"), "!vt OK");
        // The trigger is acknowledged before its cycle has run. Going on at once could select the
        // next light while this one's learn is still pending.
        ASSERT_TRUE(cam->waitFor([&] { return cam->setting(std::string("CALIBRATED ") + light) == "TRUE"; }, 5000));
    }
    // The first argument names the light. D is still the selected one after the loop, so 90 losing
    // its calibration while D keeps it shows that the named light counts, not the selected one.
    EXPECT_EQ(ack("XLIGHTCONTRASTCAL 90 75 10400 240"), "!XLIGHTCONTRASTCAL OK");
    EXPECT_EQ(query("CALIBRATED 90"), "CALIBRATED 90 FALSE");
    EXPECT_EQ(query("CALIBRATED D"), "CALIBRATED D TRUE");
    EXPECT_EQ(query("XLIGHTCONTRASTCAL 90"), "XLIGHTCONTRASTCAL 90 75 10400 240");
}

}  // namespace
