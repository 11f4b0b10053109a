// Whole runs in process: the run's procedures against the simulated camera's image model, the
// images measured over the search area as the program measures them. Every light's searches must
// settle: a dark mean within half a level of 5 and a light mean within 0.8 of 200, in the log
// line and in the image the camera renders at the stored values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "programs/normalize/tests/normalize_run_testing.h"

namespace {

using namespace normalize;
using normtest::ModelPort;
using normtest::RecordingView;

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, ',')) out.push_back(f.substr(f.find_first_not_of(' ')));
    return out;
}

struct StoredLight {
    std::string name, code;
    long exposure, gain;
};

// The values of the store commands: "CONTRASTCAL code e g" or "XLIGHTCONTRASTCAL light code e g".
std::vector<StoredLight> storedLights(const std::vector<std::string>& sent) {
    std::vector<StoredLight> out;
    for (const std::string& cmd : sent) {
        std::stringstream in(cmd);
        std::string word;
        in >> word;
        StoredLight s;
        if (word == "CONTRASTCAL") s.name = "own";
        else if (word == "XLIGHTCONTRASTCAL") in >> s.name;
        else continue;
        in >> s.code >> s.exposure >> s.gain;
        out.push_back(s);
    }
    return out;
}

void expectSettled(double dark, double light, const std::string& what) {
    EXPECT_LE(std::fabs(dark - 5.0), 0.5) << what << ": dark mean " << dark;
    EXPECT_LE(std::fabs(light - 200.0), 0.8) << what << ": light mean " << light;
}

TEST(NormalizeRun, SettlesOnTheImageModel) {
    const struct {
        int hardware;
        std::int16_t enabled;
        bool reversed;
        std::vector<std::string> lights;  // stored, in order
    } runs[] = {
        {0, 1023, false, {"own"}},
        {1, 1023, false, {"90"}},
        {10, 1023, false, {"90", "D", "45Q", "30T_NS", "30T_EW", "30Q", "30S_N", "30S_E", "30S_S", "30S_W"}},
        {10, 0x125, true, {"30S_S", "30Q", "45Q", "90"}},
    };
    for (const auto& r : runs) {
        for (int texture : {0, 2}) {
            for (double scale : {0.1, 5.0}) {
                const std::string what = "hardware " + std::to_string(r.hardware) + ", lights " +
                                         std::to_string(r.enabled) + ", texture " + std::to_string(texture) +
                                         ", light scale " + std::to_string(scale);
                SCOPED_TRACE(what);
                ModelPort port(r.hardware, scale, texture);
                RecordingView view;
                NormalizeCore core(port, view);
                RunSettings settings;
                settings.hardware = r.hardware;
                settings.optionIndex = r.hardware == 10 ? 2 : r.hardware;
                settings.lightsEnabled = r.enabled;
                if (r.reversed) settings.lightOrder = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
                settings.logResults = true;
                core.Run(settings);
                EXPECT_TRUE(view.errors.empty()) << view.errors.front();
                const auto stored = storedLights(port.sent);
                ASSERT_EQ(stored.size(), r.lights.size());
                ASSERT_EQ(view.log.size(), r.lights.size() + 1);
                EXPECT_EQ(view.log.back().rfind("Normalization completed in ", 0), 0u);
                for (size_t i = 0; i < stored.size(); ++i) {
                    SCOPED_TRACE(stored[i].name);
                    EXPECT_EQ(stored[i].name, r.lights[i]);
                    const auto f = fields(view.log[i]);
                    ASSERT_EQ(f.size(), 7u) << view.log[i];
                    expectSettled(std::atof(f[5].c_str()), std::atof(f[6].c_str()), "log line");
                    int light = 0;
                    for (int n = 0; n < kLightCount; ++n)
                        if (LightName(n) == stored[i].name) light = n;
                    const ImageStats again = port.Measure(stored[i].code, stored[i].exposure, stored[i].gain, light);
                    expectSettled(again.darkMean, again.lightMean, "image at the stored values");
                }
                EXPECT_LT(port.images, int(r.lights.size()) * 4 * kSearchImageLimit);
                EXPECT_EQ(port.sent.back(), r.hardware == 0 ? "CONTRASTCAL " + stored.back().code + " " +
                                                                  std::to_string(stored.back().exposure) + " " +
                                                                  std::to_string(stored.back().gain)
                                                            : "LIGHT_CTL OFF");
                EXPECT_TRUE(view.frame);
                EXPECT_TRUE(view.normalize);
                EXPECT_FALSE(view.green);
                ASSERT_EQ(view.boxes.size(), 1u);
            }
        }
    }
}

