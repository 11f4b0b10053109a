// The I/O settings dialog offscreen against a simulated network camera of levels 3, 4 and 8 (on a
// loopback address in a network of the test's own): what it asks and shows by level and mode, the
// duration rule, the trigger controls, edits that reach the camera only once validated, a refused
// user trigger text, the write with its one "UPDATEIO", control and a failed query.
#include <QPointer>

#include "programs/zelkova/setup/frmiosettings.h"
#include "programs/zelkova/tests/zelkova_io_testing.h"
#include "testsupport/privatenet.h"

namespace {

using iotest::Lines;
using nvforms::ComboBox;

// Opens the dialog on a camera of the wanted level and reads back which controls it shows. Tests
// change the dialog or the camera, then compare the lines sent and the broadcasts collected by the
// base fixture.
class IoSettings : public iotest::IoCameraTest {
protected:
    // The dialog opened as the program opens it, the camera in focus (control taken when asked).
    zelkova::frmIOSettings* open(int level, bool control = true) {
        // The camera is started here, so a test that needs a special reply during the first read
        // has to go through these steps itself.
        startCamera(level);
        focusCamera(control);
        // Set after focusing, so sent() begins with the dialog's queries; these go out in
        // Forms::get, before Show().
        mark();
        auto* dialog = nvforms::Forms::get<zelkova::frmIOSettings>(QStringLiteral("frmIOSettings"));
        EXPECT_NE(dialog, nullptr);
        dialog->Show();
        return dialog;
    }
    static int modeIndex(QWidget* d) { return ctl<ComboBox>(d, "IOMode").ListIndex(); }
    // The order of the names is the order of the flags in the mode table below; the two have to
    // change together.
    static std::vector<bool> lineLabels(QWidget* d) {
        std::vector<bool> out;
        for (const char* name :
             {"PassLabel", "FailLabel", "DVLabel", "RTELabel", "GoodLabel", "FairLabel", "PoorLabel"})
            out.push_back(shown(d, name));
        return out;
    }
};

// The camera as it ships, at each level: no query fails (the fixture checks that no message box
// was left unasked).
TEST_F(IoSettings, EachLevelAsksItsSettingsAndShowsItsFrames) {
    TEST_PRIVATE_NETWORK();
    // From level 4 the polarities are asked for by terminal: three trigger queries, seven lines,
    // RTE and the mode, 12 in all. Level 3 asks by meaning, with PASS, FAIL and DV in place of the
    // seven, which makes 8.
    const Lines kLevel4Queries{"TRIG ?", "TRIG U ?", "TE ?", "SIGOUT OPTO_OUT1 ?", "SIGOUT OPTO_OUT2 ?",
                               "SIGOUT OPTO_OUT3 ?", "SIGOUT GPIO_OUT1 ?", "SIGOUT GPIO_OUT2 ?", "SIGOUT GPIO_OUT3 ?",
                               "SIGOUT GPIO_OUT4 ?", "SIGOUT RTE ?", "IO_MODE ?"};
    struct Case {
        int level;
        Lines queries;
        int modes;
        bool polarityFrames;
    };
    const Case cases[] = {
        {3,
         {"TRIG ?", "TRIG U ?", "TE ?", "SIGOUT PASS ?", "SIGOUT FAIL ?", "SIGOUT DV ?", "SIGOUT RTE ?", "IO_MODE ?"},
         5,
         true},
        {4, kLevel4Queries, 9, false},
        {8, kLevel4Queries, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        QPointer<zelkova::frmIOSettings> d = open(c.level);
        EXPECT_EQ(sent(), c.queries);
        EXPECT_EQ(d->Caption().toStdString(), "- IO Settings");
        EXPECT_EQ(ctl<ComboBox>(d, "IOMode").ListCount(), c.modes);
        EXPECT_EQ(ctl<ComboBox>(d, "IOMode").Text().toStdString(), "Data Valid - Pipelined");
        EXPECT_EQ(text(d, "Duration"), "50");
        // The polarities are set in this dialog below level 4 and in the assignment editor from
        // level 4 on, so the two sets of frames exclude each other.
        EXPECT_EQ(shown(d, "OPTOFrame"), c.polarityFrames);
        EXPECT_EQ(shown(d, "RTEFrame"), c.polarityFrames);
        EXPECT_EQ(shown(d, "IOAssignmentFrame"), !c.polarityFrames);
        // Control is held here; the buttons are off only because nothing differs yet from what was
        // read.
        EXPECT_FALSE(enabled(d, "OK"));
        EXPECT_FALSE(enabled(d, "Apply"));
        EXPECT_TRUE(m_prompts.asked().empty()) << "no query failed";
        formstest::shot(d, ("zelkova_frmIOSettings_level" + std::to_string(c.level) + ".png").c_str());
        d->Unload();
        unfocus();
        m_cam.reset();
    }
}

TEST_F(IoSettings, EachModeShowsItsDurationOutputsAndLines) {
    TEST_PRIVATE_NETWORK();
    using L = std::vector<bool>;
    struct Case {
        int position;
        // Duration stands for the box with its label and units. The second flag picks which of two
        // outputs is offered: data valid with Polarity(3), or fail with Polarity(2), one pair
        // hidden whenever the other is shown.
        bool duration, dataValid;
        L lines;  // Pass Fail DV RTE Good Fair Poor
    };
    const Case cases[] = {
        {0, false, false, L(7, false)},
        {1, false, false, L{true, true, true, true, false, false, false}},
        {4, true, true, L{true, true, true, true, false, false, false}},
        {5, false, true, L{false, false, true, true, true, false, true}},
        {6, false, true, L{false, false, true, true, true, true, true}},
        {7, true, true, L{false, false, true, true, true, false, true}},
        {8, true, true, L{false, false, true, true, true, true, true}},
    };
    QPointer<zelkova::frmIOSettings> d = open(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // All cases use one dialog, so each mode must also undo what the mode before it showed or
        // hid.
        ctl<ComboBox>(d, "IOMode").setListIndex(c.position);
        EXPECT_EQ(shown(d, "Duration"), c.duration);
        EXPECT_EQ(shown(d, "SigDurationLabel"), c.duration);
        EXPECT_EQ(shown(d, "SigDurationUnits"), c.duration);
        EXPECT_EQ(shown(d, "DV_Label"), c.dataValid);
        EXPECT_EQ(shown(d, "Polarity(3)"), c.dataValid);
        EXPECT_EQ(shown(d, "Fail_Label"), !c.dataValid);
        EXPECT_EQ(shown(d, "Polarity(2)"), !c.dataValid);
        EXPECT_EQ(lineLabels(d), c.lines);
        EXPECT_TRUE(shown(d, "IOInstructLabel"));
    }
    EXPECT_TRUE(enabled(d, "OK"));
    mark();
    press(d, "Apply");
    // Stepping through the modes sends nothing. Apply writes just the last one, position 8, in a
    // single line with the duration of 50 that was read at the start.
    EXPECT_EQ(sent(), (Lines{"IO_MODE DV_3LINE_PULSE 50"}));
}

TEST_F(IoSettings, BelowLevel4DisabledHidesThePolarityFramesAndDataValidPipelinedShowsItsOutput) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmIOSettings> d = open(3);
    struct Case {
        int position;
        bool frames, duration, dataValid;
    };
    // Position 0 comes first so that position 1 has to bring the hidden frames back. The step from
    // 4 to 2 then keeps the duration but swaps data valid for fail.
    for (const Case c : {Case{0, false, false, false}, Case{1, true, false, false}, Case{4, true, true, true},
                         Case{2, true, true, false}}) {
        SCOPED_TRACE(c.position);
        ctl<ComboBox>(d, "IOMode").setListIndex(c.position);
        EXPECT_EQ(shown(d, "OPTOFrame"), c.frames);
        EXPECT_EQ(shown(d, "RTEFrame"), c.frames);
        EXPECT_EQ(shown(d, "Duration"), c.duration);
        EXPECT_EQ(shown(d, "DV_Label"), c.dataValid);
        EXPECT_EQ(shown(d, "Polarity(3)"), c.dataValid);
        EXPECT_EQ(shown(d, "Polarity(2)"), !c.dataValid);
        EXPECT_FALSE(shown(d, "IOAssignmentFrame"));
    }
}

TEST_F(IoSettings, TheDurationIsCorrectedSilentlyAndWrittenWithTheMode) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmIOSettings> d = open(3);
    struct Case {
        const char* typed;
        const char* shown;
    };
    // Values are held between 0 and 1500, and text that isn't a number counts as 0. The last case
    // ends at the 0 already written by the one before it and is still sent: leaving the box after
    // typing marks the mode as changed even if the number stays the same.
    for (const Case c : {Case{"2000", "1500"}, Case{"-5", "0"}, Case{"x", "0"}}) {
        SCOPED_TRACE(c.typed);
        typeAndLeave(d, "Duration", c.typed);
        EXPECT_EQ(text(d, "Duration"), c.shown);
        mark();
        press(d, "Apply");
        EXPECT_EQ(sent(), (Lines{std::string("IO_MODE DV_PULSE ") + c.shown}));
    }
    EXPECT_TRUE(m_prompts.asked().empty());
}

