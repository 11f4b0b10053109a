// The normalization run end to end: the program against the simulator's photometric camera on
// its standard ports in a network of the test's own. The window's clock is a stepped one, so
// the run's pauses pass at once; its limits are real-time bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAbstractButton>

#include <signal.h>
#include <unistd.h>

#include <optional>

#include "forms/inputgate.h"
#include "forms/program.h"
#include "forms/testing/userinput.h"
#include "kit/cameradropdown.h"
#include "programs/normalize/tests/normalize_run_testing.h"
#include "programs/normalize/tests/normalize_testing.h"
#include "sim/camsim.h"
#include "sim/tests/sim_testing.h"
#include "testsupport/capturedstderr.h"
#include "testsupport/testsupport.h"

namespace {

using namespace normalize;
using nvforms::vbOK;

constexpr int kCameraBudgetMs = 60000;
constexpr unsigned kButtonFace = 0x8000000F;

class NormalizeRunTest : public normtest::NormalizeWindowTest {
protected:
    void SetUp() override {
        NormalizeWindowTest::SetUp();
        m_cwd = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.path());
    }
    void TearDown() override {
        NormalizeWindowTest::TearDown();
        SetRunLimits({});
        std::filesystem::current_path(m_cwd);
    }
    std::unique_ptr<camsim::Camera> start(int lights, double lightScale, int texture = 0,
                                          const std::string& address = "127.0.0.2", const std::string& name = "CAM-N") {
        camsim::CameraConfig cfg;
        cfg.address = address;
        cfg.name = name;
        cfg.announceIntervalMs = 0;
        cfg.record = camsim::sampleRecord(camsim::kVerifyNone, 0, 0);
        cfg.photometric = true;
        cfg.lights = lights;
        cfg.lightScale = lightScale;
        cfg.texture = texture;
        m_scale = lightScale;
        m_texture = texture;
        auto cam = std::make_unique<camsim::Camera>(cfg);
        std::string err;
        EXPECT_TRUE(cam->start(&err)) << err;
        return cam;
    }
    // Loads the window, chooses the camera and puts it into calibration mode.
    frmMain* enter() {
        m_prompts.expectMessage(vbOK).title("Position Calibration Standard");
        frmMain* f = load();
        auto* list = f->findChild<zelkit::CameraDropdown*>(QStringLiteral("CameraDropdown1"));
        emit list->CameraSelected(QStringLiteral("127.0.0.2"));
        EXPECT_TRUE(button(f)->Enabled());
        return f;
    }
    nvforms::CommandButton* button(frmMain* f) { return f->control<nvforms::CommandButton>(QStringLiteral("cmdCalibrate")); }
    bool frameEnabled(frmMain* f) { return f->control<nvforms::Frame>(QStringLiteral("fraLightingOption"))->isEnabled(); }
    bool configureEnabled(frmMain* f) {
        return f->control<nvforms::CommandButton>(QStringLiteral("cmdConfigureLighting"))->Enabled();
    }
    void close(frmMain* f) {
        f->control<nvforms::CommandButton>(QStringLiteral("cmdClose"))->press();
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !m_form; }, kCameraBudgetMs));
    }
    std::string errorText() {
        auto* errors = dynamic_cast<frmErrorMessages*>(nvforms::Forms::find(normtest::qname(frmErrorMessages::kSpec.name)));
        return errors ? errors->text().toStdString() : std::string();
    }
    // The commands the camera received since the NORMALIZE click.
    std::vector<std::string> runCommands(const camsim::Camera& cam) const {
        const auto log = cam.commandLog();
        return {log.begin() + static_cast<long>(m_before), log.end()};
    }
    void click(frmMain* f, const camsim::Camera& cam) {
        m_before = cam.commandLog().size();
        button(f)->press();
    }
    static std::vector<std::string> starting(const std::vector<std::string>& lines, const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0 && l.find(" ?") == std::string::npos) out.push_back(l);
        return out;
    }
    // The image the camera renders with the light on at the stored values "code exposure gain".
    ImageStats storedImage(const camsim::Camera& cam, const std::string& values, const std::string& light) {
        std::stringstream in(values);
        std::string code;
        long exposure = 0, gain = 0;
        in >> code >> exposure >> gain;
        auto settings = cam.settings();
        if (light.empty()) settings["ILLUM"] = "ON";
        else settings["LIGHT_CTL"] = light;
        settings["PHOTOEX"] = PhotoCommand(exposure, gain).substr(8);
        const auto s = camsim::photometricStateOf(settings, camsim::adcOffsetOfParams("4 " + code).value_or(9999), m_scale);
        const HistogramStats h = HistogramStatistics(normtest::AreaHistogram(camsim::renderPhotometric(s, m_texture)), -1);
        return {h.darkMean, h.lightMean, h.lightStdDev};
    }
    static void expectSettled(const ImageStats& s) {
        EXPECT_LE(std::fabs(s.darkMean - 5.0), 0.5) << "dark mean " << s.darkMean;
        EXPECT_LE(std::fabs(s.lightMean - 200.0), 0.8) << "light mean " << s.lightMean;
    }
    // The window's picture, kept when NORVALE_TEST_SHOTS names a folder.
    static void shot(frmMain* f, const char* name) {
        if (const char* shots = std::getenv("NORVALE_TEST_SHOTS"))
            f->grab().save(QString::fromStdString(std::string(shots) + "/" + name));
    }
    std::string lastBoxText() const { return m_prompts.asked().empty() ? "" : m_prompts.asked().back().text; }

    testsupport::TempDir m_dir;
    std::filesystem::path m_cwd;
    size_t m_before = 0;
    double m_scale = 1;
    int m_texture = 0;
};

