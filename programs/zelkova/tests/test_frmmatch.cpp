// The match string dialog offscreen against simulated network cameras of levels 6 and 7 (on a
// loopback address in a network of the test's own): what one read asks, the mode boxes and the
// fields the text frame shows, the lenient numbers and their limits, OK and Apply after an edit,
// the written lines, a refused match string, and a dialog without control.
#include <QPointer>

#include "forms/core/olecolor.h"
#include "programs/zelkova/setup/frmmatch.h"
#include "programs/zelkova/tests/zelkova_io_testing.h"
#include "testsupport/privatenet.h"

namespace {

using iotest::Lines;
using nvforms::CheckBox;

// Each test gets its dialog from open(), which starts a camera of the wanted level, and drives it
// through the named controls. Tests that loop over cases call close() at the end of each one,
// because the next open() starts another camera.
class Match : public iotest::IoCameraTest {
protected:
    // The dialog opened as the program opens it, the camera's match setting given.
    zelkova::frmMatch* open(int level, const std::string& matchex = "N \"LOT 42\" 0 1 1 10", bool control = true,
                            const std::string& listEnable = "OFF") {
        // The settings go in before the dialog is shown, since the fields are filled from what it
        // reads on opening. The list settings are given at level 6 too, where the dialog is
        // expected not to ask for them.
        startCamera(level);
        m_cam->setSetting("MATCHEX", matchex);
        m_cam->setSetting("MATCH_LIST_ENABLE", listEnable);
        m_cam->setSetting("MATCH_LIST 1", "\"AB*\"");
        focusCamera(control);
        // Set after the camera has the focus and before the dialog exists, so that sent() starts
        // with the dialog's own first question.
        mark();
        auto* dialog = nvforms::Forms::get<zelkova::frmMatch>(QStringLiteral("frmMatch"));
        EXPECT_NE(dialog, nullptr);
        dialog->Show();
        return dialog;
    }
    // The QPointer turns null when the dialog is destroyed, so a dialog that is already gone is
    // skipped. The dialog is unloaded while its camera still exists, and the camera goes last.
    void close(QPointer<zelkova::frmMatch>& d) {
        if (d) d->Unload();
        unfocus();
        m_cam.reset();
    }
    static bool isChecked(QWidget* d, const char* name) { return ctl<CheckBox>(d, name).Value() == nvforms::vbChecked; }
    // Sets the value directly instead of sending a mouse event; the dialog still takes it as an
    // edit, which is what enables OK in the tests below.
    static void click(QWidget* d, const char* name, bool on) {
        ctl<CheckBox>(d, name).setValue(on ? nvforms::vbChecked : nvforms::vbUnchecked);
    }
};

TEST_F(Match, OneReadAsksOneSettingBelowLevel7AndSeventeenFromIt) {
    TEST_PRIVATE_NETWORK();
    for (int level : {6, 7}) {
        SCOPED_TRACE(level);
        QPointer<zelkova::frmMatch> d = open(level);
        // The comparison is exact and ordered. Level 7 adds fifteen list entries and the list
        // switch to the one match setting, 1 + 15 + 1 = 17 questions.
        Lines expected{"MATCHEX ?"};
        if (level == 7) {
            for (int n = 1; n <= 15; ++n) expected.push_back("MATCH_LIST " + std::to_string(n) + " ?");
            expected.push_back("MATCH_LIST_ENABLE ?");
        }
        EXPECT_EQ(sent(), expected);
        EXPECT_EQ(d->Caption().toStdString(), "Match Mode Setup");
        EXPECT_EQ(text(d, "m_ed(0)"), "LOT 42");
        EXPECT_EQ(text(d, "m_ed(4)"), "10");
        // The boxes count from 0 and the camera's entries from 1, so ml_ed(0) shows MATCH_LIST 1.
        // At level 6 it stays blank although the camera holds a value, because that was never
        // asked for.
        EXPECT_EQ(text(d, "ml_ed(0)"), level == 7 ? "AB*" : "");
        // Filling the fields from the camera must not count as an edit.
        EXPECT_FALSE(enabled(d, "btnOK"));
        EXPECT_FALSE(enabled(d, "btnApply"));
        close(d);
    }
}

TEST_F(Match, ModeLettersSetTheBoxesAndTheTextFrameShowsItsFields) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        std::string letter;
        int level;
        std::string listEnable;
        bool text, serial, matchString, listCheck, listFrame;
    };
    // The match string shows when text matching is on, unless a level 7 camera has its list
    // enabled, in which case the list frame takes its place. The list check box needs both text
    // matching and level 7: "T" at 7 with "OFF" shows string and check box, with "ON" check box
    // and frame. The unknown letter "X" behaves like "N".
    const Case cases[] = {
        {"N", 6, "OFF", false, false, false, false, false}, {"T", 6, "ON", true, false, true, false, false},
        {"S", 6, "OFF", false, true, false, false, false},  {"B", 6, "ON", true, true, true, false, false},
        {"N", 7, "ON", false, false, false, false, false},  {"T", 7, "OFF", true, false, true, true, false},
        {"T", 7, "ON", true, false, false, true, true},     {"S", 7, "OFF", false, true, false, false, false},
        {"B", 7, "ON", true, true, false, true, true},      {"X", 7, "ON", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter + " " + std::to_string(c.level) + " " + c.listEnable);
        QPointer<zelkova::frmMatch> d = open(c.level, c.letter + " \"LOT 42\" 0 1 1 10", true, c.listEnable);
        EXPECT_EQ(isChecked(d, "enableTextMatching"), c.text);
        EXPECT_EQ(isChecked(d, "enableSerialMatching"), c.serial);
        EXPECT_EQ(shown(d, "m_ed(0)"), c.matchString);
        EXPECT_EQ(shown(d, "labelText(0)"), c.matchString);
        EXPECT_EQ(shown(d, "MatchListCheck"), c.listCheck);
        EXPECT_EQ(shown(d, "MatchListFrame"), c.listFrame);
        for (const char* name : {"m_ed(1)", "m_ed(4)", "labelSerial(0)", "labelSerial(4)"})
            EXPECT_EQ(shown(d, name), c.serial) << name;
        if (c.letter == "B" && c.level == 7) formstest::shot(d, "zelkova_frmMatch_list.png");
        if (c.letter == "B" && c.level == 6) formstest::shot(d, "zelkova_frmMatch_level6.png");
        close(d);
    }
}

