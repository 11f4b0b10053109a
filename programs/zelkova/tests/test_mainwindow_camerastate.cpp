// The main window's view of the focused camera against simulated network cameras: what a
// connection reset reads and shows, the broadcasts it sends and answers, and the
// waiting-for-trigger banner on a stepped clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "forms/buttons.h"
#include "forms/menus.h"
#include "forms/tests/forms_testing.h"
#include "forms/toolbar.h"
#include "kit/connection.h"
#include "kit/eventadaptor.h"
#include "kit/zelkit_ids.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/tests/zelkova_image_testing.h"
#include "tamsyn/IDvDeviceCollection.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;

// The broadcasts and the report records another window of the program receives.
class Listener {
public:
    // A constructor cannot use the ASSERT macros, because they return from the enclosing function,
    // so both calls use EXPECT: a failure is recorded but construction goes on.
    Listener() {
        EXPECT_EQ(nvcom::createInstance<zelkit::ReportConnection>(nullptr, _ReportConnection::IID_, m_conn.putVoid()),
                  S_OK);
        // The handler is connected before advise, so no event can arrive without one. It captures
        // this, so a Listener must stay at its address; Session keeps it behind a unique_ptr.
        QObject::connect(&m_events, &zelkit::EventAdaptor::event, [this](int id, const QVariantList& a) {
            // A broadcast carries sender, message and parameter. The first two are kept, joined by
            // a space, as in "BasicInterface VERIFICATION_ON"; the parameter is dropped.
            if (id == zelkit::DISPID_OnBroadcastMessage && a.size() == 3)
                m_heard.push_back((a[0].toString() + " " + a[1].toString()).toStdString());
            if (id == zelkit::DISPID_OnNewRecord) ++m_records;
        });
        EXPECT_EQ(m_events.advise(m_conn.get(), IID___ReportConnection), S_OK);
    }
    // The broadcasts heard so far whose message begins with prefix.
    std::vector<std::string> heard(const std::string& prefix) const {
        // The space put before the prefix ties the match to the start of the message rather than
        // its middle. Entries come back whole, sender included, and the history is never cleared,
        // so a repeated call counts old broadcasts too.
        std::vector<std::string> out;
        for (const std::string& h : m_heard)
            if (h.find(" " + prefix) != std::string::npos) out.push_back(h);
        return out;
    }
    // ASSERT_EQ leaves only this function, so after a failed send the calling test carries on,
    // with the failure recorded.
    void broadcast(const std::string& sender, const std::string& message, const std::string& param = "") {
        ASSERT_EQ(m_conn->BroadcastMessage(nvcom::Bstr(sender), nvcom::Bstr(message), nvcom::Bstr(param)), S_OK);
    }
    // A running total: take it before pushing a record and wait for it to grow.
    size_t records() const { return m_records; }

private:
    nvcom::ComPtr<_ReportConnection> m_conn;
    zelkit::EventAdaptor m_events;
    std::vector<std::string> m_heard;
    size_t m_records = 0;
};

// Lets whatever was posted run; for checks that something did not happen.
void settle() { windowtest::qtPumpUntil([] { return false; }, 100); }

// One complete setup for a single case. Members are destroyed in reverse order: listener, program,
// camera, and last the registry, which therefore covers the life of all the others. The table
// tests declare a Session inside the loop, so no case inherits state from the one before.
struct Session {
    CleanRegistry registry;
    std::unique_ptr<camsim::Camera> cam;
    std::unique_ptr<Program> program;
    std::unique_ptr<Listener> listener;

