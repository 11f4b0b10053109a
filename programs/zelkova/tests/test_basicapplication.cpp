// The application mode dialog offscreen against a simulated network camera (on a loopback address
// in a network of the test's own): the mode it derives and the summary, mode changes with their
// confirmation and writes, the lighting choices with the GPIO_OUT1 check, the typed time-outs, the
// enabling, the broadcasts, and the retry area over lines of each layout.
#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

#include "programs/zelkova/mainwindow/setupwindows.h"
#include "programs/zelkova/setup/basicapplication.h"
#include "programs/zelkova/tests/zelkova_io_testing.h"
#include "programs/zelkova/setup/frmpidcopy_rules.h"
#include "testsupport/privatenet.h"

namespace {

using iotest::Lines;
using nvforms::ComboBox;

// Drives the real dialog against a simulated camera and judges it by what it shows, which boxes it
// asks and which lines the camera receives. A test usually sets the camera up, opens the dialog so
// that its load reads those settings, acts on the controls, presses Apply and compares the lines
// sent since the last mark. Expected message boxes must be announced before the action that raises
// them, since the prompter answers while that action runs. Camera, prompter and recorded
// broadcasts belong to the fixture, so each case closes its dialog and camera before the next one
// opens.
constexpr const char* kOldRetry = "NONE 500 3 250";

// Adds the dialog's life cycle to the camera fixture: open() and reopen() load it, close() takes
// down everything a case may have left behind, and writes() reduces the camera's log to the lines
// that change settings.
class AppMode : public iotest::IoCameraTest {
protected:
    // The setup windows are registered by name here, because reopen() and the dialog itself find
    // forms such as BasicApplication and frmIOAssign through their names.
    void SetUp() override {
        IoCameraTest::SetUp();
        zelkova::RegisterSetupWindows();
    }
    // A camera of that level with these settings ("key", "value"), in focus, then the dialog.
    QPointer<zelkova::BasicApplication> open(int level, const std::vector<std::pair<std::string, std::string>>& settings,
                                             bool control = true) {
        startCamera(level);
        // Settings go in before the dialog loads, as the load is what reads them into the
        // controls.
        for (const auto& [key, value] : settings) m_cam->setSetting(key, value);
        focusCamera(control);
        // Marking after the focus and before the load makes sent() start with the dialog's own
        // queries.
        mark();
        return reopen();
    }
    // Loads the dialog without touching the camera, so a test can first script replies, set faults
    // or store parameter sets. The returned QPointer turns null when the window is destroyed,
    // which the tests use to see that it closed.
    QPointer<zelkova::BasicApplication> reopen() {
        auto* dialog = nvforms::Forms::get<zelkova::BasicApplication>(QStringLiteral("BasicApplication"));
        EXPECT_NE(dialog, nullptr);
        dialog->Show();
        return dialog;
    }
    // Accepts a dialog that has already closed itself. The I/O assignment editor is unloaded too,
    // since the lighting check loads it hidden and a tag left in its boxes would influence the
    // next case. The camera goes last, after the windows and the focus that use it.
    void close(QPointer<zelkova::BasicApplication>& d) {
        if (d) d->Unload();
        if (nvforms::Form* editor = nvforms::Forms::find(QStringLiteral("frmIOAssign"))) editor->Unload();
        unfocus();
        m_cam.reset();
    }
    void expectApplyTells(int level, const Lines& expected);
    static std::string info(QWidget* d) { return ctl<nvforms::Label>(d, "AppInfo").Caption().toStdString(); }
    // The lines the camera received since the mark that change it (queries left out).
    Lines writes() const {
        Lines out;
        // Queries are recognised by " ?". The listing command DIR carries no question mark, so it
        // is left out by its prefix.
        for (const std::string& line : sent())
            if (line.find(" ?") == std::string::npos && line.rfind("DIR", 0) != 0) out.push_back(line);
        return out;
    }
};

TEST_F(AppMode, DerivesTheModeAndSaysTheSettings) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char *retry, *trig, *photo, *mode;
        // Compared whole, so the order of the lines counts too. The retry line draws on different
        // numbers of the setting: "TIME 500 3 250" tells the 500, while "SUPERMARKET 500 3 0"
        // tells the last one, where 0 means an infinite wait.
        std::string summary;
    } cases[] = {
        {"NONE 500 3 250", "T", "AUTO", "Stop and Scan",
         "Trigger on OPTO IN 1\r\nNo Retries\r\nIllumination is On\r\nAuto Photometry\r\n"},
        {"SUPERMARKET 500 3 0", "C", "AUTO", "Presentation / Supermarket",
         "Continous Triggers\r\nInfinite Inter Symbol Wait\r\nIllumination is On\r\nAuto Photometry\r\n"},
        {"TIME 500 3 250", "C", "AUTO", "Demo",
         "Continous Triggers\r\nRetry for 500 ms\r\nIllumination is On\r\nAuto Photometry\r\n"},
        {"NONE 500 3 250", "T", "MANUAL", "Motion",
         "Trigger on OPTO IN 1\r\nNo Retries\r\nIllumination is On\r\nManual Photometry\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        QPointer<zelkova::BasicApplication> d =
            open(8, {{"RETRYEX", c.retry}, {"TRIG", c.trig}, {"PHOTOEX", std::string(c.photo) + " 10500 250 100 20000 0 1000"},
                     {"ILLUM", "ON"}});
        EXPECT_EQ(d->Caption().toStdString(), "- Application");
        EXPECT_EQ(listText(d, "AppMode"), c.mode);
        EXPECT_EQ(info(d), c.summary);
        // The polarity choice belongs to the external trigger, so it shows with T and is hidden
        // with C.
        EXPECT_EQ(shown(d, "TRIG_Polarity"), std::string(c.trig) == "T");
        // Filling the controls during the load must not count as a change by the user.
        EXPECT_FALSE(enabled(d, "OK"));
        EXPECT_FALSE(enabled(d, "Apply"));
        if (std::string(c.mode) == "Motion") formstest::shot(d, "zelkova_BasicApplication_motion.png");
        close(d);
    }
}