// The camera's own light: one store command, the completion box, and the camera's image at the
// stored values on target.
TEST_F(NormalizeRunTest, OwnLight) {
    TEST_PRIVATE_NETWORK();
    auto cam = start(0, 1.0, 2);
    frmMain* f = enter();
    m_prompts.expectMessage(vbOK).style(nvforms::vbOKOnly);
    // While a light is normalized NORMALIZE is green and neither it nor the hardware choice can be used.
    bool seen = false;
    m_clock.beforeWait = [&](int) {
        if (seen || !f->runInProgress() || button(f)->BackColor() != 0x00FF00) return;
        seen = true;
        EXPECT_FALSE(button(f)->Enabled());
        EXPECT_FALSE(frameEnabled(f));
        shot(f, "normalize_run.png");
        EXPECT_FALSE(configureEnabled(f));
    };
    click(f, *cam);
    m_clock.beforeWait = {};
    EXPECT_TRUE(seen);
    const auto sent = runCommands(*cam);
    const auto stored = starting(sent, "CONTRASTCAL ");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], "CONTRASTCAL " + cam->setting("CONTRASTCAL"));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "CONTRAST_REPORT REFLECTANCE_CALIBRATED"), 1);
    EXPECT_EQ(starting(sent, "LIGHT_CTL").size(), 0u) << "the camera's own light is not switched by channel";
    expectSettled(storedImage(*cam, cam->setting("CONTRASTCAL"), ""));
    std::stringstream values(cam->setting("CONTRASTCAL"));
    std::string code, exposure, gain;
    values >> code >> exposure >> gain;
    const std::string box = lastBoxText();
    const std::string head = "Normalization Completed. \r\nNormalized Coarse Offset Setting = ";
    ASSERT_EQ(box.rfind(head, 0), 0u) << box;
    EXPECT_NE(box.find("\r\nNormalized Exposure Setting = " + exposure + "\r\nNormalized Gain Setting = " + gain +
                       "\r\nElapsed time was "),
              std::string::npos)
        << box;
    EXPECT_EQ(box.substr(box.size() - 8), " seconds");
    EXPECT_EQ(button(f)->BackColor(), kButtonFace);
    EXPECT_TRUE(button(f)->Enabled());
    EXPECT_TRUE(frameEnabled(f));
    EXPECT_EQ(errorText(), "");
    close(f);
}

// Without a focus camera NORMALIZE only asks for one.
TEST_F(NormalizeRunTest, NoCameraNoRun) {
    frmMain* f = load();
    m_prompts.expectMessage(vbOK).text("Please select a camera.").style(nvforms::vbOKOnly);
    f->cmdCalibrate_Click();
    EXPECT_EQ(m_prompts.remaining(), 0u);
    EXPECT_EQ(f->control<nvforms::TextBox>(QStringLiteral("txtCurrentStep"))->Text(), "Select Camera to Normalize");
    EXPECT_FALSE(f->runInProgress());
}

