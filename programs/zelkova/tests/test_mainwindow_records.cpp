// The main window's record display against a simulated network camera: the status bar's counts
// and messages, the frame-rate overlay, the transfer progress, the outstanding grab, and the
// calibration status query.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "forms/menus.h"
#include "forms/progressbar.h"
#include "forms/tests/forms_testing.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "kit/connection.h"
#include "kit/connection_interfaces.h"
#include "kit/eventadaptor.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/tests/mainwindow_state_testing.h"
#include "programs/zelkova/tests/zelkova_drawing_testing.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;

constexpr unsigned kWindowBackground = 0x80000005u, kLightGreen = 0x80FF80u, kLightYellow = 0x80FFFFu,
                   kLightRed = 0x8080FFu;

// The program started with CAM-A in focus.
struct Session : ProgramSession {
    long nextCycle = 100;

    bool start() { return startProgram(imageCamera()) && focusNetwork(); }
    // A passed record with a cycle count of its own.
    camsim::CycleRecord record() {
        camsim::CycleRecord r = cam->record();
        r.ImageFileName.clear();
        r.image.reset();
        r.Width = r.Height = 0;
        r.CountCycle = static_cast<int32_t>(++nextCycle);
        r.CountPassed = r.CountCycle - 3;
        return r;
    }
    bool push(const camsim::CycleRecord& r) { return pushAndWait(*program, *cam, r); }
    zelkova::BasicInterface& main() { return program->main(); }
    std::vector<std::string> fields(const char* a, const char* b, const char* c) {
        return {fieldText(*program, a), fieldText(*program, b), fieldText(*program, c)};
    }
    std::vector<unsigned> colours() {
        return {statusField(*program, "TotalField")->BackColor(), statusField(*program, "PassField")->BackColor(),
                statusField(*program, "FailField")->BackColor()};
    }
    zelkit::EventAdaptor* events() {
        return main().findChild<zelkit::EventAdaptor*>(QStringLiteral("m_recordEvents"));
    }
    // What the window's own overlay draws now.
    std::vector<std::string> overlay() {
        auto dc = makeRecordingDC();
        main().ownOverlay()->Draw(dc.get());
        return dc->calls;
    }
};

// The broadcasts another window of the program receives, as "sender message param".
class BroadcastLog {
public:
    BroadcastLog() {
        EXPECT_EQ(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_, m_conn.putVoid()),
                  S_OK);
        QObject::connect(&m_events, &zelkit::EventAdaptor::event, [this](int id, const QVariantList& a) {
            if (id == zelkit::DISPID_OnBroadcastMessage && a.size() == 3)
                m_heard.push_back((a[0].toString() + " " + a[1].toString() + " " + a[2].toString()).toStdString());
        });
        EXPECT_EQ(m_events.advise(m_conn.get(), IID___CommandConnection), S_OK);
    }
    // What was heard since the last call, once at least `expected` broadcasts came.
    std::vector<std::string> take(size_t expected) {
        windowtest::qtPumpUntil([&] { return m_heard.size() >= expected; }, kBudgetMs);
        return std::exchange(m_heard, {});
    }

private:
    nvcom::ComPtr<_CommandConnection> m_conn;
    zelkit::EventAdaptor m_events;
    std::vector<std::string> m_heard;
};

camsim::CycleRecord withVerification(camsim::CycleRecord r, int type, bool decoded) {
    r.Decoded = decoded ? 1 : 0;
    r.VerifyFlag = 2;
    r.VerifyType = type;
    r.verify.Status = camsim::StatusValue{1, 10, 7, 2, 1};
    return r;
}

