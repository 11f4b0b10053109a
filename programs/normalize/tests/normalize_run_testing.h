// What the tests of the normalization run share without a window: a view that records what the
// run shows, a port that answers from a list of image statistics, and a port over the simulated
// camera's image model that measures the search area as the program does.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "forms/core/runtimeerror.h"
#include "programs/normalize/normalizecore.h"
#include "programs/normalize/normalizelogic.h"
#include "sim/photometric.h"

namespace normtest {

class RecordingView final : public normalize::RunView {
public:
    void ShowStep(const std::string& text) override { steps.push_back(text); }
    void ShowSettings(long o, long e, long g) override { shown = {o, e, g}; }
    void SetButtonGreen(bool g) override { green = g; }
    void SetFrameEnabled(bool e) override { frame = e; }
    void SetNormalizeEnabled(bool e) override { normalize = e; }
    void Message(const std::string& text, int style, const std::string& title) override {
        boxes.push_back({text, style, title});
    }
    void ReportError(const std::string& proc, long number, const std::string& description) override {
        errors.push_back(normalize::ErrorReport(proc, number, description));
    }
    void WriteLog(const std::string& line) override { log.push_back(line); }
    bool Continuous() override { return continuous; }
    void ArmContinuous() override { ++armed; }

    struct Box {
        std::string text;
        int style;
        std::string title;
    };
    std::vector<std::string> steps, errors, log;
    std::vector<Box> boxes;
    std::vector<long> shown;
    bool green = false, frame = true, normalize = true, continuous = false;
    int armed = 0;
};

// Answers each trigger with the next statistics of a list (the last one again when it runs out).
class ScriptedPort final : public normalize::CameraPort {
public:
    void Send(const std::string& cmd) override { sent.push_back(cmd); }
    normalize::ImageStats TriggerImage() override {
        sent.push_back("VT 2");
        if (images.size() > 1) {
            normalize::ImageStats s = images.front();
            images.pop_front();
            return s;
        }
        return images.empty() ? normalize::ImageStats{} : images.front();
    }
    void SwitchLight(const std::string& state, int light) override {
        sent.push_back("light " + state + " " + std::to_string(light));
    }
    void Pause(int ms) override { now += ms; }
    std::int64_t NowMs() override { return now; }

    std::deque<normalize::ImageStats> images;
    std::vector<std::string> sent;
    std::int64_t now = 0;
};

// The search area of calibration mode, as the program measures it (right column and bottom row
// left out).
inline constexpr int kAreaLeft = 210, kAreaTop = 128, kAreaRight = 450, kAreaBottom = 368;

inline normalize::GreyHistogram AreaHistogram(const std::vector<std::uint8_t>& pixels) {
    normalize::GreyHistogram h{};
    for (int y = kAreaTop; y < kAreaBottom; ++y)
        for (int x = kAreaLeft; x < kAreaRight; ++x) ++h[pixels[size_t(y) * camsim::kPhotoWidth + x]];
    return h;
}

// The simulated camera's image model behind the port: the commands set its state as the camera's
// settings would, and each trigger renders and measures an image.
class ModelPort final : public normalize::CameraPort {
public:
    ModelPort(int hardware, double lightScale, int texture) : m_hardware(hardware), m_scale(lightScale), m_texture(texture) {
        settings["XLIGHTCHANNELS"] = std::to_string(hardware);
        settings["ILLUM"] = hardware == 0 ? "ON" : "OFF";
        settings["LIGHT_CTL"] = "OFF";
    }
    void Send(const std::string& cmd) override {
        sent.push_back(cmd);
        const auto blank = cmd.find(' ');
        const std::string word = cmd.substr(0, blank), rest = blank == std::string::npos ? "" : cmd.substr(blank + 1);
        if (refused.count(word)) nvforms::Raise(nvforms::kErrAppDefined, "camera", word + " command error");
        if (word == "ADC") {
            const auto o = camsim::adcOffsetOfParams(rest);
            if (!o) nvforms::Raise(nvforms::kErrAppDefined, "camera", "ADC command error");
            offset = *o;
        } else if (!rest.empty()) {
            settings[word] = rest;
        }
    }
    camsim::PhotometricState state() const { return camsim::photometricStateOf(settings, offset, m_scale); }
    normalize::ImageStats TriggerImage() override {
        sent.push_back("VT 2");
        now += normalize::kAfterTriggerMs;
        ++images;
        const normalize::HistogramStats h = normalize::HistogramStatistics(
            AreaHistogram(camsim::renderPhotometric(state(), m_texture)), m_darkMean);
        m_darkMean = h.darkMean;
        return {h.darkMean, h.lightMean, h.lightStdDev};
    }
    void SwitchLight(const std::string& state, int light) override {
        if (const auto cmd = normalize::LightSwitchCommand(m_hardware, state, light)) Send(*cmd);
        now += normalize::kLightSwitchWaitMs;
    }
    void Pause(int ms) override { now += ms; }
    std::int64_t NowMs() override { return now; }

    // The statistics of the image the camera renders with the light on at these stored values.
    normalize::ImageStats Measure(const std::string& code, long exposure, long gain, int light) {
        std::map<std::string, std::string> lit = settings;
        if (m_hardware == 0) lit["ILLUM"] = "ON";
        else lit["LIGHT_CTL"] = m_hardware == 1 ? "90" : normalize::LightName(light);
        lit["PHOTOEX"] = normalize::PhotoCommand(exposure, gain).substr(8);
        const camsim::PhotometricState s =
            camsim::photometricStateOf(lit, camsim::adcOffsetOfParams("4 " + code).value_or(9999), m_scale);
        const normalize::HistogramStats h =
            normalize::HistogramStatistics(AreaHistogram(camsim::renderPhotometric(s, m_texture)), -1);
        return {h.darkMean, h.lightMean, h.lightStdDev};
    }

    std::map<std::string, std::string> settings;
    int offset = 0;
    std::set<std::string> refused;  // words the camera answers with an error
    std::vector<std::string> sent;
    std::int64_t now = 0;
    int images = 0;

private:
    int m_hardware;
    double m_scale;
    int m_texture;
    double m_darkMean = 0;
};

}  // namespace normtest
