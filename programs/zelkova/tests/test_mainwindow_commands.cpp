// The menus' and the status bar's camera commands against a simulated network camera with this
// program in control: the laser and beeper written and shown, the statistics reset after the
// question and told when refused, defaults restored in order, the virtual trigger, and a save told
// as the camera answered it: in its wait, after it, or never.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/app.h"
#include "forms/menus.h"
#include "forms/toolbar.h"
#include "kit/connection.h"
#include "kit/eventadaptor.h"
#include "kit/zelkit_ids.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/tests/mainwindow_state_testing.h"
#include "tamsyn/IDvDevice.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;
using Lines = std::vector<std::string>;

struct Commands : ProgramSession {
    bool start(const std::string& beep = "Y") {
        if (!startProgram(imageCamera(), {{"BEEP", beep}}) || !focusNetwork() || !waitForReset() || !listen())
            return false;
        const bool control = takeControl();
        take();
        return control;
    }
    // The lines the camera received since the last call, queries left out.
    Lines take() {
        return takeLines([](const std::string& l) { return l.find('?') == std::string::npos; });
    }
    size_t queries(const std::string& word) const {
        size_t n = 0;
        for (const std::string& l : cam->commandLog()) n += l == word + " ?";
        return n;
    }
    nvforms::Button* statusButton(const char* key) {
        auto* bar = main().findChild<nvforms::Toolbar*>(QStringLiteral("TBar"));
        return bar ? bar->Buttons(QString::fromLatin1(key)) : nullptr;
    }
    std::string statusImage(const char* key) { return statusButton(key)->Image().key().toStdString(); }
    void press(const char* key) { emit statusBar()->OnButtonPress(QString::fromLatin1(key)); }
    zelkova::ZkStatusBar* statusBar() { return main().findChild<zelkova::ZkStatusBar*>(QStringLiteral("ZkStatusBar1")); }
};

TEST(MainWindowCommands, StrobeFromTheMenu) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Commands c;
    ASSERT_TRUE(c.start());
    c.main().menu("TargetLaser(2)")->Click();
    EXPECT_EQ(c.take(), (Lines{"TARGET T"}));
    EXPECT_EQ(c.cam->setting("TARGET"), "T");
    EXPECT_TRUE(c.main().menu("TargetLaser(2)")->Checked());
    EXPECT_FALSE(c.main().menu("TargetLaser(0)")->Checked());
    EXPECT_EQ(c.statusImage("laser"), "laser_option");
}

TEST(MainWindowCommands, LaserButtonStepsOnStrobeOff) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Commands c;
    ASSERT_TRUE(c.start());
    const struct {
        const char* line;
        const char* image;
    } steps[] = {{"TARGET ON", "laser_active"}, {"TARGET T", "laser_option"}, {"TARGET OFF", "laser_inactive"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        c.press("laser");
        EXPECT_EQ(c.take(), (Lines{step.line}));
        EXPECT_EQ(c.takeHeard(), (Lines{"BasicInterface UPDATELASER"}));
        EXPECT_EQ(c.statusImage("laser"), step.image);
    }
}

TEST(MainWindowCommands, BeeperFromMenuAndButton) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Commands c;
    ASSERT_TRUE(c.start("N"));
    EXPECT_FALSE(c.main().menu("Beeper")->Checked());
    c.main().menu("Beeper")->Click();
    EXPECT_EQ(c.take(), (Lines{"BEEP Y"}));
    EXPECT_TRUE(c.main().menu("Beeper")->Checked());
    EXPECT_EQ(c.statusImage("beep"), "beep_active");
    EXPECT_EQ(c.takeHeard(), (Lines{"BasicInterface UPDATEBEEP"}));
    c.press("beep");
    EXPECT_EQ(c.take(), (Lines{"BEEP N"}));
    EXPECT_FALSE(c.main().menu("Beeper")->Checked());
    EXPECT_EQ(c.statusImage("beep"), "beep_inactive");
    EXPECT_EQ(c.takeHeard(), (Lines{"BasicInterface UPDATEBEEP", "BasicInterface UPDATEBEEP"}));
}