    // A camera of that version and those settings, and the program not yet started (prompts
    // may be scripted now).
    bool open(const std::string& version, const std::vector<std::pair<std::string, std::string>>& settings = {}) {
        setMachineValue("ZkSplashEnabled", "0");
        camsim::CameraConfig cfg = imageCamera();
        cfg.version = version;
        cam = std::make_unique<camsim::Camera>(cfg);
        if (!cam->start()) return false;
        // Applied before the program starts, so the first reset already reads these values.
        for (const auto& [word, value] : settings) cam->setSetting(word, value);
        program = std::make_unique<Program>();
        // Listening has to begin before the program starts, since run() waits for a broadcast that
        // the reset sends.
        listener = std::make_unique<Listener>();
        return true;
    }
    // The program started with the camera in focus, once its reset ran (it ends with the
    // verification broadcast, or with the failure box).
    bool run() {
        program->start();
        if (!zelkova::g_MainForm) return false;
        focusImageCamera(*program, *cam);
        // True means only that the reset came to an end, by broadcast or by box; a test that needs
        // success must also look at the prompts or at what was heard. False means that neither
        // came within the budget.
        return windowtest::qtPumpUntil(
            [&] { return !listener->heard("VERIFICATION_").empty() || !program->prompts().asked().empty(); },
            kBudgetMs);
    }
    zelkova::BasicInterface& main() { return program->main(); }
    // For tests with nothing to do between the two steps. Those that script a prompt or bring in a
    // second camera call open() and go on from there themselves.
    bool start(const std::string& version, const std::vector<std::pair<std::string, std::string>>& settings = {}) {
        return open(version, settings) && run();
    }
    // Counts log lines that are exactly the word and " ?", so "TARGET ?" counts for TARGET but a
    // line setting a value does not. The log covers the whole session, so tests compare with a
    // count taken earlier.
    size_t queries(const std::string& word) const {
        size_t n = 0;
        for (const std::string& line : cam->commandLog()) n += line == word + " ?";
        return n;
    }
    nvforms::Button* controlButton(const char* key) {
        auto* bar = main().findChild<nvforms::Toolbar*>(QStringLiteral("ControlToolbar"));
        return bar ? bar->Buttons(QString::fromLatin1(key)) : nullptr;
    }
    // isVisibleTo asks whether the field would show if the main window did, so the answer does not
    // depend on the window itself being on screen.
    bool waitingShown() { return statusField(*program, "WaitTriggerMsg")->isVisibleTo(&main()); }
};

// A camera version and what the window should make of it; level is the value expected in
// g_FirmwareLevel.
struct LevelCase {
    const char* version;
    int level;
    bool verificationOn;  // the camera verifies by "AIM"
    bool countersZeroed;
};

TEST(MainWindowCameraState, LevelFromVersionDecidesCountersAndVerification) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    // Levels do not simply rise with the version: 0.9.3 gets 99, the highest here, and so verifies
    // like the newer cameras. In these rows verification is on from level 8 up, and the counters
    // are zeroed at levels 0 and 2.
    const LevelCase table[] = {
        {"0.9.3", 99, true, false}, {"1.0.0", 0, false, true}, {"1.0.1", 2, false, true},
        {"2.3.0", 8, true, false},  {"2.4.5", 9, true, false}, {"3.2.7", 10, true, false},
    };
    for (const LevelCase& c : table) {
        SCOPED_TRACE(c.version);
        Session s;
        ASSERT_TRUE(s.start(c.version));
        EXPECT_EQ(zelkova::g_FirmwareLevel, c.level);
        // Comparing the whole list also checks that the reset broadcast its result once, under the
        // window's own name.
        EXPECT_EQ(s.listener->heard("VERIFICATION_"),
                  std::vector<std::string>{std::string("BasicInterface ") +
                                           (c.verificationOn ? "VERIFICATION_ON" : "VERIFICATION_OFF")});
        EXPECT_EQ(fieldText(*s.program, "TotalField"), c.countersZeroed ? "0" : "");
        if (c.countersZeroed) {
            EXPECT_EQ(fieldText(*s.program, "TotalLabel"), "Total");
        }
        EXPECT_EQ(s.controlButton("reports")->Value(), nvforms::tbrPressed);
        EXPECT_EQ(s.controlButton("images")->Value(), nvforms::tbrUnpressed);
        EXPECT_TRUE(s.main().menu("Burn")->Enabled());
        EXPECT_TRUE(s.program->prompts().asked().empty());
    }
}

// Two camera settings and the drop-when-busy state they should lead to on both links.
struct DropCase {
    const char* verify;
    const char* trig;
    bool drop;
};

// From level 9 a triggered camera verifying by ISO/AIM keeps every record.
TEST(MainWindowCameraState, DropWhenBusyFollowsVerificationAndTrigger) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    // The first row is the one combination that turns dropping off; each of the others changes one
    // setting and gets it back on.
    const DropCase table[] = {{"ISOAIM", "T", false}, {"ISOAIM", "C", true}, {"AIM", "T", true}};
    for (const DropCase& c : table) {
        SCOPED_TRACE(std::string(c.verify) + " " + c.trig);
        Session s;
        ASSERT_TRUE(s.start("2.4.5", {{"VERIFY", c.verify}, {"TRIG", c.trig}}));
        // The control records travel to the camera separately from the broadcast that ended
        // start(), so the camera's state is waited for rather than read once.
        EXPECT_TRUE(s.cam->waitFor(
            [&] {
                return s.cam->streamState(camsim::Link::Image).dropWhenBusy == c.drop &&
                       s.cam->streamState(camsim::Link::Report).dropWhenBusy == c.drop;
            },
            kBudgetMs));
        // Triggered mode follows TRIG alone: the AIM row with "T" is triggered although it drops
        // when busy.
        EXPECT_EQ(s.main().triggered(), std::string(c.trig) == "T");
    }
}

