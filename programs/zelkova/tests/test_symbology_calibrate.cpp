// The Symbology window's Calibrate button and calibration status against a simulated camera: the
// temporary camera state and its restores (also when a step fails), taking control first, and
// the status label.
#include <QAbstractButton>
#include <QPointer>

#include <algorithm>

#include "programs/zelkova/base/controlpassword.h"
#include "programs/zelkova/tests/symbology_testing.h"

namespace {

using symbologytest::SymbologyTest;
using Lines = std::vector<std::string>;

// Milliseconds that a modal dialog may stay open. Past this limit the second callback given to
// onModal adds a test failure, so a dialog that is not closed shows up as a named failure.
constexpr int kModalLimitMs = 20000;

// Commands other than queries.
Lines commandsOf(const Lines& lines) {
    // A query is recognised by its ending alone: "VERIFY ?" is dropped and "VERIFY AIM" is kept,
    // in the order sent. The length test has to come first, because size() - 2 is unsigned and
    // would wrap for a shorter line, and compare throws when its position lies past the end.
    Lines out;
    for (const std::string& l : lines)
        if (l.size() < 2 || l.compare(l.size() - 2, 2, " ?") != 0) out.push_back(l);
    return out;
}

// Adds to the common fixture an answer for the calibration dialog and a press of the button that
// behaves like a user's. Expected boxes and the dialog answer must be set up before
// pressCalibrate, since the whole run, dialog included, is over when it returns and the tests
// compare the log straight after.
class SymbologyCalibrate : public SymbologyTest {
public:
    // The next calibration dialog is closed at once; counts its showings.
    void closeDialogWhenShown() {
        // One call answers one showing, so a test that expects the dialog calls this again for
        // each run. The handler writes to members of the fixture, which therefore has to outlive
        // the run.
        nvforms::onModal(
            QStringLiteral("dlgCalibrate"),
            [this](nvforms::Form& dlg) {
                // Counted inside the handler, so the count stays 0 when the run ends without a
                // dialog and a test can tell the two outcomes apart.
                ++m_dialogs;
                if (const char* dir = std::getenv("NORVALE_TEST_SHOTS"))
                    dlg.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/calibrate_from_symbology.png"));
                m_logAtClose = logSize();
                dlg.findChild<nvforms::CommandButton*>(QStringLiteral("CloseButton"))->press();
            },
            kModalLimitMs, [](const QString&) { ADD_FAILURE() << "the calibration dialog stayed open"; });
    }
    // As a click does: the focus goes to the button first (a text box left validates and may
    // mark the window changed, and then the run asks about applying: declined here), then it runs.
    void pressCalibrate(bool runs = true) {
        auto* button = child<nvforms::CommandButton>("CalibrateButton");
        button->SetFocus();
        // The condition is false throughout, so this simply handles events for 20 ms. The effects
        // of the focus change must have arrived before changed() is read below, or the question
        // about applying would not be expected.
        windowtest::qtPumpUntil([] { return false; }, 20);
        // Pass runs = false when the run is refused before it gets as far as the question about
        // applying; an expectation left unasked would fail checkAllAsked.
        if (runs && m_window->changed())
            m_prompts.expectMessage(nvforms::vbNo)
                .text("Do you wish to apply the current changes before calibrating?\nNote: Uncommitted changes may be "
                      "lost!")
                .style(nvforms::vbYesNo | nvforms::vbQuestion);
        button->press();
    }

