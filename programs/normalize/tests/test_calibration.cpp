// Calibration mode against simulated cameras on their own ports, in a network of the test's own:
// the support test and its refusals, the commands that enter calibration mode and the lighting
// hardware the camera reports, the restoring sequence at close (what the camera logged and what
// its saved settings hold afterwards), a second camera, a camera that never says OK, and the
// lighting hardware chosen by the operator. The window's time is a stepped clock whose waits let
// the camera's lines in.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "forms/program.h"
#include "kit/cameradropdown.h"
#include "programs/normalize/tests/normalize_testing.h"
#include "sim/camsim.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/tamsyn_ids.h"
#include "testsupport/capturedstderr.h"
#include "testsupport/testsupport.h"

namespace {

using namespace normalize;
using nvforms::vbOK;

constexpr int kCameraBudgetMs = 20000;

std::vector<std::string> assignLines() { return AssignLightOutputCommands(); }

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The test's scripted prompts, with something done while a message box is up (before its answer).
class PromptsWithAHook final : public nvforms::Prompter {
public:
    PromptsWithAHook(nvforms::ScriptedPrompter& inner, std::function<void(const nvforms::MessageRequest&)> hook)
        : m_inner(inner), m_hook(std::move(hook)), m_before(nvforms::setPrompter(this)) {}
    ~PromptsWithAHook() override { nvforms::setPrompter(m_before); }
    int message(const nvforms::MessageRequest& r) override {
        m_hook(r);
        return m_inner.message(r);
    }
    nvforms::InputAnswer input(const nvforms::InputRequest& r) override { return m_inner.input(r); }
    nvforms::FileAnswer openFile(const nvforms::FileRequest& r) override { return m_inner.openFile(r); }
    nvforms::FileAnswer saveFile(const nvforms::FileRequest& r) override { return m_inner.saveFile(r); }
    nvforms::FolderAnswer chooseFolder(const nvforms::FolderRequest& r) override { return m_inner.chooseFolder(r); }
    nvforms::ColorAnswer chooseColor(const nvforms::ColorRequest& r) override { return m_inner.chooseColor(r); }
    nvforms::FontAnswer chooseFont(const nvforms::FontRequest& r) override { return m_inner.chooseFont(r); }
    nvforms::PrinterAnswer choosePrinter(const nvforms::PrinterRequest& r) override {
        return m_inner.choosePrinter(r);
    }

private:
    nvforms::ScriptedPrompter& m_inner;
    std::function<void(const nvforms::MessageRequest&)> m_hook;
    nvforms::Prompter* m_before;
};

class NormalizeCameraTest : public normtest::NormalizeWindowTest {
protected:
    // A camera on a loopback address with its standard ports and every setting of every level.
    static camsim::CameraConfig cameraAt(const std::string& address, const std::string& name) {
        camsim::CameraConfig cfg;
        cfg.address = address;
        cfg.name = name;
        cfg.announceIntervalMs = 0;
        cfg.continuousRate = 0;  // the test sends the images it wants
        cfg.record = camsim::sampleRecord(camsim::kVerifyNone, 660, 494);
        return cfg;
    }
    std::unique_ptr<camsim::Camera> start(camsim::CameraConfig cfg) {
        auto cam = std::make_unique<camsim::Camera>(cfg);
        std::string err;
        EXPECT_TRUE(cam->start(&err)) << err;
        return cam;
    }
    // The operator's choice in the camera list.
    void choose(frmMain* f, const std::string& address) {
        auto* list = f->findChild<zelkit::CameraDropdown*>(QStringLiteral("CameraDropdown1"));
        ASSERT_NE(list, nullptr);
        emit list->CameraSelected(QString::fromStdString(address));
    }
    // The commands the camera received from the first one that is first on.
    static std::vector<std::string> from(const camsim::Camera& cam, const std::string& first) {
        const auto log = cam.commandLog();
        const auto it = std::find(log.begin(), log.end(), first);
        return {it, log.end()};
    }
    // Chooses the camera with the calibration box expected, and checks NORMALIZE is enabled.
    frmMain* enter(const std::string& address) {
        m_prompts.expectMessage(vbOK).title("Position Calibration Standard");
        frmMain* f = load();
        choose(f, address);
        EXPECT_TRUE(f->control<nvforms::CommandButton>(QStringLiteral("cmdCalibrate"))->Enabled());
        return f;
    }
    void close(frmMain* f) {
        f->control<nvforms::CommandButton>(QStringLiteral("cmdClose"))->press();
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !m_form; }, kCameraBudgetMs));
    }
    std::string errorText() {
        auto* errors = dynamic_cast<frmErrorMessages*>(nvforms::Forms::find(normtest::qname(frmErrorMessages::kSpec.name)));
        return errors ? errors->text().toStdString() : std::string();
    }
};

const std::vector<std::string> kEntering = {"CONTRASTCAL ?",  "XLIGHTCHANNELS ?", "CONTROL",     "OFFLINE",
                                            "TIMEOUT READ ?", "TRIG ?",           "VERIFY ?",    "TARGET ?",
                                            "VERIFY NONE",    "TIMEOUT READ 50",  "TRIG C",      "TARGET ON",
                                            "XLIGHTCHANNELS ?"};