// Ten channels with the results log: a store command per light, the report mode, the light off,
// the log file's lines and the box that counts the lights.
TEST_F(NormalizeRunTest, TenLightsWithTheLog) {
    TEST_PRIVATE_NETWORK();
    normtest::store(kFormValueSection, "LogResults", "True");
    auto cam = start(10, 1.0);
    frmMain* f = enter();
    auto* configure = f->control<nvforms::CommandButton>(QStringLiteral("cmdConfigureLighting"));
    ASSERT_TRUE(configure->Visible());
    m_prompts.expectMessage(vbOK);
    // While the run goes the lighting options cannot change what it covers.
    int enabledDuringRun = 0, waits = 0;
    m_clock.beforeWait = [&](int) {
        if (!m_form || !f->runInProgress()) return;
        if (++waits == 50) shot(f, "normalize_run_ten_lights.png");
        enabledDuringRun += configure->Enabled() || frameEnabled(f);
    };
    click(f, *cam);
    m_clock.beforeWait = {};
    EXPECT_GT(waits, 0);
    EXPECT_EQ(enabledDuringRun, 0);
    EXPECT_TRUE(configure->Enabled());
    const auto sent = runCommands(*cam);
    const auto stored = starting(sent, "XLIGHTCONTRASTCAL ");
    ASSERT_EQ(stored.size(), 10u);
    for (int n = 0; n < kLightCount; ++n) {
        SCOPED_TRACE(LightName(n));
        const std::string prefix = "XLIGHTCONTRASTCAL " + LightName(n) + " ";
        ASSERT_EQ(stored[n].rfind(prefix, 0), 0u) << stored[n];
        expectSettled(storedImage(*cam, stored[n].substr(prefix.size()), LightName(n)));
    }
    const auto report = std::find(sent.begin(), sent.end(), "CONTRAST_REPORT REFLECTANCE_CALIBRATED");
    ASSERT_NE(report, sent.end());
    EXPECT_EQ(std::find(report, sent.end(), "LIGHT_CTL OFF") - report, 1) << "the light goes off after the report";
    EXPECT_EQ(lastBoxText().rfind("Normalization Completed! \r\nNormalized 10 Lights\r\nElapsed time was ", 0), 0u)
        << lastBoxText();
    close(f);
    std::ifstream file(kLogFileName);
    std::vector<std::string> lines;
    for (std::string l; std::getline(file, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], kLogHeader);
    for (int n = 0; n < kLightCount; ++n) {
        std::stringstream in(lines[n + 1]);
        std::vector<std::string> f;
        for (std::string part; std::getline(in, part, ',');) f.push_back(part.substr(part.find_first_not_of(' ')));
        ASSERT_EQ(f.size(), 7u) << lines[n + 1];
        EXPECT_EQ(f[0], std::to_string(n));
        EXPECT_EQ(f[1], LightName(n));
        EXPECT_LE(std::fabs(std::stod(f[5]) - 5.0), 0.5) << lines[n + 1];
        EXPECT_LE(std::fabs(std::stod(f[6]) - 200.0), 0.8) << lines[n + 1];
    }
    EXPECT_EQ(lines[11].rfind("Normalization completed in ", 0), 0u) << lines[11];
}

// Continuous mode: no box; 250 ms after a run the next one starts by itself.
TEST_F(NormalizeRunTest, ContinuousModeStartsTheNextRun) {
    TEST_PRIVATE_NETWORK();
    normtest::store(kFormValueSection, "LogResults", "True");
    auto cam = start(0, 1.0);
    frmMain* f = enter();
    auto* box = f->control<nvforms::CheckBox>(QStringLiteral("chkContinuous"));
    ASSERT_TRUE(box->Visible());
    box->setValue(nvforms::vbChecked);
    const size_t asked = m_prompts.asked().size();
    click(f, *cam);
    EXPECT_EQ(m_prompts.asked().size(), asked) << "no box in continuous mode";
    EXPECT_EQ(starting(runCommands(*cam), "CONTRASTCAL ").size(), 1u);
    m_clock.manual().advance(249);
    EXPECT_EQ(starting(runCommands(*cam), "TRIG T").size(), 1u) << "not before 250 ms";
    box->setValue(nvforms::vbUnchecked);  // the second run ends with its box
    m_prompts.expectMessage(vbOK);
    m_clock.manual().advance(1);
    const auto sent = runCommands(*cam);
    EXPECT_EQ(starting(sent, "TRIG T").size(), 2u);
    EXPECT_EQ(starting(sent, "CONTRASTCAL ").size(), 2u);
    EXPECT_EQ(lastBoxText().rfind("Normalization Completed. ", 0), 0u);
    close(f);
}

