// The control toolbar's clicks against a simulated network camera: live video with the
// calibration target's boxes, the report and image buttons in both modes of the images button.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "forms/labels.h"
#include "forms/tests/forms_testing.h"
#include "forms/toolbar.h"
#include "programs/zelkova/tests/mainwindow_state_testing.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;

struct Toolbar : ProgramSession {
    bool start(const std::string& verify, const std::string& trig = "C") {
        return startProgram(imageCamera(), {{"VERIFY", verify}, {"TRIG", trig}}) && focusNetwork() &&
               waitForReports();
    }
    // This program takes control the way the control button does, and the next refresh shows it.
    bool takeControl() {
        _ImageConnection* iconn = main().imageConnection();
        if (FAILED(iconn->CommandSend(nvcom::Bstr("CONTROL"), 5000))) return false;
        return windowtest::qtPumpUntil(
            [&] {
                program->clock().advance(500);
                return !bar()->isHidden() && button("photometry")->Visible();
            },
            kBudgetMs);
    }
    bool loaded(const std::string& name) const {
        for (const std::string& n : loadedNames())
            if (n == name) return true;
        return false;
    }
    nvforms::Toolbar* bar() { return main().findChild<nvforms::Toolbar*>(QStringLiteral("ControlToolbar")); }
    nvforms::Button* button(const char* key) { return main().controlButton(key); }
    void click(const char* key) { bar()->pressed(button(key)); }
    bool down(const char* key) { return button(key)->Value() == nvforms::tbrPressed; }
    void mode(const char* key) {
        emit bar()->ButtonMenuClick(button("images")->ButtonMenus().Item(QString::fromLatin1(key)));
    }
    int liveRecords(int code) const {
        int n = 0;
        for (const camsim::ControlLogEntry& e : cam->controlLog()) n += e.link == camsim::Link::Image && e.record.code == code;
        return n;
    }
};

TEST(MainWindowToolbar, LiveAddsTheBoxesOnceForAimDpm) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Toolbar t;
    ASSERT_TRUE(t.start("AIMDPM"));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        t.click("live");
        EXPECT_TRUE(t.main().live());
        EXPECT_TRUE(t.main().boxesShown());
        EXPECT_FALSE(imageView(*t.program)->ShowOverlay());
        EXPECT_TRUE(t.cam->waitFor([&] { return t.liveRecords(camsim::REPREQ_LIVE_START) == round; }, kBudgetMs));
        t.click("live");
        EXPECT_FALSE(t.main().live());
        EXPECT_FALSE(t.main().boxesShown());
        EXPECT_TRUE(imageView(*t.program)->ShowOverlay());
        EXPECT_FALSE(t.down("live"));
        EXPECT_TRUE(t.cam->waitFor([&] { return t.liveRecords(camsim::REPREQ_LIVE_STOP) == round; }, kBudgetMs));
    }
}

TEST(MainWindowToolbar, LiveWithoutAimDpmHasNoBoxes) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Toolbar t;
    ASSERT_TRUE(t.start("AIM"));
    t.click("live");
    EXPECT_TRUE(t.main().live());
    EXPECT_FALSE(t.main().boxesShown());
}

TEST(MainWindowToolbar, ImagesModesAndReports) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Toolbar t;
    ASSERT_TRUE(t.start("AIM"));
    nvforms::Button* images = t.button("images");
    EXPECT_EQ(images->Caption().toStdString(), "Upload Image");
    EXPECT_EQ(images->ToolTipText().toStdString(), "Upload single image over serial connection");
    EXPECT_EQ(images->Image().key().toStdString(), "grab");
    // Upload mode: one click asks for one image, the next takes the request back.
    t.click("reports");
    ASSERT_FALSE(t.down("reports"));
    t.click("images");
    EXPECT_TRUE(t.down("images"));
    EXPECT_TRUE(t.down("reports"));
    EXPECT_TRUE(t.main().grabPending());
    t.click("images");
    EXPECT_FALSE(t.down("images"));
    EXPECT_FALSE(t.down("reports"));
    EXPECT_FALSE(t.main().grabPending());
    // Hook mode: the images button toggles and takes the reports along when pressed.
    t.mode("hookimages");
    EXPECT_EQ(images->Caption().toStdString(), "Hook Images");
    EXPECT_EQ(images->ToolTipText().toStdString(), "Request images over serial connection");
    EXPECT_EQ(images->Image().key().toStdString(), "live");
    EXPECT_FALSE(t.down("images")) << "a mode change keeps the pressed state";
    t.click("images");
    EXPECT_TRUE(t.down("images"));
    EXPECT_TRUE(t.down("reports"));
    t.click("images");
    EXPECT_FALSE(t.down("images"));
    EXPECT_TRUE(t.down("reports"));
    // Releasing the reports releases the images too.
    t.click("images");
    t.click("reports");
    EXPECT_FALSE(t.down("reports"));
    EXPECT_FALSE(t.down("images"));
    t.mode("oneimage");
    EXPECT_EQ(images->Caption().toStdString(), "Upload Image");
}

// With control the photometry, learn and region buttons show; the first two open their window
// and close it again.
TEST(MainWindowToolbar, SetupButtonsToggleTheirWindows) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Toolbar t;
    ASSERT_TRUE(t.start("AIM"));
    t.program->clock().advance(500);  // the refresh shows the toolbar as control stands
    EXPECT_TRUE(t.bar()->isHidden()) << "a network camera without control";
    ASSERT_TRUE(t.takeControl());
    EXPECT_FALSE(t.bar()->isHidden());
    for (const char* key : {"photometry", "learn", "roi"}) EXPECT_TRUE(t.button(key)->Visible()) << key;
    const struct {
        const char* key;
        const char* window;
    } table[] = {{"photometry", "BasicPhotometry"}, {"learn", "Learn"}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.key);
        t.click(row.key);
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return t.loaded(row.window); }, kBudgetMs));
        EXPECT_EQ(t.main().learnWindow() != nullptr, std::string(row.key) == "learn");
        t.click(row.key);
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !t.loaded(row.window); }, kBudgetMs));
        EXPECT_EQ(t.main().learnWindow(), nullptr);
    }
}

// The window as the user sees it with live video on a triggered camera under control: the setup
// buttons on the control toolbar and the waiting-for-trigger text in the status bar.
TEST(MainWindowToolbar, LiveUnderControlWithTheTriggerWait) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Toolbar t;
    ASSERT_TRUE(t.start("AIM", "T"));
    ASSERT_TRUE(t.takeControl());
    const auto waiting = [&] { return statusField(*t.program, "WaitTriggerMsg")->isVisibleTo(&t.main()); };
    // The banner first stands, so the record's arrival on the report link shows as the banner
    // going: the image link alone can deliver it earlier, and a report record handled later (in a
    // tick of the clock below) would start the wait again.
    t.program->clock().advance(1500);
    ASSERT_TRUE(waiting());
    camsim::CycleRecord rec = t.cam->record();
    rec.CountCycle = 41;
    t.cam->pushRecord(rec);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return newestCycle(*t.program) == 41 && !waiting(); }, kBudgetMs));
    t.click("live");
    EXPECT_TRUE(t.main().live());
    EXPECT_TRUE(t.down("live"));
    t.program->clock().advance(1500);
    EXPECT_TRUE(waiting());
    t.main().resize(900, 640);
    windowtest::qtPumpUntil([] { return false; }, 100);
    formstest::shot(&t.main(), "mainwindow_live_control.png");
}

}  // namespace
