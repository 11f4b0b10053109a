// The main window's record display against a simulated network camera: the status bar's counts
// and messages, the frame-rate overlay, the transfer progress, the outstanding grab, and the
// calibration status query.
#include <gtest/gtest.h>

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

// Colours carry blue in the high byte and red in the low one, so 0x8080FF is red FF with green and
// blue 80. The set top bit of 0x80000005 marks a Windows system colour index instead of a mix.
constexpr unsigned kWindowBackground = 0x80000005u, kLightGreen = 0x80FF80u, kLightYellow = 0x80FFFFu,
                   kLightRed = 0x8080FFu;

// The program started with CAM-A in focus.
struct Session : ProgramSession {
    // Raised before use, so the first record gets 101. Starting well above 3 keeps CountPassed,
    // which is three less, positive.
    long nextCycle = 100;

    bool start() { return startProgram(imageCamera()) && focusNetwork(); }
    // A passed record with a cycle count of its own.
    camsim::CycleRecord record() {
        // Starts from a copy of the camera's record and strips file name, picture and size, so a
        // test adds just what it is about. The first call gives CountCycle 101 and CountPassed 98,
        // which the window shows as 3 failed.
        camsim::CycleRecord r = cam->record();
        r.ImageFileName.clear();
        r.image.reset();
        r.Width = r.Height = 0;
        r.CountCycle = static_cast<int32_t>(++nextCycle);
        r.CountPassed = r.CountCycle - 3;
        return r;
    }
    // Dereferences program and cam, so start() must have succeeded first.
    bool push(const camsim::CycleRecord& r) { return pushAndWait(*program, *cam, r); }
    zelkova::BasicInterface& main() { return program->main(); }
    std::vector<std::string> fields(const char* a, const char* b, const char* c) {
        return {fieldText(*program, a), fieldText(*program, b), fieldText(*program, c)};
    }
    std::vector<unsigned> colours() {
        return {statusField(*program, "TotalField")->BackColor(), statusField(*program, "PassField")->BackColor(),
                statusField(*program, "FailField")->BackColor()};
    }
    // Tests emit on this adaptor to play camera events into the window without a real transfer. It
    // is null when the window has no child of that name.
    zelkit::EventAdaptor* events() {
        return main().findChild<zelkit::EventAdaptor*>(QStringLiteral("m_recordEvents"));
    }
    // What the window's own overlay draws now.
    std::vector<std::string> overlay() {
        // Draws into a recording context and returns its calls as text, in drawing order; an empty
        // list means that nothing was drawn.
        auto dc = makeRecordingDC();
        main().ownOverlay()->Draw(dc.get());
        return dc->calls;
    }
};

// The broadcasts another window of the program receives, as "sender message param".
class BroadcastLog {
public:
    // The checks are EXPECT because gtest's ASSERT macros return from the function, which a
    // constructor does not allow. The handler is connected before advise(), so no broadcast can
    // arrive unheard in between.
    BroadcastLog() {
        EXPECT_EQ(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_, m_conn.putVoid()),
                  S_OK);
        QObject::connect(&m_events, &zelkit::EventAdaptor::event, [this](int id, const QVariantList& a) {
            // The three arguments are joined with blanks, so an empty last one leaves a trailing
            // blank, as in "BasicInterface CALIBRATED ".
            if (id == zelkit::DISPID_OnBroadcastMessage && a.size() == 3)
                m_heard.push_back((a[0].toString() + " " + a[1].toString() + " " + a[2].toString()).toStdString());
        });
        EXPECT_EQ(m_events.advise(m_conn.get(), IID___CommandConnection), S_OK);
    }
    // What was heard since the last call, once at least `expected` broadcasts came.
    std::vector<std::string> take(size_t expected) {
        // A timeout is not reported here: the caller gets whatever came, and its comparison then
        // fails showing that list. The exchange empties the log for the next call.
        windowtest::qtPumpUntil([&] { return m_heard.size() >= expected; }, kBudgetMs);
        return std::exchange(m_heard, {});
    }

private:
    // Declared before m_events and therefore destroyed after it: the adaptor goes while the
    // connection it listens to is still held.
    nvcom::ComPtr<_CommandConnection> m_conn;
    zelkit::EventAdaptor m_events;
    std::vector<std::string> m_heard;
};

// Works on its own copy of the record. The last three status numbers are what the window shows as
// Good 7, Fair 2 and Poor 1, and 10 is their sum; record() counts from 101 up, so grades and
// totals cannot be mistaken for each other.
camsim::CycleRecord withVerification(camsim::CycleRecord r, int type, bool decoded) {
    r.Decoded = decoded ? 1 : 0;
    r.VerifyFlag = 2;
    r.VerifyType = type;
    r.verify.Status = camsim::StatusValue{1, 10, 7, 2, 1};
    return r;
}

