// Drives the demonstration form by object names only, as a user would: every prompt is answered
// by the scripted prompter and time moves only on the stepped clock.
#include <QAbstractButton>
#include <QAction>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QToolButton>

#include "forms/demo/demoform.h"
#include "forms/gridview.h"
#include "forms/progressbar.h"
#include "forms/slider.h"
#include "forms/tabstrip.h"
#include "forms/terminalpane.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/forms_testing.h"
#include "forms/toolbar.h"
#include "window_testing.h"

namespace {

using namespace nvforms;
using windowtest::Events;

// What the program's message boxes carry as their title.
const std::string kTitle = "Forms Demo";
// OLE colours (0x00BBGGRR) of the log's lines: yellow for a level, light grey for a tick.
constexpr uint32_t kLogYellow = 0x0000FFFF;
// Its three colour bytes are equal, so it reads the same in either byte order. The yellow does
// not: 0x0000FFFF is full red and green with no blue only because red is the lowest byte.
constexpr uint32_t kLogGrey = 0x00C0C0C0;

// Sends one key press per character straight to the widget, whether or not it has the focus. The
// key code is 0, so only the event's text counts. Each press is fully handled before the next is
// sent, so callers can check the result at once.
void typeInto(QWidget* w, const QString& text) {
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(w, &press);
    }
}

// For keys that move or pick rather than write: the event carries a key code and no text.
void pressKey(QWidget* w, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

// The demonstration program as it starts, shown and active, with a stepped clock and scripted
// prompts. A form still loaded at the end is closed as a user would, answering "Yes".
class FormsDemoTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test's body, but TearDown still runs, so TearDown has to cope
    // with a null form.
    void SetUp() override {
        demo::PrepareDemoProgram();
        // Looked up before the form is fetched, so that one left loaded by an earlier test fails
        // here instead of being taken for a fresh one.
        ASSERT_EQ(Forms::find(QString::fromLatin1(demo::kDemoFormName)), nullptr);
        form = Forms::get(QString::fromLatin1(demo::kDemoFormName));
        ASSERT_TRUE(form);
        ASSERT_TRUE(windowtest::showActive(form));
    }
    // A test may have closed the form itself. Then the pointer is null or the form no longer
    // loaded, and no further answer is scripted, as nothing would ask for it.
    void TearDown() override {
        if (form && form->IsLoaded()) {
            // The answer has to be queued before Unload, which asks its question before it
            // returns.
            prompts.expectMessage(vbYes);
            form->Unload();
        }
        // Unloading does not destroy the form at once; events must be pumped until the object is
        // gone and the guarded pointer turns null.
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return form.isNull(); }, 5000));
        prompts.checkAllAsked();
    }

    // Finds a control by type and object name at any depth below the form. With no form or no
    // match it records a failure and returns null, and the test goes on.
    template <class T>
    T* named(const char* name) {
        T* c = form ? form->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QString status() { return named<Label>("lblStatus")->Caption(); }
    // The newest line of the log pane and its colour.
    std::pair<QString, uint32_t> lastLogLine() {
        // Lines count from 0, so the newest is n - 1. An empty log gives an empty text and colour
        // 0.
        auto* log = named<TerminalPane>("txtLog");
        const int n = log->LineCount();
        if (n == 0) return {};
        return {log->lineText(n - 1), log->lineColour(n - 1)};
    }
    // The cast is unchecked: pass only names of controls whose inner widget is a QAbstractButton,
    // as the command buttons and the check box used here are.
    QAbstractButton* button(const char* name) { return static_cast<QAbstractButton*>(named<Control>(name)->inner()); }

    // Members are built before SetUp runs, so the stepped clock and the prompter are in place
    // before the form is created and shown.
    windowtest::ClockScope time;
    ScriptedPrompter prompts;
    QPointer<Form> form;
};

