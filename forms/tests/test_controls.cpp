// The intrinsic controls: which code action raises which event, focus and validation, lists,
// control arrays, the folder list, the timer and the font map.
#include <algorithm>
#include <memory>

#include <QDir>
#include <QListWidget>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

#include "forms/controls.h"
#include "forms/core/manualclock.h"
#include "forms/fontmap.h"
#include "forms/form.h"
#include "forms/tests/forms_testing.h"
#include "testsupport/testsupport.h"
#include "window_testing.h"

namespace {

using namespace nvforms;
using windowtest::Events;

// A form with one of each input control, every event written to one log.
class EventForm : public Form {
public:
    Events log;
    bool refuse = false;  // txtA's Validate answer
    // Each control has the form as its parent, which is how findChildren reaches it in the
    // constructor and why nothing here deletes it. Names such as opt(0) carry the index that makes
    // a control an element of an array.
    TextBox* txtA = new TextBox(this, "txtA");
    TextBox* txtB = new TextBox(this, "txtB");
    TextBox* txtNoValidate = new TextBox(this, "txtNoValidate");
    CheckBox* chk = new CheckBox(this, "chk");
    OptionButton* opt0 = new OptionButton(this, "opt(0)");
    OptionButton* opt1 = new OptionButton(this, "opt(1)");
    ListBox* lst = new ListBox(this, "lst");
    ComboBox* cbo = new ComboBox(this, "cbo", vbComboDropdown);
    CommandButton* btn = new CommandButton(this, "btn", "&Go");
    CommandButton* btnNoValidate = new CommandButton(this, "btnNoValidate", "Help");

    EventForm() {
        // Moving the focus to these two does not ask the control being left to validate, which
        // several cases below depend on.
        txtNoValidate->setCausesValidation(false);
        btnNoValidate->setCausesValidation(false);
        int top = 0;
        // The top grows within the call, so the ten controls lie at 400, 800 and so on to 4000,
        // and a height of 330 keeps them from overlapping.
        for (Control* c : findChildren<Control*>()) c->Move(0, top += 400, 1500, 330);
        for (const char* t : {"one", "two", "three"}) {
            lst->AddItem(t);
            cbo->AddItem(t);
        }
        // Events are connected only after the controls are placed and the lists filled, so that
        // setting up the form writes nothing to the log.
        for (Control* c : findChildren<Control*>()) watch(c);
        setClientSize(3000, 6000);
    }

private:
    void note(Control* c, const char* event) { log.push_back(c->objectName().toStdString() + "." + event); }
    // Every control is connected to Validate, and then to the events of its own type; a
    // qobject_cast to another type gives null and that line does nothing.
    void watch(Control* c) {
        connect(c, &Control::Validate, this, [this, c](bool& cancel) {
            note(c, "Validate");
            // The answer travels back through the reference, so it must be set before the signal
            // returns. Controls other than txtA leave it as it came.
            if (c == txtA) cancel = refuse;
        });
        if (auto* t = qobject_cast<TextBox*>(c)) connect(t, &TextBox::Change, this, [this, c] { note(c, "Change"); });
        if (auto* k = qobject_cast<CheckBox*>(c)) connect(k, &CheckBox::Click, this, [this, c] { note(c, "Click"); });
        if (auto* o = qobject_cast<OptionButton*>(c)) connect(o, &OptionButton::Click, this, [this, c] { note(c, "Click"); });
        if (auto* l = qobject_cast<ListBox*>(c)) connect(l, &ListBox::Click, this, [this, c] { note(c, "Click"); });
        if (auto* b = qobject_cast<ComboBox*>(c)) {
            connect(b, &ComboBox::Click, this, [this, c] { note(c, "Click"); });
            connect(b, &ComboBox::Change, this, [this, c] { note(c, "Change"); });
        }
        if (auto* b = qobject_cast<CommandButton*>(c)) connect(b, &CommandButton::Click, this, [this, c] { note(c, "Click"); });
    }
};

// Each test gets a loaded, active EventForm. Unloading does not necessarily destroy it at once, so
// the pointer is a QPointer and teardown runs the event loop until it turns null.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Forms::Register<EventForm>("frmEvents");
        // The cast holds because SetUp has just registered this name for EventForm.
        f = static_cast<EventForm*>(Forms::get("frmEvents"));
        ASSERT_TRUE(windowtest::showActive(f));
    }
    void TearDown() override {
        // A test may already have let the form go, hence the check.
        if (f) f->Unload();
        windowtest::qtPumpUntil([this] { return f.isNull(); }, 5000);
    }
    QPointer<EventForm> f;
};