// The lighting hardware the camera reports picks the option, assigns the outputs for the
// external lights and decides the light's switching command.
TEST_F(NormalizeCameraTest, EnteringByLightHardware) {
    TEST_PRIVATE_NETWORK();
    const struct {
        const char* channels;
        int option;  // selected afterwards
        bool assigned;
        std::vector<std::string> light;
        bool configure;  // "Configure Lighting" shown
    } table[] = {
        // The light is asked before it is switched on: a stopped run puts it back.
        {"0", 0, false, {"ILLUM ?", "ILLUM ON"}, false},
        {"1", 1, true, {"LIGHT_CTL ?", "LIGHT_CTL 90"}, false},
        {"10", 2, true, {"LIGHT_CTL ?", "LIGHT_CTL 90"}, true},
        {"2", 0, false, {}, false},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(std::string("XLIGHTCHANNELS ") + c.channels);
        ResetModule();
        auto cam = start(cameraAt("127.0.0.2", "CAM-A"));
        cam->setSetting("XLIGHTCHANNELS", c.channels);
        frmMain* f = enter("127.0.0.2");
        EXPECT_EQ(from(*cam, "CONTRASTCAL ?"),
                  concat({kEntering, c.assigned ? assignLines() : std::vector<std::string>{}, c.light, {"ONLINE"}}));
        EXPECT_TRUE(f->control<nvforms::OptionButton>(QString("optLightingHardwareSelected(%1)").arg(c.option))->Value());
        EXPECT_EQ(f->control<nvforms::CommandButton>(QStringLiteral("cmdConfigureLighting"))->Visible(), c.configure);
        EXPECT_EQ(Module().g_nLightHardware, std::stoi(c.channels));
        EXPECT_EQ(f->control<nvforms::TextBox>(QStringLiteral("txtCurrentStep"))->Text(),
                  "Center Black Square of Cal Target Under Camera");
        const SearchBounds& b = f->searchArea()->bounds();
        EXPECT_EQ(std::vector<int>({b.Left(), b.Top(), b.Right(), b.Bottom()}), std::vector<int>({210, 128, 450, 368}));
        close(f);
    }
}

// A camera whose software cannot be normalized: the box names it, the focus is cleared and nothing
// more is sent.
TEST_F(NormalizeCameraTest, RefusedCameras) {
    TEST_PRIVATE_NETWORK();
    const struct {
        const char* name;
        int level;
        bool scriptEmpty;
    } table[] = {{"older software (no CONTRASTCAL)", 8, false}, {"an empty answer", -1, true}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        auto cfg = cameraAt("127.0.0.2", "CAM-A");
        cfg.level = c.level;
        auto cam = start(cfg);
        if (c.scriptEmpty) cam->setScriptedReply("CONTRASTCAL ?", {{}, "OK", 0});
        m_prompts.expectMessage(vbOK)
            .title("Newer Camera Software Needed")
            .text(RefusalText("CAM-A"))
            .style(nvforms::vbCritical | nvforms::vbOKOnly);
        frmMain* f = load();
        choose(f, "127.0.0.2");
        EXPECT_EQ(from(*cam, "CONTRASTCAL ?"), (std::vector<std::string>{"CONTRASTCAL ?", "XLIGHTCHANNELS ?"}));
        EXPECT_EQ(f->control<nvforms::TextBox>(QStringLiteral("txtCurrentStep"))->Text(),
                  "Camera Software Version Cannot Be Normalized");
        EXPECT_FALSE(f->control<nvforms::CommandButton>(QStringLiteral("cmdCalibrate"))->Enabled());
        nvcom::ComPtr<IDvCoordinator> coord;
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvCoordinator, &coord), S_OK);
        nvcom::ComPtr<IDvDevice> focus;
        coord->DeviceFocusGet(focus.put());
        EXPECT_FALSE(focus) << "the focus is cleared";
        close(f);
        EXPECT_EQ(from(*cam, "CONTRASTCAL ?").size(), 2u) << "closing restores nothing on a refused camera";
    }
}

// A camera that answers nothing at all is told so, not that its software is too old; nothing
// more is asked of it.
TEST_F(NormalizeCameraTest, ASilentCameraIsToldItDoesNotAnswer) {
    TEST_PRIVATE_NETWORK();
    auto cam = start(cameraAt("127.0.0.2", "CAM-A"));
    camsim::Fault silence;
    silence.kind = camsim::FaultKind::Silence;
    silence.once = false;
    cam->setFault(camsim::Link::Command, silence);
    m_prompts.expectMessage(vbOK)
        .title(kNoAnswerTitle)
        .text(NoAnswerText("CAM-A"))
        .style(nvforms::vbCritical | nvforms::vbOKOnly);
    frmMain* f = load();
    choose(f, "127.0.0.2");
    EXPECT_EQ(m_prompts.remaining(), 0u);
    EXPECT_EQ(from(*cam, "CONTRASTCAL ?"), (std::vector<std::string>{"CONTRASTCAL ?"}));
    EXPECT_EQ(f->control<nvforms::TextBox>(QStringLiteral("txtCurrentStep"))->Text(), kNoAnswerStep);
    EXPECT_FALSE(f->control<nvforms::CommandButton>(QStringLiteral("cmdCalibrate"))->Enabled());
    nvcom::ComPtr<IDvCoordinator> coord;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvCoordinator, &coord), S_OK);
    nvcom::ComPtr<IDvDevice> focus;
    coord->DeviceFocusGet(focus.put());
    EXPECT_FALSE(focus) << "the focus is cleared";
    cam->clearFault(camsim::Link::Command);
    close(f);
    EXPECT_EQ(from(*cam, "CONTRASTCAL ?").size(), 1u) << "closing restores nothing on a camera never changed";
}