TEST_F(FormsDemoTest, TheButtonValidatesFirstThenShowsItsMessageBox) {
    EXPECT_EQ(status(), "Ready");
    // Typing raises Change; the echo follows the text.
    auto* qty = named<TextBox>("txtQty");
    qty->SetFocus();
    // Selecting the whole text first makes the typed digits replace what the box starts with;
    // otherwise "42" would be joined to it.
    qty->setSelStart(0);
    qty->setSelLength(qty->Text().size());
    typeInto(qty->inner(), "42");
    EXPECT_EQ(qty->Text(), "42");
    EXPECT_EQ(named<Label>("lblEcho")->Caption(), "42");

    // The recorders run after the form's own handlers, so they see the answer.
    Events seen;
    // The flag is passed by reference from handler to handler, and Qt calls directly connected
    // slots in the order they were connected. The recorder therefore reads what the form's handler
    // left in it.
    QObject::connect(qty, &Control::Validate, form, [&](bool& c) { seen.push_back(c ? "Validate(cancelled)" : "Validate"); });
    QObject::connect(named<CommandButton>("cmdApply"), &CommandButton::Click, form, [&] { seen.push_back("Click"); });
    // Queued before the click, because click() returns only when the handlers, message box
    // included, are done.
    prompts.expectMessage(vbOK);
    button("cmdApply")->click();
    EXPECT_EQ(seen, (Events{"Validate", "Click"}));
    EXPECT_EQ(status(), "Applied 42");
    ASSERT_EQ(prompts.asked().size(), 1u);
    const AskedPrompt& box = prompts.asked()[0];
    EXPECT_EQ(box.kind, PromptKind::Message);
    EXPECT_EQ(box.title, kTitle);
    EXPECT_EQ(box.text, "Quantity 42 applied.");
    EXPECT_EQ(box.buttons, vbOKOnly);
    EXPECT_EQ(box.icon, vbInformation);

    // A refused text keeps the click (and its box) from happening.
    seen.clear();
    // Whether the "x" joins the 42 or replaces it, the text is no longer a whole number. No answer
    // is scripted, since no box may appear; the count of asked prompts stays at 1.
    typeInto(qty->inner(), "x");
    button("cmdApply")->click();
    EXPECT_EQ(seen, (Events{"Validate(cancelled)"}));
    EXPECT_EQ(status(), "Quantity must be a whole number");
    EXPECT_EQ(prompts.asked().size(), 1u);
}