    // Tests that loop over cases set this back to 0 themselves, because all their cases share one
    // fixture object.
    int m_dialogs = 0;
    size_t m_logAtClose = 0;
};

// The dialog's own traffic with a camera on its own lighting: what it sends at opening (live
// images, its light scan) and from its Close on (live images off, trigger and light put back).
const Lines kDialogOpening = {"trig c", "ILLUM ON", "LIGHT_CTL OFF", "LIGHT_CTL OFF"};
// The comparison is case sensitive, so "trig t" and "TRIG T" are two different lines here. The
// dialog leaves the trigger at T, so the window's own "TRIG C" has to follow these lines.
const Lines kDialogClosing = {"trig t", "offline", "online", "TRIG T", "LIGHT_CTL OFF"};

// Each case compares the complete list of commands, so a missing, extra or misplaced line fails.
// Restores run in reverse: changes go TRIG, NUMBC, NUMDM, VERIFY and come back VERIFY, NUMDM,
// NUMBC, TRIG.
TEST_F(SymbologyCalibrate, TemporaryStateIsSetAndPutBackInOrder) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char* name;
        int level;
        std::map<std::string, std::string> settings;
        const char* scriptedFailure;  // a command the camera refuses
        bool lightOff;                // the single light switched off in the window
        Lines before;                 // sent before the dialog (or the refusal)
        bool dialog;
        Lines after;                  // sent after it, before the read again
        Lines boxes;                  // box titles, in order
    };
    // All four items differ from what calibration needs, so each one gives a change before the
    // dialog and a restore after it.
    const std::map<std::string, std::string> toChange = {
        {"TRIG", "C"}, {"NUMBC", "1"}, {"NUMDM", "0"}, {"VERIFY", "ANSI"}, {"XLIGHTCHANNELS", "0"}};
    // The same items already at the values calibration needs: nothing is sent for them and so
    // nothing is put back.
    const std::map<std::string, std::string> ready = {
        {"TRIG", "T"}, {"NUMBC", "0"}, {"NUMDM", "1"}, {"VERIFY", "AIM"}, {"XLIGHTCHANNELS", "0"}};
    // The last two rows end without the dialog. At level 8 the firmware box comes after the four
    // changes, so all four must still be undone. When NUMDM is refused, "NUMDM 1" is in the log
    // because the camera received it, but it has no restore; VERIFY is not reached, leaving just
    // NUMBC and TRIG to put back.
    const Case cases[] = {
        {"every item changed and put back", 9, toChange, nullptr, false,
         {"TRIG T", "NUMBC 0", "NUMDM 1", "VERIFY AIM"}, true, {"VERIFY ANSI", "NUMDM 0", "NUMBC 1", "TRIG C"}, {}},
        {"already in the calibration state", 9, ready, nullptr, false, {}, true, {}, {}},
        {"firmware too old: put back without the dialog", 8, toChange, nullptr, false,
         {"TRIG T", "NUMBC 0", "NUMDM 1", "VERIFY AIM"}, false, {"VERIFY ANSI", "NUMDM 0", "NUMBC 1", "TRIG C"},
         {"Upgrade Firmware"}},
        {"a refused change ends the run; what was changed goes back", 9, toChange, "NUMDM", false,
         {"TRIG T", "NUMBC 0", "NUMDM 1"}, false, {"NUMBC 1", "TRIG C"},
         {"Calderwyn Zelkova: Error in Symbology CalibrateButton_Click"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework sets the fixture up once per test, so each row tears it down and builds it
        // again by hand. Camera settings, scripted replies and window state then do not carry over
        // from one row to the next.
        TearDown();
        SetUp();
        startCamera(c.level, c.settings, true);
        if (c.scriptedFailure) m_cam->setScriptedReply(c.scriptedFailure, {.lines = {}, .status = "ERROR"});
        open();
        m_dialogs = 0;
        if (c.dialog) closeDialogWhenShown();
        for (const std::string& box : c.boxes) m_prompts.expectMessage(nvforms::vbOK).title(box);
        const size_t start = logSize();
        // Taken before the press, so that a higher count afterwards proves a new read and not the
        // one made at opening.
        const size_t reads = readsSeen();
        pressCalibrate();
        EXPECT_EQ(m_dialogs, c.dialog ? 1 : 0);
        ASSERT_GT(readsSeen(), reads) << "the settings are read again";
        const Lines all = sentSince(start);
        // The read again begins two queries before its barcode query; the lines before are the run's.
        auto reread = std::find(all.begin(), all.end(), "BARCODE ENABLE ?");
        // Stepping back two lines is valid only when at least two lines come before the barcode
        // query.
        ASSERT_GE(reread - all.begin(), 2);
        reread -= 2;
        // Queries within the run are left out, so the expected lists hold just the lines that
        // change something on the camera.
        const Lines run = commandsOf(Lines(all.begin(), reread));
        Lines expected = c.before;
        if (c.dialog) {
            expected.insert(expected.end(), kDialogOpening.begin(), kDialogOpening.end());
            expected.insert(expected.end(), kDialogClosing.begin(), kDialogClosing.end());
        }
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(run, expected);
        EXPECT_TRUE(m_window->isVisible()) << "shown again";
        m_prompts.checkAllAsked();
    }
}

// The refusal is scripted from inside the dialog, when "NUMDM 1" has already been accepted, so it
// hits the restore and not the change. NUMDM is second of the four restores, which lets the test
// see that NUMBC and TRIG are still put back after the failure.
TEST_F(SymbologyCalibrate, ARestoreThatFailsIsToldAndTheOthersStillGoBack) {
    TEST_PRIVATE_NETWORK();
    startCamera(9, {{"TRIG", "C"}, {"NUMBC", "1"}, {"NUMDM", "0"}, {"VERIFY", "ANSI"}, {"XLIGHTCHANNELS", "0"}}, true);
    open();
    nvforms::onModal(
        QStringLiteral("dlgCalibrate"),
        [this](nvforms::Form& dlg) {
            // The camera refuses the next NUMDM line: the restore.
            m_cam->setScriptedReply("NUMDM", {.lines = {}, .status = "ERROR"});
            dlg.findChild<nvforms::CommandButton*>(QStringLiteral("CloseButton"))->press();
        },
        kModalLimitMs, [](const QString&) { ADD_FAILURE() << "the calibration dialog stayed open"; });
    // Told in words, with what the camera is left with.
    m_prompts.expectMessage(nvforms::vbOK)
        .title("Calderwyn Zelkova: Error in Symbology CalibrateButton_Click")
        .text("The camera was not put back with NUMDM 0 (The camera refused NUMDM 0: !NUMDM ERROR). It is left "
              "with NUMDM 1.");
    const size_t start = logSize();
    const size_t reads = readsSeen();
    pressCalibrate();
    m_prompts.checkAllAsked();
    EXPECT_GT(readsSeen(), reads) << "the settings are read again";
    const Lines all = sentSince(start);
    auto reread = std::find(all.begin(), all.end(), "BARCODE ENABLE ?");
    ASSERT_GE(reread - all.begin(), 2);
    const Lines run = commandsOf(Lines(all.begin(), reread - 2));
    // The size is checked first because the next line reaches four entries back from the end. The
    // refused "NUMDM 0" counts among them, since the log holds what was sent and not what was
    // accepted.
    ASSERT_GE(run.size(), 4u);
    EXPECT_EQ(Lines(run.end() - 4, run.end()), (Lines{"VERIFY ANSI", "NUMDM 0", "NUMBC 1", "TRIG C"}));
    // The log shows that the restores were sent; these two values show that the camera took them.
    EXPECT_EQ(m_cam->setting("NUMBC"), "1");
    EXPECT_EQ(m_cam->setting("TRIG"), "C");
}

TEST_F(SymbologyCalibrate, LightingSwitchedOffIsRefusedBeforeAnythingIsSent) {
    TEST_PRIVATE_NETWORK();
    startCamera(9, {{"XLIGHTCHANNELS", "1"}, {"LIGHT_CTL", "OFF"}, {"TRIG", "C"}}, true);
    open();
    // Makes sure the read has selected the off option from LIGHT_CTL OFF; without that the refusal
    // below would not be tested.
    ASSERT_TRUE(child<nvforms::OptionButton>("Light1Option(0)")->Value());
    m_prompts.expectMessage(nvforms::vbOK)
        .title("Calibration requires lighting to be ON")
        .text("Calibration cannot be done with this lighting type OFF")
        .style(nvforms::vbOKOnly | nvforms::vbInformation);
    const size_t start = logSize();
    pressCalibrate(false);
    // The lines are compared unfiltered, so even a query sent before the refusal would fail the
    // test.
    EXPECT_EQ(sentSince(start), Lines{});
}

// Follows each way of answering the control question. Every refusal must end with the same "Must
// be connected" box, send no command and show no dialog; agreement must send CONTROL once and open
// the dialog once.
TEST_F(SymbologyCalibrate, ControlIsTakenOnlyWhenAgreedAndProven) {
    TEST_PRIVATE_NETWORK();
    // The program's global holds a hash, not the typed text. The wrong entry below differs from
    // the right one just in the case of its first letter, so the check has to be case sensitive.
    const std::string hash = zelkova::HashControlPassword("Line-7 s3cret").value_or("");
    enum class Answer { Disconnected, No, WrongPassword, Cancelled, RightPassword, NoPassword };
    struct Case {
        const char* name;
        Answer answer;
        bool taken;
    };
    const Case cases[] = {{"not connected", Answer::Disconnected, false},
                          {"No", Answer::No, false},
                          {"wrong password", Answer::WrongPassword, false},
                          {"password box cancelled", Answer::Cancelled, false},
                          {"right password", Answer::RightPassword, true},
                          {"no password configured", Answer::NoPassword, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        zelkova::g_ControlPassword = c.answer == Answer::NoPassword ? std::string() : hash;
        // Unlike in the other tests the last argument is false: this computer does not start in
        // control, so the window has to ask for it.
        startCamera(9, {{"XLIGHTCHANNELS", "0"}}, false);
        open();
        if (c.answer == Answer::Disconnected) {
            // An empty device focus drops the connection, but not at once, so the test waits until
            // the window's own connection reports it.
            m_coordinator->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr(""));
            ASSERT_TRUE(windowtest::qtPumpUntil(
                [&] {
                    // Starts as true so that the wait cannot end on a value the call did not
                    // write.
                    VARIANT_BOOL on = VARIANT_TRUE;
                    return SUCCEEDED(m_window->connection()->get_IsConnected(&on)) && on == VARIANT_FALSE;
                },
                zelkovatest::kBudgetMs));
        } else {
            // Boxes are expected in the order they appear: the control question, then the password
            // entry if there is one, then the reason for the refusal, and last the general box.
            // Without a connection just that last box comes.
            m_prompts.expectMessage(c.answer == Answer::No ? nvforms::vbNo : nvforms::vbYes)
                .text("Do you wish to control the camera SYMCAM?")
                .style(nvforms::vbYesNo | nvforms::vbQuestion);
        }
        if (c.answer == Answer::No)
            m_prompts.expectMessage(nvforms::vbOK).text("Cannot calibrate without control...").style(
                nvforms::vbOKOnly | nvforms::vbExclamation);
        if (c.answer == Answer::WrongPassword) m_prompts.expectInput("line-7 s3cret");
        if (c.answer == Answer::Cancelled) m_prompts.expectCancel(nvforms::PromptKind::Input);
        if (c.answer == Answer::RightPassword) m_prompts.expectInput("Line-7 s3cret");
        if (c.answer == Answer::WrongPassword || c.answer == Answer::Cancelled)
            m_prompts.expectMessage(nvforms::vbOK).text("Invalid Password");
        if (c.taken) closeDialogWhenShown();
        else
            m_prompts.expectMessage(nvforms::vbOK)
                .text("Must be connected to a camera in order to perform calibration")
                .style(nvforms::vbOKOnly | nvforms::vbExclamation);
        const size_t start = logSize();
        m_dialogs = 0;
        pressCalibrate(c.taken);
        const Lines sent = sentSince(start);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "CONTROL"), c.taken ? 1 : 0);
        EXPECT_EQ(m_dialogs, c.taken ? 1 : 0);
        if (!c.taken) {
            // Filtered here, unlike in the lighting test: queries may be sent before a refusal,
            // but nothing that changes the camera.
            EXPECT_EQ(commandsOf(sent), Lines{});
        }
        m_prompts.checkAllAsked();
    }
    // This global belongs to the program and not to the fixture, so it is cleared to keep later
    // tests from being asked for a password.
    zelkova::g_ControlPassword.clear();
}

