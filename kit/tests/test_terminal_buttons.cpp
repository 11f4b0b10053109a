// The terminal's stored toggles, its user buttons with their editor, the one-time take-over of the
// older per-user settings, its keys and its saved properties.
#include "kit/tests/terminal_testing.h"
#include "kit/userbtnsform.h"
#include "forms/buttons.h"
#include "forms/propertybag.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/forms_testing.h"
#include "forms/textbox.h"
#include "forms/usersettings.h"
#include "testsupport/privatenet.h"

using namespace terminaltest;
using zelkit::Terminal;
using zelkit::UserBtnsForm;

namespace {

const char* const kOptions = zelkit::kTerminalOptionsSection;
const char* const kButtons = zelkit::kTerminalButtonsSection;
// The position in this array is the zero-based row in the editor, while the stored names count
// from one: index 2 is the toolbar key "three", editor row 2 and the stored values "Button 3" and
// "ToolTip 3".
const char* const kUserKeys[] = {"one", "two", "three", "four", "five"};

bool pressed(Terminal& t, const char* key) { return button(t, key)->Value() == nvforms::tbrPressed; }

// The result follows the order of kUserKeys, so a lone true at index 2 means that just the button
// "three" can be pressed.
std::vector<bool> userButtonsEnabled(Terminal& t) {
    std::vector<bool> out;
    for (const char* key : kUserKeys) out.push_back(button(t, key)->Enabled());
    return out;
}

}  // namespace