TEST_F(AppMode, ModeChangesAskAndWriteTheirSettings) {
    TEST_PRIVATE_NETWORK();
    // A list retry with C and AUTO derives Demo, the starting point of all cases.
    const std::string listRetry = "LIST 500 3 250 1 2 0 ON 0 N";
    struct Case {
        const char* what;
        const char* choice;
        bool connected;
        std::optional<std::string> box;  // the confirmation's text; none: no box
        int answer;
        // Motion leaves RETRYEX out, so the list retry stays as it is in the camera. Supermarket
        // replaces the first word and keeps the numbers behind it, and likewise PHOTOEX keeps its
        // numbers when MANUAL or AUTO changes.
        Lines written;  // by Apply afterwards
        const char* shownAfter;
    } cases[] = {
        {"motion over a list retry", "Motion", true,
         "Please confirm the following changes:\r\nTrigger to Use Trigger\r\nPhotometry to Manual\r\n"
         "Illumination to Power Strobe",
         nvforms::vbOK,
         {"TRIG T", "PHOTOEX MANUAL 10500 250 100 20000 0 1000", "ILLUM POWER_STROBE"},
         "Motion"},
        {"supermarket over a list retry", "Presentation / Supermarket", true, std::nullopt, 0,
         // every parameter the mode sets is written, also those that keep their value
         {"TRIG C", "PHOTOEX AUTO 10500 250 100 20000 0 1000", "ILLUM ON", "RETRYEX SUPERMARKET 500 3 250 1 2 0 ON 0 N"},
         "Presentation / Supermarket"},
        {"declined", "Motion", true,
         "Please confirm the following changes:\r\nTrigger to Use Trigger\r\nPhotometry to Manual\r\n"
         "Illumination to Power Strobe",
         nvforms::vbCancel, {}, "Demo"},
        {"the shown mode", "Demo", true, std::nullopt, 0, {}, "Demo"},
        {"not connected", "Motion", false, std::nullopt, 0, {}, "Motion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<zelkova::BasicApplication> d = open(8, {{"RETRYEX", listRetry}, {"TRIG", "C"}, {"ILLUM", "ON"}});
        ASSERT_EQ(listText(d, "AppMode"), "Demo");
        // The lost camera reaches the dialog through the event loop, so the test waits until the
        // mode list is disabled. A mode chosen after that is shown, but asks nothing and leaves
        // Apply disabled.
        if (!c.connected) {
            unfocus();
            ASSERT_TRUE(windowtest::qtPumpUntil([&] { return !enabled(d, "AppMode"); }, zelkovatest::kBudgetMs));
        }
        // Supermarket differs from the camera in its retry alone here, and a list retry has no
        // line of its own in the confirmation, so no box is expected although the mode is written.
        if (c.box)
            m_prompts.expectMessage(c.answer)
                .text(*c.box)
                .title("Confirm application mode changes")
                .style(nvforms::vbOKCancel | nvforms::vbQuestion);
        mark();
        choose(d, "AppMode", c.choice);
        m_prompts.checkAllAsked();
        // Declining puts the list back to the mode shown before, here Demo, and leaves nothing to
        // apply.
        EXPECT_EQ(listText(d, "AppMode"), c.shownAfter);
        EXPECT_EQ(enabled(d, "Apply"), !c.written.empty());
        if (c.connected) {
            press(d, "Apply");
            // Compares the order of the lines as well: trigger, photometry, illumination, then
            // retry.
            EXPECT_EQ(writes(), c.written);
        }
        close(d);
    }
}

TEST_F(AppMode, LightingChoicesAndTheGpio1Check) {
    TEST_PRIVATE_NETWORK();
    for (int level : {3, 8}) {
        // Below level 4 six choices and External written unchecked; from 4 ten, External checked
        // against the camera's GPIO_OUT1, which the camera leaves free.
        SCOPED_TRACE("an applied external light reads back, level " + std::to_string(level));
        QPointer<zelkova::BasicApplication> d = open(level, {});
        EXPECT_EQ(ctl<ComboBox>(d, "Lighting").ListCount(), level < 4 ? 6 : 10);
        EXPECT_EQ(ctl<ComboBox>(d, "RetryLighting").ListCount(), level < 4 ? 6 : 10);
        mark();
        choose(d, "Lighting", "External");
        press(d, "Apply");
        // Copied now, because the broadcast further down makes the dialog send more queries, which
        // would spoil the count.
        const Lines log = sent();
        // From level 4 the check asks the camera, and the I/O assignment editor, loaded hidden for
        // its GPIO_OUT1 box, asks it in its load.
        EXPECT_EQ(std::count(log.begin(), log.end(), "IOASSIGN GPIO_OUT1 ?"), level < 4 ? 0 : 2);
        // The word written is EXTERN, whereas the word the rules recognise when reading is
        // EXTERNAL. Reading and writing therefore need separate words for the same list entry.
        EXPECT_EQ(writes(), (Lines{"ILLUM EXTERN"}));
        // Read again as another window's update asks: the camera's own word for it selects it.
        broadcast("frmIOSettings", "UPDATEIO");
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return listText(d, "Lighting") == "External"; },
                                            zelkovatest::kBudgetMs));
        EXPECT_NE(info(d).find("External Illumination\r\n"), std::string::npos);
        close(d);
    }
    {
        SCOPED_TRACE("level 4: refused while the camera assigns GPIO_OUT1");
        // The tag is part of the camera's settings before the dialog opens, so the refusal rests
        // on the camera's answer and needs no editor opened by the test.
        QPointer<zelkova::BasicApplication> d = open(4, {{"ILLUM", "ON"}, {"IOASSIGN GPIO_OUT1", "\"PASS\""}});
        EXPECT_EQ(ctl<ComboBox>(d, "Lighting").ListCount(), 10);
        // The editor, loaded hidden for its GPIO_OUT1 box, shows the camera's tag there and refuses
        // it in turn while this window's list shows external lighting.
        m_prompts.expectMessage(nvforms::vbOK).text("GPIO 1 Assignment is not allowed while External Lighting is in use");
        // Announced second, because the editor's own refusal comes while it loads, before the
        // dialog gives its verdict.
        m_prompts.expectMessage(nvforms::vbOK)
            .text("External Lighting is not allowed while GPIO 1 is in use")
            .style(nvforms::vbOKOnly);
        // Combined choices count as external lighting too, not just the plain External entry.
        choose(d, "Lighting", "On & External");
        m_prompts.checkAllAsked();
        // The refused choice is undone in the list, so it cannot be written by a later Apply.
        EXPECT_EQ(listText(d, "Lighting"), "On");
        EXPECT_FALSE(enabled(d, "Apply"));
        close(d);
    }
    {
        SCOPED_TRACE("level 4: refused while the editor shows a tag on GPIO_OUT1");
        QPointer<zelkova::BasicApplication> d = open(4, {{"ILLUM", "ON"}});
        nvforms::Form* editor = nvforms::Forms::get(QStringLiteral("frmIOAssign"));
        ASSERT_NE(editor, nullptr);
        // Chosen in the editor but not applied: the camera still reports the output as free, and
        // the tag exists in the editor's box alone.
        choose(editor, "TagNameCombo(3)", "GOOD");
        m_prompts.expectMessage(nvforms::vbOK).text("External Lighting is not allowed while GPIO 1 is in use");
        mark();
        choose(d, "Lighting", "External");
        m_prompts.checkAllAsked();
        // The camera is asked first. Its answer allows the light here, so the refusal that follows
        // comes from the editor's unsaved tag.
        EXPECT_EQ(sent().front(), "IOASSIGN GPIO_OUT1 ?");
        EXPECT_EQ(listText(d, "Lighting"), "On");
        close(d);
    }
    {
        SCOPED_TRACE("strobed words");
        QPointer<zelkova::BasicApplication> d = open(4, {{"ILLUM", "ON_AND_STROBED"}});
        EXPECT_EQ(listText(d, "Lighting"), "On w/Power Strobe");
        EXPECT_NE(info(d).find("\r\nOn and Strobed\r\n"), std::string::npos);
        mark();
        // Passing through Off makes the next choice a real change. Apply then writes the list's
        // own word, ON_AND_PSTROBED, although the camera had reported ON_AND_STROBED for the same
        // entry.
        choose(d, "Lighting", "Off");
        choose(d, "Lighting", "On w/Power Strobe");
        press(d, "Apply");
        EXPECT_EQ(writes(), (Lines{"ILLUM ON_AND_PSTROBED"}));
        close(d);
    }
}