// The laser and beeper buttons step from what the camera confirmed: after a refused write the
// next press tries the same step again instead of stepping past it.
TEST(MainWindowCommands, AfterARefusedWriteTheNextPressRetries) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Commands c;
    ASSERT_TRUE(c.start("N"));
    struct Case {
        const char* key;
        const char* word;
        const char* line;  // the step from the camera's value
        const char* after;
    };
    for (const Case& k : {Case{"beep", "BEEP", "BEEP Y", "Y"}, Case{"laser", "TARGET", "TARGET ON", "ON"}}) {
        SCOPED_TRACE(k.key);
        c.cam->setScriptedReply(k.word, camsim::ScriptedReply{.lines = {}, .status = "BUSY"});
        c.program->prompts().expectMessage(nvforms::vbOK).title("Error in writing a setting to camera");
        c.press(k.key);
        c.program->prompts().checkAllAsked();
        EXPECT_EQ(c.take(), (Lines{k.line}));
        c.cam->clearScriptedReply(k.word);
        c.press(k.key);
        EXPECT_EQ(c.take(), (Lines{k.line}));
        EXPECT_EQ(c.cam->setting(k.word), k.after);
    }
    EXPECT_TRUE(c.main().menu("Beeper")->Checked());
    EXPECT_EQ(c.statusImage("beep"), "beep_active");
    EXPECT_EQ(c.statusImage("laser"), "laser_active");
}

// A reset whose queries failed leaves the window's values of the camera it had before: the first
// press asks this camera first and steps from its answer.
TEST(MainWindowCommands, AfterAFailedResetTheFirstPressAsksTheCamera) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Commands c;
    ASSERT_TRUE(c.start("Y"));
    ASSERT_EQ(c.queries("TARGET"), 1u);
    // The camera changes behind the window's back, and the next reset cannot read it.
    c.cam->setSetting("TARGET", "T");
    c.cam->setSetting("BEEP", "N");
    c.cam->setScriptedReply("TARGET ?", camsim::ScriptedReply{.lines = {}, .status = "ERROR"});
    c.program->prompts()
        .expectMessage(nvforms::vbOK)
        .text("Failed to query the camera for laser, beep, and trigger settings.")
        .title("Query Failure");
    ASSERT_EQ(c.main().coordinator()->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr("")), S_OK);
    ASSERT_TRUE(c.focusNetwork());
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return c.queries("TARGET") == 2; }, kBudgetMs));
    c.program->prompts().checkAllAsked();
    c.cam->clearScriptedReply("TARGET ?");
    ASSERT_TRUE(c.takeControl());
    c.take();
    c.press("laser");
    EXPECT_EQ(c.take(), (Lines{"TARGET OFF"}));
    c.press("beep");
    EXPECT_EQ(c.take(), (Lines{"BEEP Y"}));
    EXPECT_TRUE(c.main().menu("Beeper")->Checked());
}

// The camera goes while this program controls it: each of its links drops and every connection
// of the program hears of it, but the user is told once, in one "Connection Dropped Unexpectedly"
// box.
TEST(MainWindowCommands, ADroppedCameraIsToldInOneBox) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Commands c;
    ASSERT_TRUE(c.start());
    c.program->clock().advance(500);  // the refresh shows control as this program's
    auto told = [&] {
        size_t n = 0;
        for (const nvforms::AskedPrompt& p : c.program->prompts().asked())
            n += p.text.rfind("Connection Dropped Unexpectedly", 0) == 0;
        return n;
    };
    c.program->prompts().expectMessage(nvforms::vbOK).title("Connection Error").style(nvforms::vbCritical);
    using L = camsim::Link;
    for (L l : {L::Command, L::Image, L::Report}) c.cam->setRefuseConnections(l, true);
    // The report link's end reaches the main window's report connection and the other window's.
    c.cam->dropConnections(L::Report);
    ASSERT_TRUE(windowtest::qtPumpUntil(
        [&] {
            nvcom::ComPtr<IDvDevice> focus;
            c.main().coordinator()->DeviceFocusGet(focus.put());
            return told() >= 1 && !focus;
        },
        kBudgetMs));
    for (L l : {L::Image, L::Command}) c.cam->dropConnections(l);
    // The other links' ends, the other connections' news of them and the refreshes come close behind.
    for (int tick = 0; tick < 4; ++tick) c.program->clock().advance(500);
    windowtest::qtPumpUntil([&] { return c.program->prompts().asked().size() > 1; }, 1000);
    c.program->prompts().checkAllAsked();
    EXPECT_EQ(told(), 1u);
    EXPECT_EQ(c.program->prompts().asked().size(), 1u);
}