// Pushes two records for each case, one that must show totals and then the case's own, and
// compares captions, colours and numbers after the second.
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
    // Grades need a level of at least 4, a verification and a decoded symbol together. The three
    // rows expecting totals each miss exactly one of these, so a failing row points at the
    // condition that broke.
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
        // Changed between the two pushes: the totals record has to be displayed under level 3 and
        // the next one under the case's level.
        zelkova::g_FirmwareLevel = c.level;
        camsim::CycleRecord r = s.record();
        if (c.type) r = withVerification(r, c.type, c.decoded);
        else r.Decoded = c.decoded ? 1 : 0;
        ASSERT_TRUE(s.push(r));
        EXPECT_EQ(s.fields("TotalLabel", "PassLabel", "FailLabel"), c.gradesShown ? grades : totals);
        EXPECT_EQ(s.colours(), c.gradesShown ? gradeColours : totalColours);
        // In the first case the totals record took cycle 101, so r has 102 and the fields must
        // read 102, 99 and 3.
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

    // This record passes right after two failures, so it also shows that the red background and
    // the reason do not outlive the failure.
    camsim::CycleRecord fromFile = s.record();
    fromFile.ImageFileName = "shot0007.bmp";
    ASSERT_TRUE(s.push(fromFile));
    EXPECT_EQ(fieldText(*s.program, "Info2"), " shot0007.bmp");
    EXPECT_EQ(status->Caption(), " ");
    EXPECT_EQ(status->BackColor(), zelkova::kButtonFaceColor) << "passed: the default colours";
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
    // The queue numbers of the record pushed last end up in the overlay as "3/8".
    for (int i = 0; i < 25; ++i) {
        r = s.record();
        r.AcqQueueAvail = 3;
        r.AcqQueueMax = 8;
        ASSERT_TRUE(s.push(r));
    }
    // 25 records over 2000 ms make the 12.5 expected below.
    s.program->clock().advance(2000);
    const std::vector<std::string> drawn = s.overlay();
    // Stops the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), "TextOut 8 6 FPS = 12.5 3/8");
    formstest::shot(&s.main(), "mainwindow_fps.png");
    EXPECT_EQ(drawn, (std::vector<std::string>{"SetFont", "SetBkMode 1", "SetTextColor FFFF00",
                                               "TextOut 8 6 FPS = 12.5 3/8"}));

    // One record in 2000 ms gives 0.5; had the first 25 still counted, 26 in 4 seconds would give
    // 6.5. So the count starts anew after a reading.
    ASSERT_TRUE(s.push(s.record()));
    s.program->clock().advance(2000);
    EXPECT_EQ(s.overlay().back(), "TextOut 8 6 FPS = 0.5 0/0");

    fps->action()->trigger();
    EXPECT_FALSE(fps->Checked());
    EXPECT_TRUE(s.overlay().empty()) << "switched off";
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
        // Switched off before each case, so a timer found running afterwards was started by the
        // events.
        serialHook->setEnabled(false);
        if (c.suspended) s.main().SuspendSerialHook();
        emit events->event(zelkit::DISPID_OnDataTransferStarted, {});
        // isHidden() tells the bar's own state, whereas isVisible() would also depend on its
        // parent windows being shown.
        EXPECT_FALSE(progress->isHidden());
        emit events->event(zelkit::DISPID_OnDataTransferPercentComplete, {c.percent});
        EXPECT_EQ(!progress->isHidden(), c.shown);
        EXPECT_EQ(serialHook->Enabled(), c.polling);
        // Undone after the checks, so the hold does not reach into what follows.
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
    // Puts the window in the state of an outstanding grab: both buttons down and the pending flag
    // set. It is called once, so the second record below answers the same grab as the first.
    auto press = [&] {
        for (const char* key : {"reports", "images"}) toolbar->Buttons(key)->setValue(1);
        s.main().setGrabPending(true);
    };
    press();
    ASSERT_TRUE(s.push(s.record()));
    EXPECT_EQ(toolbar->Buttons("reports")->Value(), 1) << "no picture: the grab stays outstanding";
    EXPECT_EQ(toolbar->Buttons("images")->Value(), 1);
    camsim::CycleRecord pictured = s.record();
    // One byte per pixel, 66 * 49 = 3234 bytes, all of the value 90.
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
    // The answer is compared by case: "FALSE" means not calibrated and the text is never asked
    // for, while "False" counts as calibrated. A text without its quotes, as in the last row, ends
    // in the error box with status and broadcast left out.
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
        // A marker that no successful query produces, so a status left alone can be told from one
        // written again.
        zelkova::g_CalStatusText = "before";
        const size_t logged = s.cam->commandLog().size();
        if (!c.status) {
            // The answer must be scripted before GetCalStatus() runs, since the box opens inside
            // that call.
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
        // Looks at commands logged since this case began. rfind with position 0 is a prefix test,
        // which the plain CALIBRATED query does not meet.
        for (size_t i = logged; i < log.size(); ++i) asked = asked || log[i].rfind("CALIBRATED_STRING", 0) == 0;
        EXPECT_EQ(asked, c.asksText);
        EXPECT_EQ(broadcasts.take(c.broadcast ? 1 : 0),
                  c.broadcast ? std::vector<std::string>{c.broadcast} : std::vector<std::string>{});
        // Fails the case if the scripted error box never appeared.
        s.program->prompts().checkAllAsked();
    }
}

}  // namespace