TEST_F(IoSettings, TheTriggerWordDecidesWhatIsShownAndTheUserTriggerIsAlwaysFilled) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char* trig;
        bool on;
    };
    for (const Case c : {Case{"C", false}, Case{"T", true}, Case{"X", false}}) {
        SCOPED_TRACE(c.trig);
        QPointer<zelkova::frmIOSettings> d = open(3);
        // The settings change after the dialog has read the shipped ones, so it takes the UPDATEIO
        // below to make it read again.
        m_cam->setSetting("TRIG", c.trig);
        m_cam->setSetting("TRIG U", "\"GO\"");
        m_cam->setSetting("TE", "N");
        broadcast("BasicApplication", "UPDATEIO");
        // Only T means on; the unknown word X is treated like C, as off.
        EXPECT_EQ(ctl<nvforms::CheckBox>(d, "TRIG_Enabled").Value(), c.on ? 1 : 0);
        for (const char* name : {"TRIG_Polarity", "TrigPolarityLabel", "UserTrigger", "UTRIG_Label"})
            EXPECT_EQ(shown(d, name), c.on) << name;
        // The text is filled in without its quotes even while the box is hidden, so it is there
        // once the trigger is switched on.
        EXPECT_EQ(text(d, "UserTrigger"), "GO");
        // The N given for TE selects the second entry.
        EXPECT_EQ(ctl<ComboBox>(d, "TRIG_Polarity").ListIndex(), 1);
        d->Unload();
        unfocus();
        m_cam.reset();
    }
}