TEST_F(FormsDemoTest, ListsCheckBoxAndTheToolbarCheckButtonAgree) {
    // Picking list entries: the sorted list box by its row, the drop-down list by the keyboard.
    auto* items = named<ListBox>("lstItems");
    static_cast<QListWidget*>(items->inner())->setCurrentRow(1);
    EXPECT_EQ(items->ListIndex(), 1);
    EXPECT_EQ(status(), "Item Beta");
    // The data stays with its entry in the sorted list: row 1, counted from 0, is Beta and carries
    // 'B'.
    EXPECT_EQ(items->ItemData(1), 'B');
    auto* rate = named<ComboBox>("cboRate");
    // One Down lands on index 0, so the drop-down list must start with nothing picked.
    pressKey(rate->inner(), Qt::Key_Down);
    EXPECT_EQ(rate->ListIndex(), 0);
    EXPECT_EQ(status(), "Rate Maximum");

    // The toolbar's check button, the check box and the menu entry show one setting; a click on
    // either control flips it.
    auto* bar = named<Toolbar>("tbrMain");
    std::vector<QString> clicks;
    QObject::connect(bar, &Toolbar::ButtonClick, form, [&](Button* b) { clicks.push_back(b->Key()); });
    auto* toolButton = bar->findChild<QToolButton*>(QStringLiteral("Verbose"));
    ASSERT_NE(toolButton, nullptr);
    auto* check = named<CheckBox>("chkVerbose");
    struct Step {
        const char* name;
        bool onToolbar;
        bool wantOn;
    };
    // The steps build on each other, each starting from the state the last one left. The fourth
    // shows that the toolbar button releases a setting it did not make itself, so the order
    // matters.
    const Step steps[] = {
        {"toolbar presses", true, true},
        {"toolbar releases", true, false},
        {"check box checks", false, true},
        {"toolbar releases what the check box set", true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        clicks.clear();
        if (s.onToolbar) formstest::click(toolButton, toolButton->rect().center());
        else button("chkVerbose")->click();
        // ButtonClick belongs to clicks on the toolbar only. When the check box changes the
        // setting, the toolbar button follows without raising it, so the list stays empty.
        EXPECT_EQ(clicks, s.onToolbar ? std::vector<QString>{"Verbose"} : std::vector<QString>{});
        EXPECT_EQ(bar->Buttons("Verbose")->Value(), s.wantOn ? tbrPressed : tbrUnpressed);
        EXPECT_EQ(toolButton->isChecked(), s.wantOn);
        EXPECT_EQ(check->Value(), s.wantOn ? vbChecked : vbUnchecked);
        EXPECT_EQ(FindMenu(form, "mnuViewVerbose")->Checked(), s.wantOn);
        EXPECT_EQ(status(), s.wantOn ? "Verbose on" : "Verbose off");
    }
}

TEST_F(FormsDemoTest, TheRateDropDownsEntriesPickTheRate) {
    auto* bar = named<Toolbar>("tbrMain");
    std::vector<QString> picked;
    // Both signals are recorded in one list, so a stray ButtonClick raised by picking an entry
    // would show up as an extra "click Rate".
    QObject::connect(bar, &Toolbar::ButtonMenuClick, form, [&](ButtonMenu* m) { picked.push_back(m->Key()); });
    QObject::connect(bar, &Toolbar::ButtonClick, form, [&](Button* b) { picked.push_back("click " + b->Key()); });
    auto* menu = bar->findChild<QMenu*>(QStringLiteral("Rate"));
    ASSERT_NE(menu, nullptr);
    struct Case {
        const char* key;
        int wantIndex;
        const char* wantStatus;
    };
    // Each case picks a different index from the one before (2, then 0, then 1), so a status text
    // left from the last case cannot pass.
    const Case cases[] = {
        {"Two", 2, "Rate 2 per second"},
        {"Max", 0, "Rate Maximum"},
        {"One", 1, "Rate 1 per second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        picked.clear();
        auto* toolButton = bar->findChild<QToolButton*>(QStringLiteral("Rate"));
        // popup() returns at once, unlike exec(), so the test can go on and trigger an entry while
        // the menu is open.
        menu->popup(toolButton->mapToGlobal(QPoint(0, toolButton->height())));
        QAction* entry = nullptr;
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String(c.key)) entry = a;
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        // Triggering the action directly does not close the menu as a mouse click would, so it is
        // hidden before the next case.
        menu->hide();
        EXPECT_EQ(picked, std::vector<QString>{QString::fromLatin1(c.key)});
        EXPECT_EQ(named<ComboBox>("cboRate")->ListIndex(), c.wantIndex);
        EXPECT_EQ(status(), c.wantStatus);
    }
}

TEST_F(FormsDemoTest, TabsSwitchPagesAndTheSliderDrivesProgressAndLog) {
    auto* tabs = named<TabStrip>("tbsView");
    int tabClicks = 0;
    QObject::connect(tabs, &TabStrip::Click, form, [&] { ++tabClicks; });
    EXPECT_TRUE(named<GridView>("grdResults")->isVisible());
    EXPECT_FALSE(named<TerminalPane>("txtLog")->isVisible());
    formstest::click(tabs->bar(), tabs->bar()->tabRect(1).center());
    EXPECT_EQ(tabClicks, 1);
    EXPECT_EQ(tabs->SelectedItem()->Key(), "log");
    EXPECT_EQ(status(), "Page Log");
    EXPECT_FALSE(named<GridView>("grdResults")->isVisible());
    EXPECT_TRUE(named<TerminalPane>("txtLog")->isVisible());

    // Each move of the slider, by keys or in code (clamped to 0..10), moves the progress bar to
    // ten times its level; a move that changes nothing raises no Change.
    auto* slider = named<Slider>("sldLevel");
    int changes = 0;
    QObject::connect(slider, &Slider::Change, form, [&] { ++changes; });
    struct Move {
        const char* name;
        int key;    // a key pressed on the track, or 0
        int value;  // else a value set in code
        int wantLevel;
        int wantChanges;
    };
    // The level carries over from row to row. From 10, code asks for -3 and gets 0, which is one
    // change; from 7 it asks for 25 and gets 10. "End again" starts at 10 already and changes
    // nothing.
    const Move moves[] = {
        {"right arrow", Qt::Key_Right, 0, 1, 1},
        {"end", Qt::Key_End, 0, 10, 1},
        {"end again", Qt::Key_End, 0, 10, 0},
        {"code below the range", 0, -3, 0, 1},
        {"code within", 0, 7, 7, 1},
        {"code above the range", 0, 25, 10, 1},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        changes = 0;
        // Ticks write to the log too, but the clock stands still here, so each new line comes from
        // a change of level.
        const int linesBefore = named<TerminalPane>("txtLog")->LineCount();
        if (m.key) pressKey(slider->track(), Qt::Key(m.key));
        else slider->setValue(m.value);
        EXPECT_EQ(slider->Value(), m.wantLevel);
        EXPECT_EQ(changes, m.wantChanges);
        EXPECT_EQ(named<ProgressBar>("prgLevel")->Value(), m.wantLevel * 10);
        EXPECT_EQ(named<TerminalPane>("txtLog")->LineCount(), linesBefore + m.wantChanges);
        if (m.wantChanges) {
            EXPECT_EQ(status(), QStringLiteral("Level %1").arg(m.wantLevel));
            EXPECT_EQ(lastLogLine(), std::make_pair(QStringLiteral("Level %1").arg(m.wantLevel), kLogYellow));
        }
    }
}

TEST_F(FormsDemoTest, TheGridShowsItsRowsInTheirGradeColours) {
    auto* grid = named<GridView>("grdResults");
    const GridModel& m = grid->model();
    const char* const texts[4][3] = {
        {"", "Code", "Grade"},
        {"1", "ABC-123", "A"},
        {"2", "XYZ-9", "C"},
        {"3", "QQ-77", "F"},
    };
    ASSERT_EQ(m.Rows(), 4);
    ASSERT_EQ(m.Cols(), 3);
    EXPECT_EQ(m.FixedRows(), 1);
    EXPECT_EQ(m.FixedCols(), 1);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m.TextMatrix(r, c), texts[r][c]) << r << "," << c;

    // The grade cells: centred, bold, in the good / fair / poor colour, and so on the screen.
    struct Grade {
        int row;
        const char* dump;
        QColor shown;
    };
    const Grade grades[] = {
        {1, "A[4bG]", QColor(0x80, 0xFF, 0x80)},
        {2, "C[4bY]", QColor(0xFF, 0xFF, 0x80)},
        {3, "F[4bR]", QColor(0xFF, 0x80, 0x80)},
    };
    const QImage shot = formstest::shot(form, "formsdemo.png");
    for (const Grade& g : grades) {
        SCOPED_TRACE(g.row);
        // The dump checks what the model holds; the pixel below checks that the grid paints it.
        EXPECT_EQ(m.dumpCell(g.row, 2), g.dump);
        // Inside the cell, clear of its grid line and of the centred letter.
        const QRect cell = grid->cellRect(g.row, 2);
        // The cell's rectangle is in the grid's coordinates, while the picture is of the whole
        // form, so the point has to be mapped.
        const QPoint probe = grid->mapTo(form, cell.topLeft() + QPoint(4, 4));
        EXPECT_EQ(shot.pixelColor(probe), g.shown);
    }
}

