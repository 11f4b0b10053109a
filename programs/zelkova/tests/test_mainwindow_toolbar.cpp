// The control toolbar's clicks against a simulated network camera: live video with the
// calibration target's boxes, the report and image buttons in both modes of the images button.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "forms/toolbar.h"
#include "programs/zelkova/tests/zelkova_image_testing.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;

struct Toolbar {
    CleanRegistry registry;
    std::unique_ptr<camsim::Camera> cam;
    std::unique_ptr<Program> program;

    bool start(const std::string& verify) {
        setMachineValue("ZkSplashEnabled", "0");
        cam = std::make_unique<camsim::Camera>(imageCamera());
        if (!cam->start()) return false;
        cam->setSetting("VERIFY", verify);
        program = std::make_unique<Program>();
        program->start();
        if (!zelkova::g_MainForm) return false;
        focusImageCamera(*program, *cam);
        return windowtest::qtPumpUntil([&] { return button("reports")->Value() == nvforms::tbrPressed; }, kBudgetMs);
    }
    zelkova::BasicInterface& main() { return program->main(); }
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

}  // namespace