// The drop-when-busy values a camera's link received, in order.
std::vector<int32_t> dropRecords(const camsim::Camera& cam, camsim::Link link) {
    std::vector<int32_t> out;
    for (const camsim::ControlLogEntry& e : cam.controlLog())
        if (e.link == link && e.record.code == camsim::REPREQ_DROP_WHEN_BUSY) out.push_back(e.record.arg1);
    return out;
}

// The cameras in the coordinator's list.
long listedCameras(zelkova::BasicInterface& main) {
    // A failed call or a missing collection counts as no cameras, so a caller waiting for one
    // simply keeps polling.
    nvcom::ComPtr<IDvDeviceCollection> devices;
    LONG n = 0;
    if (SUCCEEDED(main.coordinator()->get_Devices(devices.put())) && devices) devices->get_Count(&n);
    return n;
}

// The rule acts on the camera the window shows, also when another camera came into the
// coordinator's list before it.
TEST(MainWindowCameraState, DropWhenBusyActsOnTheFocusDevice) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    const DropCase table[] = {{"ISOAIM", "T", false}, {"ISOAIM", "C", true}};
    for (const DropCase& c : table) {
        SCOPED_TRACE(c.trig);
        Session s;
        // Only open(), because run() would focus the session's camera at once, and the other one
        // has to be in the list before that.
        ASSERT_TRUE(s.open("2.4.5", {{"VERIFY", c.verify}, {"TRIG", c.trig}}));
        camsim::CameraConfig cfg = imageCamera();
        // Its own address and name let it run beside the session's camera, which is built from the
        // same imageCamera() settings.
        cfg.address = "127.0.0.3";
        cfg.name = "CAM-B";
        camsim::Camera first(cfg);
        ASSERT_TRUE(first.start());
        s.program->start();
        ASSERT_TRUE(zelkova::g_MainForm);
        // The other camera announces itself until the coordinator lists it.
        bool listed = false;
        // The announcement is repeated because a single one might come before the program is ready
        // for it. With 200 ms per attempt, the loop gives up after about 20 seconds.
        for (int attempt = 0; attempt < 100 && !listed; ++attempt) {
            first.announceNow();
            listed = windowtest::qtPumpUntil([&] { return listedCameras(s.main()) == 1; }, 200);
        }
        ASSERT_TRUE(listed);
        focusImageCamera(*s.program, *s.cam);
        ASSERT_TRUE(windowtest::qtPumpUntil(
            [&] { return !s.listener->heard("VERIFICATION_").empty() || !s.program->prompts().asked().empty(); },
            kBudgetMs));
        EXPECT_TRUE(s.program->prompts().asked().empty());
        const int32_t expected = c.drop ? -1 : 0;  // true goes out widened with its sign
        for (camsim::Link link : {camsim::Link::Image, camsim::Link::Report}) {
            EXPECT_TRUE(s.cam->waitFor(
                [&] {
                    const std::vector<int32_t> got = dropRecords(*s.cam, link);
                    // The count matters when -1 is expected: the link opens with -1 of its own, so
                    // checking the last value alone would pass before the rule had sent anything.
                    return got.size() >= 2 && got.back() == expected;
                },
                kBudgetMs))
                << "the link's own value as it opened, then the rule's";
        }
        // Checked after the waits above, when the rule has already acted, so an empty log shows
        // that it passed over the camera listed first.
        EXPECT_EQ(dropRecords(first, camsim::Link::Image), std::vector<int32_t>{});
        EXPECT_EQ(dropRecords(first, camsim::Link::Report), std::vector<int32_t>{});
    }
}

// A query line and the scripted reply the camera gives to it in place of its normal one.
struct FailureCase {
    const char* name;
    const char* scripted;
    camsim::ScriptedReply reply;
};

