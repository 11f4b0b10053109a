// Whose window a key acts on, made for real on a desktop of the test's own: a box answered after
// the user came to it from another program gives the keyboard back to the window it is about in
// this program; Enter and Escape pressed in the main window act on the main window, not on a
// dialog it owns; a box that came over a modal dialog stays above it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "programs/zelkova/tests/input_wm_testing.h"

using namespace inputwm;

namespace {

// The check box or the field of a window, by the control's name.
template <class T>
T* innerOf(QWidget* window, const char* name) {
    QWidget* control = window ? window->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
    if (auto* inner = qobject_cast<T*>(control)) return inner;
    return control ? control->findChild<T*>() : nullptr;
}

// Key releases that reach the program from the window system: once a key's release has come, what
// its press set off has begun.
struct KeyReleases final : QObject {
    KeyReleases() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o->isWindowType() && e->type() == QEvent::KeyRelease && e->spontaneous()) ++count;
        return false;
    }
    int count = 0;
};

}  // namespace

// The user works in another program while this one's Terminal is open; another client takes
// CAM-A's control, and "Control Lost" comes over the Terminal without the keyboard. The user comes
// to the box (a click on its OK, or Alt+Tab and Space) and answers it: the keyboard is back in the
// Terminal, not in the other program, and the line typed next reaches CAM-A.
TEST_F(InputUnderWindowManager, ABoxAnsweredAfterAnotherProgramGivesTheKeyboardBackToItsWindow) {
    TEST_PRIVATE_NETWORK();
    if (!testsupport::haveProgram("xmessage")) GTEST_SKIP() << "xmessage is not installed";
    start();
    m_program->prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
    ASSERT_TRUE(m_program->main().TakeControl());
    ASSERT_TRUE(pumpUntil([] { return connectionFlag(&_ImageConnection::get_HaveControl); }));
    passFromTheLoop(500);  // the refresh knows control held
    QWidget* commandBox = openTerminal();
    ASSERT_TRUE(commandBox);
    auto* list = qobject_cast<QComboBox*>(commandBox);
    ASSERT_TRUE(list);
    testsupport::TempDir dir;
    OtherProgram other(dir.file("xmessage.log"));
    const std::string otherWindow = other.window();
    ASSERT_FALSE(otherWindow.empty()) << "the other program showed no window";
    nvforms::Prompter* scripted = nvforms::setPrompter(nullptr);
    for (const bool altTab : {false, true}) {
        SCOPED_TRACE(altTab ? "Alt+Tab and Space" : "a click on OK");
        const size_t from = m_a->commandLog().size();
        g_desktop->activate(otherWindow);
        ASSERT_TRUE(pumpUntil([&] { return testsupport::sameWindow(g_desktop->activeWindow(), otherWindow); }));
        m_a->setController("192.168.7.7");
        m_a->announceNow();
        // The program's clock moves as time goes, so its refresh runs and finds control taken.
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [this] { m_program->clock().advance(300); });
        ticker.start(300);
        QMessageBox* box = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (box = boxWith("Control of the camera was taken by")) != nullptr; }))
            << "the refresh told nothing";
        ticker.stop();
        ASSERT_TRUE(pumpUntil([&] { return g_desktop->frameOf(xid(box)).has_value(); }));
        EXPECT_TRUE(testsupport::sameWindow(g_desktop->activeWindow(), otherWindow)) << "the box took the keyboard";
        if (altTab) {
            g_desktop->key("alt+Tab");
            ASSERT_TRUE(pumpUntil([&] { return activeOnScreen(box); })) << "Alt+Tab went elsewhere";
            g_desktop->key("space");
        } else {
            clickOn(box->button(QMessageBox::Ok));
        }
        ASSERT_TRUE(pumpUntil([&] { return !boxWith("Control of the camera was taken by"); }));
        m_a->setController("");
        const bool back = pumpUntil([&] { return activeOnScreen(commandBox); });
        EXPECT_TRUE(back) << "the keyboard is in " << g_desktop->activeWindow() << " (the other program: " << otherWindow
                          << ")";
        if (back) {
            ASSERT_TRUE(typePaced({"VERIFY ?"}, 60));
            EXPECT_TRUE(settled([&] { return !linesOfA(from).empty(); })) << "the line reached no camera";
            EXPECT_EQ(linesOfA(from), (std::vector<std::string>{"VERIFY ?"}));
        }
        // Control taken again for the next row, the question answered by the test.
        nvforms::setPrompter(scripted);
        m_program->prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
        ASSERT_TRUE(m_program->main().TakeControl());
        ASSERT_TRUE(pumpUntil([] { return connectionFlag(&_ImageConnection::get_HaveControl); }));
        passFromTheLoop(500);
        nvforms::setPrompter(nullptr);
    }
    nvforms::setPrompter(scripted);
}

