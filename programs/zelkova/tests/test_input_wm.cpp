// Input a user makes while the main program waits for a camera, made for real: the program's
// windows are on a desktop of the test's own (Xvfb managed by openbox) and every click and key
// goes through the window system by xdotool, so the window manager activates, stacks and focuses
// windows as it does for a user. CAM-A stops before it handles a chosen line, as a camera the
// user paused does; what the user does meanwhile acts once the program's wait has ended, where
// the user aimed it.
#include <gtest/gtest.h>

#include "programs/zelkova/tests/desktop_main_testing.h"
#include "programs/zelkova/tests/input_wm_testing.h"

// The desktop's toolkit plugin asks the session bus for its services, and the bus library keeps a
// block it never frees: the leak checker of a checked build leaves that library's blocks out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

using namespace inputwm;

// A box that tells (OK alone) comes up by itself while a Terminal line waits and the user goes
// on typing the next line: the keys go to the Terminal (held, then sent), not to the box, which
// the user has not read; the box stays up, and a click on the main window leaves it above that
// window, until the user clicks its OK.
TEST_F(InputUnderWindowManager, ABoxThatComesByItselfTakesNoKeysAndStaysAbove) {
    TEST_PRIVATE_NETWORK();
    start();
    QWidget* commandBox = openTerminal();
    ASSERT_TRUE(commandBox);
    nvforms::Prompter* scripted = nvforms::setPrompter(nullptr);  // the boxes as the user sees them
    QPointer<QMessageBox> box;
    const auto findBox = [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->windowTitle() == "Control Lost") box = b;
        return box && g_desktop->frameOf(xid(box)).has_value();
    };
    m_pauseA.at("TRIG ?", [&] {
        QTimer::singleShot(0, [] { nvforms::MsgBox("Programming control was lost.", nvforms::vbOKOnly, std::string("Control Lost")); });
        ASSERT_TRUE(pumpUntil(findBox));
        g_desktop->type("VERIFY ?");
        g_desktop->key("Return");
        // Each key a press and a release, Enter too.
        ASSERT_TRUE(pumpUntil([] { return nvforms::HeldInputCount() >= 18; })) << nvforms::HeldInputCount();
    });
    const size_t from = m_a->commandLog().size();
    g_desktop->type("TRIG ?");
    g_desktop->key("Return");
    ASSERT_TRUE(settled([&] { return linesOfA(from).size() >= 2; })) << testing::PrintToString(linesOfA(from));
    EXPECT_EQ(linesOfA(from), (std::vector<std::string>{"TRIG ?", "VERIFY ?"}));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible()) << "the box was answered by keys typed for the Terminal";

    // A click on the main window's title bar: the main window comes up, the box stays above it.
    QWidget* main = &m_program->main();
    g_desktop->clickTitle(xid(main));
    ASSERT_TRUE(pumpUntil([&] { return testsupport::sameWindow(g_desktop->activeWindow(), xid(main)); }));
    ASSERT_TRUE(box);
    EXPECT_GT(stackIndex(xid(box)), stackIndex(xid(main))) << testing::PrintToString(stacking());
    EXPECT_TRUE(box->isVisible());
    keepScreen("zelkova_box_over_the_main_window");

    clickOn(box->button(QMessageBox::Ok));
    EXPECT_TRUE(pumpUntil([&] { return !box || !box->isVisible(); }));
    nvforms::setPrompter(scripted);
}