TEST_F(AppMode, TypedTimeoutsAreClampedSilently) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char* box;
        const char* typed;
        const char* shown;
        // Text that is no number stays in the box as typed and is not written, even though typing
        // it enabled Apply.
        Lines written;
    } cases[] = {
        {"TimeoutEdit", "12000", "9999", {"TIMEOUT READ 9999"}},
        {"TimeoutEdit", "-5", "0", {"TIMEOUT READ 0"}},
        {"TimeoutEdit", "x", "x", {}},
        {"DwellEdit", "61", "60", {"DWELLTIME 60"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed);
        QPointer<zelkova::BasicApplication> d = open(8, {});
        ASSERT_FALSE(enabled(d, "Apply"));
        // Changes the text without leaving the box: OK and Apply must react to the typing itself,
        // before any limit is applied.
        ctl<nvforms::TextBox>(d, c.box).setText(QString::fromLatin1(c.typed));
        EXPECT_TRUE(enabled(d, "Apply"));
        EXPECT_TRUE(enabled(d, "OK"));
        mark();
        // Leaving the box is what applies the limits, so 12000 turns into 9999 here and the camera
        // gets the limited value.
        typeAndLeave(d, c.box, c.typed);
        EXPECT_EQ(text(d, c.box), c.shown);
        press(d, "Apply");
        EXPECT_EQ(writes(), c.written);
        close(d);
    }
}