TEST_F(IoSettings, AModeWordItDoesNotKnowKeepsTheSelection) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmIOSettings> d = open(3);
    // A selection of its own, so that one left standing can be told from one reset or read from
    // the camera.
    ctl<ComboBox>(d, "IOMode").setListIndex(1);
    m_cam->setSetting("IO_MODE", "DV_3LINE_PULSE 70");  // a word of the higher levels
    broadcast("BasicApplication", "UPDATEIO");
    EXPECT_EQ(modeIndex(d), 1);
    // The number after the unknown word is still taken, though the mode list stays where it was.
    EXPECT_EQ(text(d, "Duration"), "70");
}

TEST_F(IoSettings, TypingEnablesOkButTheValueArrivesWhenTheBoxIsLeft) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmIOSettings> d = open(3);
    // The user trigger box is shown only with the trigger on. Applying that first also clears the
    // pending change, so later writes come from the text alone.
    ctl<nvforms::CheckBox>(d, "TRIG_Enabled").setValue(nvforms::vbChecked);
    mark();
    press(d, "Apply");
    EXPECT_EQ(sent(), (Lines{"TRIG T"}));
    // Sets the text without leaving the box, as in the middle of typing: the buttons react to the
    // change, but the value is not yet taken over, so Apply has nothing to send.
    ctl<nvforms::TextBox>(d, "UserTrigger").setText(QStringLiteral("ABC"));
    EXPECT_TRUE(enabled(d, "OK"));
    EXPECT_TRUE(enabled(d, "Apply"));
    mark();
    press(d, "Apply");
    EXPECT_EQ(sent(), Lines{});
    // Leaving the box hands the value over, and the next Apply sends it in quotes.
    typeAndLeave(d, "UserTrigger", "ABC");
    press(d, "Apply");
    EXPECT_EQ(sent(), (Lines{"TRIG U \"ABC\""}));
}