// A query that brings no reply ends the reset with one box: nothing broadcast, nothing changed on
// the links.
TEST(MainWindowCameraState, FailedQueryEndsTheResetWithTheBox) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    // The second reply has the status OK but no data line, and must count as a failure just like
    // the refusal.
    const FailureCase table[] = {
        {"refused verification", "VERIFY ?", {{}, "ERROR", 0}},
        {"beeper status without its line", "BEEP ?", {{}, "OK", 0}},
    };
    for (const FailureCase& c : table) {
        SCOPED_TRACE(c.name);
        Session s;
        // With these settings a completed reset would turn dropping off and report triggered mode,
        // so the checks below can tell a reset that stopped early from one that ran through.
        ASSERT_TRUE(s.open("2.4.5", {{"VERIFY", "ISOAIM"}, {"TRIG", "T"}}));
        s.cam->setScriptedReply(c.scripted, c.reply);
        // Scripted before run(), because the box comes up while run() is pumping.
        s.program->prompts().expectMessage(nvforms::vbOK);
        ASSERT_TRUE(s.run());
        s.program->prompts().checkAllAsked();
        ASSERT_EQ(s.program->prompts().asked().size(), 1u);
        const auto& box = s.program->prompts().asked().at(0);
        EXPECT_EQ(box.text, "Failed to query the camera for laser, beep, and trigger settings.");
        EXPECT_EQ(box.title, "Query Failure");
        // The mask keeps the icon bits of the message box style and leaves out the button set in
        // the low four bits.
        EXPECT_EQ(box.style & 0xF0, nvforms::vbExclamation);
        EXPECT_TRUE(s.listener->heard("VERIFICATION_").empty());
        EXPECT_FALSE(s.main().triggered());
        EXPECT_TRUE(s.main().userTrigger().empty());
        EXPECT_TRUE(s.cam->streamState(camsim::Link::Image).dropWhenBusy) << "left as the link opened";
        for (camsim::Link link : {camsim::Link::Image, camsim::Link::Report})
            for (int32_t value : dropRecords(*s.cam, link)) EXPECT_EQ(value, -1) << "only the link's own value";
    }
}

// The window's own update broadcasts are skipped; sent with "_SELF" after its name they are handled
// like another window's.
TEST(MainWindowCameraState, OwnBroadcastSkippedSelfHandled) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    ASSERT_TRUE(s.start("2.3.0"));
    EXPECT_TRUE(s.main().menu("TargetLaser(0)")->Checked());
    // Changed at the camera behind the window's back, so the window can learn of it only by a new
    // query. That makes the query count the sign of whether a broadcast was handled.
    s.cam->setSetting("TARGET", "ON");
    const size_t before = s.queries("TARGET");
    s.listener->broadcast("BasicInterface", "UPDATELASER");
    settle();
    EXPECT_EQ(s.queries("TARGET"), before);
    s.listener->broadcast("BasicInterface_SELF", "UPDATELASER");
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return s.main().menu("TargetLaser(1)")->Checked(); }, kBudgetMs));
    EXPECT_EQ(s.queries("TARGET"), before + 1);
    EXPECT_FALSE(s.main().menu("TargetLaser(0)")->Checked());
    EXPECT_FALSE(s.main().menu("TargetLaser(2)")->Checked());
    // A state word the window does not know changes nothing shown.
    s.cam->setSetting("TARGET", "t");
    s.listener->broadcast("BasicSetup", "UPDATELASER");
    // No menu change is expected here, so the wait is for the query itself.
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return s.queries("TARGET") == before + 2; }, kBudgetMs));
    EXPECT_TRUE(s.main().menu("TargetLaser(1)")->Checked());
    EXPECT_FALSE(s.main().menu("TargetLaser(2)")->Checked());
}

struct BroadcastCase {
    const char* message;
    const char* param;
    bool roiEnabled;
};

TEST(MainWindowCameraState, RoiBroadcastEnablesTheButtonOnlyForEnable) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    ASSERT_TRUE(s.start("2.3.0"));
    // The rows share one session and their order matters: each false row follows an ENABLE, so the
    // button has to change for it to pass. The last row shows that the parameter is
    // case-sensitive.
    const BroadcastCase table[] = {
        {"ROI", "ENABLE", true}, {"ROI", "DISABLE", false}, {"ROI", "ENABLE", true}, {"ROI", "enable", false}};
    for (const BroadcastCase& c : table) {
        SCOPED_TRACE(c.param);
        s.listener->broadcast("BasicSetup", c.message, c.param);
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return s.controlButton("roi")->Enabled() == c.roiEnabled; },
                                            kBudgetMs));
        EXPECT_EQ(s.main().searchArea(), nullptr);
    }
}