// A restore the camera does not take is told in a box that waits for the user and names what the
// camera still holds; Retry runs the sequence again (control taken again, as the first try
// released it), Cancel leaves the camera as it is. Either way the program ends after the box.
TEST_F(NormalizeCameraTest, AFailedRestoreWaitsForTheUserAndOffersToTryAgain) {
    TEST_PRIVATE_NETWORK();
    for (const int answer : {nvforms::vbRetry, nvforms::vbCancel}) {
        SCOPED_TRACE(answer == nvforms::vbRetry ? "Retry" : "Cancel");
        auto cam = start(cameraAt("127.0.0.2", "CAM-A"));
        cam->setSetting("TRIG", "T");
        frmMain* f = enter("127.0.0.2");
        cam->setScriptedReply("TRIG", {{}, "ERROR", 0});
        const size_t before = cam->commandLog().size();
        ReplyState saved;
        saved.savedTrigger = " T";
        saved.savedTimeout = " 1000";
        saved.savedVerify = "AIM";
        saved.savedTarget = "OFF";
        LeaveOutcome refused;
        refused.failed = {"TRIG T"};
        refused.error = "TRIG command error";
        m_prompts.expectMessage(answer)
            .title(kNotRestoredTitle)
            .style(nvforms::vbRetryCancel | nvforms::vbCritical)
            .text(NotRestoredText("CAM-A", refused, LeaveCalibrationSteps(saved)));
        // While the box waits the window is still there; after it the camera takes TRIG again.
        bool windowAtBox = false;
        {
            PromptsWithAHook hooked(m_prompts, [&](const nvforms::MessageRequest&) {
                windowAtBox = m_form != nullptr;
                cam->clearScriptedReplies();
            });
            close(f);
        }
        EXPECT_EQ(m_prompts.remaining(), 0u);
        EXPECT_TRUE(windowAtBox);
        const auto log = cam->commandLog();
        const std::vector<std::string> leaving(log.begin() + static_cast<long>(before), log.end());
        const std::vector<std::string> once = {"OFFLINE",   "TRIG T", "TIMEOUT READ 1000", "VERIFY AIM", "TARGET OFF",
                                               "SAVE BOOT", "ONLINE", "RELEASE"};
        std::vector<std::string> expected = once;
        if (answer == nvforms::vbRetry) expected = concat({once, {"CONTROL"}, once});
        EXPECT_EQ(leaving, expected);
        EXPECT_EQ(cam->savedSettings()->at("TRIG"), answer == nvforms::vbRetry ? "T" : "C");
        EXPECT_EQ(errorText(), "") << "the box is the report";
    }
}

// The command link drops and the camera stays away: the kit's wrappers tell the lost link once
// (the window's own and its terminal's both hear of it) and leave the camera. At close the restore cannot go out; the
// box says so, and its Retry, once the camera is back, makes it the focus again, opens its link,
// takes control on it and restores the camera.
TEST_F(NormalizeCameraTest, ALinkThatStaysAwayIsOpenedAgainForTheRetry) {
    TEST_PRIVATE_NETWORK();
    auto cam = start(cameraAt("127.0.0.2", "CAM-A"));
    cam->setSetting("TRIG", "T");
    frmMain* f = enter("127.0.0.2");
    m_prompts.expectMessage(vbOK).title("Connection Error");
    cam->setRefuseConnections(camsim::Link::Command, true);
    cam->dropConnections(camsim::Link::Command);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return m_prompts.remaining() == 0; }, kCameraBudgetMs));
    const size_t before = cam->commandLog().size();
    m_prompts.expectMessage(nvforms::vbRetry).title(kNotRestoredTitle).style(nvforms::vbRetryCancel | nvforms::vbCritical);
    {
        PromptsWithAHook hooked(m_prompts, [&](const nvforms::MessageRequest&) {
            cam->setRefuseConnections(camsim::Link::Command, false);
        });
        close(f);
    }
    EXPECT_EQ(m_prompts.remaining(), 0u);
    const std::string box = m_prompts.asked().back().text;
    EXPECT_EQ(box.rfind("Camera CAM-A could not be taken out of calibration mode:", 0), 0u) << box;
    EXPECT_NE(box.find("It still holds trigger TRIG C, read time-out TIMEOUT READ 50, verification VERIFY NONE and "
                       "target TARGET ON."),
              std::string::npos)
        << box;
    const auto log = cam->commandLog();
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(before), log.end()),
              (std::vector<std::string>{"CONTROL", "OFFLINE", "TRIG T", "TIMEOUT READ 1000", "VERIFY AIM", "TARGET OFF",
                                        "SAVE BOOT", "ONLINE", "RELEASE"}));
    EXPECT_EQ(cam->savedSettings()->at("TRIG"), "T");
}