TEST_F(IoSettings, AUserTriggerWithADoubleQuoteIsRefusedAndTheCamerasTextShownAgain) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmIOSettings> d = open(3);
    ctl<nvforms::CheckBox>(d, "TRIG_Enabled").setValue(nvforms::vbChecked);
    m_prompts.expectMessage(nvforms::vbOK)
        .title(zelkova::kCameraTextRefusedTitle)
        .text(zelkova::kCameraTextRefused)
        .style(nvforms::vbExclamation);
    // The text travels to the camera between double quotes, so a quote inside it would end it
    // early.
    typeAndLeave(d, "UserTrigger", "a\"b");
    // The box returns to the camera's own text, which is empty here, and the refused entry leaves
    // no change behind: Apply below sends only the trigger word.
    EXPECT_EQ(text(d, "UserTrigger"), "");
    mark();
    press(d, "Apply");
    EXPECT_EQ(sent(), (Lines{"TRIG T"}));
}

TEST_F(IoSettings, ApplyWritesAndTellsTheProgramOnceAndAnotherWindowsUpdateReadsAgain) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmIOSettings> d = open(3);
    // The second entry of a polarity list is written as L. Two of the settings are changed, and
    // only these two may go out.
    ctl<ComboBox>(d, "Polarity(1)").setListIndex(1);
    ctl<ComboBox>(d, "RTE_Polarity").setListIndex(1);
    mark();
    press(d, "Apply");
    EXPECT_EQ(sent(), (Lines{"SIGOUT PASS L", "SIGOUT RTE L"}));
    // Two lines were written but the program is told once, after the write as a whole and not per
    // setting.
    EXPECT_EQ(m_broadcasts, (Lines{"frmIOSettings UPDATEIO"}));
    // Nothing changed since: no write and no broadcast.
    press(d, "Apply");
    EXPECT_EQ(sent(), (Lines{"SIGOUT PASS L", "SIGOUT RTE L"}));
    EXPECT_EQ(m_broadcasts.size(), 1u);
    mark();
    // The dialog's own message must not make it read again, or each Apply would be followed by a
    // full set of queries.
    broadcast("frmIOSettings", "UPDATEIO");
    EXPECT_EQ(sent(), Lines{});
    // From another window, only UPDATEIO concerns this dialog.
    broadcast("BasicApplication", "UPDATEPHOTO");
    EXPECT_EQ(sent(), Lines{});
    broadcast("BasicApplication", "UPDATEIO");
    // The eight queries of level 3, the same as when the dialog was opened.
    EXPECT_EQ(sent().size(), 8u);
    EXPECT_EQ(sent().front(), "TRIG ?");
    EXPECT_FALSE(enabled(d, "OK"));  // read again: nothing to write
    ctl<ComboBox>(d, "Polarity(2)").setListIndex(1);
    // The broadcasts are gathered apart from the sent lines and mark() does not reset them, so the
    // earlier one is cleared by hand.
    m_broadcasts.clear();
    mark();
    press(d, "OK");
    EXPECT_EQ(sent(), (Lines{"SIGOUT FAIL L"}));
    EXPECT_EQ(m_broadcasts, (Lines{"frmIOSettings UPDATEIO"}));
    EXPECT_TRUE(d.isNull() || !d->IsLoaded());
}

