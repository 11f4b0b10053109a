// The stored parameter set copy window offscreen against a simulated network camera: the entries
// each direction offers, the one command a copy sends and the one broadcast that follows it, and
// what happens without a camera, without control, when the camera refuses and when its listing is
// slow.
#include <gtest/gtest.h>

#include <QPointer>

#include <string>
#include <vector>

#include "forms/lists.h"
#include "forms/tests/forms_testing.h"
#include "programs/zelkova/setup/frmpidcopy.h"
#include "programs/zelkova/setup/frmpidcopy_rules.h"
#include "programs/zelkova/tests/queuesetup_testing.h"
#include "testsupport/privatenet.h"

namespace {

using queuetest::Broadcast;
using zelkova::frmPIDCopy;

class PidCopy : public queuetest::CameraWindowTest {
protected:
    // The program's one window, loaded and turned to the direction.
    frmPIDCopy* open(bool toPID) {
        auto* w = nvforms::Forms::get<frmPIDCopy>(QStringLiteral("frmPIDCopy"));
        EXPECT_NE(w, nullptr);
        if (m_cam) mark();
        w->SetDirection(toPID);
        return w;
    }
    static std::vector<std::string> entries(QWidget* w) {
        auto& list = ctl<nvforms::ComboBox>(w, "PID");
        std::vector<std::string> out;
        for (int i = 0; i < list.ListCount(); ++i) out.push_back(list.List(i).toStdString());
        return out;
    }
    static std::vector<std::string> oneToFifteen() {
        std::vector<std::string> all;
        for (int i = 1; i <= 15; ++i) all.push_back(std::to_string(i));
        return all;
    }
};

TEST_F(PidCopy, ToASetOffersTheFifteenSetsWithoutAskingTheCamera) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    follow(true);
    frmPIDCopy* w = open(true);
    EXPECT_EQ(entries(w), oneToFifteen());
    EXPECT_EQ(ctl<nvforms::ComboBox>(w, "PID").Text(), "1");
    EXPECT_TRUE(ctl<nvforms::CommandButton>(w, "OK").isEnabled());
    EXPECT_EQ(ctl<nvforms::Label>(w, "lblCaption").Caption(), "Copy Current Settings to PID #");
    EXPECT_EQ(w->Caption(), "PID Copy");
    EXPECT_EQ(sent(), std::vector<std::string>{});
}

TEST_F(PidCopy, FromASetOffersTheSetsTheCameraListsInItsOrder) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    follow(true);
    for (const char* store : {"STORE 2", "STORE 7"})
        ASSERT_EQ(m_probe->CommandSend(nvcom::Bstr(store), 5000), S_OK);
    frmPIDCopy* w = open(false);
    EXPECT_EQ(sent(), std::vector<std::string>{"DIR"});
    EXPECT_EQ(entries(w), (std::vector<std::string>{"1", "2", "7"}));
    EXPECT_EQ(ctl<nvforms::ComboBox>(w, "PID").ListIndex(), 0);
    EXPECT_TRUE(ctl<nvforms::CommandButton>(w, "OK").isEnabled());
    EXPECT_EQ(ctl<nvforms::Label>(w, "lblCaption").Caption(), "Copy to Current Settings from PID #");
    w->Show();
    formstest::shot(w, "zelkova_frmPIDCopy_from.png");
}

// A listing slower than its waits (the camera answers "DIR" after a second) is followed to its end:
// every set it lists is offered, and nothing says the list may be incomplete. The next listing is
// the camera's own.
TEST_F(PidCopy, ASlowListingIsFollowedToItsEnd) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    follow(true);
    for (const char* store : {"STORE 2", "STORE 7"})
        ASSERT_EQ(m_probe->CommandSend(nvcom::Bstr(store), 5000), S_OK);
    m_cam->setScriptedReply("DIR", camsim::ScriptedReply{{"PID3: 9 settings", "PID4: 9 settings"}, "OK", 1000});
    QPointer<frmPIDCopy> w = open(false);
    EXPECT_EQ(sent(), std::vector<std::string>{"DIR"});
    EXPECT_EQ(entries(w), (std::vector<std::string>{"3", "4"}));
    EXPECT_TRUE(ctl<nvforms::CommandButton>(w, "OK").isEnabled());
    w->Show();
    windowtest::qtPumpUntil([] { return false; }, 50);
    m_prompts.checkAllAsked();
    EXPECT_TRUE(m_prompts.asked().empty()) << "a whole listing is not told";

    m_cam->clearScriptedReplies();
    w->Hide();
    w = open(false);
    w->Show();
    EXPECT_EQ(entries(w), (std::vector<std::string>{"1", "2", "7"}));
    EXPECT_EQ(sent(), std::vector<std::string>{"DIR"});
    EXPECT_TRUE(m_prompts.asked().empty());
}