// Ctrl+T, then a line typed and entered, while the main window waits for CAM-A: the shortcut
// opens the Terminal once the wait has ended and the line goes into it, as it would have with no
// wait, so the camera gets it.
TEST_F(InputUnderWindowManager, KeysAfterAHeldShortcutGoToTheWindowItOpens) {
    TEST_PRIVATE_NETWORK();
    start();
    // Keys that went astray may open a modal window in the main window's place: it is closed
    // after the bound, so the test ends with its verdict.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    watchdog.start(kBudgetMs);
    takeControlPausedAt([&] {
        g_desktop->key("ctrl+t");
        g_desktop->type("TRIG ?");
        g_desktop->key("Return");
        ASSERT_TRUE(pumpUntil([] { return nvforms::HeldInputCount() >= 16; })) << nvforms::HeldInputCount();
    });
    const size_t from = m_a->commandLog().size();
    ASSERT_TRUE(settled([&] {
        const std::vector<std::string> lines = linesOfA(from);
        return std::find(lines.begin(), lines.end(), "TRIG ?") != lines.end();
    })) << testing::PrintToString(linesOfA(from));
    nvforms::Form* terminal = nvforms::Forms::find(QStringLiteral("BasicTerminal"));
    ASSERT_TRUE(terminal);
    EXPECT_TRUE(terminal->isVisible());
    EXPECT_EQ(nvforms::Forms::find(QStringLiteral("AddCamera")), nullptr);
}

// A click on a camera button while the main window waits for CAM-A; meanwhile a button comes in
// where the clicked one was and moves it right: the click acts on the button the user clicked.
TEST_F(InputUnderWindowManager, AHeldClickActsOnTheButtonItWasMadeOnThoughItMoved) {
    TEST_PRIVATE_NETWORK();
    start();
    nvforms::Button* camB = buttonCaptioned("CAM-B");
    ASSERT_TRUE(camB);
    int decoyClicks = 0;
    takeControlPausedAt([&] {
        clickOn(camB->widget());
        ASSERT_TRUE(pumpUntil([] { return nvforms::HeldInputCount() >= 2; }));
        const int was = camB->widget()->x();
        nvforms::Button* decoy = camToolbar().Buttons().Add(camB->Index(), QStringLiteral("decoy"), QStringLiteral("Decoy"));
        ASSERT_TRUE(decoy);
        QObject::connect(decoy->widget(), &QToolButton::pressed, [&] { ++decoyClicks; });
        ASSERT_TRUE(pumpUntil([&] { return camB->widget()->x() > was; })) << "the clicked button moved right";
    });
    ASSERT_TRUE(settled([] { return focusName() == "CAM-B"; })) << focusName();
    EXPECT_EQ(decoyClicks, 0);
}

// While the main window waits for CAM-A the user types a line into the Terminal, then turns to
// the main window with a click on its title bar: the line goes to the camera, and the main window,
// the user's last choice, is the active one once it has gone, so the next key goes there.
TEST_F(InputUnderWindowManager, TheWindowTheUserChoseLastStaysActiveAfterTheWait) {
    TEST_PRIVATE_NETWORK();
    start();
    QWidget* commandBox = openTerminal();
    ASSERT_TRUE(commandBox);
    QWidget* main = &m_program->main();
    takeControlPausedAt([&] {
        clickOn(commandBox);
        ASSERT_TRUE(pumpUntil([&] { return testsupport::sameWindow(g_desktop->activeWindow(), xid(commandBox)); }));
        g_desktop->type("TRIG ?");
        g_desktop->key("Return");
        ASSERT_TRUE(pumpUntil([] { return nvforms::HeldInputCount() >= 16; })) << nvforms::HeldInputCount();
        g_desktop->clickTitle(xid(main));
        ASSERT_TRUE(pumpUntil([&] { return testsupport::sameWindow(g_desktop->activeWindow(), xid(main)); }));
    });
    const size_t from = m_a->commandLog().size();
    ASSERT_TRUE(settled([&] {
        const std::vector<std::string> lines = linesOfA(from);
        return std::find(lines.begin(), lines.end(), "TRIG ?") != lines.end();
    })) << testing::PrintToString(linesOfA(from));
    EXPECT_TRUE(pumpUntil([&] {
        return QApplication::activeWindow() == main && testsupport::sameWindow(g_desktop->activeWindow(), xid(main));
    })) << "active: " << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
}

