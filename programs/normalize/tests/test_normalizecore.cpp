// The run's procedures step by step: the offset code, the offset, gain and exposure searches'
// rules on given statistics, and the memory of the commands last sent.
#include <gtest/gtest.h>

#include "programs/normalize/tests/normalize_run_testing.h"

namespace {

using namespace normalize;
using normtest::RecordingView;
using normtest::ScriptedPort;

TEST(NormalizeCore, AdcCommands) {
    // The code is one sign digit, 1 for a negative offset, and two hex digits of the magnitude, of
    // which only the low byte is kept. 300 is 0x12C and gives 02C, -300 gives 12C, and 256 wraps
    // round to 000.
    const std::pair<long, const char*> table[] = {{-5, "105"}, {-1, "101"}, {0, "000"},  {255, "0FF"},
                                                  {256, "000"}, {300, "02C"}, {-300, "12C"}, {10, "00A"}};
    for (const auto& [offset, code] : table) {
        ScriptedPort port;
        RecordingView view;
        NormalizeCore core(port, view);
        // The offset is a plain number on the core; BuildAdcCommand turns it into the command and
        // also leaves the bare code in g_strAdcCode, which a finished offset search is later
        // compared with.
        core.g_nCoarseOffset = offset;
        EXPECT_EQ(core.BuildAdcCommand(), std::string("ADC 4 ") + code) << offset;
        EXPECT_EQ(core.g_strAdcCode, code);
    }
    // Exposure comes first, gain second, and the last four numbers are fixed. Later tests build
    // their expected commands with PhotoCommand itself, so a change of wording shows only here.
    EXPECT_EQ(PhotoCommand(1000, 200), "PHOTOEX MANUAL 1000 200 30 10030 150 410");
    // Seconds are rounded to the nearest whole number and a half goes to the even one: 1500 ms and
    // 2500 ms both read 2 seconds. Thousands are set off by a comma.
    const std::pair<std::int64_t, const char*> elapsed[] = {
        {0, "0 seconds"}, {1500, "2 seconds"}, {2500, "2 seconds"}, {1234567, "1,235 seconds"}};
    for (const auto& [ms, text] : elapsed) EXPECT_EQ(ElapsedText(ms), text) << ms;
}

// One offset step from a given state: direction, step, reversal count, and the stop.
TEST(NormalizeCore, OffsetSteps) {
    // The fields down to reversals are loaded into a fresh core, the rest are expected after one
    // call. In the third-reversal row the dark mean is 6 above the target, but the turn raises the
    // count from 2 to 3, so the step is half of the last 5, whole, which is 2, and -20 goes to
    // -22.
    const struct {
        const char* name;
        bool lightOn;
        double dark, light, target;
        // A last step of 200 is larger than the step any row here takes, so a row that starts with
        // it cannot count a turn by step size. The black image moves the offset by 10 yet records
        // a step of 1, the error itself.
        long offset, lastStep;
        bool lastUp;
        long reversals;
        // after
        long offsetAfter, stepAfter, reversalsAfter;
        // False only in the rows that stop. With the light on, a dark mean of 5.5 against 5.0 is
        // close enough; a black image with the light off goes on by 10 even at 0.4 from its
        // target.
        bool searching;
    } table[] = {
        {"black image, light off: +10", false, 0, 0, 1.0, 0, 200, false, 2, 10, 1, 0, true},
        {"light off, above the target", false, 0, 12, 1.0, 0, 200, true, 0, -11, 11, 0, true},
        {"light on: the dark mean counts", true, 9, 180, 5.0, -20, 200, true, 0, -24, 4, 0, true},
        {"a step as large the other way counts", true, 9, 180, 5.0, -20, 4, true, 1, -24, 4, 2, true},
        {"the same way counts nothing", true, 9, 180, 5.0, -20, 4, false, 1, -24, 4, 1, true},
        {"third reversal: half the last step", true, 11, 180, 5.0, -20, 5, true, 2, -22, 2, 3, true},
        {"a smaller step above 1 clears", true, 8, 180, 5.0, -20, 10, false, 2, -23, 3, 0, true},
        {"a smaller step of 1 keeps the count", true, 5.6, 180, 5.0, -20, 10, true, 2, -21, 1, 2, true},
        {"a step of 0 becomes 1", true, 4.4, 180, 5.0, -20, 10, true, 2, -19, 1, 2, true},
        {"within half a level: stop", true, 5.5, 180, 5.0, -20, 10, true, 2, -20, 10, 0, false},
        {"four reversals: stop", true, 40, 180, 5.0, -20, 10, true, 4, -20, 10, 0, false},
        {"dark image within half a level never stops", false, 0, 0, 0.4, 0, 200, false, 0, 10, 1, 0, true},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        RecordingView view;
        NormalizeCore core(port, view);
        core.g_bLightOn = c.lightOn;
        // The order is dark mean, light mean, spread of the light levels. Swapping the first two
        // would make the rows with the light on search on the wrong mean.
        core.m_stats = {c.dark, c.light, 0};
        core.g_nCoarseOffset = c.offset;
        // Gives g_strAdcCode the code of the starting offset, 114 for -20, because a stop sends no
        // command and its row then compares g_strCoarseOffset with that code.
        core.BuildAdcCommand();
        core.g_nLastOffsetStep = c.lastStep;
        core.g_bLastOffsetUp = c.lastUp;
        core.nOffsetReversals = c.reversals;
        core.g_bCalibratingOffset = true;
        core.CalibrateOffset(c.target);
        EXPECT_EQ(core.g_nCoarseOffset, c.offsetAfter);
        EXPECT_EQ(core.g_nLastOffsetStep, c.stepAfter);
        EXPECT_EQ(core.nOffsetReversals, c.reversalsAfter);
        EXPECT_EQ(core.g_bCalibratingOffset, c.searching);
        // The step is reported on a stop as well as on a move, so the check stands outside the
        // branch.
        EXPECT_EQ(view.steps.back(), "Calibrate Coarse Offset");
        if (c.searching) {
            EXPECT_EQ(port.sent.back(), "VT 2");
            // The new offset has to go out before the trigger, or the next image would be taken
            // with the old one. What lies between the two is left open here.
            EXPECT_EQ(port.sent.front(), AdcCommand(c.offsetAfter));
        } else {
            EXPECT_TRUE(port.sent.empty()) << "a stop takes no image";
            EXPECT_EQ(core.g_strCoarseOffset, core.g_strAdcCode);
        }
    }
}

// One gain step: the step from the error, the damping of lights 2 and 5, the limits, the stop.
TEST(NormalizeCore, GainSteps) {
    // With useMean set the mean itself is compared with the target. Without it the rows fit the
    // mean plus three times the spread: 127.5 + 3 x 41.9 is 253.2, on the target of 253, and 250 +
    // 3 x 3 is 259, over 254, which takes the gain down by 10.
    const struct {
        const char* name;
        int light;
        double mean, stdDev;
        long target;
        bool useMean;
        long gain;
        bool lastUp;
        long reversals;
        // after
        long gainAfter;
        // Each row that changes the gain also stores it as text. The close-enough row changes
        // nothing and expects the text still empty.
        const char* text;
        long reversalsAfter;
        // An extrapolated gain ends the search at once. From 200 with a mean of 127.5 it is 200 +
        // 20 log10(255 / 127.5) / 0.045 + 18, about 351.8, stored as 352.
        bool searching;
    } table[] = {
        {"error 20: step 20", 0, 180, 0, 200, true, 300, true, 0, 320, "320", 0, true},
        {"light 2: 20 becomes 5", 2, 180, 0, 200, true, 300, true, 0, 305, "305", 0, true},
        {"light 5: 20 becomes 10", 5, 180, 0, 200, true, 300, true, 0, 310, "310", 0, true},
        {"error 10 or less: 1", 0, 190.5, 0, 200, true, 300, true, 0, 301, "301", 0, true},
        {"down by the error", 0, 230, 0, 200, true, 300, false, 0, 270, "270", 0, true},
        {"a turn counts", 0, 230, 0, 200, true, 300, true, 1, 270, "270", 2, true},
        {"third turn: step 1", 0, 230, 0, 200, true, 300, true, 2, 299, "299", 3, true},
        {"below 0 stores 0", 0, 230, 0, 200, true, 5, false, 0, 0, "0", 0, true},
        {"over 254: down by 10", 0, 250, 3, 253, false, 300, false, 0, 290, "290", 0, true},
        {"close enough: stop", 0, 199.3, 0, 200, true, 300, true, 0, 300, "", 0, false},
        {"extrapolated to full scale", 0, 127.5, 41.9, 253, false, 200, true, 0, 352, "352", 0, false},
        {"extrapolated near full scale", 0, 253.5, 0, 253, false, 100, true, 0, 119, "119", 0, false},
        // A dim, spread image on target: 1000 + 20 log10(255 / 10) / 0.045 + 18 is 1643, more than
        // the camera has.
        {"extrapolated past the largest gain: 1023", 0, 10, 81, 253, false, 1000, true, 0, 1023, "1023", 0, false},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        RecordingView view;
        NormalizeCore core(port, view);
        // The light number decides the damping: an error of 20 is a step of 20 for light 0, a
        // quarter of that for light 2 and half for light 5.
        core.LightSelected = c.light;
        core.m_stats = {5, c.mean, c.stdDev};
        core.g_nGain = c.gain;
        core.g_bLastGainUp = c.lastUp;
        core.nGainReversals = c.reversals;
        core.g_nSample = 1;
        core.g_bCalibratingGain = true;
        core.CalibrateGain(c.target, c.useMean);
        EXPECT_EQ(core.g_nGain, c.gainAfter);
        EXPECT_EQ(core.g_strGain, c.text);
        EXPECT_EQ(core.nGainReversals, c.reversalsAfter);
        EXPECT_EQ(core.g_bCalibratingGain, c.searching);
        EXPECT_EQ(view.steps.back(), "Normalize Gain");
    }
}

// Four turns end the search on the closer of the last two gains.
TEST(NormalizeCore, GainStopKeepsTheCloserOfTheLastTwo) {
    // The target is 200. In the first row 199.6 was measured at gain 310 and 201.0 at 312, so 310
    // is kept. The last row is a tie, 1.0 either way, and the earlier gain wins.
    const struct {
        double previous, now;
        long kept;
    } table[] = {{199.6, 201.0, 310}, {201.0, 199.6, 312}, {201.0, 199.0, 310}};
    for (const auto& c : table) {
        ScriptedPort port;
        RecordingView view;
        NormalizeCore core(port, view);
        core.m_stats = {5, c.now, 0};
        core.g_nGain = 312;
        core.g_nPrevGain = 310;
        // The previous measure belongs to g_nPrevGain; the two must change together, or the
        // comparison would pick a gain by another gain's result.
        core.dPrevGainMeasure = c.previous;
        core.nGainReversals = 4;
        core.g_nSample = 1;
        core.g_bCalibratingGain = true;
        core.CalibrateGain(200, true);
        EXPECT_FALSE(core.g_bCalibratingGain);
        EXPECT_EQ(core.g_nGain, c.kept) << c.previous << " / " << c.now;
        // The text is written here even for 199.6, which is also close to the target. The
        // close-enough stop of the previous test leaves it empty, so the count of turns is what
        // decides first.
        EXPECT_EQ(core.g_strGain, std::to_string(c.kept));
        // Cleared on the stop, so that the next gain search does not start with its turns used up.
        EXPECT_EQ(core.nGainReversals, 0);
    }
}

// The exposure search: its start, coarse steps of 10 (5) times the error, halving at a turn, the
// range, and the stop after two smallest steps.
TEST(NormalizeCore, ExposureSteps) {
    {
        ScriptedPort port;
        RecordingView view;
        NormalizeCore core(port, view);
        // The setup takes the gain from the text a finished gain search leaves, and turns it back
        // into the number that the photometry command needs.
        core.g_strGain = "412";
        core.CalibrateExposureSetup();
        EXPECT_EQ(core.g_nExposure, 1000);
        EXPECT_EQ(core.g_nExposureStep, 1000);
        EXPECT_EQ(core.g_nGain, 412);
        EXPECT_TRUE(core.g_bCalibratingExposure);
        // A fresh core has sent nothing yet, so both settings go out, and both before the trigger
        // that takes the first image with them.
        EXPECT_EQ(port.sent, (std::vector<std::string>{"ADC 4 000", PhotoCommand(1000, 412), "VT 2"}));
    }
    // The target is 200. Coarse steps come from the error: at 250 it is 50, the step is 500 and
    // 3000 goes to 2500. In the fine phase the old step is kept, and halved only when the
    // direction turns: at 210 after going up, 40 becomes 20 and 1000 goes to 980.
    const struct {
        const char* name;
        int hardware, light;
        double mean, previousMean;
        long exposure, step;
        bool up, fine;
        long minSteps;
        // after
        long exposureAfter, stepAfter, minStepsAfter;
        bool searching;
    } table[] = {
        {"coarse: 10 x error", 0, 0, 100, 100, 1000, 1000, true, false, 0, 2000, 1000, 0, true},
        {"coarse down", 0, 0, 250, 100, 3000, 1000, true, false, 0, 2500, 500, 0, true},
        {"ten channels, light 3: 5 x error", 10, 3, 100, 100, 1000, 1000, true, false, 0, 1500, 500, 0, true},
        {"ten channels, light 7: 10 x error", 10, 7, 100, 100, 1000, 1000, true, false, 0, 2000, 1000, 0, true},
        {"one light, light 3: 10 x error", 1, 3, 100, 100, 1000, 1000, true, false, 0, 2000, 1000, 0, true},
        {"fine: the step stays", 0, 0, 190, 180, 1000, 40, true, false, 0, 1040, 40, 0, true},
        {"fine: halved at a turn", 0, 0, 210, 190, 1000, 40, true, true, 0, 980, 20, 0, true},
        {"a coarse error after the fine phase halves too", 0, 0, 250, 190, 1000, 40, true, true, 0, 980, 20, 0, true},
        {"the smallest step at a turn counts", 0, 0, 201, 199, 1000, 1, true, true, 0, 999, 1, 1, true},
        {"never above 20000", 0, 0, 100, 100, 19900, 1000, true, false, 0, 20000, 1000, 0, true},
        {"never below 30", 0, 0, 255, 100, 300, 1000, true, false, 0, 30, 550, 0, true},
        {"close enough: stop", 0, 0, 200.4, 190, 1000, 40, true, true, 0, 1000, 40, 0, false},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        RecordingView view;
        NormalizeCore core(port, view);
        // The factor of 5 needs both values: light 3 on ten-channel hardware steps by 500 for an
        // error of 100, while light 3 on one-light hardware, or light 7 on ten channels, steps by
        // 1000.
        core.m_settings.hardware = c.hardware;
        core.LightSelected = c.light;
        core.m_stats = {5, c.mean, 0};
        core.g_dPrevLightMean = c.previousMean;
        core.g_nExposure = c.exposure;
        core.g_nExposureStep = c.step;
        core.g_bExposureUp = c.up;
        core.bExposureFine = c.fine;
        core.nExposureMinSteps = c.minSteps;
        core.g_bCalibratingExposure = true;
        core.CalibrateExposure();
        EXPECT_EQ(core.g_nExposure, c.exposureAfter);
        EXPECT_EQ(core.g_nExposureStep, c.stepAfter);
        EXPECT_EQ(core.nExposureMinSteps, c.minStepsAfter);
        EXPECT_EQ(core.g_bCalibratingExposure, c.searching);
        if (!c.searching) {
            EXPECT_EQ(core.g_strExposure, std::to_string(c.exposureAfter));
        }
    }
}

// After two smallest steps the search stops on the closer of the last two exposures.
TEST(NormalizeCore, ExposureMinimumStepStop) {
    // 199.2 at exposure 1000 is 0.8 off and 201.0 at 1001 is 1.0 off, so 1000 is kept. In the last
    // row both are 1.0 off and the earlier exposure wins, as with the gains.
    const struct {
        double previous, now;
        long kept;
    } table[] = {{199.2, 201.0, 1000}, {201.0, 199.5, 1001}, {199.0, 201.0, 1000}};
    for (const auto& c : table) {
        ScriptedPort port;
        RecordingView view;
        NormalizeCore core(port, view);
        core.m_stats = {5, c.now, 0};
        core.g_dPrevLightMean = c.previous;
        core.g_nExposure = 1001;
        core.g_nPrevExposure = 1000;
        core.nExposureMinSteps = 2;
        core.bExposureFine = true;
        core.g_bCalibratingExposure = true;
        core.CalibrateExposure();
        EXPECT_FALSE(core.g_bCalibratingExposure);
        EXPECT_EQ(core.g_nExposure, c.kept) << c.previous << " / " << c.now;
        EXPECT_EQ(core.g_strExposure, std::to_string(c.kept));
        // The count and the fine flag are cleared together. Left set, they would end the next
        // search early or deny it its coarse steps.
        EXPECT_EQ(core.nExposureMinSteps, 0);
        EXPECT_FALSE(core.bExposureFine);
        // The view is given the exposure that was kept, which in the first row is 1000 although
        // the last image was taken at 1001.
        EXPECT_EQ(view.shown, (std::vector<long>{0, c.kept, 200}));
    }
}

// A step whose settings were the last ones sent sends only the trigger, whichever search sent them.
TEST(NormalizeCore, UnchangedSettingsSendOnlyTheTrigger) {
    // The offset and the photometry are remembered separately. A new gain repeats only the
    // photometry command, a new offset only the ADC command, and the trigger goes out each time
    // because it is what takes the image.
    ScriptedPort port;
    RecordingView view;
    NormalizeCore core(port, view);
    core.g_nCoarseOffset = -3;
    core.g_nExposure = 500;
    core.g_nGain = 100;
    core.SendCalibrateCommands();
    core.CalibrateGainSetup(500);  // another search, the same settings
    core.g_nGain = 101;
    core.SendCalibrateCommands();
    core.g_nCoarseOffset = -4;
    core.SendCalibrateCommands();
    EXPECT_EQ(port.sent, (std::vector<std::string>{"ADC 4 103", PhotoCommand(500, 100), "VT 2", "VT 2",
                                                   PhotoCommand(500, 101), "VT 2", "ADC 4 104", "VT 2"}));
    // Eight commands were sent but the clock moved by four pauses, one for each trigger; the
    // settings commands add no time.
    EXPECT_EQ(port.now, 4 * kAfterTriggerMs) << "each trigger after its 50 ms pause";
}

}  // namespace