// Checks both sides of the interval: nothing at 999 ms, the first tick at 1000, and still one at
// 1999, as the second is due at 2000. The log takes the tick's line although its page is hidden.
TEST_F(FormsDemoTest, TheTimerTicksOnceASecondOnTheClock) {
    time.clock().advance(999);
    EXPECT_EQ(named<Label>("lblTicks")->Caption(), "Ticks: 0");
    time.clock().advance(1);
    EXPECT_EQ(named<Label>("lblTicks")->Caption(), "Ticks: 1");
    EXPECT_EQ(lastLogLine(), std::make_pair(QStringLiteral("Tick 1"), kLogGrey));
    time.clock().advance(999);
    EXPECT_EQ(named<Label>("lblTicks")->Caption(), "Ticks: 1");
}

TEST_F(FormsDemoTest, EveryWayOfClosingAsksAndNoKeepsTheForm) {
    std::vector<int> modes;
    QObject::connect(form, &Form::QueryUnload, form, [&](int&, int mode) { modes.push_back(mode); });
    struct Way {
        const char* name;
        std::function<void()> close;
        int wantMode;
    };
    // The mode tells who asked: the window's own close box gives vbFormControlMenu, while the
    // button and the menu entry go through the form's code and give vbFormCode.
    const Way ways[] = {
        {"window's close box", [&] { form->close(); }, vbFormControlMenu},
        {"Close button", [&] { button("cmdClose")->click(); }, vbFormCode},
        {"File Exit", [&] { FindMenu(form, "mnuFileExit")->action()->trigger(); }, vbFormCode},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        modes.clear();
        // Asked prompts pile up over the loop, so each way is measured against the count before it
        // and must add exactly one.
        const size_t before = prompts.asked().size();
        prompts.expectMessage(vbNo);
        w.close();
        ASSERT_EQ(prompts.asked().size(), before + 1);
        const AskedPrompt& box = prompts.asked().back();
        EXPECT_EQ(box.title, kTitle);
        EXPECT_EQ(box.text, "Close the demo?");
        EXPECT_EQ(box.style, vbYesNo + vbQuestion);
        EXPECT_EQ(messageBoxButtons(box.style), (std::vector<int>{vbYes, vbNo}));
        EXPECT_EQ(modes, std::vector<int>{w.wantMode});
        EXPECT_EQ(Forms::find(QString::fromLatin1(demo::kDemoFormName)), form.data());
        EXPECT_TRUE(form->isVisible());
    }

    prompts.expectMessage(vbYes);
    form->close();
    // The form leaves the list of loaded forms at once, but the object itself goes only once
    // events are pumped. TearDown then finds a null pointer and asks nothing more.
    EXPECT_EQ(Forms::find(QString::fromLatin1(demo::kDemoFormName)), nullptr);
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return form.isNull(); }, 5000));
}

}  // namespace