// What ends a run part-way: each is reported (a close is not), nothing is stored for the light, the
// light goes off and the button and the hardware choice come back.
TEST_F(NormalizeRunTest, Stops) {
    TEST_PRIVATE_NETWORK();
    enum class Trouble { SilentImages, DimLight, BrightLight, RefusedPhotoex, Close };
    const struct {
        const char* name;
        Trouble trouble;
        double scale;
        const char* error;  // the whole error window; empty: none
    } table[] = {
        {"image link silent", Trouble::SilentImages, 1.0,
         "Error in SendCalibrateCommands\nError # 1:No image from camera after VT 2\n"},
        {"too little light", Trouble::DimLight, 0.02, "Error in frmMain CalibrateGain - Max Gain Exceeded\nError # 0:\n"},
        {"too much light", Trouble::BrightLight, 10, "Error in CalibrateGain\nError # 1:No result after 60 images\n"},
        {"PHOTOEX refused", Trouble::RefusedPhotoex, 1.0, nullptr},
        {"closed during the run", Trouble::Close, 1.0, ""},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        ResetModule();
        auto cam = start(1, c.scale);
        frmMain* f = enter();
        const std::string photometry = cam->setting("PHOTOEX");  // the camera's own, before any run
        RunLimits limits;
        limits.searchImages = 60;
        if (c.trouble == Trouble::SilentImages) {
            limits.imageMs = 300;  // only where no image comes: a slow machine never meets it elsewhere
            cam->setFault(camsim::Link::Image, {camsim::FaultKind::Silence});
        }
        SetRunLimits(limits);
        if (c.trouble == Trouble::RefusedPhotoex) cam->setScriptedReply("PHOTOEX", {{}, "ERROR", 0});
        if (c.trouble == Trouble::DimLight)
            m_prompts.expectMessage(vbOK)
                .title("Max gain reached")
                .style(nvforms::vbCritical | nvforms::vbOKOnly)
                .text("Gain limit reached.  Process is stopping.  Please adjust light level brighter.");
        bool clicked = false;
        bool choiceOpenDuringRun = false;  // the lighting choice could be used while the run went
        m_clock.beforeWait = [&](int) {
            if (!m_form || !f->runInProgress()) return;
            const auto log = cam->commandLog();
            if (log.empty() || log.back() != "LIGHT_CTL 90") return;
            if (!clicked) {
                clicked = true;
                choiceOpenDuringRun = frameEnabled(f) || configureEnabled(f);
                f->cmdCalibrate_Click();  // a second click while the run is in progress starts nothing
                if (c.trouble == Trouble::Close) f->cmdClose_Click();
            }
        };
        click(f, *cam);
        if (c.trouble == Trouble::Close) {
            EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !m_form; }, kCameraBudgetMs));
        }
        m_clock.beforeWait = {};
        const auto sent = runCommands(*cam);
        EXPECT_EQ(starting(sent, "TRIG T").size(), 1u) << "one run only";
        EXPECT_EQ(starting(sent, "XLIGHTCONTRASTCAL").size(), 0u) << "nothing stored";
        const auto lights = starting(sent, "LIGHT_CTL");
        ASSERT_FALSE(lights.empty());
        EXPECT_EQ(lights.back(), "LIGHT_CTL OFF");
        if (c.error) {
            EXPECT_EQ(errorText(), c.error);
        } else {
            EXPECT_EQ(errorText().rfind("Error in SendCalibrateCommands\n", 0), 0u) << errorText();
        }
        if (c.trouble != Trouble::Close) {
            EXPECT_FALSE(choiceOpenDuringRun);
            EXPECT_EQ(button(f)->BackColor(), kButtonFace);
            EXPECT_TRUE(button(f)->Enabled());
            EXPECT_TRUE(frameEnabled(f));
            EXPECT_TRUE(configureEnabled(f));
            EXPECT_FALSE(f->findChild<nvforms::TimerControl*>(QStringLiteral("tmrStartNewCycle"))->Enabled());
            EXPECT_EQ(f->control<nvforms::TextBox>(QStringLiteral("txtCurrentStep"))->Text().toStdString(), kStoppedStep);
            if (c.trouble == Trouble::SilentImages) shot(f, "normalize_stopped.png");
            cam->clearScriptedReplies();
            cam->clearFault(camsim::Link::Image);
            close(f);
        }
        // The camera keeps the photometry it had before the run, not a search step's.
        const auto closing = runCommands(*cam);
        EXPECT_EQ(closing.back(), "RELEASE") << "the close sequence after the run";
        const auto restore = std::find(closing.begin(), closing.end(), "PHOTOEX " + photometry);
        ASSERT_NE(restore, closing.end());
        EXPECT_LT(restore - closing.begin(), std::find(restore, closing.end(), "SAVE BOOT") - closing.begin());
        ASSERT_TRUE(cam->savedSettings().has_value());
        EXPECT_EQ(cam->savedSettings()->at("PHOTOEX"), photometry);
    }
}

