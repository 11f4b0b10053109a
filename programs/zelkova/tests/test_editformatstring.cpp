// The format string editor in a window of the test's own: keywords and codes put in at the caret,
// the cycle-data submenu greyed by its flag at each opening, the end of an edit on Enter, and the
// property bag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "forms/buttons.h"
#include "forms/form.h"
#include "forms/menus.h"
#include "forms/propertybag.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/textbox.h"
#include "programs/zelkova/setup/editformatstring.h"

namespace {

using zelkova::EditFormatString;

// Every test gets a new form with one editor on it. The tests reach the editor's inner parts by
// object name, so renaming its text box, button or menus breaks them at run time, not when
// compiling.
class FormatEditor : public ::testing::Test {
protected:
    void SetUp() override {
        m_host = new nvforms::Form();
        m_editor = new EditFormatString(m_host);
        m_editor->setGeometry(10, 10, 240, 22);
    }
    void TearDown() override {
        // The editor was created with the form as its parent and goes with it, so m_editor is not
        // deleted separately.
        delete m_host;
        m_prompts.checkAllAsked();
    }
    nvforms::TextBox& field() { return *m_editor->findChild<nvforms::TextBox*>("m_edit"); }
    nvforms::Menu& menu(const char* name) {
        // The search starts at the host form, not at the editor. An element of a menu array is
        // named with its index, as in "menuKeyword(0)".
        nvforms::Menu* m = nvforms::FindMenu(m_host, QString::fromLatin1(name));
        EXPECT_NE(m, nullptr) << name;
        return *m;
    }
    // The Click signal is raised directly, without opening the popup, so whatever the editor does
    // at opening does not run here.
    void choose(const char* name) { emit menu(name).Click(); }
    // The key goes to the line edit inside the text box. sendEvent delivers it before returning,
    // so the effects of the key can be checked right after the call.
    void pressEnter() {
        QLineEdit* line = field().findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(line, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(line, &up);
    }

    nvforms::ScriptedPrompter m_prompts;
    nvforms::Form* m_host = nullptr;
    EditFormatString* m_editor = nullptr;
};

// An item goes in at the start of the selection and does not replace what is selected: "xxABxx"
// with "AB" selected becomes "xx(DATA)ABxx". The caret lands behind the item, here at 2 + 6 = 8,
// and nothing stays selected. The new line item inserts six visible characters, two backslash
// codes, and no real line break.
TEST_F(FormatEditor, ChosenItemsGoInAtTheCaretAndTheCaretFollows) {
    struct Case { const char* text; int start, length; const char* item; const char* result; int caret; };
    const Case cases[] = {
        {"abc", 0, 0, "menuKeyword(0)", "(DATA)abc", 6},
        {"abc", 3, 0, "menuKeyword(0)", "abc(DATA)", 9},
        {"xxABxx", 2, 2, "menuKeyword(0)", "xx(DATA)ABxx", 8},
        {"", 0, 0, "menuKeyword(13)", "\\0d\\0a", 6},
        {"a", 1, 0, "menuCD(7)", "a(CD07)", 7},
        {"a", 0, 0, "menuID(2)", "(ID02)a", 6},
        {"", 0, 0, "menuKeyword(16)", "(UII_WITH_INFO)", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // The text is set first because the start and length are positions within it.
        m_editor->setText(c.text);
        field().setSelStart(c.start);
        field().setSelLength(c.length);
        choose(c.item);
        EXPECT_EQ(m_editor->text().toStdString(), c.result);
        EXPECT_EQ(field().SelStart(), c.caret);
        EXPECT_EQ(field().SelLength(), 0);
    }
    // The caption can say more than the item inserts: this one puts in only "(CD07)".
    EXPECT_EQ(menu("menuCD(7)").Caption().toStdString(), "(CD07) Count of successful decodes");
    EXPECT_EQ(menu("menuKeyword(13)").Caption().toStdString(), "New line (\\0d\\0a)");
}

TEST_F(FormatEditor, TheCycleDataSubmenuFollowsItsFlagAtEachOpening) {
    // Going back to false shows that an opening also greys a submenu that an earlier one had
    // enabled.
    for (bool on : {false, true, false}) {
        SCOPED_TRACE(on);
        m_editor->setCDEnabled(on);
        emit menu("menuPopup").Click();  // the popup opening
        EXPECT_EQ(menu("menuCycleDataFields").Enabled(), on);
        EXPECT_TRUE(menu("menuCycleDataFields").Visible());
        EXPECT_TRUE(menu("menuKeyword(3)").Enabled());
    }
}

// Enter reports an edit even when the text has not changed since the last one, and CloseEdit
// reports one as well. Two Enters and one CloseEdit therefore give three equal entries, and the
// text stays in the field.
TEST_F(FormatEditor, EnterEndsTheEditEachTimeWithTheKey) {
    std::vector<std::pair<std::string, std::string>> edits;
    QObject::connect(m_editor, &EditFormatString::OnEdit, [&](const QString& key, const QString& text) {
        edits.emplace_back(key.toStdString(), text.toStdString());
    });
    m_editor->setKey("3");
    m_editor->setText("(DATA)");
    pressEnter();
    pressEnter();
    m_editor->CloseEdit();
    using E = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(edits, (E{{"3", "(DATA)"}, {"3", "(DATA)"}, {"3", "(DATA)"}}));
    EXPECT_EQ(m_editor->text().toStdString(), "(DATA)");
}

// Only values that differ from their defaults reach the bag, so reading has to supply the default
// for each one that is absent.
TEST_F(FormatEditor, PropertiesRoundTripAndDefaultsAreNotWritten) {
    nvforms::PropertyBag bag;
    m_editor->InitProperties();
    m_editor->WriteProperties(bag);
    EXPECT_EQ(bag.count(), 0);
    m_editor->setBackColor(0x123456);
    m_editor->setEnabled(true);
    m_editor->setBorderStyle(1);
    m_editor->setText("(PID#)");
    m_editor->WriteProperties(bag);
    // The four are the back color, enabled, the border style and the text. Enabled counts although
    // it is set to true, because its default is false; the untouched fore color is not written and
    // reads back as 0.
    EXPECT_EQ(bag.count(), 4);
    // This editor is on the stack and is destroyed at the end of the test, before TearDown deletes
    // the form that is its parent.
    EditFormatString other(m_host);
    other.ReadProperties(bag);
    EXPECT_EQ(other.BackColor(), 0x123456);
    EXPECT_EQ(other.ForeColor(), 0);
    EXPECT_TRUE(other.Enabled());
    EXPECT_EQ(other.BorderStyle(), 1);
    EXPECT_EQ(other.text().toStdString(), "(PID#)");
    // An empty bag puts the defaults back over the values just read; it does not leave them as
    // they were.
    other.ReadProperties(nvforms::PropertyBag());
    EXPECT_EQ(other.text().toStdString(), "Text1");
    EXPECT_FALSE(other.Enabled());
}

// Enabled() is a property that the editor merely keeps, apart from the widget's isEnabled().
// Setting it to false changes what is reported and stored, while the editor, its field and its
// button go on taking input.
TEST_F(FormatEditor, EnabledFalseLeavesFieldAndButtonUsable) {
    m_editor->setEnabled(false);
    EXPECT_FALSE(m_editor->Enabled());
    EXPECT_TRUE(field().isEnabled());
    EXPECT_TRUE(m_editor->findChild<nvforms::CommandButton*>("m_btnKeyword")->isEnabled());
    EXPECT_TRUE(m_editor->isEnabled());
}

}  // namespace