// What the camera reported before calibration mode comes back at close, before the settings are
// saved for its next start. A trigger or read time-out it did not report (its query answered
// without a value) is set to its default, and the start-up settings are not saved over: a box says
// so.
TEST_F(NormalizeCameraTest, LeavingRestoresTriggerTimeoutVerifyAndTarget) {
    TEST_PRIVATE_NETWORK();
    const std::pair<const char*, const char*> triggers[] = {{"C", "TRIG C"}, {"T", "TRIG T"}, {"U", "TRIG T"},
                                                            {nullptr, "TRIG T"}};
    const std::pair<const char*, const char*> timeouts[] = {{"1000", "1000"}, {"50", "600"},  {"2000", "2000"},
                                                            {nullptr, "600"}, {"abc", "600"}};
    for (const auto& [trig, trigLine] : triggers) {
        for (const auto& [timeout, restored] : timeouts) {
            SCOPED_TRACE(std::string("trigger ") + (trig ? trig : "(none)") + ", time-out " + (timeout ? timeout : "(none)"));
            auto cam = start(cameraAt("127.0.0.2", "CAM-A"));
            cam->setSetting("VERIFY", "ISO");
            cam->setSetting("TARGET", "OFF");
            if (trig) cam->setSetting("TRIG", trig);
            else cam->setScriptedReply("TRIG ?", {{}, "OK", 0});
            if (timeout) cam->setSetting("TIMEOUT READ", timeout);
            else cam->setScriptedReply("TIMEOUT", {{}, "OK", 0});
            const auto savedBefore = cam->savedSettings();
            frmMain* f = enter("127.0.0.2");
            cam->clearScriptedReplies();
            const size_t before = cam->commandLog().size();
            const bool unread = !trig || !timeout;
            if (unread) {
                std::vector<std::string> names;
                if (!trig) names.push_back("trigger");
                if (!timeout) names.push_back("read time-out");
                m_prompts.expectMessage(vbOK)
                    .title(kUnknownStartTitle)
                    .text(UnreadStartText("CAM-A", names))
                    .style(nvforms::vbOKOnly | nvforms::vbExclamation);
            }
            close(f);
            m_prompts.checkAllAsked();
            const auto log = cam->commandLog();
            const std::vector<std::string> leaving(log.begin() + static_cast<long>(before), log.end());
            std::vector<std::string> expected = {"OFFLINE",    trigLine,     std::string("TIMEOUT READ ") + restored,
                                                 "VERIFY ISO", "TARGET OFF", "SAVE BOOT",
                                                 "ONLINE",     "RELEASE"};
            if (unread) std::erase(expected, "SAVE BOOT");
            EXPECT_EQ(leaving, expected) << "CONTROL is not sent again while held";
            const auto saved = cam->savedSettings();
            if (unread) {
                EXPECT_EQ(saved, savedBefore) << "nothing saved over the camera's start-up settings";
                EXPECT_EQ(cam->setting("TRIG"), trigLine + 5) << "set to the default for now";
                EXPECT_EQ(cam->setting("TIMEOUT READ"), restored);
                continue;
            }
            ASSERT_TRUE(saved.has_value());
            EXPECT_EQ(saved->at("TRIG"), trigLine + 5);
            EXPECT_EQ(saved->at("TIMEOUT READ"), restored);
            EXPECT_EQ(saved->at("VERIFY"), "ISO") << "verification as before calibration mode";
            EXPECT_EQ(saved->at("TARGET"), "OFF");
        }
    }
}

// A leaving command the camera refuses is reported; the ones after it are still sent.
TEST_F(NormalizeCameraTest, LeavingGoesOnAfterARefusedCommand) {
    TEST_PRIVATE_NETWORK();
    auto cam = start(cameraAt("127.0.0.2", "CAM-A"));
    frmMain* f = enter("127.0.0.2");
    cam->setScriptedReply("OFFLINE", {{}, "ERROR", 0});
    const size_t before = cam->commandLog().size();
    close(f);
    const auto log = cam->commandLog();
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(before), log.end()),
              (std::vector<std::string>{"OFFLINE", "TRIG C", "TIMEOUT READ 1000", "VERIFY AIM", "TARGET OFF",
                                        "SAVE BOOT", "ONLINE", "RELEASE"}));
    EXPECT_EQ(cam->savedSettings()->at("VERIFY"), "AIM");
}

// Closing twice (the button, then the title bar while the first close waits) restores once;
// closing while a command waits for its reply ends the wait and still restores.
TEST_F(NormalizeCameraTest, ClosingTwiceAndWhileACommandWaits) {
    TEST_PRIVATE_NETWORK();
    {
        auto cam = start(cameraAt("127.0.0.2", "CAM-A"));
        frmMain* f = enter("127.0.0.2");
        bool again = false;
        m_clock.beforeWait = [&](int) {
            if (again || !m_form) return;
            again = true;
            m_form->close();  // the title bar's close, inside the first close's wait
        };
        close(f);
        m_clock.beforeWait = {};
        const auto log = cam->commandLog();
        EXPECT_EQ(std::count(log.begin(), log.end(), "SAVE BOOT"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "RELEASE"), 1);
    }
    {
        auto cam = start(cameraAt("127.0.0.2", "CAM-A"));
        // TARGET ON is acknowledged without "OK": its command waits for a reply line.
        cam->setScriptedReply("TARGET", {{"!TARGET "}, "", 0});
        frmMain* f = load();
        bool closed = false;
        m_clock.beforeWait = [&](int) {
            const auto log = cam->commandLog();
            if (closed || !m_form || log.empty() || log.back() != "TARGET ON") return;
            closed = true;
            cam->clearScriptedReplies();
            f->cmdClose_Click();  // the Close button while TARGET ON waits for its reply
        };
        choose(f, "127.0.0.2");
        EXPECT_TRUE(closed);
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !m_form; }, kCameraBudgetMs));
        m_clock.beforeWait = {};
        EXPECT_EQ(from(*cam, "TARGET ON"), (std::vector<std::string>{"TARGET ON", "OFFLINE", "TRIG C", "TIMEOUT READ 1000",
                                                                     "VERIFY AIM", "TARGET OFF", "SAVE BOOT", "ONLINE",
                                                                     "RELEASE"}))
            << "restored, and nothing of calibration mode sent after";
        EXPECT_EQ(errorText(), "") << "a run ended by closing is no error";
    }
}