TEST(MainWindowRecords, CountModeFollowsGenerationDecodeAndVerification) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    ASSERT_TRUE(s.start());
    const std::vector<std::string> totals{"Total", "Pass", "Fail"}, grades{"Good", "Fair", "Poor"};
    const std::vector<unsigned> totalColours{kWindowBackground, kLightGreen, kLightRed},
        gradeColours{kLightGreen, kLightYellow, kLightRed};
    struct Case {
        const char* what;
        int16_t level;
        int type;  // 0: no verification
        bool decoded;
        bool gradesShown;
    };
    const Case cases[] = {
        {"generation 3 with verification", 3, 1, true, false},
        {"generation 4 without verification", 4, 0, true, false},
        {"AIM", 4, 1, true, true},
        {"ANSI", 4, 2, true, true},
        {"IAQG", 5, 3, true, true},
        {"DPM", 6, 4, true, true},
        {"ISO", 9, 5, true, true},
        {"ISO/AIM", 10, 6, true, true},
        {"not decoded", 4, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A totals record first, so grades read are told from numbers left standing.
        zelkova::g_FirmwareLevel = 3;
        ASSERT_TRUE(s.push(s.record()));
        zelkova::g_FirmwareLevel = c.level;
        camsim::CycleRecord r = s.record();
        if (c.type) r = withVerification(r, c.type, c.decoded);
        else r.Decoded = c.decoded ? 1 : 0;
        ASSERT_TRUE(s.push(r));
        EXPECT_EQ(s.fields("TotalLabel", "PassLabel", "FailLabel"), c.gradesShown ? grades : totals);
        EXPECT_EQ(s.colours(), c.gradesShown ? gradeColours : totalColours);
        const std::vector<std::string> numbers = s.fields("TotalField", "PassField", "FailField");
        if (c.gradesShown) EXPECT_EQ(numbers, (std::vector<std::string>{"7", "2", "1"}));
        else
            EXPECT_EQ(numbers, (std::vector<std::string>{std::to_string(r.CountCycle), std::to_string(r.CountPassed),
                                                         "3"}));
    }
}

TEST(MainWindowRecords, FailureTextFileNameAndPassedRecord) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    ASSERT_TRUE(s.start());
    nvforms::Label* status = statusField(*s.program, "Info3");
    camsim::CycleRecord failed = s.record();
    failed.Passed = 0;
    failed.DecodeFailString = "No symbol";
    ASSERT_TRUE(s.push(failed));
    // The status pane shows its messages after a blank.
    EXPECT_EQ(status->Caption(), " No symbol");
    EXPECT_EQ(status->ForeColor(), 0u);
    EXPECT_EQ(status->BackColor(), kLightRed);

    camsim::CycleRecord blank = s.record();
    blank.Passed = 0;
    ASSERT_TRUE(s.push(blank));
    EXPECT_EQ(status->Caption(), " ") << "an empty reason still shows the failure";
    EXPECT_EQ(status->ForeColor(), 0u);
    EXPECT_EQ(status->BackColor(), kLightRed);

    camsim::CycleRecord fromFile = s.record();
    fromFile.ImageFileName = "shot0007.bmp";
    ASSERT_TRUE(s.push(fromFile));
    EXPECT_EQ(fieldText(*s.program, "Info2"), " shot0007.bmp");
    EXPECT_EQ(status->Caption(), " ");
    EXPECT_EQ(status->BackColor(), zelkova::kButtonFaceColor) << "passed: the default colours";
}

// While another client programs the focused camera the status field says so; the records the
// camera sends meanwhile, passed or failed, do not blank it between two refreshes.
TEST(MainWindowRecords, AnotherClientProgrammingTheCameraStaysInTheStatusField) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    storeValues("Cameras", {{"NumCameras", "1"}, {"1", "CAM-A"}});
    ASSERT_TRUE(s.startProgram(imageCamera()));
    auto* bar = s.main().findChild<nvforms::Toolbar*>(QStringLiteral("CamToolbar"));
    ASSERT_TRUE(bar);
    nvforms::Button* cam = bar->Buttons(1);
    ASSERT_EQ(cam->Caption().toStdString(), "CAM-A");
    // The camera's button is enabled once the camera is heard of.
    ASSERT_TRUE(windowtest::qtPumpUntil(
        [&] {
            s.cam->announceNow();
            return cam->Enabled();
        },
        kBudgetMs));
    ASSERT_TRUE(s.focusNetwork());
    nvforms::Label* status = statusField(*s.program, "Info3");
    const QString programmed = QStringLiteral(" Camera being programmed by PC-LAB3");
    auto refreshUntil = [&](const std::function<bool()>& done) {
        return windowtest::qtPumpUntil(
            [&] {
                nvcom::ComPtr<IDvDevice> focus;
                s.main().coordinator()->DeviceFocusGet(focus.put());
                if (focus) focus->RefreshInfo();
                s.program->clock().advance(500);
                return done();
            },
            kBudgetMs);
    };
    ASSERT_TRUE(refreshUntil([&] { return cam->Image().key() == QLatin1String("netconnected"); }));
    s.cam->setController("PC-LAB3");
    ASSERT_TRUE(refreshUntil([&] { return status->Caption() == programmed; }))
        << status->Caption().toStdString() << ", camera button " << cam->Image().key().toStdString();
    camsim::CycleRecord failed = s.record();
    failed.Passed = 0;
    failed.DecodeFailString = "No symbol";
    for (const camsim::CycleRecord& r : {s.record(), failed}) {
        ASSERT_TRUE(s.push(r));
        EXPECT_EQ(status->Caption(), programmed) << "after record " << r.CountCycle;
        EXPECT_EQ(status->BackColor(), kLightRed);
    }
    // Nobody programs it any more: the records speak again.
    s.cam->setController("");
    ASSERT_TRUE(refreshUntil([&] { return cam->Image().key() == QLatin1String("netconnected"); }));
    failed.CountCycle = static_cast<int32_t>(++s.nextCycle);
    ASSERT_TRUE(s.push(failed));
    EXPECT_EQ(status->Caption(), " No symbol");
}