// The operator picks another camera in the camera list while a light is normalized (the list moves
// the focus and closes the first camera's links before it tells the window): the run stops before
// the window turns to that camera, and says so; the first camera gets back, through a link of its
// own, the exposure and gain it had before the run and its own settings, saved; the second camera
// gets nothing of the run and is put into calibration mode.
TEST_F(NormalizeRunTest, ChoosingAnotherCameraDuringARunStopsTheRunFirst) {
    TEST_PRIVATE_NETWORK();
    auto camP = start(1, 1.0, 0, "127.0.0.2", "CAMP");
    auto camQ = start(1, 1.0, 0, "127.0.0.3", "CAMQ");
    camP->setSetting("TIMEOUT READ", "2000");
    camQ->setSetting("TIMEOUT READ", "1500");
    m_prompts.expectMessage(vbOK).title("Position Calibration Standard");
    frmMain* f = load();
    normtest::pickCamera(f, "127.0.0.2");
    ASSERT_TRUE(button(f)->Enabled());
    const std::string photometry = camP->setting("PHOTOEX");
    m_prompts.expectMessage(vbOK)
        .title(kStoppedForChoiceTitle)
        .text(StoppedForChoiceText("CAMP"))
        .style(nvforms::vbInformation | nvforms::vbOKOnly);
    m_prompts.expectMessage(vbOK).title("Position Calibration Standard");
    bool picked = false;
    m_clock.beforeWait = [&](int) {
        if (picked || !m_form || !f->runInProgress()) return;
        const auto log = camP->commandLog();
        if (log.empty() || log.back() != "LIGHT_CTL 90") return;
        picked = true;
        normtest::pickCamera(f, "127.0.0.3");
    };
    click(f, *camP);
    m_clock.beforeWait = {};
    ASSERT_TRUE(picked);
    m_prompts.checkAllAsked();
    EXPECT_FALSE(f->runInProgress());
    EXPECT_EQ(errorText(), "") << "a run stopped for another camera is no error";
    const auto sentP = runCommands(*camP);
    EXPECT_EQ(starting(sentP, "XLIGHTCONTRASTCAL").size(), 0u) << "nothing stored";
    ASSERT_FALSE(sentP.empty());
    EXPECT_EQ(sentP.back(), "RELEASE");
    const auto restore = std::find(sentP.begin(), sentP.end(), "PHOTOEX " + photometry);
    ASSERT_NE(restore, sentP.end());
    EXPECT_LT(restore - sentP.begin(), std::find(restore, sentP.end(), "SAVE BOOT") - sentP.begin());
    ASSERT_TRUE(camP->savedSettings().has_value());
    EXPECT_EQ(camP->savedSettings()->at("PHOTOEX"), photometry);
    EXPECT_EQ(camP->savedSettings()->at("TIMEOUT READ"), "2000");
    EXPECT_EQ(camP->savedSettings()->at("TRIG"), "C");
    const auto logQ = camQ->commandLog();
    ASSERT_FALSE(logQ.empty());
    EXPECT_EQ(logQ.front(), "CONTRASTCAL ?") << "nothing of the run or of the restore came before";
    for (const char* part : {"PHOTOEX MANUAL", "ADC", "VT 2", "XLIGHTCONTRASTCAL", "SAVE BOOT"})
        EXPECT_EQ(starting(logQ, part).size(), 0u) << part;
    EXPECT_TRUE(button(f)->Enabled()) << "the second camera is ready for its own run";
    close(f);
    EXPECT_EQ(camQ->savedSettings()->at("TIMEOUT READ"), "1500");
    EXPECT_EQ(camP->savedSettings()->at("PHOTOEX"), photometry);
}

// The same choice made with the mouse: the operator opens the camera list during the run and
// clicks the other camera. The list is the window's own way to stop a run, so the click takes at
// once and the run stops, with nothing stored.
TEST_F(NormalizeRunTest, ACameraClickedInTheOpenListDuringARunStopsTheRun) {
    TEST_PRIVATE_NETWORK();
    auto camP = start(1, 1.0, 0, "127.0.0.2", "CAMP");
    auto camQ = start(1, 1.0, 0, "127.0.0.3", "CAMQ");
    m_prompts.expectMessage(vbOK).title("Position Calibration Standard");
    frmMain* f = load();
    normtest::pickCamera(f, "127.0.0.2");
    ASSERT_TRUE(button(f)->Enabled());
    m_prompts.expectMessage(vbOK).title(kStoppedForChoiceTitle).text(StoppedForChoiceText("CAMP"));
    m_prompts.expectMessage(vbOK).title("Position Calibration Standard");
    bool clicked = false;
    m_clock.beforeWait = [&](int) {
        if (clicked || !m_form || !f->runInProgress()) return;
        const auto log = camP->commandLog();
        if (log.empty() || log.back() != "LIGHT_CTL 90") return;
        clicked = true;
        normtest::clickCameraInOpenList(f, "127.0.0.3");
    };
    click(f, *camP);
    m_clock.beforeWait = {};
    ASSERT_TRUE(clicked);
    m_prompts.checkAllAsked();
    EXPECT_FALSE(f->runInProgress());
    EXPECT_EQ(starting(runCommands(*camP), "XLIGHTCONTRASTCAL").size(), 0u) << "nothing stored";
    const auto logQ = camQ->commandLog();
    ASSERT_FALSE(logQ.empty());
    EXPECT_EQ(logQ.front(), "CONTRASTCAL ?");
    close(f);
}