// Several drop-when-busy changes announced close together bring one reset, 100 ms after the first.
TEST(MainWindowCameraState, DropWhenBusyAnnouncementsBringOneReset) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    ASSERT_TRUE(s.start("2.4.5"));
    const size_t before = s.queries("VERIFY");
    // Announcements go out at 0, 30 and 60 ms and the loop ends at 90. The 10 ms step below
    // reaches 100, counted from the first; a delay restarted by each announcement would run until
    // 160.
    for (int i = 0; i < 3; ++i) {
        s.listener->broadcast("frmSettings", "UPDATEDROPWHENBUSY");
        s.program->clock().advance(30);
    }
    settle();
    EXPECT_EQ(s.queries("VERIFY"), before) << "not before 100 ms";
    s.program->clock().advance(10);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return s.queries("VERIFY") == before + 1; }, kBudgetMs));
    // Far beyond the delay, so a second reset left over from the later announcements would show up
    // here.
    s.program->clock().advance(1000);
    settle();
    EXPECT_EQ(s.queries("VERIFY"), before + 1);
    // One from the reset at start, one from the announced reset.
    EXPECT_EQ(s.listener->heard("VERIFICATION_").size(), 2u);
}

TEST(MainWindowCameraState, DropWhenBusyAnnouncementIgnoredBelowLevelNine) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    // Version 2.3.0 is level 8, the last row below nine in the version table above.
    ASSERT_TRUE(s.start("2.3.0"));
    const size_t before = s.queries("VERIFY");
    s.listener->broadcast("frmSettings", "UPDATEDROPWHENBUSY");
    s.program->clock().advance(1000);
    settle();
    EXPECT_EQ(s.queries("VERIFY"), before);
}

struct TriggerTextCase {
    const char* userTrigger;
    const char* toolTip;
};

TEST(MainWindowCameraState, TriggerToolTipNamesTheUserTrigger) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    // The quote marks belong to the camera's setting and appear in the tooltip as well: "ABC" is
    // stored and shown with them.
    const TriggerTextCase table[] = {{"\"ABC\"", "Send Virtual Trigger \"ABC\""},
                                     {"\"\"", "Send Virtual Trigger \"VT 2\""}};
    for (const TriggerTextCase& c : table) {
        SCOPED_TRACE(c.userTrigger);
        Session s;
        ASSERT_TRUE(s.start("2.3.0", {{"TRIG U", c.userTrigger}}));
        auto* vt = s.main().findChild<nvforms::CommandButton*>(QStringLiteral("SendVTrigger"));
        ASSERT_NE(vt, nullptr);
        EXPECT_EQ(vt->ToolTipText().toStdString(), c.toolTip);
    }
}

// In triggered mode the banner comes 1.5 s after the last record, never while records come each
// second; the reset itself starts the wait.
TEST(MainWindowCameraState, TriggerWaitShownAfterRecordsStop) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    ASSERT_TRUE(s.start("2.3.0", {{"TRIG", "T"}}));
    EXPECT_FALSE(s.waitingShown());
    // The stepped clock has not been advanced since the reset, so the full 1500 ms still lie
    // ahead: 1499 must not show the banner, and one more must.
    s.program->clock().advance(1499);
    EXPECT_FALSE(s.waitingShown());
    s.program->clock().advance(1);
    EXPECT_TRUE(s.waitingShown());
    camsim::CycleRecord rec = s.cam->record();
    for (int i = 0; i < 5; ++i) {
        // A distinct cycle number lets newestCycle() tell this record from the one before.
        rec.CountCycle = 100 + i;
        const size_t seen = s.listener->records();
        s.cam->pushRecord(rec);
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return s.listener->records() > seen; }, kBudgetMs));
        // The listener and the window receive the record separately. The clock may move only once
        // the window has it, since the window's new wait starts from there.
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return newestCycle(*s.program) == rec.CountCycle; }, kBudgetMs));
        EXPECT_FALSE(s.waitingShown()) << "record " << i;
        // Less than the 1500 ms wait, but two such steps exceed it, so a record that failed to
        // restart the wait would let the banner appear during the next one.
        s.program->clock().advance(1000);
        EXPECT_FALSE(s.waitingShown()) << "a second after record " << i;
    }
    // 1000 ms have already passed since the last record, so this makes 1499 and the next step
    // 1500.
    s.program->clock().advance(499);
    EXPECT_FALSE(s.waitingShown());
    s.program->clock().advance(1);
    EXPECT_TRUE(s.waitingShown());
    formstest::shot(&s.main(), "mainwindow_trigger_wait.png");
}

TEST(MainWindowCameraState, ContinuousCameraNeverShowsTheWait) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    ASSERT_TRUE(s.start("2.3.0", {{"TRIG", "C"}}));
    // More than three times the wait that brings up the banner in triggered mode.
    s.program->clock().advance(5000);
    EXPECT_FALSE(s.waitingShown());
}

}  // namespace