// A toggle is on exactly when its stored text is "1"; missing values take their defaults; the end
// of the terminal stores all three.
TEST_F(TerminalTest, TogglesComeFromTheStoreAndGoBackAtTheEnd) {
    TEST_PRIVATE_NETWORK();
    nvforms::ScriptedPrompter prompts;
    struct Case {
        const char* what;
        const char* internal;  // stored texts; nullptr: missing
        const char* reports;
        const char* cmds;
        bool expectInternal, expectReports, expectCmds;
    };
    // The first row pins the defaults: "internal" off, the other two on. The last row shows that
    // the text is compared exactly and not read as a number or a truth value: "yes", "-1" and " 1"
    // with its leading blank all count as off.
    const Case cases[] = {
        {"nothing stored", nullptr, nullptr, nullptr, false, true, true},
        {"all on", "1", "1", "1", true, true, true},
        {"all off", "0", "0", "0", false, false, false},
        {"texts other than 1", "yes", "-1", " 1", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The terminal of the case before stored its toggles when it ended, and a nullptr field
        // below writes nothing, so without this deletion an old value could stand where the case
        // wants a missing one.
        RegDeleteKey(HKEY_CURRENT_USER, storeKey(kOptions).c_str());
        if (c.internal) store(kOptions, "ShowInternal", c.internal);
        if (c.reports) store(kOptions, "ShowReports", c.reports);
        if (c.cmds) store(kOptions, "ShowCmds", c.cmds);
        {
            // The inner scope matters: the toggles are stored when the terminal is destroyed, so
            // the store can be checked just after the closing brace.
            Terminal t;
            EXPECT_EQ(pressed(t, "internal"), c.expectInternal);
            EXPECT_EQ(pressed(t, "reports"), c.expectReports);
            EXPECT_EQ(pressed(t, "cmds"), c.expectCmds);
        }
        // What comes back is the normalized state and not the text that was read: a stored "yes"
        // returns as "0", and with nothing stored the three values become "0", "1" and "1".
        EXPECT_EQ(stored(kOptions, "ShowInternal"), c.expectInternal ? "1" : "0");
        EXPECT_EQ(stored(kOptions, "ShowReports"), c.expectReports ? "1" : "0");
        EXPECT_EQ(stored(kOptions, "ShowCmds"), c.expectCmds ? "1" : "0");
    }
    // The toolbar's presses are what is stored.
    {
        // This terminal starts from what the last case left, "0" for all three. Two presses turn
        // "internal" and "cmds" on, and the untouched "reports" stays "0". A new last row in the
        // table would change the values expected below.
        Terminal t;
        ASSERT_TRUE(press(t, "internal"));
        ASSERT_TRUE(press(t, "cmds"));
    }
    EXPECT_EQ(stored(kOptions, "ShowInternal"), "1");
    EXPECT_EQ(stored(kOptions, "ShowReports"), "0");
    EXPECT_EQ(stored(kOptions, "ShowCmds"), "1");
}

// The editor: rows preset, picture buttons following their command, OK applying and storing, and
// the enabled user button sending its command.
TEST_F(TerminalTest, EditorOkEnablesTheButtonThatThenSendsItsCommand) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    cam.setScriptedReply("BEEP", camsim::ScriptedReply{{}, "OK", 0});
    auto coord = coordinator();
    ASSERT_EQ(focus(coord.get(), "127.0.0.2"), S_OK);
    nvforms::ScriptedPrompter prompts;
    {
        Terminal t;
        // The editor exists from the terminal's start, loaded but hidden, and the same pointer
        // serves through opening, OK and hiding. It belongs to this terminal, so it must not be
        // used after the scope ends.
        UserBtnsForm* editor = t.userButtonsEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->IsLoaded());
        EXPECT_FALSE(editor->isVisible());
        EXPECT_EQ(editor->Caption(), "User Buttons");
        EXPECT_EQ(userButtonsEnabled(t), std::vector<bool>(5, false));
        // A disabled button refuses the press, which the helper reports as false. The command log
        // checked further down, holding a lone "BEEP", also shows that nothing went out here.
        EXPECT_FALSE(press(t, "three"));

        ASSERT_TRUE(press(t, "user"));
        EXPECT_TRUE(editor->isVisible());
        // Opening fills the rows from the terminal: no commands yet, the tips the toolbar already
        // shows, and picture buttons disabled because their rows have no command.
        for (int i = 0; i < UserBtnsForm::kRows; ++i) {
            EXPECT_EQ(editor->Commands(i)->Text(), "");
            EXPECT_EQ(editor->TTText(i)->Text(), button(t, kUserKeys[i])->ToolTipText());
            EXPECT_FALSE(editor->BtnEnable(i)->Enabled());
        }
        editor->Commands(2)->setText("BEEP");
        editor->TTText(2)->setText("Beep once");
        EXPECT_TRUE(editor->BtnEnable(2)->Enabled());
        formstest::shot(editor, "userbtnsform.png");
        // Typing and then clearing a command must switch the picture button off again, and OK must
        // treat the row as empty: the last button stays disabled in the check after OK.
        editor->Commands(4)->setText("X");
        editor->Commands(4)->setText("");
        EXPECT_FALSE(editor->BtnEnable(4)->Enabled());
        editor->OKBtn()->press();
        EXPECT_FALSE(editor->isVisible());

        EXPECT_EQ(userButtonsEnabled(t), (std::vector<bool>{false, false, true, false, false}));
        EXPECT_EQ(button(t, "three")->ToolTipText(), "Beep once");
        ASSERT_TRUE(press(t, "three"));
        EXPECT_EQ(cam.commandLog(), (std::vector<std::string>{"BEEP"}));
        // Stored at the next flush: the end of the terminal.
        EXPECT_EQ(stored(kButtons, "Button 3"), "<none>");
    }
    EXPECT_EQ(stored(kButtons, "Button 3"), "BEEP");
    EXPECT_EQ(stored(kButtons, "ToolTip 3"), "Beep once");
    EXPECT_EQ(stored(kButtons, "Button 1"), "<none>");
    // The next terminal starts with them.
    Terminal again;
    EXPECT_EQ(userButtonsEnabled(again), (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(button(again, "three")->ToolTipText(), "Beep once");
}

// The close box only hides the editor: nothing typed is applied, and the next opening shows the
// terminal's own values again.
TEST_F(TerminalTest, EditorClosedByItsBoxAppliesNothing) {
    TEST_PRIVATE_NETWORK();
    nvforms::ScriptedPrompter prompts;
    Terminal t;
    UserBtnsForm* editor = t.userButtonsEditor();
    ASSERT_TRUE(press(t, "user"));
    // Driven by the controls' names.
    auto* command = editor->control<nvforms::TextBox>("Commands(0)");
    // The controls of a row share a name and differ by the zero-based index in brackets, so
    // "TTText(0)" belongs to the same row as "Commands(0)" and to the toolbar button "one".
    auto* tip = editor->control<nvforms::TextBox>("TTText(0)");
    auto* picture = editor->control<nvforms::CommandButton>("BtnEnable(0)");
    ASSERT_TRUE(command && tip && picture && editor->control<nvforms::CommandButton>("OKBtn"));
    command->setText("TRIG");
    tip->setText("Trigger");
    // The picture button follows the text as it is typed, before anything is applied, so its state
    // says nothing about the toolbar button, which is still disabled after the close.
    EXPECT_TRUE(picture->Enabled());
    editor->close();
    // Closing hides the editor without unloading it, so the pointers stay usable for the second
    // opening.
    EXPECT_TRUE(editor->IsLoaded());
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(button(t, "one")->Enabled());
    ASSERT_TRUE(press(t, "user"));
    EXPECT_EQ(editor->Commands(0)->Text(), "");
    EXPECT_EQ(editor->TTText(0)->Text(), button(t, "one")->ToolTipText());
    EXPECT_FALSE(editor->BtnEnable(0)->Enabled());
}

// Two terminals of one process each have their own editor.
TEST_F(TerminalTest, EachTerminalHasItsOwnEditor) {
    TEST_PRIVATE_NETWORK();
    nvforms::ScriptedPrompter prompts;
    // Both terminals live at the same time, so an editor shared within the process would show up
    // here: OK in the first one's editor must enable "two" there and leave "two" in the second
    // disabled.
    Terminal first, second;
    ASSERT_NE(first.userButtonsEditor(), second.userButtonsEditor());
    ASSERT_TRUE(press(first, "user"));
    first.userButtonsEditor()->Commands(1)->setText("TRIG");
    first.userButtonsEditor()->OKBtn()->press();
    EXPECT_TRUE(button(first, "two")->Enabled());
    EXPECT_FALSE(button(second, "two")->Enabled());
}

// Buttons kept by older versions in the per-user settings area move into the store once, and the
// old section goes; without a command among them nothing moves.
TEST_F(TerminalTest, OlderUserButtonsAreTakenOverOnce) {
    TEST_PRIVATE_NETWORK();
    nvforms::ScriptedPrompter prompts;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> old;  // the older section
        std::vector<std::pair<std::string, std::string>> kept;  // the store's before
        std::vector<bool> enabled;
        const char* tipOfTwo;
        // Also tells whether the take-over happened, and so whether the store is checked for the
        // moved values below.
        bool oldGone;
    };
    // In the first case "Button 2" has a command, so the whole older set replaces the store's:
    // "two" is enabled and the kept "Button 4" disappears. In the second there is just a tip, so
    // the store wins: "four" stays enabled, the tip of "two" is "Kept" and the older section
    // remains.
    const Case cases[] = {
        {"a command and a tip", {{"Button 2", "TRIG"}, {"ToolTip 2", "Trigger"}, {"ToolTip 5", "Five"}},
         {{"Button 4", "OLD"}, {"ToolTip 4", "Old four"}}, {false, true, false, false, false}, "Trigger", true},
        {"tips alone", {{"ToolTip 2", "Trigger"}}, {{"Button 4", "OLD"}, {"ToolTip 2", "Kept"}},
         {false, false, false, true, false}, "Kept", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both places are emptied, since the case before may have left values in either of them.
        nvforms::DeleteSetting(zelkit::kTerminalOldSettingsApp, kButtons);
        RegDeleteKey(HKEY_CURRENT_USER, storeKey(kButtons).c_str());
        for (const auto& [k, v] : c.old) ASSERT_EQ(nvforms::SaveSetting(zelkit::kTerminalOldSettingsApp, kButtons, k, v), 0);
        for (const auto& [k, v] : c.kept) store(kButtons, k, v);
        // The take-over runs while the terminal is constructed. The checks below are made while it
        // still lives, so they see what was written then and not what its end stores.
        Terminal t;
        EXPECT_EQ(userButtonsEnabled(t), c.enabled);
        EXPECT_EQ(button(t, "two")->ToolTipText(), c.tipOfTwo);
        EXPECT_EQ(nvforms::GetAllSettings(zelkit::kTerminalOldSettingsApp, kButtons).empty(), c.oldGone);
        if (c.oldGone) {
            // Written at once, every button: the older values replace the store's.
            EXPECT_EQ(stored(kButtons, "Button 2"), "TRIG");
            EXPECT_EQ(stored(kButtons, "ToolTip 2"), "Trigger");
            EXPECT_EQ(stored(kButtons, "ToolTip 5"), "Five");
            EXPECT_EQ(stored(kButtons, "Button 4"), "<none>");
        }
    }
}

// The pane keeps the newest lines up to its bound.
TEST_F(TerminalTest, PaneKeepsTheNewestLines) {
    TEST_PRIVATE_NETWORK();
    nvforms::ScriptedPrompter prompts;
    Terminal t;
    auto other = make<zelkit::CommandConnection, _CommandConnection>();
    // Five lines more than the pane holds: the texts run from 0 to sent - 1, the oldest five, 0 to
    // 4, drop out, and the first line left is 5.
    const int sent = Terminal::kPaneLineLimit + 5;
    for (int i = 0; i < sent; ++i)
        other->BroadcastMessage(nvcom::Bstr("frmMain"), nvcom::Bstr("DEBUGMSG"), nvcom::Bstr(std::to_string(i)));
    const Lines kept = lines(t);
    // Stops the test on a wrong count, because front() and back() must not be called on an empty
    // list.
    ASSERT_EQ(kept.size(), static_cast<size_t>(Terminal::kPaneLineLimit));
    EXPECT_EQ(kept.front().text, "frmMain : 5");
    EXPECT_EQ(kept.back().text, "frmMain : " + std::to_string(sent - 1));
}

// A user button's command the camera refuses is told as a typed one is.
TEST_F(TerminalTest, RefusedUserButtonCommandIsTold) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    cam.setScriptedReply("LIGHT", camsim::ScriptedReply{{}, "ERROR no", 0});
    auto coord = coordinator();
    ASSERT_EQ(focus(coord.get(), "127.0.0.2"), S_OK);
    nvforms::ScriptedPrompter prompts;
    // Stored before the terminal is constructed, because it reads its user buttons at its start.
    store(kButtons, "Button 1", "LIGHT 7");
    Terminal t;
    // The expected box is announced before the press, as the refusal is told while the press is
    // still being handled. Its text names the command word alone: "LIGHT 7" is sent, "LIGHT
    // command error" is shown.
    prompts.expectMessage(nvforms::vbOK).title(nvforms::programTitle()).text("LIGHT command error").style(nvforms::vbOKOnly);
    ASSERT_TRUE(press(t, "one"));
    prompts.checkAllAsked();
    EXPECT_EQ(cam.commandLog(), (std::vector<std::string>{"LIGHT 7"}));
}