TEST_F(SymbologyCalibrate, StatusLabelShowsTheCalibrationState) {
    TEST_PRIVATE_NETWORK();
    startCamera(9, {{"XLIGHTCHANNELS", "0"}}, true);
    open();
    auto* label = child<nvforms::Label>("lblCalibrateStatus");
    EXPECT_TRUE(label->Visible());
    EXPECT_TRUE(child<nvforms::CommandButton>("CalibrateButton")->Visible());
    struct Case {
        const char* calibrated;
        const char* text;
        const char* caption;  // nullptr: a box, and nothing changes
        unsigned colour;
    };
    // "FALSE" gives "Not Calibrated" whatever the text says, while "TRUE" and "0" both count as
    // calibrated and show the text without its quotation marks. The last row expects error 9 and
    // no change.
    const Case cases[] = {
        {"FALSE", "\"Lab 3\"", "Not Calibrated", 0x8080FF},
        {"TRUE", "\"December 01 2026  10:11:12\"", "Calibrated : December 01 2026  10:11:12", 0x80FF80},
        {"0", "\"Lab 3\"", "Calibrated : Lab 3", 0x80FF80},
        {"", "\"Lab 4\"", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calibrated);
        m_cam->setSetting("CALIBRATED", c.calibrated);
        m_cam->setSetting("CALIBRATED_STRING", c.text);
        // Label, colour and global are noted anew for each row, so the error row is compared with
        // what the row before left: "Calibrated : Lab 3" on 0x80FF80.
        const std::string captionBefore = label->Caption().toStdString();
        const unsigned colourBefore = label->BackColor();
        const std::string globalBefore = zelkova::g_CalStatusText;
        if (!c.caption)
            m_prompts.expectMessage(nvforms::vbOK)
                .title("Calderwyn Zelkova: Error in Symbology GetCalStatus")
                .text("Symbology GetCalStatus: Found Error Number9 Hex(9)  described as Subscript out of range")
                .style(nvforms::vbOKOnly);
        // Called directly, so the status is read again without a full read of the settings.
        m_window->GetCalStatus();
        m_prompts.checkAllAsked();
        EXPECT_EQ(label->Caption().toStdString(), c.caption ? c.caption : captionBefore);
        EXPECT_EQ(label->BackColor(), c.caption ? c.colour : colourBefore);
        EXPECT_EQ(zelkova::g_CalStatusText, c.caption ? c.caption : globalBefore);
    }
    shot("symbology_calibrate_status.png");
}