// Choosing a second camera first takes the first out of calibration mode.
TEST_F(NormalizeCameraTest, SecondCameraAfterTheFirstIsRestored) {
    TEST_PRIVATE_NETWORK();
    // "A: line" / "B: line" as the cameras received them, kept by their hooks, which run as long
    // as the cameras do.
    struct Order {
        std::mutex mu;
        std::vector<std::string> lines;
    };
    const auto order = std::make_shared<Order>();
    auto tell = [order](const char* tag) {
        return [order, tag](const std::string& what) {
            const std::string prefix = "command link: received \"";
            if (what.rfind(prefix, 0) != 0) return;
            std::lock_guard<std::mutex> lk(order->mu);
            order->lines.push_back(std::string(tag) + what.substr(prefix.size(), what.size() - prefix.size() - 1));
        };
    };
    auto cfgA = cameraAt("127.0.0.2", "CAM-A");
    cfgA.activity = tell("A: ");
    auto cfgB = cameraAt("127.0.0.3", "CAM-B");
    cfgB.activity = tell("B: ");
    auto camA = start(cfgA);
    auto camB = start(cfgB);
    frmMain* f = enter("127.0.0.2");
    m_prompts.expectMessage(vbOK).title("Position Calibration Standard");
    choose(f, "127.0.0.3");
    std::vector<std::string> seen;
    {
        std::lock_guard<std::mutex> lk(order->mu);
        seen = order->lines;
    }
    const auto releaseA = std::find(seen.begin(), seen.end(), "A: RELEASE");
    const auto enterB = std::find(seen.begin(), seen.end(), "B: CONTRASTCAL ?");
    ASSERT_NE(releaseA, seen.end());
    ASSERT_NE(enterB, seen.end());
    EXPECT_LT(releaseA - seen.begin(), enterB - seen.begin());
    EXPECT_EQ(camA->savedSettings()->at("TRIG"), "C");
    EXPECT_EQ(camA->savedSettings()->at("TIMEOUT READ"), "1000");
    close(f);
    EXPECT_EQ(camB->savedSettings()->at("VERIFY"), "AIM");
}

// The operator picks the second camera in the camera list, which moves the focus (closing the
// first camera's links) before it tells the window. The first camera is restored through a link of
// its own with what it reported itself, the second gets nothing of that and, at close, its own
// settings back: each camera saves its own start-up settings. When the first camera takes no link
// at first, the box offers to try again, and Retry reaches that camera, not the one in focus.
TEST_F(NormalizeCameraTest, ChoosingAnotherCameraRestoresEachWithItsOwnSettings) {
    TEST_PRIVATE_NETWORK();
    for (const bool unreachable : {false, true}) {
        SCOPED_TRACE(unreachable ? "the first camera unreachable at first" : "both reachable");
        auto camP = start(cameraAt("127.0.0.2", "CAMP"));
        auto camQ = start(cameraAt("127.0.0.3", "CAMQ"));
        const std::map<std::string, std::string> ownP = {
            {"TRIG", "T"}, {"TIMEOUT READ", "2000"}, {"VERIFY", "ISO"}, {"TARGET", "OFF"}};
        const std::map<std::string, std::string> ownQ = {
            {"TRIG", "C"}, {"TIMEOUT READ", "1500"}, {"VERIFY", "AIM"}, {"TARGET", "ON"}};
        for (const auto& [word, value] : ownP) camP->setSetting(word, value);
        for (const auto& [word, value] : ownQ) camQ->setSetting(word, value);
        m_prompts.expectMessage(vbOK).title("Position Calibration Standard");
        frmMain* f = load();
        normtest::pickCamera(f, "127.0.0.2");
        ASSERT_EQ(m_prompts.remaining(), 0u);
        const size_t enteredP = camP->commandLog().size();
        const std::vector<std::string> restoreP = {"CONTROL",    "OFFLINE",   "TRIG T", "TIMEOUT READ 2000",
                                                   "VERIFY ISO", "TARGET OFF", "SAVE BOOT", "ONLINE", "RELEASE"};
        if (unreachable) {
            camP->setRefuseConnections(camsim::Link::Command, true);
            m_prompts.expectMessage(nvforms::vbRetry)
                .title(kNotRestoredTitle)
                .style(nvforms::vbRetryCancel | nvforms::vbCritical);
        }
        m_prompts.expectMessage(vbOK).title("Position Calibration Standard");
        {
            PromptsWithAHook hooked(m_prompts, [&](const nvforms::MessageRequest& r) {
                if (r.title == kNotRestoredTitle) camP->setRefuseConnections(camsim::Link::Command, false);
            });
            normtest::pickCamera(f, "127.0.0.3");
        }
        EXPECT_EQ(m_prompts.remaining(), 0u);
        const auto logP = camP->commandLog();
        EXPECT_EQ(std::vector<std::string>(logP.begin() + static_cast<long>(enteredP), logP.end()), restoreP);
        for (const auto& [word, value] : ownP) {
            EXPECT_EQ(camP->savedSettings()->at(word), value) << word;
            EXPECT_EQ(camP->setting(word), value) << word;
        }
        EXPECT_EQ(camP->onlineStatus(), 1);
        EXPECT_TRUE(camP->controller().empty()) << camP->controller();
        const auto logQ = camQ->commandLog();
        ASSERT_FALSE(logQ.empty());
        EXPECT_EQ(logQ.front(), "CONTRASTCAL ?") << "nothing of the first camera's restore came before";
        EXPECT_FALSE(camQ->savedSettings().has_value()) << "nothing saved into the second camera";
        EXPECT_TRUE(f->control<nvforms::CommandButton>(QStringLiteral("cmdCalibrate"))->Enabled());

        close(f);
        EXPECT_EQ(camP->commandLog().size(), logP.size()) << "the close is the second camera's";
        for (const auto& [word, value] : ownQ) EXPECT_EQ(camQ->savedSettings()->at(word), value) << word;
        for (const auto& [word, value] : ownP) EXPECT_EQ(camP->savedSettings()->at(word), value) << word;
    }
}