// What each code action raises. Every row starts on a fresh form with txtA focused.
TEST_F(ControlsTest, CodeActionsRaiseTheirEvents) {
    struct Case {
        const char* action;
        std::function<void(EventForm&)> act;
        Events expected;
    };
    // The rows show where similar actions differ. Setting a check box to the value it has clicks
    // again, while setting a list to its current index does not. Removing the chosen entry adds no
    // second Click. A pressed button first validates txtA, which has the focus, and a refusal
    // there stops the Click. The list holds entries 0 to 2, so index 3 is out of range.
    const Case cases[] = {
        {"Text set", [](EventForm& e) { e.txtB->setText("x"); }, {"txtB.Change"}},
        {"Text set to what it holds", [](EventForm& e) { e.txtB->setText(""); }, {}},
        {"check box Value", [](EventForm& e) { e.chk->setValue(vbChecked); }, {"chk.Click"}},
        {"check box Value again", [](EventForm& e) { e.chk->setValue(vbChecked); e.chk->setValue(vbChecked); }, {"chk.Click", "chk.Click"}},
        {"grayed", [](EventForm& e) { e.chk->setValue(vbGrayed); }, {"chk.Click"}},
        {"option selected", [](EventForm& e) { e.opt1->setValue(true); }, {"opt(1).Click"}},
        {"option cleared", [](EventForm& e) { e.opt1->setValue(false); }, {}},
        {"list index new", [](EventForm& e) { e.lst->setListIndex(2); }, {"lst.Click"}},
        {"list index same", [](EventForm& e) { e.lst->setListIndex(2); e.lst->setListIndex(2); }, {"lst.Click"}},
        {"list index out of range", [](EventForm& e) { e.lst->setListIndex(3); }, {}},
        {"list entry removed", [](EventForm& e) { e.lst->setListIndex(0); e.lst->RemoveItem(0); }, {"lst.Click"}},
        {"combo index", [](EventForm& e) { e.cbo->setListIndex(1); }, {"cbo.Click"}},
        {"combo text", [](EventForm& e) { e.cbo->setText("typed"); }, {"cbo.Change"}},
        {"button pressed", [](EventForm& e) { e.btn->setValue(true); }, {"txtA.Validate", "btn.Click"}},
        {"button pressed, refused", [](EventForm& e) { e.refuse = true; e.btn->setValue(true); }, {"txtA.Validate"}},
        {"button that does not validate", [](EventForm& e) { e.btnNoValidate->setValue(true); }, {"btnNoValidate.Click"}},
        {"disabled button", [](EventForm& e) { e.btn->setEnabled(false); e.btn->setValue(true); }, {}},
        {"focus to a validating control", [](EventForm& e) { e.txtB->SetFocus(); }, {"txtA.Validate"}},
        {"focus to a control that does not validate", [](EventForm& e) { e.txtNoValidate->SetFocus(); }, {}},
        {"form closed", [](EventForm& e) { e.close(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // The first row uses the form from SetUp; each row ends by destroying its form, so later
        // rows load a new one.
        if (!f) {
            f = static_cast<EventForm*>(Forms::get("frmEvents"));
            ASSERT_TRUE(windowtest::showActive(f));
        }
        f->txtA->SetFocus();
        // The Validate expected in several rows comes from the control that has the focus, so the
        // action must not start before txtA has it.
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return f->ActiveControl() == f->txtA; }, 5000));
        // Cleared only now, so that events from moving the focus to txtA do not count as the row's
        // own.
        f->log.clear();
        c.act(*f);
        EXPECT_EQ(f->log, c.expected);
        // The row that closes the form may have unloaded it already.
        if (f->IsLoaded()) f->Unload();
        // The next row asks for the form by name again, so the old one has to be gone first.
        windowtest::qtPumpUntil([this] { return f.isNull(); }, 5000);
    }
}