// NORMALIZE clicked again while its run runs, as the camera is first asked and later during the
// run proper: the button is greyed for the whole run, so the clicks start nothing, also once the run
// has ended and the button is back.
TEST_F(NormalizeRunTest, ASecondNormalizeDuringARunStartsNothing) {
    TEST_PRIVATE_NETWORK();
    auto cam = start(0, 1.0, 2);
    frmMain* f = enter();
    ASSERT_TRUE(windowtest::showActive(f));
    QWidget* normalizeButton = button(f)->findChild<QAbstractButton*>();
    if (!normalizeButton) normalizeButton = button(f);
    m_prompts.expectMessage(vbOK).style(nvforms::vbOKOnly);  // the completion box, once
    int clicks = 0;
    // The first wait of the click (before the run proper), and one of the run's own.
    m_clock.beforeWait = [&](int) {
        if (clicks >= 2 || !m_form || (clicks == 1 && !f->runInProgress())) return;
        ++clicks;
        nvforms::testing::QueueClick(normalizeButton);
    };
    click(f, *cam);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return nvforms::HeldInputCount() == 0; }, kCameraBudgetMs));
    m_clock.beforeWait = {};
    EXPECT_EQ(clicks, 2);
    m_prompts.checkAllAsked();
    EXPECT_FALSE(f->runInProgress());
    const auto sent = runCommands(*cam);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "TRIG T"), 1) << "one run";
    EXPECT_TRUE(button(f)->Enabled());
    close(f);
}

// Another program of this computer takes control and releases it while the window sits in
// calibration mode: the next NORMALIZE finds that the camera no longer gives this program control,
// says so once, takes control again first and runs to its end.
TEST_F(NormalizeRunTest, ControlReleasedElsewhereIsTakenAgainByTheNextRun) {
    TEST_PRIVATE_NETWORK();
    auto cam = start(0, 1.0, 2);
    frmMain* f = enter();
    ASSERT_TRUE(simtest::commandsAcknowledged("127.0.0.2", 49095, {"CONTROL", "RELEASE"}));
    m_prompts.expectMessage(vbOK)
        .title("Control Lost")
        .text("Control of the camera was released elsewhere\r\nThis program takes control again")
        .style(nvforms::vbInformation | nvforms::vbOKOnly);
    m_prompts.expectMessage(vbOK).style(nvforms::vbOKOnly);  // the completion box
    click(f, *cam);
    EXPECT_EQ(m_prompts.remaining(), 0u);
    const auto sent = runCommands(*cam);
    ASSERT_FALSE(sent.empty());
    const auto control = std::find(sent.begin(), sent.end(), "CONTROL");
    ASSERT_NE(control, sent.end()) << "control taken again";
    EXPECT_LT(control - sent.begin(), std::find(sent.begin(), sent.end(), "TRIG T") - sent.begin());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "CONTROL"), 1) << "told and taken once";
    EXPECT_EQ(lastBoxText().rfind("Normalization Completed. ", 0), 0u) << lastBoxText();
    EXPECT_EQ(errorText(), "");
    close(f);
}

// Another program of this computer takes control and keeps it: the camera names the same address
// for it, so NORMALIZE learns of it only when the camera refuses its first change, which the run
// reports; the next NORMALIZE takes control again first and runs to its end.
TEST_F(NormalizeRunTest, ARefusedCommandMakesTheNextRunTakeControlAgain) {
    TEST_PRIVATE_NETWORK();
    auto cam = start(0, 1.0, 2);
    frmMain* f = enter();
    const int other = simtest::connectTcp("127.0.0.2", 49095);
    ASSERT_GE(other, 0);
    simtest::sendCommand(other, "CONTROL");
    ASSERT_EQ(simtest::readLine(other, 3000), "!CONTROL OK");
    click(f, *cam);
    EXPECT_FALSE(f->runInProgress());
    EXPECT_NE(errorText().find("TRIG command error"), std::string::npos) << errorText();
    const auto refused = runCommands(*cam);
    EXPECT_EQ(std::count(refused.begin(), refused.end(), "CONTROL"), 0) << "the camera named this computer";

    m_prompts.expectMessage(vbOK).style(nvforms::vbOKOnly);  // the completion box
    click(f, *cam);
    const auto sent = runCommands(*cam);
    const auto control = std::find(sent.begin(), sent.end(), "CONTROL");
    ASSERT_NE(control, sent.end()) << "control taken again";
    EXPECT_LT(control - sent.begin(), std::find(sent.begin(), sent.end(), "TRIG T") - sent.begin());
    EXPECT_EQ(lastBoxText().rfind("Normalization Completed. ", 0), 0u) << lastBoxText();
    ::close(other);
    close(f);
}