// Enter on the box that tells a typed line was refused answers the box, once: the Enter's release
// that comes to the command box after it sends nothing, so the camera got the line once and the
// box does not come back. The user sends the line again on purpose and holds Enter down on the
// box that comes: the press answers it, and the repeats and the release that reach the command
// box after it send nothing either. The refused line stays in the box, replaced by the next one.
TEST_F(InputUnderWindowManager, EnterOnTheRefusalBoxAnswersItOnceAndSendsNothing) {
    TEST_PRIVATE_NETWORK();
    start();
    QWidget* commandBox = openTerminal();
    ASSERT_TRUE(commandBox);
    nvforms::Prompter* scripted = nvforms::setPrompter(nullptr);
    BoxCount boxes("command error");
    const size_t from = m_a->commandLog().size();
    // The box waits for its answer in an event loop of its own: the user acts on it from there,
    // once for each box, when it is up and has the keyboard.
    std::function<void()> onBox;
    int answered = 0;
    QPointer<QMessageBox> last;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QMessageBox* box = boxWith("command error");
        if (!box || box == last || !activeOnScreen(box) || !onBox) return;
        last = box;
        ++answered;
        // The user reads the box before answering it: keys pressed the instant it shows are
        // not its.
        m_program->clock().advance(1000);
        onBox();
    });
    user.start(Desktop::kPollMs);
    // A box nobody answers would hold the test in its loop: after the bound it is told and closed.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (QMessageBox* box = boxWith("command error")) {
            ADD_FAILURE() << "the box was left unanswered; active: "
                          << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "none")
                          << ", on the screen: " << g_desktop->activeWindow() << " box " << xid(box);
            box->reject();
        }
    });
    watchdog.start(kBudgetMs);
    const auto answeredAndBack = [&](int times) {
        return settled([&] { return answered == times && !boxWith("command error") && activeOnScreen(commandBox); });
    };

    onBox = [] {
        keepScreen("zelkova_terminal_refusal");
        g_desktop->key("Return");
    };
    g_desktop->type("TRIGGER ?");
    g_desktop->key("Return");
    ASSERT_TRUE(answeredAndBack(1)) << "the box that answers the user's Enter takes the keyboard";
    EXPECT_EQ(linesOfA(from), (std::vector<std::string>{"TRIGGER ?"}));
    EXPECT_EQ(boxes.count, 1);

    // Sent again on purpose, and Enter held down on its box until repeats come.
    RepeatCount repeats;
    bool repeated = false;
    onBox = [&] {
        g_desktop->x("xdotool keydown Return");
        repeated = pumpUntil([&] { return repeats.count >= 5; });
        g_desktop->x("xdotool keyup Return");
    };
    g_desktop->key("Return");
    ASSERT_TRUE(answeredAndBack(2));
    ASSERT_TRUE(repeated) << "the desktop repeats no key held down";
    // The next line typed replaces the refused one; it tells when all before it has reached the camera.
    onBox = nullptr;
    g_desktop->type("VERIFY ?");
    g_desktop->key("Return");
    ASSERT_TRUE(settled([&] { return linesOfA(from).size() >= 3 || boxes.count > 2; }))
        << testing::PrintToString(linesOfA(from));
    EXPECT_EQ(linesOfA(from), (std::vector<std::string>{"TRIGGER ?", "TRIGGER ?", "VERIFY ?"}));
    EXPECT_EQ(returnsOfA(from), 3) << "a carriage return for each Enter pressed in the command box";
    EXPECT_EQ(boxes.count, 2);
    nvforms::setPrompter(scripted);
}