// A list with no entry chosen that takes the focus chooses nothing; a click on the row the focus
// made current chooses it, once.
TEST_F(ControlsTest, AListTakesTheFocusWithoutChoosingAnEntry) {
    // The mouse clicks and the focus go to the Qt widget inside the control, not to the control
    // itself.
    auto* rows = qobject_cast<QListWidget*>(f->lst->inner());
    ASSERT_TRUE(rows);
    f->log.clear();
    f->lst->SetFocus();
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return rows->hasFocus(); }, 5000));
    // Lets anything the focus change has queued run, so that a late Click would be seen by the
    // checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(f->lst->ListIndex(), -1);
    EXPECT_EQ(std::count(f->log.begin(), f->log.end(), "lst.Click"), 0) << "focus alone is no choice";

    // Row 0 is the one the focus made current, so clicking it changes no current row and must
    // still choose it; row 2 is the ordinary case where the row changes as well.
    for (int row : {0, 2}) {
        SCOPED_TRACE(row);
        f->log.clear();
        // The rectangle of an item is in the coordinates of the list's viewport, so the click has
        // to be sent there.
        formstest::click(rows->viewport(), rows->visualItemRect(rows->item(row)).center());
        EXPECT_EQ(f->log, Events{"lst.Click"});
        EXPECT_EQ(f->lst->ListIndex(), row);
    }
}

TEST_F(ControlsTest, ARefusedValidateKeepsTheFocus) {
    f->txtA->SetFocus();
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return f->ActiveControl() == f->txtA; }, 5000));
    f->refuse = true;
    f->txtB->SetFocus();
    // The focus may come back to txtA only through the event loop, so this waits, and it looks at
    // the inner widget that really receives the keys.
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return f->txtA->inner()->hasFocus(); }, 5000));
    EXPECT_EQ(f->ActiveControl(), f->txtA);
    // The same move now goes through, which shows that it was the refusal alone that held the
    // focus.
    f->refuse = false;
    f->txtB->SetFocus();
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return f->ActiveControl() == f->txtB; }, 5000));
}

TEST_F(ControlsTest, EnterAndEscapePressDefaultAndCancel) {
    f->btn->setDefault(true);
    f->btnNoValidate->setCancel(true);
    f->txtB->SetFocus();
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return f->ActiveControl() == f->txtB; }, 5000));
    f->log.clear();
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        // The keys are sent straight to the text box's inner widget, and sendEvent returns only
        // when they have been handled, so the log is complete right after the loop.
        QKeyEvent k(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(f->txtB->inner(), &k);
    }
    // Enter presses the default button, which validates txtB first. Escape presses the cancel
    // button, which has validation turned off, so no second Validate appears.
    EXPECT_EQ(f->log, (Events{"txtB.Validate", "btn.Click", "btnNoValidate.Click"}));
}

// The two buttons on the form exclude each other, and the one in the frame belongs to a separate
// set: selecting it leaves opt(0) on, and selecting opt(1) clears opt(0) but not the one in the
// frame.
TEST_F(ControlsTest, OptionButtonsAreOneSetPerContainer) {
    auto* frame = new Frame(f, "fra");
    auto* inFrame = new OptionButton(frame, "optInFrame");
    f->opt0->setValue(true);
    inFrame->setValue(true);
    EXPECT_TRUE(f->opt0->Value());
    f->opt1->setValue(true);
    EXPECT_FALSE(f->opt0->Value());
    EXPECT_TRUE(inFrame->Value());
}