// The command link drops while a light is normalized, and the object model opens it again: the
// run stops with its report; the next NORMALIZE takes control on the new link and runs to its
// end; the close restores the camera. A finished run's photometry stands.
TEST_F(NormalizeRunTest, ADropDuringARunThenTheNextRunFinishes) {
    TEST_PRIVATE_NETWORK();
    auto cam = start(1, 1.0);
    frmMain* f = enter();
    bool dropped = false;
    m_clock.beforeWait = [&](int) {
        const auto log = cam->commandLog();
        if (dropped || !m_form || !f->runInProgress() || log.empty() || log.back() != "LIGHT_CTL 90") return;
        dropped = true;
        cam->dropConnections(camsim::Link::Command);
    };
    click(f, *cam);
    m_clock.beforeWait = {};
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(f->runInProgress());
    EXPECT_EQ(errorText().rfind("Error in ", 0), 0u) << "the stop is reported";
    EXPECT_EQ(f->control<nvforms::TextBox>(QStringLiteral("txtCurrentStep"))->Text().toStdString(), kStoppedStep);
    EXPECT_EQ(starting(runCommands(*cam), "XLIGHTCONTRASTCAL").size(), 0u);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return cam->connections(camsim::Link::Command) == 1; }, kCameraBudgetMs));

    m_prompts.expectMessage(vbOK);  // the completion box
    click(f, *cam);
    const auto sent = runCommands(*cam);
    ASSERT_FALSE(sent.empty());
    const auto control = std::find(sent.begin(), sent.end(), "CONTROL");
    ASSERT_NE(control, sent.end()) << "control taken again on the new link";
    EXPECT_LT(control - sent.begin(), std::find(sent.begin(), sent.end(), "TRIG T") - sent.begin());
    EXPECT_EQ(starting(sent, "XLIGHTCONTRASTCAL 90 ").size(), 1u);
    EXPECT_EQ(lastBoxText().rfind("Normalization Completed. ", 0), 0u) << lastBoxText();
    const std::string finished = cam->setting("PHOTOEX");
    close(f);
    const auto saved = cam->savedSettings();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->at("TRIG"), "C") << "restored: the close's commands were taken";
    EXPECT_EQ(saved->at("PHOTOEX"), finished);
}


// One record the object model cannot read closes the image link: that run stops for want of an
// image, and the next NORMALIZE opens the link again and runs to its end.
TEST_F(NormalizeRunTest, TheNextRunOpensAnImageLinkABadRecordClosed) {
    TEST_PRIVATE_NETWORK();
    auto cam = start(1, 1.0);
    frmMain* f = enter();
    RunLimits limits;
    limits.imageMs = 2000;  // only the run without images meets it
    SetRunLimits(limits);
    camsim::Fault bad;
    bad.kind = camsim::FaultKind::WrongTag;
    cam->setFault(camsim::Link::Image, bad);
    click(f, *cam);
    EXPECT_FALSE(f->runInProgress());
    EXPECT_NE(errorText().find("No image from camera after VT 2"), std::string::npos) << errorText();
    cam->clearFault(camsim::Link::Image);

    m_prompts.expectMessage(vbOK);  // the completion box
    click(f, *cam);
    EXPECT_EQ(starting(runCommands(*cam), "XLIGHTCONTRASTCAL 90 ").size(), 1u) << errorText();
    EXPECT_EQ(lastBoxText().rfind("Normalization Completed. ", 0), 0u) << lastBoxText();
    close(f);
}

// The camera refuses "PHOTOEX ?" before a run that is closed part-way: what it had before is not
// known, so the search step's exposure and gain are not saved as its start-up settings ("SAVE
// BOOT" is not sent), and a box says so; the rest of the camera is restored.
TEST_F(NormalizeRunTest, AStoppedRunWhoseStartIsUnknownSavesNothing) {
    TEST_PRIVATE_NETWORK();
    auto cam = start(1, 1.0);
    frmMain* f = enter();
    const auto savedBefore = cam->savedSettings();
    cam->setScriptedReply("PHOTOEX ?", {{}, "ERROR", 0});
    bool closed = false;
    m_clock.beforeWait = [&](int) {
        if (closed || !m_form || !f->runInProgress()) return;
        const auto log = cam->commandLog();
        if (log.empty() || log.back() != "LIGHT_CTL 90") return;
        closed = true;
        f->cmdClose_Click();
    };
    m_prompts.expectMessage(vbOK)
        .title(kUnknownStartTitle)
        .text(UnknownStartText("CAM-N"))
        .style(nvforms::vbOKOnly | nvforms::vbExclamation);
    click(f, *cam);
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !m_form; }, kCameraBudgetMs));
    m_clock.beforeWait = {};
    ASSERT_TRUE(closed);
    m_prompts.checkAllAsked();
    const auto closing = runCommands(*cam);
    ASSERT_FALSE(closing.empty());
    EXPECT_EQ(closing.back(), "RELEASE");
    EXPECT_EQ(std::count(closing.begin(), closing.end(), "SAVE BOOT"), 0);
    EXPECT_NE(std::find(closing.begin(), closing.end(), "ONLINE"), closing.end()) << "the camera is restored";
    EXPECT_EQ(cam->savedSettings(), savedBefore) << "the start-up settings are the camera's own";
}