// A close while the camera being left is restored (another camera was chosen): the restore runs
// once, to its end, and the close follows it, never under it; the camera chosen is not taken into
// calibration mode any more. By the Close button, the title bar's close and a stop signal.
TEST_F(NormalizeCameraTest, ACloseDuringACameraChangesRestoreRunsOnceAfterIt) {
    TEST_PRIVATE_NETWORK();
    for (const char* how : {"Close", "title bar", "SIGTERM"}) {
        SCOPED_TRACE(how);
        auto camP = start(cameraAt("127.0.0.2", "CAMP"));
        auto camQ = start(cameraAt("127.0.0.3", "CAMQ"));
        m_prompts.expectMessage(vbOK).title("Position Calibration Standard");
        frmMain* f = load();
        normtest::pickCamera(f, "127.0.0.2");
        ASSERT_EQ(m_prompts.remaining(), 0u);
        const size_t enteredP = camP->commandLog().size();
        std::optional<nvforms::ProgramSession> session;
        if (std::string(how) == "SIGTERM") {
            session.emplace();
            session->SetMainForm(f);
        }
        bool closed = false;
        m_clock.beforeWait = [&](int) {
            const auto log = camP->commandLog();
            if (closed || !m_form || log.size() <= enteredP + 2) return;  // CONTROL and OFFLINE of the restore
            closed = true;
            if (std::string(how) == "Close") m_form->cmdClose_Click();
            else if (std::string(how) == "title bar") m_form->close();
            else ::kill(::getpid(), SIGTERM);
        };
        normtest::pickCamera(f, "127.0.0.3");
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !m_form; }, kCameraBudgetMs)) << "the program did not end";
        m_clock.beforeWait = {};
        EXPECT_TRUE(closed);
        session.reset();
        nvforms::InstallEventLoopBridge();
        const auto logP = camP->commandLog();
        const std::vector<std::string> restoreP = {"CONTROL",     "OFFLINE",    "TRIG C",    "TIMEOUT READ 1000",
                                                   "VERIFY AIM",  "TARGET OFF", "SAVE BOOT", "ONLINE",
                                                   "RELEASE"};
        EXPECT_EQ(std::vector<std::string>(logP.begin() + static_cast<long>(enteredP), logP.end()), restoreP)
            << "restored once";
        EXPECT_EQ(camP->onlineStatus(), 1);
        const auto logQ = camQ->commandLog();
        EXPECT_EQ(std::count(logQ.begin(), logQ.end(), "OFFLINE"), 0) << "the camera chosen was not taken over";
        EXPECT_EQ(m_prompts.remaining(), 0u);
    }
}

// Closed while the camera is being chosen, before it answered "TRIG ?" (by the Close button and by
// a stop signal): the trigger it held before is not known, and calibration mode had not changed
// it yet, so the close leaves it alone; the read time-out it did report goes back. Its start-up
// settings keep its own trigger and read time-out, nothing the program made up.
TEST_F(NormalizeCameraTest, ClosedBeforeTheTriggerIsReportedSavesNothingItDidNotRead) {
    TEST_PRIVATE_NETWORK();
    for (const char* how : {"Close", "SIGTERM"}) {
        SCOPED_TRACE(how);
        auto cam = start(cameraAt("127.0.0.2", "CAM-A"));
        cam->setSetting("TRIG", "C");
        cam->setSetting("TIMEOUT READ", "1000");
        cam->setScriptedReply("TRIG ?", {{"!TRIG "}, "", 0});  // acknowledged, never answered
        frmMain* f = load();
        std::optional<nvforms::ProgramSession> session;
        if (std::string(how) == "SIGTERM") {
            session.emplace();
            session->SetMainForm(f);
        }
        bool closed = false;
        m_clock.beforeWait = [&](int) {
            const auto log = cam->commandLog();
            if (closed || !m_form || log.empty() || log.back() != "TRIG ?") return;
            closed = true;
            cam->clearScriptedReplies();
            if (std::string(how) == "Close") f->cmdClose_Click();
            else ::kill(::getpid(), SIGTERM);
        };
        choose(f, "127.0.0.2");
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !m_form; }, kCameraBudgetMs)) << "the program did not end";
        m_clock.beforeWait = {};
        session.reset();
        nvforms::InstallEventLoopBridge();
        ASSERT_TRUE(closed);
        const auto leaving = from(*cam, "TRIG ?");
        for (const std::string& c : leaving) {
            EXPECT_NE(c, "TRIG T") << "a trigger the camera never reported is not sent";
            EXPECT_NE(c, "TIMEOUT READ 600");
        }
        EXPECT_NE(std::find(leaving.begin(), leaving.end(), "TIMEOUT READ 1000"), leaving.end()) << "what it reported";
        ASSERT_TRUE(cam->savedSettings().has_value());
        EXPECT_EQ(cam->savedSettings()->at("TRIG"), "C");
        EXPECT_EQ(cam->savedSettings()->at("TIMEOUT READ"), "1000");
        EXPECT_EQ(m_prompts.remaining(), 0u);
    }
}

