// Focus and key events: GotFocus and LostFocus of every intrinsic control in order with Validate,
// the combo box's keys, and a form's key preview (Ctrl+Tab seen by the form before its control).
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include "forms/controls.h"
#include "forms/form.h"
#include "window_testing.h"

namespace {

using namespace nvforms;
using windowtest::Events;

// One control of each kind that takes the focus, every focus and key event written to one log.
class FocusForm : public Form {
public:
    Events log;
    int retypeTo = 0;  // the form's KeyPress turns 'a' into this character when set
    TextBox* txt = new TextBox(this, "txt");
    ComboBox* cbo = new ComboBox(this, "cbo", vbComboDropdown);
    ListBox* lst = new ListBox(this, "lst");
    CheckBox* chk = new CheckBox(this, "chk", "Check");
    OptionButton* opt = new OptionButton(this, "opt", "Option");
    CommandButton* btn = new CommandButton(this, "btn", "Button");

    FocusForm() {
        int top = 0;
        for (Control* c : findChildren<Control*>()) {
            c->Move(120, top += 400, 1500, 330);
            connect(c, &Control::GotFocus, this, [this, c] { note(c->objectName(), "GotFocus"); });
            connect(c, &Control::LostFocus, this, [this, c] { note(c->objectName(), "LostFocus"); });
            connect(c, &Control::Validate, this, [this, c](bool&) { note(c->objectName(), "Validate"); });
        }
        cbo->AddItem("one");
        connect(cbo, &ComboBox::KeyDown, this, [this](int& code, int shift) { note("cbo", key("KeyDown", code, shift)); });
        connect(cbo, &ComboBox::KeyPress, this, [this](int& ascii) { note("cbo", key("KeyPress", ascii)); });
        connect(cbo, &ComboBox::KeyUp, this, [this](int& code, int shift) { note("cbo", key("KeyUp", code, shift)); });
        connect(txt, &TextBox::KeyPress, this, [this](int& ascii) { note("txt", key("KeyPress", ascii)); });
        connect(this, &Form::KeyDown, this, [this](int& code, int shift) {
            note("form", key("KeyDown", code, shift));
            if (code == vbKeyTab && shift == 2) code = 0;  // Ctrl+Tab is the form's
        });
        connect(this, &Form::KeyPress, this, [this](int& ascii) {
            note("form", key("KeyPress", ascii));
            if (ascii == 'a' && retypeTo) ascii = retypeTo;
        });
        setClientSize(3000, 3200);
    }

    void note(const QString& who, const std::string& what) { log.push_back(who.toStdString() + "." + what); }
    static std::string key(const char* event, int code, int shift = -1) {
        return std::string(event) + " " + std::to_string(code) + (shift >= 0 ? " " + std::to_string(shift) : "");
    }
};

// Sends a key press and release to the focus widget, as the keyboard does.
void type(int qtKey, Qt::KeyboardModifiers mods, const QString& text) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QKeyEvent down(QEvent::KeyPress, qtKey, mods, text);
    QApplication::sendEvent(focus, &down);
    QKeyEvent up(QEvent::KeyRelease, qtKey, mods, text);
    QApplication::sendEvent(focus, &up);
}

class FocusKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        f = Forms::LoadNew<FocusForm>("frmFocus");
        ASSERT_TRUE(windowtest::showActive(f));
        focus(f->txt);
        f->log.clear();
    }
    void TearDown() override {
        if (f) f->Unload();
        windowtest::qtPumpUntil([this] { return f.isNull(); }, 5000);
    }
    void focus(Control* c) {
        c->SetFocus();
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return f->ActiveControl() == c; }, 5000));
    }
    QPointer<FocusForm> f;
};

TEST_F(FocusKeysTest, FocusMovesRaiseValidateLostFocusAndGotFocusInOrder) {
    focus(f->cbo);
    focus(f->lst);
    focus(f->chk);
    focus(f->opt);
    focus(f->btn);
    focus(f->btn);  // already there: nothing
    focus(f->txt);
    const Events expected = {
        "txt.Validate", "txt.LostFocus", "cbo.GotFocus",  "cbo.Validate", "cbo.LostFocus", "lst.GotFocus",
        "lst.Validate", "lst.LostFocus", "chk.GotFocus",  "chk.Validate", "chk.LostFocus", "opt.GotFocus",
        "opt.Validate", "opt.LostFocus", "btn.GotFocus",  "btn.Validate", "btn.LostFocus", "txt.GotFocus",
    };
    EXPECT_EQ(f->log, expected);
}

TEST_F(FocusKeysTest, LeavingTheWindowAndComingBackRaisesNoFocusEvents) {
    QWidget other;
    ASSERT_TRUE(windowtest::showActive(&other));
    ASSERT_TRUE(windowtest::showActive(f));
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return QApplication::focusWidget() != nullptr; }, 5000));
    EXPECT_EQ(f->log, Events{});
}

TEST_F(FocusKeysTest, KeyPreviewShowsTheFormEachKeyBeforeItsControl) {
    focus(f->cbo);
    f->log.clear();
    type(Qt::Key_Return, Qt::NoModifier, "\r");  // without preview: the combo box alone
    f->setKeyPreview(true);
    type(Qt::Key_Return, Qt::NoModifier, "\r");
    type(Qt::Key_Tab, Qt::ControlModifier, "\t");  // the form takes the key: the combo box sees only its release
    const Events expected = {
        "cbo.KeyDown 13 0", "cbo.KeyPress 13", "cbo.KeyUp 13 0",
        "form.KeyDown 13 0", "form.KeyPress 13", "cbo.KeyDown 13 0", "cbo.KeyPress 13", "cbo.KeyUp 13 0",
        "form.KeyDown 9 2", "cbo.KeyUp 9 2",
    };
    EXPECT_EQ(f->log, expected);
}

TEST_F(FocusKeysTest, ACharacterTheFormChangesReachesTheControlChanged) {
    f->setKeyPreview(true);
    f->retypeTo = 'B';
    type(Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_EQ(f->txt->Text(), "B");
    EXPECT_EQ(f->log, (Events{"form.KeyDown 65 0", "form.KeyPress 97", "txt.KeyPress 66"}));
}

}  // namespace