// A trigger text the camera never answers holds its word: the same text entered again is refused
// unsent after its wait, with a box, while the user goes on typing the next line at a user's
// pace. The box takes none of those keys: the camera gets the next line whole, and the box is
// still up, above the Terminal, for the user to read and answer.
TEST_F(InputUnderWindowManager, ARefusalBoxComingWhileTheUserTypesTakesNoneOfTheKeys) {
    TEST_PRIVATE_NETWORK();
    start();
    m_a->setSetting("TRIG U", "\"GO\"");
    QWidget* commandBox = openTerminal();
    ASSERT_TRUE(commandBox);
    nvforms::Prompter* scripted = nvforms::setPrompter(nullptr);
    auto* list = qobject_cast<QComboBox*>(commandBox);
    ASSERT_TRUE(list);
    for (const int delayMs : {100, 150, 300}) {
        SCOPED_TRACE(delayMs);
        // The first GO goes out and is never answered: its wait ends and the box empties.
        const size_t first = m_a->commandLog().size();
        g_desktop->type("GO");
        g_desktop->key("Return");
        ASSERT_TRUE(settled([&] { return linesOfA(first).size() == 1 && list->currentText().isEmpty() && !nvforms::Busy(); }));
        const size_t from = m_a->commandLog().size();
        ASSERT_TRUE(typePaced({"GO", "VERIFY ?"}, delayMs));
        ASSERT_TRUE(settled([&] { return !linesOfA(from).empty() && !nvforms::Busy(); }))
            << testing::PrintToString(linesOfA(from)) << " box: " << list->currentText().toStdString();
        EXPECT_EQ(linesOfA(from), (std::vector<std::string>{"VERIFY ?"}));
        QMessageBox* box = boxWith("GO was not sent");
        ASSERT_TRUE(box) << "the box was answered by keys typed for the Terminal";
        EXPECT_GT(stackIndex(xid(box)), stackIndex(xid(commandBox))) << testing::PrintToString(stacking());
        keepScreen("zelkova_refusal_while_typing");
        clickOn(box->button(QMessageBox::Ok));
        ASSERT_TRUE(pumpUntil([&] { return !boxWith("GO was not sent"); }));
        // The camera answers the trigger text no more: the next GO may go out again.
        clickOn(commandBox);
        ASSERT_TRUE(pumpUntil([&] { return activeOnScreen(commandBox); }));
    }
    nvforms::setPrompter(scripted);
}

// Another computer takes control of CAM-A while the user types a line into the Terminal: the
// refresh's "Control Lost" box comes mid-line and takes none of the keys, so the camera gets the
// line whole and the box stays above its window. Once the user pauses it takes the keyboard, and
// Space or Enter answers it, never a button of the window below.
TEST_F(InputUnderWindowManager, TheRefreshsControlLostBoxTakesNoKeysTypedForTheTerminal) {
    TEST_PRIVATE_NETWORK();
    start();
    m_program->prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
    ASSERT_TRUE(m_program->main().TakeControl());
    ASSERT_TRUE(pumpUntil([] { return connectionFlag(&_ImageConnection::get_HaveControl); }));
    passFromTheLoop(500);
    QWidget* commandBox = openTerminal();
    ASSERT_TRUE(commandBox);
    nvforms::Prompter* scripted = nvforms::setPrompter(nullptr);
    const size_t from = m_a->commandLog().size();
    m_a->setController("192.168.7.7");
    m_a->announceNow();
    auto* list = qobject_cast<QComboBox*>(commandBox);
    ASSERT_TRUE(list);
    // Mid-line, the refresh runs and finds control taken.
    pid_t typing = startTyping({"VERIFY ?"}, 150);
    ASSERT_TRUE(pumpUntil([&] { return list->currentText().size() >= 3; })) << list->currentText().toStdString();
    QMessageBox* box = nullptr;
    for (int tick = 0; tick < 4 && !box; ++tick) {
        passFromTheLoop(500);
        box = boxWith("Control of the camera was taken by");
    }
    ASSERT_TRUE(box) << "the refresh told nothing";
    EXPECT_LT(list->currentText().size(), 8) << "the box came after the line";
    ASSERT_TRUE(pumpUntil([&] { return ended(typing); }));
    ASSERT_TRUE(settled([&] { return !linesOfA(from).empty(); }));
    EXPECT_EQ(linesOfA(from), (std::vector<std::string>{"VERIFY ?"}));
    ASSERT_TRUE(box = boxWith("Control of the camera was taken by")) << "answered by keys typed for the Terminal";
    EXPECT_GT(stackIndex(xid(box)), stackIndex(xid(commandBox))) << testing::PrintToString(stacking());
    EXPECT_FALSE(activeOnScreen(box));

    // The user pauses: the box takes the keyboard, and Space answers it.
    passFromTheLoop(1000);
    ASSERT_TRUE(pumpUntil([&] { return activeOnScreen(box); }));
    keepScreen("zelkova_control_lost_after_the_pause");
    g_desktop->key("space");
    ASSERT_TRUE(pumpUntil([&] { return !boxWith("Control of the camera was taken by"); }));
    EXPECT_EQ(linesOfA(from), (std::vector<std::string>{"VERIFY ?"}));
    EXPECT_TRUE(list->currentText().isEmpty());
    nvforms::setPrompter(scripted);
}