// A click on OK after typing a time-out: the focus leaves the box when the button is pressed, and
// the window system has the button's release queued by then. The typed value is taken and the
// click goes on to write it and close the window, at once.
TEST_F(AppMode, TheFirstOkClickAfterTypingATimeoutWritesIt) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::BasicApplication> d =
        open(9, {{"VERIFY", "NONE"}, {"XLIGHTCHANNELS", "0"}, {"TIMEOUT READ", "500"}});
    // The box's leave handling depends on real focus changes, which need an active window.
    ASSERT_TRUE(windowtest::showActive(d));
    auto& box = ctl<nvforms::TextBox>(d, "TimeoutEdit");
    box.SetFocus();
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return d->ActiveControl() == &box; }, zelkovatest::kBudgetMs));
    box.setText(QStringLiteral("1200"));
    mark();
    // The form's button wraps a Qt button, and the mouse events have to reach that inner widget to
    // make a click.
    auto* button = ctl<nvforms::CommandButton>(d, "OK").findChild<QAbstractButton*>();
    ASSERT_NE(button, nullptr);
    const QPointF at = QRectF(button->rect()).center();
    // Posted, not sent: the release waits in the queue while the focus change runs. If the box's
    // leave handling ran the event loop, the release would be delivered ahead of the press and the
    // click would be lost.
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, at, button->mapToGlobal(at),
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    // Takes the focus from the time-out box, so its leave handling runs inside this call, before
    // the press is delivered.
    button->setFocus(Qt::MouseFocusReason);  // as the press gives it
    // The focus change runs the dialog's handlers, so the window is checked again before its
    // button gets the press.
    if (d) {
        QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(button, &press);
    }
    // The pointer turning null is the proof that the window closed. The queued release is
    // delivered while this waits, and it completes the click.
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return d.isNull(); }, zelkovatest::kBudgetMs))
        << "the click wrote the settings and closed the window";
    EXPECT_EQ(writes(), (Lines{"TIMEOUT READ 1200"}));
    close(d);
}

// A load that the camera stops answering (here at its retry setting): what it gave before is
// shown and editable; what it did not give is shown unknown and its controls stay disabled, so no
// edit of it is taken and dropped.
TEST_F(AppMode, ALoadTheCameraStopsAnsweringLeavesTheUnreadSettingsDisabled) {
    TEST_PRIVATE_NETWORK();
    startCamera(8);
    m_cam->setSetting("TRIG", "C");
    // No lines and an empty status make the camera stay silent on this one query, while it goes on
    // answering the others.
    m_cam->setScriptedReply("RETRYEX ?", {.lines = {}, .status = "", .delayMs = 0});
    focusCamera(true);
    m_prompts.expectMessage(nvforms::vbOK).text("The camera did not answer RETRYEX ?").style(nvforms::vbExclamation);
    mark();
    QPointer<zelkova::BasicApplication> d = reopen();
    m_prompts.checkAllAsked();
    // The trigger settings come before the retry in the load, so they are the ones already known
    // when it stops.
    EXPECT_EQ(sent(), (Lines{"TRIG ?", "TE ?", "RETRYEX ?"})) << "the load stopped at the silence";
    // These depend on the trigger settings, which were read, so they stay usable.
    for (const char* name : {"TRIG_Enabled", "AdvancedIO"}) EXPECT_TRUE(enabled(d, name)) << name;
    // OK and Apply are disabled because nothing has changed yet; the other controls are disabled
    // because their settings were not read.
    for (const char* name : {"AppMode", "RetryMode", "Lighting", "Target", "TimeoutEdit", "DwellEdit", "OK", "Apply"})
        EXPECT_FALSE(enabled(d, name)) << name;
    EXPECT_EQ(listText(d, "AppMode"), "") << "no mode shown as the camera's";
    EXPECT_EQ(text(d, "TimeoutEdit"), "");
    EXPECT_EQ(info(d), "Continous Triggers\r\n") << "what was read is told";
    EXPECT_FALSE(shown(d, "TRIG_Polarity"));
    formstest::shot(d, "zelkova_BasicApplication_load_stopped.png");
    // What the camera gave is written as usual.
    ctl<nvforms::CheckBox>(d, "TRIG_Enabled").setValue(nvforms::vbChecked);
    press(d, "Apply");
    // Applying must write the trigger alone. A line for a setting that was not read would
    // overwrite the camera's value with one the user has not seen.
    EXPECT_EQ(writes(), (Lines{"TRIG T"}));
    close(d);
}