TEST(MainWindowCommands, StatisticsResetOnlyAfterYes) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Commands c;
    ASSERT_TRUE(c.start());
    const struct {
        int answer;
        Lines sent;
    } table[] = {{nvforms::vbNo, {}}, {nvforms::vbYes, {"STATS RESET"}}};
    for (const auto& row : table) {
        c.program->prompts()
            .expectMessage(row.answer)
            .text("Are you sure you want to reset the camera statistics?")
            .style(nvforms::vbYesNo);
        c.main().menu("ResetStats")->Click();
        c.program->prompts().checkAllAsked();
        EXPECT_EQ(c.take(), row.sent);
    }
    // A reset the camera refuses is told in its words.
    c.cam->setScriptedReply("STATS", camsim::ScriptedReply{{}, "ERROR refused by test", 0});
    c.program->prompts().expectMessage(nvforms::vbYes).text("Are you sure you want to reset the camera statistics?");
    c.program->prompts()
        .expectMessage(nvforms::vbOK)
        .text("The camera refused STATS RESET: !STATS ERROR refused by test")
        .style(nvforms::vbOKOnly | nvforms::vbExclamation);
    c.main().menu("ResetStats")->Click();
    c.program->prompts().checkAllAsked();
    EXPECT_EQ(c.take(), Lines{"STATS RESET"});
}

struct RestoreCase {
    const char* entry;
    Lines sent;
    const char* status;
    Lines broadcasts;
};

TEST(MainWindowCommands, RestoreDefaultsInOrder) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Commands c;
    ASSERT_TRUE(c.start());
    const Lines all = {"BasicInterface UPDATEPHOTO", "BasicInterface UPDATEIO", "BasicInterface UNLEARN"};
    const RestoreCase table[] = {
        {"RestoreBoth", {"RESET DECODER", "RESET APPMODE"}, "Application mode and decoder restored to defaults", all},
        {"RestoreAppMode", {"RESET APPMODE"}, "Application mode restored to defaults", all},
        {"RestoreDecoder", {"RESET DECODER"}, "Decoder restored to defaults", {"BasicInterface UNLEARN"}},
    };
    for (const RestoreCase& r : table) {
        SCOPED_TRACE(r.entry);
        c.takeHeard();
        c.main().menu(r.entry)->Click();
        EXPECT_EQ(c.take(), r.sent);
        EXPECT_EQ(c.statusBar()->StatusMsgText().trimmed().toStdString(), r.status);
        EXPECT_EQ(c.takeHeard(), r.broadcasts);
    }
}

// Restore of both against a camera slower than the wait: each command's late answer is its outcome,
// so the second goes once the first was answered, and the status bar says both were restored. A
// command the camera refuses after its wait is told in the camera's words, and the status bar
// does not say that both were restored.
TEST(MainWindowCommands, RestoreDefaultsTellsEachCommandsOutcomeOnASlowCamera) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Commands c;
    ASSERT_TRUE(c.start());
    c.main().menu("RestoreDecoder")->Click();
    c.take();
    c.cam->setReplyDelay(1500);
    c.main().menu("RestoreBoth")->Click();
    c.program->prompts().checkAllAsked();
    EXPECT_EQ(c.take(), (Lines{"RESET DECODER", "RESET APPMODE"}));
    EXPECT_EQ(c.statusBar()->StatusMsgText().trimmed().toStdString(),
              "Application mode and decoder restored to defaults");
    c.cam->setReplyDelay(0);

    c.main().menu("RestoreDecoder")->Click();
    c.cam->setScriptedReply("RESET APPMODE", camsim::ScriptedReply{{}, "ERROR refused by test", 1500});
    c.take();
    c.program->prompts()
        .expectMessage(nvforms::vbOK)
        .text("The camera refused RESET APPMODE: !RESET ERROR refused by test")
        .style(nvforms::vbOKOnly | nvforms::vbExclamation);
    c.main().menu("RestoreBoth")->Click();
    c.program->prompts().checkAllAsked();
    EXPECT_EQ(c.take(), (Lines{"RESET DECODER", "RESET APPMODE"}));
    EXPECT_EQ(c.statusBar()->StatusMsgText().trimmed().toStdString(), "Decoder restored to defaults")
        << "the status bar still says what last went whole";
}