// A listing the camera never ends (no acknowledgement comes, the link gives it up) is offered as
// far as it came, with a word that sets may be missing: once the window is up, so the box is never
// left under it.
TEST_F(PidCopy, AListingNeverEndedIsToldOnceTheWindowIsUp) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    follow(true);
    m_cam->setScriptedReply("DIR", camsim::ScriptedReply{{"PID3: 9 settings"}, "", 0});
    QPointer<frmPIDCopy> w = open(false);
    EXPECT_TRUE(m_prompts.asked().empty()) << "told before the window was up";
    EXPECT_EQ(sent(), std::vector<std::string>{"DIR"});
    EXPECT_EQ(entries(w), (std::vector<std::string>{"3"}));
    m_prompts.expectMessage(nvforms::vbOK)
        .text(zelkova::kPidListIncomplete)
        .style(nvforms::vbExclamation)
        .whenAsked([&] { EXPECT_TRUE(w && w->isVisible()) << "the box came before its window"; });
    w->Show();
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !m_prompts.asked().empty(); }, zelkovatest::kBudgetMs));
    m_prompts.checkAllAsked();
}

TEST_F(PidCopy, OkSendsTheOneCopyCommandAndTellsTheOtherWindowsOnce) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    follow(true);
    ASSERT_EQ(m_probe->CommandSend(nvcom::Bstr("STORE 7"), 5000), S_OK);
    struct Case {
        bool toPID;
        const char* entry;
        const char* command;
    };
    for (const Case c : {Case{true, "4", "STORE 4"}, Case{false, "7", "LOAD 7"}}) {
        SCOPED_TRACE(c.command);
        m_broadcasts.clear();
        QPointer<frmPIDCopy> w = open(c.toPID);
        ASSERT_TRUE(ctl<nvforms::ComboBox>(w, "PID").setText(QString::fromLatin1(c.entry)));
        mark();
        press(w, "OK");
        EXPECT_EQ(sent(), std::vector<std::string>{c.command});
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return !m_broadcasts.empty(); }, zelkovatest::kBudgetMs));
        EXPECT_EQ(m_broadcasts, (std::vector<Broadcast>{{"frmPIDCopy", "UPDATERETRY", ""}}));
        EXPECT_TRUE(w.isNull() || !w->IsLoaded());
    }
}

// A copy the camera refused, at once or after the copy's 600 ms wait, is told in the camera's
// words, nothing is broadcast and the window stays open for another try.
TEST_F(PidCopy, ARefusedCopyIsToldAndTheWindowStaysOpenWithoutBroadcast) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char* name;
        bool toPID;
        const char* command;  // the copy's command word
        int delayMs;          // when the camera refuses it
        const char* line;     // the line the copy sends
    };
    const Case cases[] = {
        {"store refused", true, "STORE", 0, "STORE 1"},
        {"store refused late", true, "STORE", 1200, "STORE 1"},
        {"load refused late", false, "LOAD", 1200, "LOAD 1"},
    };
    startCamera(5);
    follow(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_cam->setScriptedReply(c.command, camsim::ScriptedReply{{}, "ERROR", c.delayMs});
        m_prompts.expectMessage(nvforms::vbOK)
            .text(std::string("The camera refused ") + c.line + ": !" + c.command + " ERROR")
            .title("Communication Error")
            .style(nvforms::vbExclamation);
        QPointer<frmPIDCopy> w = open(c.toPID);
        mark();
        press(w, "OK");
        m_prompts.checkAllAsked();
        EXPECT_EQ(sent(), std::vector<std::string>{c.line});
        ASSERT_TRUE(w && w->IsLoaded());
        // Broadcasts arrive in order: one of the failed copy would come before the test's own.
        ASSERT_EQ(m_probe->BroadcastMessage(nvcom::Bstr("test"), nvcom::Bstr("MARK"), nvcom::Bstr("")), S_OK);
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return !m_broadcasts.empty(); }, zelkovatest::kBudgetMs));
        EXPECT_EQ(m_broadcasts, (std::vector<Broadcast>{{"test", "MARK", ""}}));
        m_broadcasts.clear();
        // Acknowledged the next time: the one broadcast is that copy's (broadcasts arrive in order).
        m_cam->clearScriptedReplies();
        press(w, "OK");
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return !m_broadcasts.empty(); }, zelkovatest::kBudgetMs));
        EXPECT_EQ(m_broadcasts, (std::vector<Broadcast>{{"frmPIDCopy", "UPDATERETRY", ""}}));
        EXPECT_TRUE(w.isNull() || !w->IsLoaded()) << "the window closed (and went)";
        m_broadcasts.clear();
    }
}