TEST(ListEntries, SortedAndPositionedInsertion) {
    // An index of -1 asks for no particular place. The last field is the place of the newest entry
    // after all the insertions.
    struct Case {
        bool sorted;
        std::vector<std::pair<const char*, int>> adds;  // text, index asked
        std::vector<const char*> expected;
        int lastNewIndex;
    };
    // In the second row x asks for place 5 in a list of two; it is dropped and the new index stays
    // 1 from the entry before. In the sorted row the places asked for have no effect: Alpha asks
    // for 1 and lands at 0, gamma asks for 0 and lands last. Case does not count in the order, and
    // alpha goes after the equal Alpha, at 1.
    const Case cases[] = {
        {false, {{"b", -1}, {"a", -1}, {"c", 0}}, {"c", "b", "a"}, 0},
        {false, {{"b", -1}, {"a", 1}, {"x", 5}}, {"b", "a"}, 1},  // past the end: refused
        {true, {{"beta", -1}, {"Alpha", 1}, {"gamma", 0}, {"alpha", -1}}, {"Alpha", "alpha", "beta", "gamma"}, 1},
    };
    for (const Case& c : cases) {
        ListEntries e(c.sorted);
        for (auto [text, index] : c.adds) e.insert(text, index);
        std::vector<std::string> got;
        for (int i = 0; i < e.count(); ++i) got.push_back(e.text(i).toStdString());
        EXPECT_EQ(got, std::vector<std::string>(c.expected.begin(), c.expected.end()));
        EXPECT_EQ(e.newIndex(), c.lastNewIndex);
    }
}

TEST_F(ControlsTest, ListSelectionAndItemDataFollowRemovals) {
    // The data belongs to the entry and not to the position: after entry 0 is removed, "three"
    // moves from 2 to 1 and brings both its 30 and the selection along.
    f->lst->setItemData(2, 30);
    f->lst->setListIndex(2);
    f->lst->RemoveItem(0);
    EXPECT_EQ(f->lst->ListIndex(), 1);
    EXPECT_EQ(f->lst->Text(), "three");
    EXPECT_EQ(f->lst->ItemData(1), 30);
    f->lst->RemoveItem(1);
    // Removing the chosen entry leaves nothing chosen; the selection does not pass to a neighbour.
    EXPECT_EQ(f->lst->ListIndex(), -1);
    auto* list = new ComboBox(f, "cboList", vbComboDropdownList);
    list->AddItem("Maximum");
    // In a list-only combo box, setting the text chooses the entry that matches it without regard
    // to case, and fails when there is none.
    EXPECT_TRUE(list->setText("maximum"));
    EXPECT_EQ(list->ListIndex(), 0);
    EXPECT_FALSE(list->setText("none such"));
}

TEST_F(ControlsTest, TextSelection) {
    struct Case {
        int start, length;
        QString selected;
        QString replacement, after;
    };
    // Start and length are clipped to the 11 characters. From 6 a length of 99 selects the last
    // five, and a start of 20 becomes the end of the text with nothing selected, so the
    // replacement is appended there.
    const Case cases[] = {
        {0, 5, "Hello", "Bye", "Bye world"},
        {6, 99, "world", "", "Hello "},
        {20, 1, "", "!", "Hello world!"},
    };
    for (const Case& c : cases) {
        f->txtB->setText("Hello world");
        f->txtB->setSelStart(c.start);
        f->txtB->setSelLength(c.length);
        EXPECT_EQ(f->txtB->SelText(), c.selected);
        f->txtB->setSelText(c.replacement);
        EXPECT_EQ(f->txtB->Text(), c.after);
    }
    f->txtB->setPasswordChar("*");
    f->txtB->setLocked(true);
    // The cast relies on txtB being a single-line box, whose inner widget is a QLineEdit.
    EXPECT_TRUE(static_cast<QLineEdit*>(f->txtB->inner())->isReadOnly());
}