// Each virtual trigger brings one cycle: "VT 2" without a user trigger text, else the text as a
// line of its own (the camera logs the carriage return before it as an empty line).
TEST(MainWindowCommands, VirtualTriggerWithAndWithoutUserText) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    const struct {
        const char* userTrigger;
        const char* kept;  // the window's user trigger text
        Lines sent;
    } table[] = {{"\"\"", "", {"VT 2"}}, {"\"GO\"", "GO", {"", "GO"}}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.userTrigger);
        Commands c;
        ASSERT_TRUE(c.start());
        c.cam->setSetting("TRIG U", row.userTrigger);
        const size_t queried = c.queries("TRIG U");
        c.listener->BroadcastMessage(nvcom::Bstr("BasicSetup"), nvcom::Bstr("UPDATEIO"), nvcom::Bstr(""));
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return c.queries("TRIG U") > queried; }, kBudgetMs));
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return c.main().userTrigger() == row.kept; }, kBudgetMs));
        c.take();
        const uint64_t cycles = c.cam->recordsSent(camsim::Link::Report);
        emit c.statusBar()->OnSendVTrigger();
        EXPECT_TRUE(c.cam->waitFor([&] { return c.cam->recordsSent(camsim::Link::Report) == cycles + 1; }, kBudgetMs));
        EXPECT_EQ(c.take(), row.sent);
    }
}

TEST(MainWindowCommands, RefusedSaveGivesThePointerBack) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Commands c;
    ASSERT_TRUE(c.start());
    c.cam->setScriptedReply("SAVE", camsim::ScriptedReply{{}, "ERROR", 0});
    c.program->prompts()
        .expectMessage(nvforms::vbOK)
        .text("The camera refused SAVE: !SAVE ERROR")
        .style(nvforms::vbOKOnly | nvforms::vbExclamation);
    c.main().menu("Burn")->Click();
    c.program->prompts().checkAllAsked();
    EXPECT_EQ(nvforms::Screen::MousePointer(), nvforms::vbDefault);
    c.cam->clearScriptedReply("SAVE");
    c.program->prompts().expectMessage(nvforms::vbOK).text("Camera Parameters are saved to flash");
    c.main().menu("Burn")->Click();
    c.program->prompts().checkAllAsked();
    EXPECT_EQ(nvforms::Screen::MousePointer(), nvforms::vbDefault);
}

// A camera slower than the save's 10 s wait: its answer after the wait is the save's outcome, told
// when it comes: saved when it took the save, its own words when it refused it.
TEST(MainWindowCommands, ASaveAnsweredAfterItsWaitIsToldAsTheCameraAnswered) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Commands c;
    ASSERT_TRUE(c.start());
    const struct {
        const char* status;
        std::string told;
        int style;
    } cases[] = {
        {"ERROR refused by test", "The camera refused SAVE: !SAVE ERROR refused by test",
         nvforms::vbOKOnly | nvforms::vbExclamation},
        {"OK", "Camera Parameters are saved to flash", nvforms::vbOKOnly},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.status);
        c.cam->setScriptedReply("SAVE", camsim::ScriptedReply{{}, row.status, 11000});
        c.program->prompts().expectMessage(nvforms::vbOK).text(row.told).style(row.style);
        c.main().menu("Burn")->Click();
        c.program->prompts().checkAllAsked();
        EXPECT_EQ(c.take(), Lines{"SAVE"});
        EXPECT_EQ(nvforms::Screen::MousePointer(), nvforms::vbDefault);
    }
}

// A save the camera never answers is no save: once the link gave its answer up, the user is told
// that the camera did not answer, and may still have taken it.
TEST(MainWindowCommands, ASaveNeverAnsweredIsNotToldAsSaved) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Commands c;
    ASSERT_TRUE(c.start());
    c.cam->setScriptedReply("SAVE", camsim::ScriptedReply{{}, "", 0});
    c.program->prompts()
        .expectMessage(nvforms::vbOK)
        .text("The camera did not answer SAVE within 20000 ms. It may still have taken it.")
        .style(nvforms::vbOKOnly | nvforms::vbExclamation);
    c.main().menu("Burn")->Click();
    c.program->prompts().checkAllAsked();
    EXPECT_EQ(c.take(), Lines{"SAVE"});
    EXPECT_EQ(nvforms::Screen::MousePointer(), nvforms::vbDefault);
}

}  // namespace