// A camera slower than the copy's 600 ms wait (it answers each line after 1.2 s) takes the copy:
// its late acknowledgement is the copy's outcome, told as a copy done. No box, the other windows
// are told once, and the window closes; a load has made the stored set the camera's settings.
TEST_F(PidCopy, ACopyTheCameraAcknowledgesLateIsDone) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    follow(true);
    m_cam->setSetting("BEEP", "N");
    ASSERT_EQ(m_probe->CommandSend(nvcom::Bstr("STORE 7"), 5000), S_OK);
    m_cam->setSetting("BEEP", "Y");
    struct Case {
        bool toPID;
        const char* entry;
        const char* command;
    };
    for (const Case c : {Case{true, "4", "STORE 4"}, Case{false, "7", "LOAD 7"}}) {
        SCOPED_TRACE(c.command);
        m_broadcasts.clear();
        QPointer<frmPIDCopy> w = open(c.toPID);
        ASSERT_TRUE(ctl<nvforms::ComboBox>(w, "PID").setText(QString::fromLatin1(c.entry)));
        m_cam->setReplyDelay(1200);
        mark();
        press(w, "OK");
        m_cam->setReplyDelay(0);
        EXPECT_EQ(sent(), std::vector<std::string>{c.command});
        EXPECT_TRUE(w.isNull() || !w->IsLoaded()) << "the window stayed open";
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return !m_broadcasts.empty(); }, zelkovatest::kBudgetMs));
        EXPECT_EQ(m_broadcasts, (std::vector<Broadcast>{{"frmPIDCopy", "UPDATERETRY", ""}}));
    }
    EXPECT_EQ(m_cam->setting("BEEP"), "N") << "the stored set was loaded";
}

// A copy the camera never answers is followed until the link gives its answer up; then it is told
// as unanswered (the camera may still have taken it), never as a failed send. The other windows
// read again whatever the camera now holds, and the window stays open for another try.
TEST_F(PidCopy, ACopyTheCameraNeverAnswersIsToldAsUnanswered) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    follow(true);
    m_cam->setScriptedReply("LOAD", camsim::ScriptedReply{{}, "", 0});
    m_prompts.expectMessage(nvforms::vbOK).title("Communication Error").style(nvforms::vbExclamation);
    QPointer<frmPIDCopy> w = open(false);
    mark();
    press(w, "OK");
    m_prompts.checkAllAsked();
    ASSERT_FALSE(m_prompts.asked().empty());
    const std::string told = m_prompts.asked().back().text;
    EXPECT_EQ(told.rfind("The camera did not answer LOAD 1 within ", 0), 0u) << told;
    EXPECT_NE(told.find("It may still have taken it. The other windows read their settings again."), std::string::npos)
        << told;
    EXPECT_EQ(sent(), std::vector<std::string>{"LOAD 1"});
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return !m_broadcasts.empty(); }, zelkovatest::kBudgetMs));
    EXPECT_EQ(m_broadcasts, (std::vector<Broadcast>{{"frmPIDCopy", "UPDATERETRY", ""}}));
    EXPECT_TRUE(w && w->IsLoaded());
    // The link has given the answer up: another try goes out at once.
    m_broadcasts.clear();
    m_cam->clearScriptedReplies();
    mark();
    press(w, "OK");
    EXPECT_EQ(sent(), std::vector<std::string>{"LOAD 1"});
    EXPECT_TRUE(w.isNull() || !w->IsLoaded());
}

TEST_F(PidCopy, WithoutAConnectedCameraNothingIsAskedOrSent) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);  // running, but no camera has the focus
    frmPIDCopy* w = open(false);
    EXPECT_TRUE(entries(w).empty());
    EXPECT_FALSE(ctl<nvforms::CommandButton>(w, "OK").isEnabled());
    // To a set the sets are still offered; OK then just closes.
    QPointer<frmPIDCopy> again(w);
    w->SetDirection(true);
    EXPECT_EQ(entries(w), oneToFifteen());
    press(w, "OK");
    EXPECT_TRUE(again.isNull() || !again->IsLoaded());
    EXPECT_EQ(sent(), std::vector<std::string>{});
}

TEST_F(PidCopy, WithoutControlOkSaysSoAndSendsNothing) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    follow(false);
    m_prompts.expectMessage(nvforms::vbOK).text("Cannot change settings without control...");
    frmPIDCopy* w = open(true);
    mark();
    press(w, "OK");
    EXPECT_EQ(sent(), std::vector<std::string>{});
    EXPECT_TRUE(w->IsLoaded());
    // With control the copy goes out, and its broadcast is the only one.
    takeControl();
    mark();
    press(w, "OK");
    EXPECT_EQ(sent(), std::vector<std::string>{"STORE 1"});
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return !m_broadcasts.empty(); }, zelkovatest::kBudgetMs));
    EXPECT_EQ(m_broadcasts, (std::vector<Broadcast>{{"frmPIDCopy", "UPDATERETRY", ""}}));
}

}  // namespace