TEST_F(ControlsTest, ControlArraysLoadFromTheirTemplate) {
    f->opt0->setCaption("First");
    f->opt0->setTag("t");
    // The new element takes the template's caption, tag and geometry, but its own name and index.
    // It lies exactly over the template, and it stays hidden until it is shown.
    auto* two = qobject_cast<OptionButton*>(f->opt0->LoadElement(2));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->objectName(), "opt(2)");
    EXPECT_EQ(two->Index(), 2);
    EXPECT_EQ(two->Caption(), "First");
    EXPECT_EQ(two->Tag(), "t");
    EXPECT_EQ(two->geometry(), f->opt0->geometry());
    EXPECT_FALSE(two->Visible());
    EXPECT_EQ(f->opt0->LoadElement(1), nullptr);  // taken
    EXPECT_EQ(f->txtA->LoadElement(1), nullptr);  // not an array
    EXPECT_FALSE(UnloadElement(f->opt1));         // of the layout
    EXPECT_TRUE(UnloadElement(two));
    // The name is gone as soon as UnloadElement returns, without a turn of the event loop.
    EXPECT_EQ(f->findChild<Control*>("opt(2)"), nullptr);
}

TEST_F(ControlsTest, FolderListsShowRootToPathThenSubfolders) {
    testsupport::TempDir tmp;
    const QString root = QString::fromStdString(tmp.path());
    // Made in reverse order, so that the order expected below comes from sorting by name.
    for (const char* sub : {"beta", "Alpha"}) QDir(root).mkdir(sub);
    auto* dirs = new DirListBox(f, "dirs");
    int changes = 0;
    QObject::connect(dirs, &DirListBox::Change, [&] { ++changes; });
    ASSERT_TRUE(dirs->setPath(root));
    EXPECT_EQ(changes, 1);
    // Negative indexes walk up from the current folder: -1 is the folder itself and -2 its parent,
    // while 0 and up are its subfolders.
    EXPECT_EQ(dirs->List(-1), QDir::cleanPath(root));
    EXPECT_EQ(dirs->ListCount(), 2);
    EXPECT_EQ(dirs->List(0), root + "/Alpha");
    EXPECT_EQ(dirs->List(1), root + "/beta");
    EXPECT_EQ(dirs->List(-2), QFileInfo(root).path());
    // A folder that does not exist is refused: the path stays as it was and no Change is raised.
    EXPECT_FALSE(dirs->setPath(root + "/missing"));
    EXPECT_EQ(dirs->Path(), QDir::cleanPath(root));
    EXPECT_EQ(changes, 1);
    // This control lives on the stack although it has a parent; it goes at the end of the test,
    // before the form, and a QObject takes itself off its parent when destroyed.
    DriveListBox drives(f, "drives");
    EXPECT_EQ(drives.Drive(), "/");
    EXPECT_FALSE(drives.setDrive("C:"));
}

TEST(TimerControl, TicksOnTheClockWhileEnabledWithAnInterval) {
    // The scope comes before the control, so the manual clock is in place when the control is made
    // and is still there when it goes.
    windowtest::ClockScope time;
    TimerControl t(nullptr, "tmr", 0);
    int ticks = 0;
    QObject::connect(&t, &TimerControl::Timer, [&] { ++ticks; });
    time.clock().advance(5000);
    EXPECT_EQ(ticks, 0);  // interval 0
    t.setInterval(500);
    // With an interval of 500, a step of 1200 ticks at 500 and 1000; the 200 left over are lost
    // when the timer is disabled.
    time.clock().advance(1200);
    EXPECT_EQ(ticks, 2);
    t.setEnabled(false);
    time.clock().advance(1000);
    EXPECT_EQ(ticks, 2);
    t.setEnabled(true);  // counts from now
    // The ticks on the old rhythm would have come 300 after enabling. None by 499 and one at 500
    // shows that the count starts afresh.
    time.clock().advance(499);
    EXPECT_EQ(ticks, 2);
    time.clock().advance(1);
    EXPECT_EQ(ticks, 3);
}