TEST(MainWindowRecords, FrameRateOverlay) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    ASSERT_TRUE(s.start());
    nvforms::Menu* fps = s.main().menu("FPS");
    fps->action()->trigger();
    EXPECT_TRUE(fps->Checked());
    EXPECT_TRUE(s.overlay().empty()) << "nothing drawn before a record";

    camsim::CycleRecord r;
    for (int i = 0; i < 25; ++i) {
        r = s.record();
        r.AcqQueueAvail = 3;
        r.AcqQueueMax = 8;
        ASSERT_TRUE(s.push(r));
    }
    s.program->clock().advance(2000);
    const std::vector<std::string> drawn = s.overlay();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), "TextOut 8 6 FPS = 12.5 3/8");
    formstest::shot(&s.main(), "mainwindow_fps.png");
    EXPECT_EQ(drawn, (std::vector<std::string>{"SetFont", "SetBkMode 1", "SetTextColor FFFF00",
                                               "TextOut 8 6 FPS = 12.5 3/8"}));

    ASSERT_TRUE(s.push(s.record()));
    s.program->clock().advance(2000);
    EXPECT_EQ(s.overlay().back(), "TextOut 8 6 FPS = 0.5 0/0");

    fps->action()->trigger();
    EXPECT_FALSE(fps->Checked());
    EXPECT_TRUE(s.overlay().empty()) << "switched off";
}

// Records that arrive faster than the window shows them are every one counted, and what shows is
// the newest: its counts, and with the overlay on the frame rate of all of them.
TEST(MainWindowRecords, RecordsArrivingTogetherAreEachCountedAndTheNewestShown) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    ASSERT_TRUE(s.start());
    s.main().menu("FPS")->action()->trigger();
    // The records the window's image link delivers, as the window gets them.
    int delivered = 0;
    long lastCycle = -1;
    zelkit::EventAdaptor probe;
    QObject::connect(&probe, &zelkit::EventAdaptor::event, [&](int id, const QVariantList& a) {
        nvcom::ComPtr<IDvCycleReport> r;
        if (id != zelkit::DISPID_OnNewRecord || a.isEmpty()) return;
        const nvforms::ComRef ref = a[0].value<nvforms::ComRef>();
        if (ref) ref->QueryInterface(IDvCycleReport::IID_, r.putVoid());
        LONG cycle = -1;
        if (r) r->get_CountCycle(&cycle);
        ++delivered;
        lastCycle = cycle;
    });
    ASSERT_EQ(probe.advise(s.main().imageConnection(), IID___ImageConnection), S_OK);
    const camsim::StreamState start = s.cam->streamState(camsim::Link::Image);
    constexpr int kPushed = 8;
    for (int i = 0; i < kPushed; ++i) s.cam->pushRecord(s.record());  // the camera drops those it is too busy for
    ASSERT_TRUE(windowtest::qtPumpUntil(
        [&] {
            const camsim::StreamState now = s.cam->streamState(camsim::Link::Image);
            return delivered > 0 && uint64_t(delivered) + (now.dropped - start.dropped) == kPushed;
        },
        kBudgetMs));
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return newestCycle(*s.program) == lastCycle; }, kBudgetMs));
    EXPECT_EQ(s.fields("TotalField", "PassField", "FailField"),
              (std::vector<std::string>{std::to_string(lastCycle), std::to_string(lastCycle - 3), "3"}));
    s.program->clock().advance(2000);
    char fps[16];
    std::snprintf(fps, sizeof fps, "%.1f", delivered / 2.0);
    EXPECT_EQ(s.overlay().back(), std::string("TextOut 8 6 FPS = ") + fps + " 0/0") << delivered << " delivered";
}

