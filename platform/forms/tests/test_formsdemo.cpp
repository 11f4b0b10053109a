// Drives the demonstration form by object names only, as a user would.
#include <QAbstractButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

#include "platform/forms/demo/demoform.h"
#include "window_testing.h"

namespace {

using namespace nvforms;
using windowtest::Events;

template <class T>
T* named(Form* f, const char* name) {
    T* c = f->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

void typeInto(QWidget* w, const QString& text) {
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(w, &press);
    }
}

QString caption(Form* f, const char* name) { return named<Label>(f, name)->Caption(); }

TEST(FormsDemo, AUserDrivesEveryControlAndClosesTheForm) {
    windowtest::ClockScope time;
    demo::RegisterDemoForm();
    ASSERT_EQ(Forms::find(QString::fromLatin1(demo::kDemoFormName)), nullptr);
    QPointer<Form> form = Forms::get(QString::fromLatin1(demo::kDemoFormName));
    ASSERT_TRUE(form);
    ASSERT_TRUE(windowtest::showActive(form));
    EXPECT_EQ(caption(form, "lblStatus"), "Ready");

    // Typing raises Change; the echo follows the text.
    auto* qty = named<TextBox>(form, "txtQty");
    qty->SetFocus();
    qty->setSelStart(0);
    qty->setSelLength(qty->Text().size());
    typeInto(qty->inner(), "42");
    EXPECT_EQ(qty->Text(), "42");
    EXPECT_EQ(caption(form, "lblEcho"), "42");

    // The button's click validates the text box first; a refusal keeps the click from happening.
    // (The recorder runs after the form's own handler, so it sees the answer.)
    Events seen;
    QObject::connect(qty, &Control::Validate, form,
                     [&](bool& c) { seen.push_back(c ? "Validate(cancelled)" : "Validate"); });
    auto* apply = named<CommandButton>(form, "cmdApply");
    QObject::connect(apply, &CommandButton::Click, form, [&] { seen.push_back("Click"); });
    static_cast<QAbstractButton*>(apply->inner())->click();
    EXPECT_EQ(seen, (Events{"Validate", "Click"}));
    EXPECT_EQ(caption(form, "lblStatus"), "Applied 42");
    seen.clear();
    typeInto(qty->inner(), "x");
    static_cast<QAbstractButton*>(apply->inner())->click();
    EXPECT_EQ(seen, (Events{"Validate(cancelled)"}));
    EXPECT_EQ(caption(form, "lblStatus"), "Quantity must be a whole number");

    // The check box and the menu entry it mirrors.
    auto* verbose = named<CheckBox>(form, "chkVerbose");
    static_cast<QAbstractButton*>(verbose->inner())->click();
    EXPECT_EQ(verbose->Value(), vbChecked);
    EXPECT_TRUE(FindMenu(form, "mnuViewVerbose")->Checked());

    // Picking list entries: the sorted list box by its row, the drop-down list by the keyboard.
    auto* items = named<ListBox>(form, "lstItems");
    static_cast<QListWidget*>(items->inner())->setCurrentRow(1);
    EXPECT_EQ(items->ListIndex(), 1);
    EXPECT_EQ(caption(form, "lblStatus"), "Item Beta");
    EXPECT_EQ(items->ItemData(1), 'B');
    auto* rate = named<ComboBox>(form, "cboRate");
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(rate->inner(), &down);
    EXPECT_EQ(rate->ListIndex(), 0);
    EXPECT_EQ(caption(form, "lblStatus"), "Rate Maximum");

    // The timer ticks once a second on the stepped clock.
    time.clock().advance(999);
    EXPECT_EQ(caption(form, "lblTicks"), "Ticks: 0");
    time.clock().advance(1);
    EXPECT_EQ(caption(form, "lblTicks"), "Ticks: 1");

    // The sample picture shows its back colour.
    const QImage shot = form->grab().toImage();
    auto* sample = named<PictureBox>(form, "picSample");
    const QPoint mid = sample->mapTo(form, sample->rect().center());
    EXPECT_EQ(shot.pixelColor(mid), QColor(0, 255, 0));

    // Closing: the first answer keeps the form, the second lets it go.
    int answer = 1;
    std::vector<int> modes;
    QObject::connect(form, &Form::QueryUnload, form, [&](int& cancel, int mode) {
        modes.push_back(mode);
        cancel = answer;
    });
    form->close();
    EXPECT_EQ(Forms::find(QString::fromLatin1(demo::kDemoFormName)), form.data());
    EXPECT_TRUE(form->isVisible());
    answer = 0;
    form->close();
    EXPECT_EQ(Forms::find(QString::fromLatin1(demo::kDemoFormName)), nullptr);
    EXPECT_EQ(modes, (std::vector<int>{vbFormControlMenu, vbFormControlMenu}));
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return form.isNull(); }, 5000));
}

}  // namespace