// The Match dialog, owned by the main window and modeless, holds an edit (the text match ticked,
// "K7" typed); the user clicks the main window's blank and presses Enter, then Escape: neither
// presses the dialog's OK or Cancel, so the camera gets no write and the edit stays.
TEST_F(InputUnderWindowManager, EnterAndEscapeInTheMainWindowLeaveTheMatchDialogAlone) {
    TEST_PRIVATE_NETWORK();
    start();
    m_program->prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
    m_program->main().menu("menuMatchMode")->Click();
    m_program->prompts().checkAllAsked();
    nvforms::Form* match = nvforms::Forms::find(QStringLiteral("frmMatch"));
    ASSERT_TRUE(match);
    ASSERT_TRUE(managed(match));
    auto* tick = innerOf<QAbstractButton>(match, "enableTextMatching");
    auto* field = innerOf<QLineEdit>(match, "m_ed(0)");
    ASSERT_TRUE(tick && field);
    ASSERT_TRUE(pumpUntil([&] { return tick->isEnabled(); }));
    clickOn(tick);
    ASSERT_TRUE(pumpUntil([&] { return tick->isChecked() && field->isEnabled(); }));
    clickOn(field);
    ASSERT_TRUE(pumpUntil([&] { return field->hasFocus(); }));
    field->selectAll();
    g_desktop->type("K7");
    g_desktop->key("Tab");
    ASSERT_TRUE(settled([&] { return field->text() == "K7" && !field->hasFocus(); })) << field->text().toStdString();
    const size_t from = m_a->commandLog().size();
    QWidget* main = &m_program->main();
    auto* blank = main->findChild<nvforms::Label*>(QStringLiteral("Info2"));
    ASSERT_TRUE(blank);
    clickOn(blank);
    ASSERT_TRUE(pumpUntil([&] { return activeOnScreen(main); }));
    KeyReleases releases;
    for (const char* key : {"Return", "Escape"}) {
        SCOPED_TRACE(key);
        const int before = releases.count;
        g_desktop->key(key);
        ASSERT_TRUE(settled([&] { return releases.count > before && !nvforms::Busy(); })) << "the key did not come";
        EXPECT_TRUE(linesOfA(from).empty()) << testing::PrintToString(linesOfA(from));
        ASSERT_TRUE(nvforms::Forms::find(QStringLiteral("frmMatch")) == match && match->isVisible())
            << "the key closed the Match dialog";
        EXPECT_EQ(field->text().toStdString(), "K7");
    }
}

// "Select Images" is open and the user types a file name when a box comes by itself, without the
// keyboard, over the dialog; the user clicks the file name field again: the window manager raises
// the modal dialog, and the box, still up, is above it again, where the user can read and answer
// it.
TEST_F(InputUnderWindowManager, ABoxOverSelectImagesStaysAboveItWhenTheUserClicksTheDialog) {
    TEST_PRIVATE_NETWORK();
    start();
    m_program->prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
    ASSERT_TRUE(m_program->main().TakeControl());
    ASSERT_TRUE(pumpUntil([] { return connectionFlag(&_ImageConnection::get_HaveControl); }));
    QTimer watchdog;  // a dialog left open is closed after the bound
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    watchdog.start(kBudgetMs * 3);
    std::string outcome = "(no dialog)";
    struct Opening : QObject {
        std::function<void(QWidget*)> shown;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show && o->isWidgetType()) {
                auto* w = static_cast<QWidget*>(o);
                if (w->isWindow() && w->windowTitle() == QLatin1String("Select Images"))
                    QTimer::singleShot(0, w, [this, w] { shown(w); });
            }
            return false;
        }
    } opening;
    opening.shown = [&](QWidget* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name || !pumpUntil([&] { return testsupport::sameWindow(g_desktop->activeWindow(), xid(dialog)); })) {
            outcome = "the dialog did not become active";
            dialog->close();
            return;
        }
        clickOn(name);
        g_desktop->type("abc");
        pumpUntil([&] { return name->text().endsWith(QStringLiteral("abc")); });
        QTimer::singleShot(0, [] { nvforms::MsgBox("Programming control was lost.", nvforms::vbOKOnly, std::string("Control Lost")); });
        QMessageBox* box = nullptr;
        pumpUntil([&] { return (box = boxWith("Programming control was lost.")) && g_desktop->frameOf(xid(box)).has_value(); });
        if (!box) {
            outcome = "no box came";
        } else {
            outcome = stackIndex(xid(box)) > stackIndex(xid(dialog)) ? "above" : "under as it came";
            if (outcome == "above") {
                clickOn(name);
                if (!pumpUntil([&] { return stackIndex(xid(box)) > stackIndex(xid(dialog)) && !activeOnScreen(box); }))
                    outcome = "under after the click: " + testing::PrintToString(stacking());
                keepScreen("zelkova_box_over_select_images");
            }
            if (QMessageBox* up = boxWith("Programming control was lost.")) {
                clickOn(up->button(QMessageBox::Ok));
                pumpUntil([] { return !boxWith("Programming control was lost."); });
            }
        }
        dialog->close();
    };
    qApp->installEventFilter(&opening);
    nvforms::Prompter* scripted = nvforms::setPrompter(nullptr);
    g_desktop->key("ctrl+i");
    EXPECT_TRUE(pumpUntil([&] { return outcome != "(no dialog)"; }));
    qApp->removeEventFilter(&opening);
    nvforms::setPrompter(scripted);
    EXPECT_EQ(outcome, "above");
}