TEST_F(IoSettings, WithoutControlTheSettingsAreDisabledUntilControlIsTaken) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmIOSettings> d = open(3, false);
    // Without control the settings are shown but can't be edited; Cancel stays enabled so that the
    // dialog can be left.
    for (const char* name : {"TRIG_Frame", "IOMode", "Duration", "Polarity(1)", "RTE_Polarity", "OK", "Apply"})
        EXPECT_FALSE(enabled(d, name)) << name;
    EXPECT_TRUE(enabled(d, "Cancel"));
    mark();
    takeControl();
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return enabled(d, "IOMode"); }, zelkovatest::kBudgetMs));
    // Control gives back the settings, but OK also needs a change to write, and there is none yet.
    EXPECT_FALSE(enabled(d, "OK"));
    EXPECT_EQ(sent(), (Lines{"CONTROL"}));  // a change of control reads nothing
}

TEST_F(IoSettings, AFailedQueryIsToldAndTheRestIsNotAsked) {
    TEST_PRIVATE_NETWORK();
    startCamera(3);
    // An OK without a value counts as a failed query. It has to be scripted before the dialog
    // exists, which is why this test does not use open().
    m_cam->setScriptedReply("TE ?", camsim::ScriptedReply{{}, "OK", 0});
    focusCamera(true);
    mark();
    m_prompts.expectMessage(nvforms::vbOK)
        .title("Query Error")
        .style(nvforms::vbExclamation)
        .text("Error querying IO settings from camera (Query Failed TE)");
    QPointer<zelkova::frmIOSettings> d = nvforms::Forms::get<zelkova::frmIOSettings>(QStringLiteral("frmIOSettings"));
    EXPECT_EQ(sent(), (Lines{"TRIG ?", "TRIG U ?", "TE ?"}));
    EXPECT_EQ(ctl<ComboBox>(d, "TRIG_Polarity").ListIndex(), -1);  // a setting never read leaves its control
    // The mode query carries the duration and comes after the one that failed, so the box stays
    // blank.
    EXPECT_EQ(text(d, "Duration"), "");
}

TEST_F(IoSettings, TheAssignmentButtonOpensTheEditorOnTheSameCamera) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmIOSettings> d = open(4);
    mark();
    press(d, "IOAssignCommand");
    // find() is used so that the test doesn't create the editor itself: it must already be there
    // from pressing the button.
    nvforms::Form* editor = nvforms::Forms::find(QStringLiteral("frmIOAssign"));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    // The first and last queries of the editor's load show that it ran through on the camera this
    // dialog is using.
    EXPECT_EQ(sent().front(), "DIR");
    EXPECT_EQ(sent().back(), "IOASSIGN GPIO_OUT4 ?");
    EXPECT_TRUE(d->isVisible());
}

TEST_F(IoSettings, ACameraOfAnotherLevelRebuildsTheModesAndFrames) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmIOSettings> d = open(3);
    ASSERT_EQ(ctl<ComboBox>(d, "IOMode").ListCount(), 5);
    // The program now follows a camera of level 4, which keeps the lines of that level.
    zelkova::g_FirmwareLevel = 4;
    for (int line = 0; line < zelkova::kIoLineCount; ++line)
        m_cam->setSetting(std::string("SIGOUT ") + zelkova::IoLineWord(line), "H");
    // This word belongs to position 6, which the list of five modes doesn't have, so the list must
    // be rebuilt before the selection is made.
    m_cam->setSetting("IO_MODE", "DV_3LINE_HS 0");
    broadcast("BasicApplication", "UPDATEIO");
    EXPECT_EQ(ctl<ComboBox>(d, "IOMode").ListCount(), 9);
    EXPECT_EQ(modeIndex(d), 6);
    EXPECT_TRUE(shown(d, "IOAssignmentFrame"));
    EXPECT_FALSE(shown(d, "OPTOFrame"));
    EXPECT_FALSE(shown(d, "RTEFrame"));
    // Position 6 is a mode that uses the Fair line, so its label shows that the rebuilt dialog
    // also applied the mode it read.
    EXPECT_TRUE(shown(d, "FairLabel"));
}

}  // namespace