// A box that comes by itself during a wait (taking control, giving it up), with the main window
// active and a toolbar button focused: once the wait has ended and the user pauses, the box takes
// the keyboard and Space or Enter answers it; no button of the main window is pressed.
TEST_F(InputUnderWindowManager, SpaceOrEnterWithTheBoxUpAnswersTheBox) {
    TEST_PRIVATE_NETWORK();
    start();
    QWidget* main = &m_program->main();
    nvforms::Button* add = camToolbar().Buttons(QStringLiteral("addcamera"));
    nvforms::Button* control = camToolbar().Buttons(QStringLiteral("control"));
    ASSERT_TRUE(add && control);
    QPointer<QMessageBox> box;
    // During the wait, the box as the user sees it.
    const auto boxComes = [&] {
        QTimer::singleShot(0, [] {
            nvforms::Prompter* scripted = nvforms::setPrompter(nullptr);
            nvforms::MsgBox("Programming control was lost.", nvforms::vbOKOnly, std::string("Control Lost"));
            nvforms::setPrompter(scripted);
        });
        ASSERT_TRUE(pumpUntil([&] {
            box = boxWith("Programming control was lost.");
            return box && g_desktop->frameOf(xid(box)).has_value();
        }));
    };
    struct Case {
        const char* key;
        bool take;  // taking control waits; else giving it up does
    };
    for (const Case& c : {Case{"space", true}, Case{"Return", false}}) {
        SCOPED_TRACE(c.key);
        add->widget()->setFocus();
        if (c.take) {
            takeControlPausedAt(boxComes);
        } else {
            m_pauseA.at("RELEASE", boxComes);
            click(control);
        }
        ASSERT_TRUE(settled([&] { return box && box->isVisible() && activeOnScreen(main); }));
        passFromTheLoop(1000);
        ASSERT_TRUE(pumpUntil([&] { return activeOnScreen(box); })) << "the box takes the keyboard after a pause";
        g_desktop->key(c.key);
        EXPECT_TRUE(pumpUntil([&] { return !box || !box->isVisible(); }));
        EXPECT_EQ(nvforms::Forms::find(QStringLiteral("AddCamera")), nullptr);
        EXPECT_TRUE(pumpUntil([&] { return activeOnScreen(main); }));
    }
}

// While a command waits the user types into the Terminal; a box comes by itself, and the user
// turns to it with a click on its title bar. Once the wait has ended and the typed keys have gone
// to the Terminal, the box is still the active window: the Return the user presses for it answers
// it and sends nothing.
TEST_F(InputUnderWindowManager, ABoxTheUserTurnedToDuringAWaitStaysActiveAfterIt) {
    TEST_PRIVATE_NETWORK();
    start();
    QWidget* commandBox = openTerminal();
    ASSERT_TRUE(commandBox);
    auto* list = qobject_cast<QComboBox*>(commandBox);
    ASSERT_TRUE(list);
    nvforms::Prompter* scripted = nvforms::setPrompter(nullptr);
    QPointer<QMessageBox> box;
    m_pauseA.at("TRIG ?", [&] {
        g_desktop->type("VER");
        ASSERT_TRUE(pumpUntil([] { return nvforms::HeldInputCount() >= 6; })) << nvforms::HeldInputCount();
        QTimer::singleShot(0, [] { nvforms::MsgBox("Programming control was lost.", nvforms::vbOKOnly, std::string("Control Lost")); });
        ASSERT_TRUE(pumpUntil([&] {
            box = boxWith("Programming control was lost.");
            return box && g_desktop->frameOf(xid(box)).has_value();
        }));
        EXPECT_FALSE(activeOnScreen(box)) << "the box came while the user typed";
        g_desktop->clickTitle(xid(box));
        ASSERT_TRUE(pumpUntil([&] { return testsupport::sameWindow(g_desktop->activeWindow(), xid(box)); }));
    });
    const size_t from = m_a->commandLog().size();
    g_desktop->type("TRIG ?");
    g_desktop->key("Return");
    ASSERT_TRUE(settled([&] { return list->currentText() == "VER" && !nvforms::Busy(); }))
        << list->currentText().toStdString();
    EXPECT_TRUE(pumpUntil([&] { return activeOnScreen(box); })) << "the box the user turned to is active again";
    g_desktop->key("Return");
    EXPECT_TRUE(pumpUntil([&] { return !box || !box->isVisible(); }));
    ASSERT_TRUE(settled([] { return !nvforms::Busy(); }));
    EXPECT_EQ(linesOfA(from), (std::vector<std::string>{"TRIG ?"}));
    EXPECT_EQ(list->currentText(), "VER");
    nvforms::setPrompter(scripted);
}