// A window may go after the program's clock (the clock is the first thing a program lets go of):
// its timer controls stop nothing on a clock that is gone, and a clock that goes with their timers
// in it leaves the controls as they were. In the checked build a stop on the freed clock fails.
TEST(TimerControl, AControlAndItsClockGoInEitherOrder) {
    for (const bool clockFirst : {true, false}) {
        SCOPED_TRACE(clockFirst ? "the clock goes first" : "the control goes first");
        // Both objects are held by unique_ptr so that each round can choose which one to destroy
        // first.
        auto clock = std::make_unique<nvforms::ManualClock>();
        nvforms::setClock(clock.get());
        auto t = std::make_unique<TimerControl>(nullptr, "tmr", 100);
        int ticks = 0;
        QObject::connect(t.get(), &TimerControl::Timer, [&] { ++ticks; });
        clock->advance(250);
        EXPECT_EQ(ticks, 2);
        if (clockFirst) {
            // The clock is uninstalled before it is freed, so that the control's destructor cannot
            // reach it through nvforms::clock().
            nvforms::setClock(nullptr);
            clock.reset();
            t.reset();
        } else {
            t.reset();
            // The control's destructor took its timer off the clock; a timer left there would call
            // into a freed control during the next advance.
            EXPECT_EQ(clock->timerCount(), 0u);
            clock->advance(1000);
            EXPECT_EQ(ticks, 2);
            // The clock is destroyed at the end of this round, so it must not stay installed.
            nvforms::setClock(nullptr);
        }
    }
}

TEST(FontMap, LayoutNamesMapToInstalledFamilies) {
    // The lookup ignores case and surrounding spaces, as the rows for Courier New and Times New
    // Roman show, and an empty name gives the sans serif family.
    const std::pair<const char*, const char*> cases[] = {
        {"MS Sans Serif", "Liberation Sans"},   {"Arial", "Liberation Sans"},
        {"Tahoma", "Liberation Sans"},          {"Microsoft Sans Serif", "Liberation Sans"},
        {"", "Liberation Sans"},                {"Small Fonts", "Liberation Sans"},
        {"Arial Black", "Liberation Sans"},     {"Courier New", "Liberation Mono"},
        {"courier new", "Liberation Mono"},     {"Terminal", "DejaVu Sans Mono"},
        {"Fixedsys", "DejaVu Sans Mono"},       {"Lucida Console", "DejaVu Sans Mono"},
        {"Times New Roman", "Liberation Serif"}, {" times new roman ", "Liberation Serif"},
    };
    for (auto [name, family] : cases) {
        EXPECT_EQ(MapFontFamily(name), family) << name;
        // the face drawn is the one named: the family is installed, not substituted
        EXPECT_EQ(QFontInfo(MapFont(name, 8.25)).family(), family) << name;
    }
    const QFont f = MapFont("Arial", 19, true);
    EXPECT_EQ(f.pointSizeF(), 19);
    EXPECT_TRUE(f.bold());
    EXPECT_FALSE(MapFont("Arial", 8.25).bold());
}

// Arial Black has no metric twin; the heaviest face at hand stands in, heavier than plain bold
// is asked for and at least as heavy as bold comes out.
TEST(FontMap, ArialBlackTakesTheHeaviestFace) {
    const QFont black = MapFont("Arial Black", 12);
    // This is the weight asked for; the two checks below go by the weight of the face Qt found for
    // it.
    EXPECT_EQ(black.weight(), QFont::Black);
    EXPECT_GE(QFontInfo(black).weight(), QFontInfo(MapFont("Arial", 12, true)).weight());
    EXPECT_GT(QFontInfo(black).weight(), QFontInfo(MapFont("Arial", 12)).weight());
}

}  // namespace