// A stop signal with the camera gone and staying away: nobody answers the box that says what the
// camera still holds, so its text goes to standard error, and the program ends.
TEST_F(NormalizeCameraTest, ASignalThatCannotRestoreTheCameraTellsOnStandardErrorWhatItStillHolds) {
    TEST_PRIVATE_NETWORK();
    auto cam = start(cameraAt("127.0.0.2", "CAM-A"));
    frmMain* f = enter("127.0.0.2");
    m_prompts.expectMessage(vbOK).title("Connection Error");
    cam->setRefuseConnections(camsim::Link::Command, true);
    cam->dropConnections(camsim::Link::Command);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return m_prompts.remaining() == 0; }, kCameraBudgetMs));
    testsupport::TempDir errDir;
    testsupport::CapturedStderr err(errDir.file("stderr.txt"));
    std::optional<nvforms::ProgramSession> session;
    session.emplace();
    session->SetMainForm(f);
    ::kill(::getpid(), SIGTERM);
    const bool ended = windowtest::qtPumpUntil([&] { return !m_form; }, kCameraBudgetMs);
    const std::string told = err.take();
    session.reset();
    nvforms::InstallEventLoopBridge();
    EXPECT_TRUE(ended) << told;
    EXPECT_NE(told.find(std::string("corvanenormalization: ") + kNotRestoredTitle +
                        ": Camera CAM-A could not be taken out of calibration mode: "),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("It still holds trigger TRIG C, read time-out TIMEOUT READ 50, verification VERIFY NONE and "
                        "target TARGET ON."),
              std::string::npos)
        << told;
    EXPECT_EQ(m_prompts.remaining(), 0u);
    cam->setRefuseConnections(camsim::Link::Command, false);
}

// A stop signal that comes while a close's box is up closes it unanswered, as its Cancel: the box's
// words go to standard error, sentence by sentence, with what the end chose in place of its
// buttons, and the program ends with the camera as the box left it.
TEST_F(NormalizeCameraTest, ASignalOverACloseBoxTellsItsWordsOnStandardError) {
    TEST_PRIVATE_NETWORK();
    auto cam = start(cameraAt("127.0.0.2", "CAM-A"));
    cam->setSetting("TRIG", "T");
    frmMain* f = enter("127.0.0.2");
    cam->setScriptedReply("TRIG", {{}, "ERROR", 0});
    testsupport::TempDir errDir;
    testsupport::CapturedStderr err(errDir.file("stderr.txt"));
    std::optional<nvforms::ProgramSession> session;
    session.emplace();
    session->SetMainForm(f);
    // The box is the toolkit's, up on the screen as the program shows it, and the signal comes
    // as it opens; nobody clicks it.
    struct SignalOverTheBox final : nvforms::Prompter {
        nvforms::Prompter* scripted = nullptr;
        std::vector<std::string> boxes;
        int message(const nvforms::MessageRequest& r) override {
            boxes.push_back(r.title);
            Prompter* before = nvforms::setPrompter(nullptr);
            Prompter& toolkit = nvforms::prompter();
            nvforms::setPrompter(before);
            ::kill(::getpid(), SIGTERM);
            return toolkit.message(r);
        }
        nvforms::InputAnswer input(const nvforms::InputRequest& r) override { return scripted->input(r); }
        nvforms::FileAnswer openFile(const nvforms::FileRequest& r) override { return scripted->openFile(r); }
        nvforms::FileAnswer saveFile(const nvforms::FileRequest& r) override { return scripted->saveFile(r); }
        nvforms::FolderAnswer chooseFolder(const nvforms::FolderRequest& r) override { return scripted->chooseFolder(r); }
        nvforms::ColorAnswer chooseColor(const nvforms::ColorRequest& r) override { return scripted->chooseColor(r); }
        nvforms::FontAnswer chooseFont(const nvforms::FontRequest& r) override { return scripted->chooseFont(r); }
        nvforms::PrinterAnswer choosePrinter(const nvforms::PrinterRequest& r) override {
            return scripted->choosePrinter(r);
        }
    } signalOver;
    signalOver.scripted = nvforms::setPrompter(&signalOver);
    close(f);
    nvforms::setPrompter(signalOver.scripted);
    const std::string told = err.take();
    session.reset();
    nvforms::InstallEventLoopBridge();
    EXPECT_EQ(signalOver.boxes, std::vector<std::string>{kNotRestoredTitle});
    EXPECT_NE(told.find(std::string("corvanenormalization: ") + kNotRestoredTitle +
                        ": Camera CAM-A could not be taken out of calibration mode: TRIG command error. It still "
                        "holds trigger TRIG C."),
              std::string::npos)
        << told;
    EXPECT_NE(told.find(" The program was ended, so the camera is left as it is.\n"), std::string::npos) << told;
    EXPECT_EQ(told.find("Retry"), std::string::npos) << told;
    EXPECT_EQ(cam->savedSettings()->at("TRIG"), "C");
}