namespace {

// The button of a check box or option control of a window, by the control's name.
QAbstractButton* buttonIn(QWidget* window, const char* name) {
    QWidget* control = window ? window->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button;
    return control ? control->findChild<QAbstractButton*>() : nullptr;
}

// A click on a check box's square, made with the pointer.
void clickOnTheBox(QAbstractButton* box) {
    const QPoint at = box->mapTo(box->window(), QPoint(8, box->height() / 2));
    g_desktop->clickAt(xid(box), at.x(), at.y());
}

// The write the main window's Beeper entry makes next.
std::string beeperWrite() {
    return zelkova::g_MainForm->menu("Beeper")->Checked() ? "BEEP N" : "BEEP Y";
}

}  // namespace

// This program holds control of CAM-A and the user clicks "Release" while a write waits; meanwhile
// control is released elsewhere, so the refresh turns the button into "Take Control" (and tells
// "Control Lost"; the write is refused). The held click was made to give control up: it asks nothing, sends nothing, and
// the status bar says that it did nothing, until control is taken again and the button reads
// "Release" once more.
TEST_F(InputUnderWindowManager, AHeldReleaseAfterControlWasLostAsksNothingAndIsTold) {
    TEST_PRIVATE_NETWORK();
    start();
    nvforms::Button* control = camToolbar().Buttons(QStringLiteral("control"));
    ASSERT_TRUE(control);
    m_program->prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
    click(control);
    m_program->prompts().checkAllAsked();
    ASSERT_TRUE(pumpUntil([&] {
        m_a->announceNow();
        m_program->clock().advance(500);
        return control->Caption() == QLatin1String("Release");
    })) << control->Caption().toStdString();
    m_program->prompts()
        .expectMessage(nvforms::vbOK)
        .title("Control Lost")
        .text("Control of the camera was released elsewhere\r\nTake Control again to change its settings");
    m_pauseA.at(beeperWrite(), [&] {
        clickOn(control->widget());
        ASSERT_TRUE(pumpUntil([] { return nvforms::HeldInputCount() >= 2; })) << nvforms::HeldInputCount();
        m_a->setController("");
        ASSERT_TRUE(pumpUntil([&] {
            m_a->announceNow();
            m_program->clock().advance(500);
            return control->Caption() == QLatin1String("Take Control");
        })) << control->Caption().toStdString();
    });
    // The camera refuses the write once control has gone elsewhere, and the program says so.
    m_program->prompts().expectMessage(nvforms::vbOK).title("Error in writing a setting to camera");
    const size_t from = m_a->commandLog().size();
    m_program->main().menu("Beeper")->Click();
    const std::string told = "Your click on \"Release\" did nothing: it now reads \"Take Control\".";
    EXPECT_TRUE(settled([&] { return infoLine() == told; })) << infoLine();
    m_program->prompts().checkAllAsked();
    const std::vector<std::string> lines = linesOfA(from);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "CONTROL"), 0) << testing::PrintToString(lines);
    EXPECT_EQ(control->Caption().toStdString(), "Take Control");
    // Control taken again: the button reads "Release" again, and the words saying otherwise go.
    m_program->prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
    click(control);
    m_program->prompts().checkAllAsked();
    ASSERT_TRUE(pumpUntil([&] {
        m_a->announceNow();
        m_program->clock().advance(500);
        return control->Caption() == QLatin1String("Release");
    })) << control->Caption().toStdString();
    EXPECT_TRUE(settled([&] { return infoLine() != told; })) << infoLine();
}