// A part-set listing that does not end within its waits (the camera never ends it) leaves the
// retry's set lists with what came, and the user is told that sets may be missing.
TEST_F(AppMode, APartSetListingCutShortIsToldAsCut) {
    TEST_PRIVATE_NETWORK();
    startCamera(8);
    // The listing gets neither lines nor an end status, so the reader can finish through its own
    // waits alone.
    m_cam->setScriptedReply("DIR", camsim::ScriptedReply{{}, "", 0});
    focusCamera(true);
    m_prompts.expectMessage(nvforms::vbOK).text(zelkova::kPidListIncomplete).style(nvforms::vbExclamation);
    mark();
    QPointer<zelkova::BasicApplication> d = reopen();
    m_prompts.checkAllAsked();
    EXPECT_EQ(ctl<nvforms::ComboBox>(d, "RetryLightPID").ListCount(), 1) << "\"0\" alone: nothing of the listing came";
    close(d);
}

TEST_F(AppMode, EnablingFollowsControlVerificationAndLightChannels) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> settings;
        bool control;
        // Three groups of controls that are locked separately: mode and retry, lighting, and
        // trigger with target and time-outs. ISO/AIM verification locks the first two, light
        // channels the lighting alone, and missing control locks all three.
        bool mode, lighting, trigger;
    } cases[] = {
        {"plain", {{"VERIFY", "NONE"}, {"XLIGHTCHANNELS", "0"}}, true, true, true, true},
        {"ISO/AIM DPM verification", {{"VERIFY", "ISOAIM"}, {"XLIGHTCHANNELS", "0"}}, true, false, false, true},
        {"light channels", {{"VERIFY", "NONE"}, {"XLIGHTCHANNELS", "2"}}, true, true, false, true},
        {"without control", {{"VERIFY", "NONE"}, {"XLIGHTCHANNELS", "0"}}, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Level 9 is used for every case, so the differences come from the settings and from
        // control, not from the level.
        QPointer<zelkova::BasicApplication> d = open(9, c.settings, c.control);
        for (const char* name : {"AppMode", "RetryMode", "Retry_Label"}) EXPECT_EQ(enabled(d, name), c.mode) << name;
        EXPECT_EQ(enabled(d, "Lighting"), c.lighting);
        for (const char* name : {"TRIG_Enabled", "Target", "TimeoutEdit", "AdvancedIO"})
            EXPECT_EQ(enabled(d, name), c.trigger) << name;
        EXPECT_FALSE(enabled(d, "OK"));
        EXPECT_FALSE(enabled(d, "Apply"));
        close(d);
    }
}

// Apply with no change tells nothing; with a change, the level's messages in order.
void AppMode::expectApplyTells(int level, const Lines& expected) {
    // The target starts as OFF so that choosing On below is a change.
    QPointer<zelkova::BasicApplication> d = open(level, {{"TARGET", "OFF"}});
    m_broadcasts.clear();
    // Pressed before any change. A message sent by this press would stay in the list and make the
    // final comparison fail.
    press(d, "Apply");
    choose(d, "Target", "On");
    press(d, "Apply");
    // The messages arrive through the event loop, so their number is awaited before order and
    // content are compared.
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return m_broadcasts.size() >= expected.size(); },
                                        zelkovatest::kBudgetMs));
    EXPECT_EQ(m_broadcasts, expected);
    close(d);
}

TEST_F(AppMode, ApplyTellsFourMessagesBelowLevel9) {
    TEST_PRIVATE_NETWORK();
    // Changing the target alone still sends the whole set, because the messages follow the Apply
    // and not the setting that changed.
    expectApplyTells(8, {"BasicApplication UPDATEPHOTO", "BasicApplication UPDATEIO", "BasicApplication UPDATETIMEOUT",
                         "BasicApplication UPDATELASER"});
}

TEST_F(AppMode, ApplyTellsFiveMessagesFromLevel9) {
    TEST_PRIVATE_NETWORK();
    // Level 9 adds the UPDATEDROPWHENBUSY message at the end and keeps the first four in the same
    // order.
    expectApplyTells(9, {"BasicApplication UPDATEPHOTO", "BasicApplication UPDATEIO", "BasicApplication UPDATETIMEOUT",
                         "BasicApplication UPDATELASER", "BasicApplication UPDATEDROPWHENBUSY"});
}