// The settings last sent are remembered across searches, lights and runs: an offset or exposure and
// gain command never goes out twice in a row, and a step with both unchanged sends only its trigger.
TEST(NormalizeRun, SentSettingsAreRememberedAcrossLightsAndRuns) {
    ModelPort port(10, 1.0, 0);
    RecordingView view;
    NormalizeCore core(port, view);
    RunSettings settings;
    settings.hardware = 10;
    settings.optionIndex = 2;
    settings.lightsEnabled = 0x3;
    core.Run(settings);
    const std::string lastAdc = core.lastAdcSent(), lastPhoto = core.lastPhotoSent();
    const size_t firstRun = port.sent.size();
    core.Run(settings);
    ASSERT_EQ(storedLights(port.sent).size(), 4u);
    std::string adc, photo;
    int triggerOnly = 0;
    for (size_t i = 0; i < port.sent.size(); ++i) {
        const std::string& cmd = port.sent[i];
        if (cmd.rfind("ADC ", 0) == 0) {
            EXPECT_NE(cmd, adc) << "at " << i;
            adc = cmd;
        } else if (cmd.rfind("PHOTOEX ", 0) == 0) {
            EXPECT_NE(cmd, photo) << "at " << i;
            photo = cmd;
        } else if (cmd == "VT 2" && i > 0 && port.sent[i - 1] == "VT 2") {
            ++triggerOnly;
        }
        if (i + 1 == firstRun) {
            EXPECT_EQ(adc, lastAdc);
            EXPECT_EQ(photo, lastPhoto);
        }
    }
    EXPECT_GT(triggerOnly, 0);
}

// A run that ends part-way says so in its step box and counts as stopped (what it left in the
// camera is no result); the next run that finishes does not.
TEST(NormalizeRun, AStoppedRunSaysSo) {
    ModelPort port(1, 1.0, 0);
    RecordingView view;
    NormalizeCore core(port, view);
    RunSettings settings;
    settings.hardware = 1;
    settings.optionIndex = 1;
    port.refused.insert("PHOTOEX");
    core.Run(settings);
    EXPECT_TRUE(core.stopped());
    ASSERT_FALSE(view.steps.empty());
    EXPECT_EQ(view.steps.back(), kStoppedStep);
    EXPECT_EQ(view.errors.size(), 1u);
    EXPECT_TRUE(view.frame);
    EXPECT_TRUE(view.normalize);
    port.refused.clear();
    core.Run(settings);
    EXPECT_FALSE(core.stopped());
    EXPECT_EQ(view.steps.back(), "Normalization completed");
}

// The ten-channel loop follows the order and the mask: no light enabled stores nothing and counts
// none; a light twice in the order is normalized twice.
TEST(NormalizeRun, TenChannelOrderAndMask) {
    const struct {
        std::int16_t enabled;
        std::array<std::int16_t, 10> order;
        std::vector<std::string> stored;
    } table[] = {
        {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
        {0x22, {5, 1, 5, 0, 0, 0, 0, 0, 0, 0}, {"30Q", "D", "30Q"}},
    };
    for (const auto& c : table) {
        ModelPort port(10, 1.0, 0);
        RecordingView view;
        NormalizeCore core(port, view);
        RunSettings settings;
        settings.hardware = 10;
        settings.optionIndex = 2;
        settings.lightsEnabled = c.enabled;
        settings.lightOrder = c.order;
        core.Run(settings);
        std::vector<std::string> names;
        for (const auto& s : storedLights(port.sent)) names.push_back(s.name);
        EXPECT_EQ(names, c.stored);
        EXPECT_EQ(std::count(port.sent.begin(), port.sent.end(), "CONTRAST_REPORT REFLECTANCE_CALIBRATED"), 1);
        ASSERT_EQ(view.boxes.size(), 1u);
        EXPECT_EQ(view.boxes[0].text.rfind("Normalization Completed! \r\nNormalized " + std::to_string(c.stored.size()) +
                                               " Lights\r\nElapsed time was ",
                                           0),
                  0u)
            << view.boxes[0].text;
        EXPECT_TRUE(view.errors.empty());
    }
}

}  // namespace