// Covers the mapping from index to toolbar key and a round trip of the saved properties through a
// bag.
TEST_F(TerminalTest, UserButtonKeysAndSavedProperties) {
    TEST_PRIVATE_NETWORK();
    nvforms::ScriptedPrompter prompts;
    // Indexes 0 to 4 give the keys of the five user buttons; one past the end, a negative index
    // and one far outside give an empty key instead of failing.
    const std::pair<short, const char*> keys[] = {{0, "one"}, {1, "two"}, {2, "three"}, {3, "four"},
                                                  {4, "five"}, {5, ""},   {-1, ""},     {11, ""}};
    for (const auto& [index, key] : keys) EXPECT_EQ(Terminal::GetBtnKey(index), key) << index;

    Terminal t;
    EXPECT_TRUE(t.ShowSentLines());
    EXPECT_FALSE(t.ShowLineCount());
    EXPECT_FALSE(t.ResultsMode());
    EXPECT_FALSE(t.propertiesChanged());
    nvforms::PropertyBag bag;
    t.WriteProperties(bag);
    EXPECT_EQ(bag.count(), 0) << "defaults are not stored";
    // All three properties are set to the opposite of their defaults, so a value that was not
    // written or not read back would show in the second terminal.
    t.setShowSentLines(false);
    EXPECT_TRUE(t.propertiesChanged());
    t.setResultsMode(true);
    t.setShowLineCount(true);
    t.WriteProperties(bag);
    // Writing the properties also resets the changed mark that the setters raised.
    EXPECT_FALSE(t.propertiesChanged());
    Terminal loaded;
    loaded.ReadProperties(bag);
    EXPECT_FALSE(loaded.ShowSentLines());
    EXPECT_TRUE(loaded.ResultsMode());
    EXPECT_TRUE(loaded.ShowLineCount());
}
