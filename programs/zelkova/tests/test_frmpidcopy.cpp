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

// A listing that does not end within its waits (the camera answers "DIR" after a second) is offered
// as far as it came, with a word that sets may be missing. Its late lines and acknowledgement come
// while the window asks again; they answer nothing: the second list is the camera's own.
TEST_F(PidCopy, ASlowListingIsToldAndItsLateEndAnswersNoLaterListing) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    follow(true);
    for (const char* store : {"STORE 2", "STORE 7"})
        ASSERT_EQ(m_probe->CommandSend(nvcom::Bstr(store), 5000), S_OK);
    m_cam->setScriptedReply("DIR", camsim::ScriptedReply{{"PID3: 9 settings", "PID4: 9 settings"}, "OK", 1000});
    m_prompts.expectMessage(nvforms::vbOK).text(zelkova::kPidListIncomplete).style(nvforms::vbExclamation);
    frmPIDCopy* w = open(false);
    m_prompts.checkAllAsked();
    EXPECT_EQ(sent(), std::vector<std::string>{"DIR"});
    EXPECT_TRUE(entries(w).empty()) << "nothing of the listing came within its waits";
    EXPECT_FALSE(ctl<nvforms::CommandButton>(w, "OK").isEnabled());

    m_cam->clearScriptedReplies();
    w = open(false);
    EXPECT_EQ(entries(w), (std::vector<std::string>{"1", "2", "7"}));
    EXPECT_EQ(sent(), std::vector<std::string>{"DIR"});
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

// A copy counts only with the camera's acknowledgement: refused, or not acknowledged within its
// 600 ms, it is told, nothing is broadcast and the window stays open for another try. A copy the
// camera never answered keeps the link until the link gives that answer up (the answer would come
// before any later command's), so that try comes once it has.
TEST_F(PidCopy, ACopyWithoutItsAcknowledgementIsToldAndTheWindowStaysOpenWithoutBroadcast) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char* name;
        bool toPID;
        const char* command;  // the copy's command word
        const char* status;   // the camera's status for it; "" sends nothing back at all
        const char* line;     // the line the copy sends
    };
    const Case cases[] = {
        {"store refused", true, "STORE", "ERROR", "STORE 1"},
        {"store not acknowledged", true, "STORE", "", "STORE 1"},
        {"load not acknowledged", false, "LOAD", "", "LOAD 1"},
    };
    startCamera(5);
    follow(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_cam->setScriptedReply(c.command, camsim::ScriptedReply{{}, c.status, 0});
        m_prompts.expectMessage(nvforms::vbOK)
            .text("Error sending command to camera!")
            .title("Communication Error")
            .style(nvforms::vbCritical);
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
        if (*c.status == '\0') {
            zelkovatest::waitUntilTheLinkGivesUpItsAnswer();
        }
        press(w, "OK");
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return !m_broadcasts.empty(); }, zelkovatest::kBudgetMs));
        EXPECT_EQ(m_broadcasts, (std::vector<Broadcast>{{"frmPIDCopy", "UPDATERETRY", ""}}));
        EXPECT_TRUE(w.isNull() || !w->IsLoaded()) << "the window closed (and went)";
        m_broadcasts.clear();
    }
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