TEST(MainWindowRecords, TransferProgressAndPolling) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    ASSERT_TRUE(s.start());
    zelkit::EventAdaptor* events = s.events();
    ASSERT_NE(events, nullptr);
    auto* progress = s.main().findChild<QWidget*>(QStringLiteral("Progress"));
    auto* serialHook = s.main().findChild<nvforms::TimerControl*>(QStringLiteral("SerialHook"));
    ASSERT_NE(progress, nullptr);
    ASSERT_NE(serialHook, nullptr);

    const struct {
        const char* what;
        bool suspended;
        int percent;
        bool shown;
        bool polling;
    } cases[] = {
        {"99 keeps the bar", false, 99, true, false},
        {"100 hides it and polls", false, 100, false, true},
        {"100 while polling is held off", true, 100, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serialHook->setEnabled(false);
        if (c.suspended) s.main().SuspendSerialHook();
        emit events->event(zelkit::DISPID_OnDataTransferStarted, {});
        EXPECT_FALSE(progress->isHidden());
        emit events->event(zelkit::DISPID_OnDataTransferPercentComplete, {c.percent});
        EXPECT_EQ(!progress->isHidden(), c.shown);
        EXPECT_EQ(serialHook->Enabled(), c.polling);
        if (c.suspended) s.main().ResumeSerialHook();
    }
    BroadcastLog broadcasts;
    emit events->event(zelkit::DISPID_OnDataTransferStarted, {});
    emit events->event(zelkit::DISPID_OnDataTransferAborted, {});
    EXPECT_TRUE(progress->isHidden());
    EXPECT_EQ(broadcasts.take(1), (std::vector<std::string>{"BasicInterface DEBUGMSG Transfer Aborted"}));
}

TEST(MainWindowRecords, GrabPendingUntilARecordWithAPicture) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    ASSERT_TRUE(s.start());
    auto* toolbar = s.main().findChild<nvforms::Toolbar*>(QStringLiteral("ControlToolbar"));
    ASSERT_NE(toolbar, nullptr);
    auto press = [&] {
        for (const char* key : {"reports", "images"}) toolbar->Buttons(key)->setValue(1);
        s.main().setGrabPending(true);
    };
    press();
    ASSERT_TRUE(s.push(s.record()));
    EXPECT_EQ(toolbar->Buttons("reports")->Value(), 1) << "no picture: the grab stays outstanding";
    EXPECT_EQ(toolbar->Buttons("images")->Value(), 1);
    camsim::CycleRecord pictured = s.record();
    pictured.setImage(66, 49, std::make_shared<const std::vector<uint8_t>>(66 * 49, 90));
    ASSERT_TRUE(s.push(pictured));
    EXPECT_EQ(toolbar->Buttons("reports")->Value(), 0);
    EXPECT_EQ(toolbar->Buttons("images")->Value(), 0);
}

TEST(MainWindowRecords, CalibrationStatusTable) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    ASSERT_TRUE(s.start());
    const struct {
        const char* calibrated;
        const char* text;
        const char* status;  // nullptr: the box, the status text kept
        bool asksText;
        const char* broadcast;  // nullptr: none
    } cases[] = {
        {"FALSE", "\"ABC\"", "Not Calibrated", false, "BasicInterface UNCALIBRATED "},
        {"False", "\"ABC\"", "Calibrated : ABC", true, "BasicInterface CALIBRATED "},
        {"TRUE", "\"Lab 3\"", "Calibrated : Lab 3", true, "BasicInterface CALIBRATED "},
        {"TRUE", "X", nullptr, true, nullptr},
    };
    BroadcastLog broadcasts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calibrated + std::string(" ") + c.text);
        s.cam->setSetting("CALIBRATED", c.calibrated);
        s.cam->setSetting("CALIBRATED_STRING", c.text);
        zelkova::g_CalStatusText = "before";
        const size_t logged = s.cam->commandLog().size();
        if (!c.status) {
            s.program->prompts()
                .expectMessage(nvforms::vbOK)
                .title("Calderwyn Zelkova: Error in BasicInterface GetCalStatus")
                .text("BasicInterface GetCalStatus: Found Error Number5 Hex(5)  described as Invalid procedure call "
                      "or argument")
                .style(nvforms::vbOKOnly);
        }
        s.main().GetCalStatus();
        EXPECT_EQ(zelkova::g_CalStatusText, c.status ? c.status : "before");
        const std::vector<std::string> log = s.cam->commandLog();
        bool asked = false;
        for (size_t i = logged; i < log.size(); ++i) asked = asked || log[i].rfind("CALIBRATED_STRING", 0) == 0;
        EXPECT_EQ(asked, c.asksText);
        EXPECT_EQ(broadcasts.take(c.broadcast ? 1 : 0),
                  c.broadcast ? std::vector<std::string>{c.broadcast} : std::vector<std::string>{});
        s.program->prompts().checkAllAsked();
    }
}

}  // namespace