TEST_F(AppMode, BroadcastsReceived) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::BasicApplication> d = open(8, {{"RETRYEX", "NONE 500 3 250 0 0 0 ON 0 N"}});
    // Each pair: a broadcast the window leaves alone, then one it answers; the camera hears only the
    // answer's queries.
    struct Heard {
        // The dialog ignores its own UPDATEIO, which otherwise makes it read everything again, and
        // it ignores UPDATEPHOTO from another window.
        const char *ignoredSender, *ignored, *sender, *message;
        Lines queries;
    } heard[] = {
        {"BasicApplication", "UPDATEIO", "frmIOSettings", "UPDATELASER", {"TARGET ?"}},
        {"frmIOSettings", "UPDATEPHOTO", "frmPIDCopy", "UPDATERETRY", {"RETRYEX ?", "DIR"}},
    };
    for (const Heard& h : heard) {
        SCOPED_TRACE(h.message);
        mark();
        broadcast(h.ignoredSender, h.ignored);
        // Sent after the ignored one, so queries caused by the ignored broadcast would come first
        // in the log and break the comparison.
        broadcast(h.sender, h.message);
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return sent().size() >= h.queries.size(); }, zelkovatest::kBudgetMs));
        EXPECT_EQ(sent(), h.queries);
    }
    mark();
    broadcast("frmIOSettings", "UPDATEIO");
    // UPDATEIO makes the dialog read its settings anew. At least 12 lines are awaited, but just
    // the first three are compared, which leaves the later order open.
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return sent().size() >= 12; }, zelkovatest::kBudgetMs));
    const Lines all = sent();
    EXPECT_EQ(Lines(all.begin(), all.begin() + 3), (Lines{"TRIG ?", "TE ?", "RETRYEX ?"}));
    close(d);
}

TEST_F(AppMode, RetryAreaOverEachLayout) {
    TEST_PRIVATE_NETWORK();
    // These 15 sets follow the word and its three numbers. With the light word, one more number
    // and the flag behind them, the line has 4 + 15 + 3 = 22 parameters.
    const std::string tail19 = " 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0";  // parameters 4-18 (set 1 is stored)
    struct Case {
        const char* what;
        std::string line;
        // Lines of 3 and 4 parameters offer five retry modes; the longer layouts offer eight,
        // adding the two list modes and the light mode.
        int modes;
        std::vector<const char*> shownControls;
        std::string retryLine;  // the summary's retry line
        const char* mode;
    } cases[] = {
        {"no retry", "NONE 500 3 250 0 0 0 ON 0 N", 8, {}, "No Retries", "None"},
        {"3 parameters", "TIME 500 3", 5, {"RetryTime", "RetryUnits"}, "Retry for 500 ms", "Time"},
        {"4 parameters", "COUNT 500 3 250", 5, {"RetryCount", "RetryUnits"}, "Retry up to 3 times", "Count"},
        {"10 parameters", "SUPERMARKET 500 3 250 1 2 0 ON 0 N", 8, {"RetryTime", "RetryUnits", "InfiniteISWT"},
         "Inter Symbol Wait for  250 ms", "Intersymbol Wait"},
        {"22 parameters", "SUPERMARKET 500 3 0" + tail19 + " ON 0 N", 8, {"RetryTime", "RetryUnits", "InfiniteISWT"},
         "Infinite Inter Symbol Wait", "Intersymbol Wait"},
        {"22 parameters, list", "LIST 500 3 0" + tail19 + " ON 0 A", 8, {"PID_Label", "PID(0)", "PID(1)"},
         "Retry using PID List (1,0,0,0,0\r\n0,0,0,0,0,0,0,0,0,0)", "PID List w/Acquire"},
        {"10 parameters, light", "LIGHT 500 3 0 0 0 0 ON_AND_STROBED_EXT 0 N", 8, {"RetryLightFrame"},
         "Retry with Lighting set to On and Strobed and External", "Light"},
    };
    const std::vector<const char*> area = {"RetryTime",       "RetryCount", "RetryUnits", "InfiniteISWT",
                                           "RetryLightFrame", "PID_Label",  "PID(0)",     "PID(1)",
                                           "PID(2)",          "PID(14)"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<zelkova::BasicApplication> d = open(8, {{"RETRYEX", c.line}, {"ILLUM", "ON"}});
        EXPECT_EQ(ctl<ComboBox>(d, "RetryMode").ListCount(), c.modes);
        EXPECT_EQ(listText(d, "RetryMode"), c.mode);
        // Checks both directions: a control named by the case must show, and every other one in
        // the area must be hidden. The string_view makes the search compare the text and not the
        // pointers.
        for (const char* name : area)
            EXPECT_EQ(shown(d, name), std::find(c.shownControls.begin(), c.shownControls.end(), std::string_view(name)) !=
                                          c.shownControls.end())
                << name;
        // The line breaks on both sides make the retry line match as a whole, not as part of a
        // longer one.
        EXPECT_NE(info(d).find("\r\n" + c.retryLine + "\r\n"), std::string::npos) << info(d);
        if (std::string(c.mode) == "None") formstest::shot(d, "zelkova_BasicApplication_noretry.png");
        if (std::string(c.mode) == "Light") {
            // The word ON_AND_STROBED_EXT belongs to the retry light. It must select the last
            // entry here, though the illumination setting spells the same light differently.
            EXPECT_EQ(listText(d, "RetryLighting"), "On/PowerStrb/Ext");
            formstest::shot(d, "zelkova_BasicApplication_light.png");
        }
        // The sets start with 1 and 0, so two boxes show: the used one and the first empty one,
        // ready for the next set. PID(2) is hidden.
        if (std::string(c.mode) == "PID List w/Acquire") {
            EXPECT_EQ(listText(d, "PID(0)"), "1");
            EXPECT_EQ(listText(d, "PID(1)"), "0");
        }
        close(d);
    }
}