// A camera that acknowledges without "OK": the wait ends at its limit with a report, and the
// calibration box is not shown.
TEST_F(NormalizeCameraTest, ReplyLimitOnASilentCamera) {
    TEST_PRIVATE_NETWORK();
    SetReplyLimitMs(200);
    auto cam = start(cameraAt("127.0.0.2", "CAM-A"));
    cam->setScriptedReply("ONLINE", {{"!ONLINE "}, "", 0});
    frmMain* f = load();
    choose(f, "127.0.0.2");
    EXPECT_EQ(errorText(), "Error in TestCalibrationSupport\nError # 1:No reply from camera to ONLINE\n");
    EXPECT_FALSE(f->control<nvforms::CommandButton>(QStringLiteral("cmdCalibrate"))->Enabled());
    cam->clearScriptedReplies();
    close(f);
}

// "control" in any case is not sent while this client holds control; every other command is.
TEST_F(NormalizeCameraTest, ControlIsNotSentWhileHeld) {
    TEST_PRIVATE_NETWORK();
    auto cam = start(cameraAt("127.0.0.2", "CAM-A"));
    frmMain* f = enter("127.0.0.2");
    const std::pair<const char*, bool> table[] = {
        {"control", false}, {"Control", false}, {"CONTROL", false}, {"CONTROL 1", true}, {"ILLUM OFF", true}};
    for (const auto& [cmd, sent] : table) {
        const size_t before = cam->commandLog().size();
        f->SendCommand(cmd);
        const auto log = cam->commandLog();
        EXPECT_EQ(log.size() - before, sent ? 1u : 0u) << cmd;
        if (sent) {
            EXPECT_EQ(log.back(), cmd);
        }
    }
    close(f);
}

// The camera's images: each measured over the search area (the right column and bottom row left
// out) and counted; an image smaller than the area is reported, never fatal.
TEST_F(NormalizeCameraTest, ImageRecordsAreMeasured) {
    TEST_PRIVATE_NETWORK();
    auto cam = start(cameraAt("127.0.0.2", "CAM-A"));
    frmMain* f = enter("127.0.0.2");
    auto total = [&] {
        std::int64_t n = 0;
        for (std::int32_t v : f->histogram()) n += v;
        return n;
    };
    for (int image = 1; image <= 2; ++image) {
        cam->pushRecord(camsim::sampleRecord(camsim::kVerifyNone, 660, 494));
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return f->sampleCount() == image; }, kCameraBudgetMs)) << image;
        EXPECT_EQ(total(), 240 * 240);
        EXPECT_GT(f->stats().scale, 0);
    }
    auto* view = f->findChild<QWidget*>(QStringLiteral("DvImageView1"));
    EXPECT_FALSE(view->isHidden()) << "the image view is shown while a camera is connected";
    cam->pushRecord(camsim::sampleRecord(camsim::kVerifyNone, 100, 100));
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return !errorText().empty(); }, kCameraBudgetMs));
    EXPECT_EQ(errorText(),
              "Error in g_ctlDvImageCon_OnNewRecord\nError # 9:The image (100 x 100) is smaller than the search area\n");
    EXPECT_TRUE(m_form) << "the window stays";
    close(f);
}

TEST_F(NormalizeCameraTest, LightSwitchWithoutControlSendsNothingAndWaits) {
    frmMain* f = load();
    const std::int64_t before = m_clock.now();
    f->LightingSendCommand("ON");
    EXPECT_EQ(m_clock.now() - before, kLightSwitchWaitMs);
}

// The operator's choice of lighting hardware: the type already set asks nothing; Yes sets the
// new type and assigns the outputs; No puts the selection back and sends nothing.
TEST_F(NormalizeCameraTest, HardwareChoice) {
    TEST_PRIVATE_NETWORK();
    auto cam = start(cameraAt("127.0.0.2", "CAM-A"));
    frmMain* f = enter("127.0.0.2");
    auto option = [&](int i) {
        return f->control<nvforms::OptionButton>(QString("optLightingHardwareSelected(%1)").arg(i));
    };
    const size_t start0 = cam->commandLog().size();
    option(0)->setValue(true);
    EXPECT_EQ(cam->commandLog().size(), start0) << "the type already set";

    m_prompts.expectMessage(nvforms::vbNo).title("Change Light Type?").style(nvforms::vbYesNo)
        .text(ConfirmLightTypeText("single channel external light"));
    option(1)->setValue(true);
    EXPECT_TRUE(option(0)->Value());
    EXPECT_EQ(cam->commandLog().size(), start0);

    m_prompts.expectMessage(nvforms::vbYes).title("Change Light Type?")
        .text(ConfirmLightTypeText("multi function ten channel external light"));
    option(2)->setValue(true);
    const auto log = cam->commandLog();
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(start0), log.end()),
              concat({{"XLIGHTCHANNELS 10"}, assignLines()}));
    EXPECT_EQ(Module().g_nLightHardware, 10);
    EXPECT_EQ(cam->setting("XLIGHTCHANNELS"), "10");
    EXPECT_FALSE(f->control<nvforms::CommandButton>(QStringLiteral("cmdConfigureLighting"))->Visible());
    close(f);
}

}  // namespace