TEST_F(Match, NumbersAreReadLenientlyAndLimitedByTheirField) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        int field;
        std::string typed, otherTyped, shown;
    };
    // Field 1 is held to 0 through 2147483647 and field 2 to -1000 through 1000. Fields 3 and 4
    // limit each other: field 3 runs from 1 up to field 4, and field 4 cannot go below field 3, so
    // typing 5 there with 9 in field 3 gives 9.
    const Case cases[] = {
        {1, "-5", "", "0"},          {1, "abc", "", "0"},        {1, "99999999999", "", "2147483647"},
        {2, "1500", "", "1000"},     {2, "-2000", "", "-1000"},  {3, "0", "10", "1"},
        {3, "20", "10", "10"},       {4, "5", "9", "9"},         {4, "0", "1", "1"},
    };
    // One dialog serves all the cases, so values carry over from one to the next. That is why the
    // cases for fields 3 and 4 set the other field first.
    QPointer<zelkova::frmMatch> d = open(7, "S \"\" 0 1 1 10");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " " + c.typed);
        // The other field is set without being left, so the limit has to come from the text it
        // holds at that moment.
        if (!c.otherTyped.empty()) ctl<nvforms::TextBox>(d, el("m_ed", c.field == 3 ? 4 : 3)).setText(
            QString::fromStdString(c.otherTyped));
        typeAndLeave(d, el("m_ed", c.field), c.typed);
        EXPECT_EQ(text(d, el("m_ed", c.field)), c.shown);
    }
}