TEST_F(SymbologyCalibrate, BelowLevelNineTheCalibrationRowIsHidden) {
    TEST_PRIVATE_NETWORK();
    startCamera(8, {{"XLIGHTCHANNELS", "0"}}, true);
    // Taken before the window opens, so the queries of its first read are searched too. Level 8
    // must hide the row and also not ask for the calibration state.
    const size_t start = logSize();
    open();
    EXPECT_FALSE(child<nvforms::Label>("lblCalibrateStatus")->Visible());
    EXPECT_FALSE(child<nvforms::CommandButton>("CalibrateButton")->Visible());
    const Lines sent = sentSince(start);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "CALIBRATED ?"), 0);
}

TEST_F(SymbologyCalibrate, OneLightCalibratedEndToEnd) {
    TEST_PRIVATE_NETWORK();
    startCamera(9, {{"XLIGHTCHANNELS", "0"}, {"TRIG", "C"}, {"VERIFY", "ANSI"}}, true);
    open();
    EXPECT_EQ(child<nvforms::Label>("lblCalibrateStatus")->Caption(), QStringLiteral("Not Calibrated"));
    std::vector<std::string> dialogBroadcasts;
    // The probe hears broadcasts from other senders as well, so just those naming the dialog are
    // kept. The size test guards the access to the second argument.
    QObject::connect(&m_probe, &zelkit::EventAdaptor::event, [&](int id, const QVariantList& args) {
        if (id == zelkit::DISPID_OnBroadcastMessage && args.size() >= 2 && args.at(0).toString() == "dlgCalibrate")
            dialogBroadcasts.push_back(args.at(1).toString().toStdString());
    });
    // Filled by the handler while the dialog is open and compared afterwards with the camera, the
    // label and the global. It stays empty if the light does not pass, which the assertion after
    // the run reports.
    std::string status;
    nvforms::onModal(
        QStringLiteral("dlgCalibrate"),
        [&](nvforms::Form& dlg) {
            // The camera verifies with AIM while the dialog is open, so the record passes.
            dlg.findChild<nvforms::CommandButton*>(QStringLiteral("CalibrateButton"))->press();
            status = zelkova::g_CalTable[0].statusText;
            if (const char* dir = std::getenv("NORVALE_TEST_SHOTS"))
                dlg.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/calibrate_passed.png"));
            dlg.findChild<nvforms::CommandButton*>(QStringLiteral("CloseButton"))->press();
        },
        kModalLimitMs, [](const QString&) { ADD_FAILURE() << "the calibration dialog stayed open"; });
    const size_t start = logSize();
    pressCalibrate();
    ASSERT_FALSE(status.empty()) << "the light passed";
    // The broadcast may arrive after the run has returned, so events are handled until it does.
    // The next check then requires exactly one.
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !dialogBroadcasts.empty(); }, zelkovatest::kBudgetMs));
    EXPECT_EQ(dialogBroadcasts, Lines{"CALIBRATED"});
    EXPECT_TRUE(zelkova::g_Calibrated);
    // The camera keeps the time text, and the window read it back with everything else.
    EXPECT_EQ(m_cam->setting("CALIBRATED"), "TRUE");
    // The camera stores the text inside quotation marks, while the label and the global show it
    // without them.
    EXPECT_EQ(m_cam->setting("CALIBRATED_STRING"), "\"" + status + "\"");
    EXPECT_EQ(child<nvforms::Label>("lblCalibrateStatus")->Caption().toStdString(), "Calibrated : " + status);
    EXPECT_EQ(child<nvforms::Label>("lblCalibrateStatus")->BackColor(), 0x80FF80u);
    EXPECT_EQ(zelkova::g_CalStatusText, "Calibrated : " + status);
    const Lines sent = commandsOf(sentSince(start));
    ASSERT_GE(sent.size(), 3u);
    // Three restores and not four: NUMDM already had the value calibration needs, so it was
    // neither changed nor put back. The read that follows sends queries, which commandsOf removed,
    // so the restores are the last lines.
    const Lines restores(sent.end() - 3, sent.end());
    EXPECT_EQ(restores, (Lines{"VERIFY ANSI", "NUMBC 1", "TRIG C"}));
    EXPECT_EQ(m_cam->setting("VERIFY"), "ANSI");
    // What the window read back is the camera's own: nothing is left to write.
    for (const char* button : {"OK", "Apply"})
        EXPECT_FALSE(child<nvforms::CommandButton>(button)->isEnabled()) << button;
    shot("symbology_after_calibration.png");
}

}  // namespace