// The camera goes away while a light is normalized and stays away: the run stops, and the close
// cannot restore the camera. The box names what the camera was last sent and so still holds: the
// run's own "TRIG T", not calibration mode's "TRIG C".
TEST_F(NormalizeRunTest, TheRestoreBoxAfterARunStoppedByASilentCameraNamesTheRunsTrigger) {
    TEST_PRIVATE_NETWORK();
    auto cam = start(1, 1.0);
    frmMain* f = enter();
    RunLimits limits;
    limits.imageMs = 1000;  // no image can come once the camera is gone
    SetRunLimits(limits);
    bool gone = false;
    m_clock.beforeWait = [&](int) {
        const auto log = cam->commandLog();
        if (gone || !m_form || !f->runInProgress() || log.empty() || log.back() != "LIGHT_CTL 90") return;
        gone = true;
        cam->setRefuseConnections(camsim::Link::Command, true);
        cam->dropConnections(camsim::Link::Command);
    };
    m_prompts.expectMessage(vbOK).title("Connection Error");
    click(f, *cam);
    m_clock.beforeWait = {};
    ASSERT_TRUE(gone);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return m_prompts.remaining() == 0 && !f->runInProgress(); }, kCameraBudgetMs));
    m_prompts.expectMessage(nvforms::vbCancel).title(kNotRestoredTitle).style(nvforms::vbRetryCancel | nvforms::vbCritical);
    close(f);
    m_prompts.checkAllAsked();
    const std::string box = m_prompts.asked().back().text;
    EXPECT_NE(box.find("It still holds trigger TRIG T, read time-out TIMEOUT READ 50, verification VERIFY NONE and "
                       "target TARGET ON."),
              std::string::npos)
        << box;
    cam->setRefuseConnections(camsim::Link::Command, false);
}

// SIGINT while the first offset search runs with the light off: the close the signal asks for
// stops the run, and the camera gets back its coarse offset and its light as the run found them,
// with its exposure and gain and its own settings, before "SAVE BOOT": the start-up settings saved
// are the camera's own, nothing of the run's. A camera that does not say its offset before the run:
// the offset cannot go back, so nothing is saved over its start-up settings, and what the box would
// have said goes to standard error (nobody is there to answer a box).
TEST_F(NormalizeRunTest, AStoppedRunLeavesOffsetAndLightAsFoundOrSaysWhichNot) {
    TEST_PRIVATE_NETWORK();
    for (const bool offsetTold : {true, false}) {
        SCOPED_TRACE(offsetTold ? "the camera says its offset" : "the camera does not say its offset");
        ResetModule();
        auto cam = start(0, 1.0);  // the camera's own light
        ASSERT_TRUE(simtest::commandsAcknowledged("127.0.0.2", 49095, {"CONTROL", "ADC 4 105", "RELEASE"}));
        const auto found = cam->settings();
        const auto savedBefore = cam->savedSettings();
        frmMain* f = enter();
        if (!offsetTold) cam->setScriptedReply("ADC 4 ?", {{}, "ERROR", 0});
        std::optional<nvforms::ProgramSession> session;
        session.emplace();
        session->SetMainForm(f);
        bool signalled = false;
        m_clock.beforeWait = [&](int) {
            if (signalled || !m_form || !f->runInProgress()) return;
            const auto sent = runCommands(*cam);
            // A search step's offset went out with the light off.
            if (std::find(sent.begin(), sent.end(), "ILLUM OFF") == sent.end() || starting(sent, "ADC 4 ").size() < 2)
                return;
            signalled = true;
            ::kill(::getpid(), SIGINT);
        };
        testsupport::TempDir errDir;
        testsupport::CapturedStderr err(errDir.file("stderr.txt"));
        click(f, *cam);
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !m_form; }, kCameraBudgetMs)) << "the program did not end";
        const std::string told = err.take();
        m_clock.beforeWait = {};
        session.reset();
        nvforms::InstallEventLoopBridge();
        ASSERT_TRUE(signalled);
        m_prompts.checkAllAsked();
        const auto sent = runCommands(*cam);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), "RELEASE");
        EXPECT_EQ(starting(sent, "XLIGHTCONTRASTCAL").size() + starting(sent, "CONTRASTCAL").size(), 0u);
        EXPECT_EQ(cam->setting("ILLUM"), "ON") << "the light as the run found it";
        if (offsetTold) {
            const auto save = std::find(sent.begin(), sent.end(), "SAVE BOOT");
            ASSERT_NE(save, sent.end());
            for (const char* back : {"ADC 4 105", "ILLUM ON"})
                EXPECT_NE(std::find(sent.begin(), save, back), save) << back << " before the save";
            ASSERT_TRUE(cam->savedSettings().has_value());
            EXPECT_EQ(*cam->savedSettings(), found) << "nothing of the run saved over the start-up settings";
        } else {
            EXPECT_EQ(std::count(sent.begin(), sent.end(), "SAVE BOOT"), 0);
            EXPECT_EQ(cam->savedSettings(), savedBefore) << "the start-up settings are the camera's own";
            std::string line = std::string(kUnknownStartTitle) + ": " + UnknownStartText("CAM-N", {"coarse offset"});
            for (size_t at; (at = line.find("\r\n")) != std::string::npos;) line.replace(at, 2, " ");
            EXPECT_NE(told.find("corvanenormalization: " + line + "\n"), std::string::npos) << told;
        }
    }
}

}  // namespace