// No retry line known (no camera connected, or one that refuses the retry query): no retry layout
// applies, so none of its controls shows (the light retry frame would lie over the parameter set
// boxes).
TEST_F(AppMode, RetryAreaStaysEmptyWithoutARetryLine) {
    TEST_PRIVATE_NETWORK();
    std::vector<std::string> area = {"RetryTime", "RetryCount", "RetryUnits", "InfiniteISWT", "RetryLightFrame",
                                     "PID_Label"};
    for (int i = 0; i < zelkova::BasicApplication::kPidBoxes; ++i) area.push_back("PID(" + std::to_string(i) + ")");
    // Two ways to have no retry line: no camera at all, and a camera that answers the query with
    // an error.
    for (const bool camera : {false, true}) {
        SCOPED_TRACE(camera ? "retry query refused" : "no camera");
        if (camera) {
            startCamera(8);
            // An ERROR status is an answer, unlike silence, so no box about a missing reply is
            // expected here.
            m_cam->setScriptedReply("RETRYEX", {{}, "ERROR", 0});
            focusCamera(true);
            mark();
        }
        QPointer<zelkova::BasicApplication> d = reopen();
        ASSERT_TRUE(d);
        // Lets pending events run first, so that a control shown late by one of them is caught as
        // well.
        QApplication::processEvents();
        for (const std::string& name : area) EXPECT_FALSE(shown(d, name)) << name;
        formstest::shot(d, camera ? "zelkova_BasicApplication_refused.png" : "zelkova_BasicApplication_nocamera.png");
        close(d);
    }
}

TEST_F(AppMode, RetryHandlersWriteTheirParameters) {
    TEST_PRIVATE_NETWORK();
    const std::string tail19 = " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
    struct Case {
        const char* what;
        std::string line;
        // The prompter is handed in so that a case can announce its box just before the entry that
        // raises it.
        std::function<void(nvforms::ScriptedPrompter&, QWidget*)> act;
        // A line keeps its own length: one read with four parameters is written back with four.
        // Clearing the infinite wait puts 500 in place of the 0.
        std::string written;  // the RETRYEX line written by Apply ("": none)
    } cases[] = {
        {"infinite checked", "SUPERMARKET 500 3 250",
         [](nvforms::ScriptedPrompter&, QWidget* d) { ctl<nvforms::CheckBox>(d, "InfiniteISWT").setValue(nvforms::vbChecked); },
         "RETRYEX SUPERMARKET 500 3 0"},
        {"infinite cleared", "SUPERMARKET 500 3 0",
         [](nvforms::ScriptedPrompter&, QWidget* d) { ctl<nvforms::CheckBox>(d, "InfiniteISWT").setValue(nvforms::vbUnchecked); },
         "RETRYEX SUPERMARKET 500 3 500"},
        {"time typed too low", "TIME 500 3 250",
         [](nvforms::ScriptedPrompter& prompts, QWidget* d) {
             prompts.expectMessage(nvforms::vbOK).text("Value must be in range 35 - 60000").style(nvforms::vbOKOnly);
             typeAndLeave(d, "RetryTime", "20");
         },
         "RETRYEX TIME 35 3 250"},
        {"wait typed, not a number", "SUPERMARKET 500 3 250",
         [](nvforms::ScriptedPrompter& prompts, QWidget* d) {
             prompts.expectMessage(nvforms::vbOK).text("Value must be in range 35 - 60000");
             typeAndLeave(d, "RetryTime", "x");
         },
         "RETRYEX SUPERMARKET 500 3 35"},
        {"list with acquire, 10 parameters", "NONE 500 3 250 0 0 0 ON 0 N",
         [](nvforms::ScriptedPrompter&, QWidget* d) { choose(d, "RetryMode", "PID List w/Acquire"); },
         "RETRYEX LIST 500 3 250 0 0 0 ON 0 A"},
        {"list with acquire, 22 parameters", "NONE 500 3 250" + tail19 + " ON 0 N",
         [](nvforms::ScriptedPrompter&, QWidget* d) { choose(d, "RetryMode", "PID List w/Acquire"); },
         "RETRYEX LIST 500 3 250" + tail19 + " ON 0 A"},
        {"count", "COUNT 500 3 250",
         [](nvforms::ScriptedPrompter&, QWidget* d) { choose(d, "RetryCount", "7"); }, "RETRYEX COUNT 500 7 250"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<zelkova::BasicApplication> d = open(8, {{"RETRYEX", c.line}});
        mark();
        // The same RetryTime box serves two parameters. Under TIME, "20" becomes 35 in the first
        // number; under SUPERMARKET, "x" becomes 35 in the last one.
        c.act(m_prompts, d);
        m_prompts.checkAllAsked();
        press(d, "Apply");
        // Exactly one RETRYEX line is expected, with the parameters the case did not touch
        // unchanged.
        EXPECT_EQ(writes(), c.written.empty() ? Lines{} : Lines{c.written});
        close(d);
    }
}

// The camera's own retry line carries the list retry's acquisition flag: both list modes are
// offered, and the one chosen is written and read back.
TEST_F(AppMode, TheShippedRetryLineOffersBothListModes) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::BasicApplication> d = open(8, {});
    EXPECT_EQ(ctl<ComboBox>(d, "RetryMode").ListCount(), 8);
    EXPECT_EQ(listText(d, "RetryMode"), "None");
    // Both modes write the word LIST and differ in the closing flag, so this order also shows that
    // the flag goes from A back to N.
    for (const char* mode : {"PID List w/Acquire", "PID List"}) {
        SCOPED_TRACE(mode);
        mark();
        choose(d, "RetryMode", mode);
        press(d, "Apply");
        const std::string flag = std::string(mode) == "PID List" ? "N" : "A";
        // Word and flag come from the chosen mode; the numbers between them are those the camera
        // already had.
        EXPECT_EQ(writes(), (Lines{"RETRYEX LIST 100 1 0 0 0 0 OFF 0 " + flag}));
        // An unsaved choice, then the retry read again as another window's update asks.
        choose(d, "RetryMode", "None");
        broadcast("frmPIDCopy", "UPDATERETRY");
        // The list was left on None without Apply, so its return to the chosen mode has to come
        // from the camera's answer. This also shows that the flag tells the two list modes apart
        // when read.
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return listText(d, "RetryMode") == mode; }, zelkovatest::kBudgetMs));
    }
    close(d);
}