TEST_F(Match, EditsEnableOkAndApplyWritesEachChangeOnce) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmMatch> d = open(7);
    ctl<nvforms::TextBox>(d, "m_ed(0)").setText("LOT 42");
    EXPECT_FALSE(enabled(d, "btnOK")) << "typing alone is no edit";
    click(d, "enableTextMatching", true);
    EXPECT_TRUE(enabled(d, "btnOK"));
    EXPECT_TRUE(enabled(d, "btnApply"));
    mark();
    press(d, "btnApply");
    EXPECT_EQ(sent(), (Lines{"MATCHEX T \"LOT 42\" 0 1 1 10"}));
    mark();
    // What Apply has written becomes the new point of comparison, so a second press finds nothing
    // to send.
    press(d, "btnApply");
    EXPECT_TRUE(sent().empty());

    typeAndLeave(d, "ml_ed(2)", "A?C");
    click(d, "MatchListCheck", true);
    EXPECT_TRUE(shown(d, "MatchListFrame"));
    mark();
    press(d, "btnOK");
    // Only the differences go out: the match setting was already applied and is not repeated. The
    // changed entry, box 2 and therefore MATCH_LIST 3, is written before the list is switched on.
    EXPECT_EQ(sent(), (Lines{"MATCH_LIST 3 \"A?C\"", "MATCH_LIST_ENABLE ON"}));
    EXPECT_EQ(nvforms::Forms::find(QStringLiteral("frmMatch")), nullptr);
}

TEST_F(Match, TypingInAFieldLeavesOkOffUntilTheFieldIsLeft) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmMatch> d = open(6, "T \"LOT 42\" 0 1 1 10");
    auto& box = ctl<nvforms::TextBox>(d, "m_ed(0)");
    box.setText("LOT 43");
    EXPECT_FALSE(enabled(d, "btnOK"));
    bool cancel = false;
    // Validate is emitted by hand to stand for leaving the field; this, not the typing, is what
    // registers the edit.
    emit box.Validate(cancel);
    EXPECT_TRUE(enabled(d, "btnOK"));
    // Focus only changes the background, to pale yellow and back to the system window colour.
    emit box.GotFocus();
    EXPECT_EQ(box.BackColor(), nvforms::RGB(255, 255, 192));
    emit box.LostFocus();
    EXPECT_EQ(box.BackColor(), nvforms::SystemColor(nvforms::kSysWindow));
    mark();
    press(d, "btnApply");
    EXPECT_EQ(sent(), (Lines{"MATCHEX T \"LOT 43\" 0 1 1 10"}));
}

TEST_F(Match, AMatchStringWithADoubleQuoteIsRefused) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmMatch> d = open(7, "T \"LOT 42\" 0 1 1 10");
    for (const char* field : {"m_ed(0)", "ml_ed(0)"}) {
        SCOPED_TRACE(field);
        const std::string before = text(d, field);
        // The expected message is scripted before the typing because the prompt comes up while the
        // field is being left.
        m_prompts.expectMessage(nvforms::vbOK)
            .title(zelkova::kCameraTextRefusedTitle)
            .text(zelkova::kCameraTextRefused)
            .style(nvforms::vbExclamation);
        // The camera takes the match string between double quotes, so one inside the text would
        // end it early. The field goes back to its former text, and the refused entry does not
        // count as an edit.
        typeAndLeave(d, field, "LOT \"42\"");
        EXPECT_EQ(text(d, field), before);
    }
    EXPECT_FALSE(enabled(d, "btnOK"));
    mark();
    press(d, "btnApply");
    EXPECT_TRUE(sent().empty());
}

TEST_F(Match, WithoutControlEveryFieldIsDisabledAndNothingIsSent) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmMatch> d = open(7, "B \"LOT 42\" 0 1 1 10", false, "ON");
    for (const char* name : {"enableTextMatching", "enableSerialMatching", "MatchListCheck", "m_ed(0)", "m_ed(3)",
                             "ml_ed(0)", "ml_ed(14)", "btnOK", "btnApply"})
        EXPECT_FALSE(enabled(d, name)) << name;
    // Counting starts after the dialog has opened. The fields and Apply are then driven from code
    // although the controls are disabled, and still no line may reach the camera.
    mark();
    typeAndLeave(d, "m_ed(1)", "5");
    typeAndLeave(d, "ml_ed(1)", "X");
    press(d, "btnApply");
    EXPECT_TRUE(sent().empty());
}

}  // namespace