// Ctrl+I and then abc typed while a write waits; when the write ends, "Select Images" opens and the
// user types XY into it as soon as it is up: the file name reads abcXY, the keys in the order made.
TEST_F(InputUnderWindowManager, KeysAfterAHeldCtrlIGoIntoSelectImagesBeforeKeysTypedThere) {
    TEST_PRIVATE_NETWORK();
    start();
    QTimer watchdog;  // a dialog left open by keys gone astray is closed after the bound
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    watchdog.start(kBudgetMs * 2);
    // "Select Images" as the user sees it: once the window manager has made it the active window,
    // XY is typed into it, and the dialog is cancelled with what its file name reads.
    std::string fileName = "(no dialog)";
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
        if (pumpUntil([&] { return testsupport::sameWindow(g_desktop->activeWindow(), xid(dialog)); }))
            g_desktop->type("XY");
        pumpUntil([&] { return name && name->text().size() >= 5; });
        fileName = name ? name->text().toStdString() : "(no file name)";
        dialog->close();
    };
    qApp->installEventFilter(&opening);
    nvforms::Prompter* scripted = nullptr;
    takeControlPausedAt([&] {
        scripted = nvforms::setPrompter(nullptr);  // "Select Images" as the user sees it
        g_desktop->key("ctrl+i");
        g_desktop->type("abc");
        ASSERT_TRUE(pumpUntil([] { return nvforms::HeldInputCount() >= 10; })) << nvforms::HeldInputCount();
    });
    EXPECT_TRUE(settled([&] { return fileName != "(no dialog)"; })) << fileName;
    qApp->removeEventFilter(&opening);
    if (scripted) nvforms::setPrompter(scripted);
    EXPECT_EQ(fileName, "abcXY");
}

// The match dialog is open (Apply greyed, no edit yet); while the Beeper write waits the user ticks
// "EnableText Matching" and clicks Apply, which the tick brings back: the match setting is written.
TEST_F(InputUnderWindowManager, ATickThenAClickOnTheGreyedApplyDuringAWriteWritesTheMatchSetting) {
    TEST_PRIVATE_NETWORK();
    start();
    m_a->setSetting("MATCHEX", "N \"LOT 42\" 0 1 1 10");
    m_program->prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
    m_program->main().menu("menuMatchMode")->Click();
    m_program->prompts().checkAllAsked();
    nvforms::Form* match = nvforms::Forms::find(QStringLiteral("frmMatch"));
    ASSERT_TRUE(match);
    ASSERT_TRUE(managed(match));
    QAbstractButton* tick = buttonIn(match, "enableTextMatching");
    QAbstractButton* apply = buttonIn(match, "btnApply");
    ASSERT_TRUE(tick && apply);
    ASSERT_TRUE(pumpUntil([&] { return tick->isEnabled(); }));
    ASSERT_FALSE(tick->isChecked());
    ASSERT_FALSE(apply->isEnabled());
    m_pauseA.at(beeperWrite(), [&] {
        clickOnTheBox(tick);
        clickOn(apply);
        ASSERT_TRUE(pumpUntil([] { return nvforms::HeldInputCount() >= 4; })) << nvforms::HeldInputCount();
    });
    const size_t from = m_a->commandLog().size();
    m_program->main().menu("Beeper")->Click();
    const auto matchWrite = [&] {
        for (const std::string& line : linesOfA(from))
            if (line.rfind("MATCHEX T", 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(settled(matchWrite)) << testing::PrintToString(linesOfA(from));
    EXPECT_EQ(m_a->setting("MATCHEX").substr(0, 1), "T");
}

int main(int argc, char** argv) { return zelkovatest::runTestsOnADesktop(argc, argv, inputwm::g_desktop); }