TEST_F(AppMode, StoredParameterSetsFillEveryList) {
    TEST_PRIVATE_NETWORK();
    startCamera(8);
    focusCamera(true);
    for (const char* store : {"STORE 3", "STORE 12"})
        ASSERT_EQ(m_probe->CommandSend(nvcom::Bstr(store), 5000), S_OK);
    // The sets are stored and the list retry set before the dialog loads, because the load reads
    // the camera's listing and fills the boxes from it.
    m_cam->setSetting("RETRYEX", "LIST 500 3 250 0 0 0 ON 0 N");
    QPointer<zelkova::BasicApplication> d = reopen();
    std::vector<std::string> boxes;
    for (int i = 0; i < zelkova::BasicApplication::kPidBoxes; ++i) boxes.push_back(el("PID", i));
    // The light retry's own list is filled from the same stored sets, so it gets the same checks.
    boxes.push_back("RetryLightPID");
    for (const std::string& name : boxes) {
        auto& box = ctl<ComboBox>(d, name);
        std::vector<std::string> items;
        for (int i = 0; i < box.ListCount(); ++i) items.push_back(box.List(i).toStdString());
        // At least "0" and the two stored sets are needed. Stopping here on a short list also
        // keeps front() from being called on an empty one.
        ASSERT_GE(items.size(), 3u) << name;
        // "0" stands for no set and leads each list, ahead of the sets found in the camera.
        EXPECT_EQ(items.front(), "0") << name;
        EXPECT_NE(std::find(items.begin(), items.end(), "3"), items.end()) << name;
        EXPECT_NE(std::find(items.begin(), items.end(), "12"), items.end()) << name;
    }
    close(d);
}

// A camera that stops answering holds the dialog for one query's wait, not for every query: the
// reading stops at its first query and the box says that the camera did not answer.
TEST_F(AppMode, ACameraThatStopsAnsweringIsToldAtTheFirstQuery) {
    TEST_PRIVATE_NETWORK();
    startCamera(8);
    focusCamera(true);
    camsim::Fault silence;
    silence.kind = camsim::FaultKind::Silence;
    // The silence must outlast the first query. If it ended there, a dialog that went on asking
    // would get answers and the test could not show one wait for each query.
    silence.once = false;
    m_cam->setFault(camsim::Link::Command, silence);
    mark();
    m_prompts.expectMessage(nvforms::vbOK)
        .text("The camera did not answer TRIG ?")
        .title("Communication Error")
        .style(nvforms::vbExclamation);
    QPointer<zelkova::BasicApplication> d = reopen();
    m_prompts.checkAllAsked();
    // A single line in the log proves that the load gave up at the first unanswered query.
    EXPECT_EQ(sent(), Lines{"TRIG ?"});
    // The dialog still opens after the failed load, with OK disabled, instead of vanishing behind
    // the message.
    ASSERT_TRUE(d && d->IsLoaded());
    EXPECT_FALSE(ctl<nvforms::CommandButton>(d, "OK").isEnabled());
    // The camera answers again before the windows and the focus are taken down, so closing does
    // not have to wait on a silent link.
    m_cam->clearFault(camsim::Link::Command);
    close(d);
}

}  // namespace
