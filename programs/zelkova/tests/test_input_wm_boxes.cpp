// Boxes and the keyboard, made for real on a desktop of the test's own: a box takes the keys only
// of a user who can have seen it, the keys typed meanwhile reach the window they were typed for
// (or the user is told), and after a wait the keyboard is where the user's last click put it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "programs/zelkova/tests/input_wm_testing.h"

using namespace inputwm;

namespace {

// Acts on the box whose text holds part as the user does, from the event loop the box waits in:
// act runs each poll while the box is up and framed, until it says it is done. A box left up past
// the bound fails the test and is closed, so the test ends with its verdict.
class OnBox final : public QObject {
public:
    OnBox(std::string part, std::function<bool(QMessageBox*)> act) : m_part(std::move(part)), m_act(std::move(act)) {
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start(Desktop::kPollMs);
        m_watchdog.setSingleShot(true);
        connect(&m_watchdog, &QTimer::timeout, this, [this] {
            m_poll.stop();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && holdsPart(b)) {
                    ADD_FAILURE() << "the box \"" << m_part << "\" was left up";
                    b->reject();
                }
        });
        m_watchdog.start(kBudgetMs * 2);
    }
    bool done = false;

private:
    bool holdsPart(const QMessageBox* b) const { return b->text().toStdString().find(m_part) != std::string::npos; }
    void poll() {
        if (done || m_acting) return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w);
                b && b->isVisible() && holdsPart(b) && g_desktop->frameOf(xid(b)).has_value()) {
                m_acting = true;
                done = m_act(b);
                m_acting = false;
                if (done) m_poll.stop();
                return;
            }
    }
    std::string m_part;
    std::function<bool(QMessageBox*)> m_act;
    QTimer m_poll, m_watchdog;
    bool m_acting = false;
};

// Key releases (of one key, or of any) that reach the program from the window system.
struct KeyCount final : QObject {
    explicit KeyCount(int key = 0) : m_key(key) { qApp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o->isWindowType() && e->type() == QEvent::KeyRelease && e->spontaneous() &&
            (!m_key || static_cast<QKeyEvent*>(e)->key() == m_key))
            ++count;
        return false;
    }
    int m_key;
    int count = 0;
};

bool holds(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

// While a command waits the user clicks the Terminal's command box, types VER, and clicks the
// main window: once the wait is over the main window is active for the program and the window
// system alike, and the next key goes there, not into the command box.
TEST_F(InputUnderWindowManager, AfterAWaitTheKeysGoToTheWindowOfTheLastHeldClick) {
    TEST_PRIVATE_NETWORK();
    start();
    QWidget* commandBox = openTerminal();
    ASSERT_TRUE(commandBox);
    auto* list = qobject_cast<QComboBox*>(commandBox);
    QWidget* main = &m_program->main();
    auto* blank = main->findChild<nvforms::Label*>(QStringLiteral("Info2"));
    ASSERT_TRUE(list && blank);
    g_desktop->clickTitle(xid(main));
    ASSERT_TRUE(pumpUntil([&] { return activeOnScreen(main); }));
    takeControlPausedAt([&] {
        clickOn(commandBox);
        ASSERT_TRUE(pumpUntil([&] { return testsupport::sameWindow(g_desktop->activeWindow(), xid(commandBox)); }));
        g_desktop->type("VER");
        ASSERT_TRUE(pumpUntil([] { return nvforms::HeldInputCount() >= 8; })) << nvforms::HeldInputCount();
        clickOn(blank);
        ASSERT_TRUE(pumpUntil([&] { return testsupport::sameWindow(g_desktop->activeWindow(), xid(main)); }));
        ASSERT_TRUE(pumpUntil([] { return nvforms::HeldInputCount() >= 10; })) << nvforms::HeldInputCount();
    });
    ASSERT_TRUE(settled([&] { return list->currentText() == "VER" && !nvforms::Busy(); }))
        << list->currentText().toStdString();
    EXPECT_TRUE(pumpUntil([&] { return activeOnScreen(main); }));
    KeyCount keys;
    g_desktop->type("q");
    ASSERT_TRUE(pumpUntil([&] { return keys.count >= 1; }));
    ASSERT_TRUE(settled([] { return !nvforms::Busy(); }));
    EXPECT_EQ(list->currentText().toStdString(), "VER") << "the key went into the Terminal";
}

// A line the camera refuses at once brings its box up while the user types the next line on at
// once, at a user's pace: the box takes none of those keys, and once the user has answered it
// with a click the next line reaches the camera whole; or, when a key of it came before the box
// had the keyboard and went nowhere, none of the line is sent and the user is told.
// The telling is read as it is made: when both lines are lost, their words are the same.
TEST_F(InputUnderWindowManager, ALineTypedOnAsARefusalBoxComesReachesTheCameraWhole) {
    TEST_PRIVATE_NETWORK();
    start();
    QWidget* commandBox = openTerminal();
    ASSERT_TRUE(commandBox);
    const int returnKey = returnKeycode();
    ASSERT_NE(returnKey, 0);
    nvforms::Prompter* scripted = nvforms::setPrompter(nullptr);
    for (const int delayMs : {40, 150}) {
        SCOPED_TRACE(delayMs);
        const size_t from = m_a->commandLog().size();
        pid_t typing = -1;
        const size_t toldBefore = m_told.size();
        const auto lost = [&] {
            return std::any_of(m_told.begin() + static_cast<long>(toldBefore), m_told.end(),
                               [](const std::string& t) { return t.find("Your typing") != std::string::npos; });
        };
        // Once both Enters have reached the program, so has every key the user typed (the toolkit
        // drops a key for a window the box blocks unseen: the window system's are counted).
        KeysSent enters(returnKey);
        OnBox refusal("command error", [&](QMessageBox* box) {
            if (!ended(typing) || enters.count < 2) return false;
            clickOn(box->button(QMessageBox::Ok));
            return true;
        });
        typing = startTyping({"TRIGGER ?", "VERIFY ?"}, delayMs);
        ASSERT_TRUE(settled([&] { return refusal.done && (linesOfA(from).size() >= 2 || lost()) && !nvforms::Busy(); }))
            << testing::PrintToString(linesOfA(from));
        if (lost())
            EXPECT_EQ(linesOfA(from), (std::vector<std::string>{"TRIGGER ?"})) << testing::PrintToString(m_told);
        else
            EXPECT_EQ(linesOfA(from), (std::vector<std::string>{"TRIGGER ?", "VERIFY ?"}));
        ASSERT_TRUE(pumpUntil([&] { return ended(typing); }));
    }
    nvforms::setPrompter(scripted);
}

// Take Control asks its question; the user clicks the Terminal's command box instead and types a
// line there: no letter of it answers the question, so nothing takes control, and once the user
// has answered No with a click the line reaches the camera whole.
TEST_F(InputUnderWindowManager, ALineTypedForTheTerminalUnderAQuestionAnswersNothing) {
    TEST_PRIVATE_NETWORK();
    start();
    QWidget* commandBox = openTerminal();
    ASSERT_TRUE(commandBox);
    nvforms::Prompter* scripted = nvforms::setPrompter(nullptr);
    const size_t from = m_a->commandLog().size();
    int step = 0;
    OnBox question("Do you wish to control the camera", [&](QMessageBox* box) {
        if (step == 0) {
            clickOn(commandBox);
            step = 1;
        } else if (step == 1 && activeOnScreen(box)) {
            g_desktop->type("VERIFY ?");
            g_desktop->key("Return");
            step = 2;
        } else if (step == 2 && nvforms::HeldInputCount() >= 18) {
            clickOn(box->button(QMessageBox::No));
            return true;
        }
        return false;
    });
    OnBox declined("Cannot change settings without control", [&](QMessageBox* box) {
        clickOn(box->button(QMessageBox::Ok));
        return true;
    });
    QTimer::singleShot(0, [] { click(camToolbar().Buttons(QStringLiteral("control"))); });
    ASSERT_TRUE(settled([&] { return question.done && declined.done && !linesOfA(from).empty() && !nvforms::Busy(); }))
        << testing::PrintToString(linesOfA(from)) << " told: " << infoLine();
    EXPECT_FALSE(holds(linesOfA(from), "CONTROL")) << testing::PrintToString(linesOfA(from));
    EXPECT_EQ(linesOfA(from), (std::vector<std::string>{"VERIFY ?"}));
    nvforms::setPrompter(scripted);
}

// "Control Lost" comes over the idle Terminal and takes the keyboard; a while later the user
// turns to the Terminal with a click on its command box (told that the click did nothing while
// the box waits) and types a line: the box takes none of it, and once the user has answered it
// the line reaches the camera whole, or the user was told it did nothing.
TEST_F(InputUnderWindowManager, ABoxTheUserTurnedAwayFromTakesNoneOfTheLine) {
    TEST_PRIVATE_NETWORK();
    start();
    QWidget* commandBox = openTerminal();
    ASSERT_TRUE(commandBox);
    nvforms::Prompter* scripted = nvforms::setPrompter(nullptr);
    passFromTheLoop(1000);
    const size_t from = m_a->commandLog().size();
    const std::string clickTold = "Your click did nothing: \"Control Lost\" waits for an answer.";
    int step = 0;
    OnBox lost("Programming control was lost.", [&](QMessageBox* box) {
        // The user rests until the box has the keyboard, and time passes for the program too: on
        // a loaded machine the click that opened the Terminal may be taken in only as the box
        // comes, which then waits for the user's pause before it takes the keyboard.
        if (step == 0 && !activeOnScreen(box)) {
            m_program->clock().advance(Desktop::kPollMs);
        } else if (step == 0) {
            m_program->clock().advance(3000);
            clickOn(commandBox);
            step = 1;
        } else if (step == 1 && infoLine() == clickTold) {
            g_desktop->type("TRIG ?");
            g_desktop->key("Return");
            step = 2;
        } else if (step == 2 && (nvforms::HeldInputCount() >= 14 || infoLine() != clickTold)) {
            clickOn(box->button(QMessageBox::Ok));
            return true;
        }
        return false;
    });
    QTimer::singleShot(0, [] {
        nvforms::MsgBox("Programming control was lost.", nvforms::vbOKOnly, std::string("Control Lost"));
    });
    ASSERT_TRUE(settled([&] { return lost.done && (!linesOfA(from).empty() || infoLine() != clickTold); }))
        << testing::PrintToString(linesOfA(from)) << " told: " << infoLine() << "; step " << step
        << ", box up: " << (boxWith("Programming control was lost.") != nullptr);
    ASSERT_TRUE(settled([] { return !nvforms::Busy(); }));
    if (linesOfA(from).empty())
        EXPECT_NE(infoLine().find("Your typing"), std::string::npos) << infoLine();
    else
        EXPECT_EQ(linesOfA(from), (std::vector<std::string>{"TRIG ?"}));
    nvforms::setPrompter(scripted);
}

// The Terminal is active while the user changes the camera: its command box greys for the change
// and comes back with the focus, so a line typed afterwards reaches the new camera.
TEST_F(InputUnderWindowManager, ALineTypedAfterACameraChangeReachesTheNewCamera) {
    TEST_PRIVATE_NETWORK();
    start();
    QWidget* commandBox = openTerminal();
    ASSERT_TRUE(commandBox);
    ASSERT_TRUE(activeOnScreen(commandBox));
    bool greyed = false;
    QObject watching;
    QObject::connect(qApp, &QApplication::focusChanged, &watching, [&](QWidget*, QWidget*) {
        greyed = greyed || !commandBox->isEnabled();
    });
    click(buttonCaptioned("CAM-B"));
    ASSERT_TRUE(pumpUntil([&] {
        greyed = greyed || !commandBox->isEnabled();
        return greyed && commandBox->isEnabled() && connectionFlag(&_ImageConnection::get_IsConnected);
    })) << "greyed: " << greyed;
    ASSERT_TRUE(activeOnScreen(commandBox));
    const size_t from = m_b->commandLog().size();
    g_desktop->type("VERIFY ?");
    g_desktop->key("Return");
    EXPECT_TRUE(settled([&] {
        return holds(linesFrom(m_b->commandLog(), from, [](const std::string& l) { return !l.empty(); }), "VERIFY ?");
    })) << testing::PrintToString(m_b->commandLog());
}

// The user has typed a line into the Terminal when Take Control's question comes; the Enter that
// ends the line, pressed as the question has the keyboard, is the line's: it answers nothing, and
// once the user has answered No with a click the line reaches the camera whole.
TEST_F(InputUnderWindowManager, TheEnterEndingALineAsAQuestionComesIsTheLines) {
    TEST_PRIVATE_NETWORK();
    start();
    QWidget* commandBox = openTerminal();
    ASSERT_TRUE(commandBox);
    const int returnKey = returnKeycode();
    ASSERT_NE(returnKey, 0);
    auto* list = qobject_cast<QComboBox*>(commandBox);
    ASSERT_TRUE(list);
    g_desktop->type("VERIFY ?");
    ASSERT_TRUE(pumpUntil([&] { return list->currentText() == "VERIFY ?"; })) << list->currentText().toStdString();
    nvforms::Prompter* scripted = nvforms::setPrompter(nullptr);
    const size_t from = m_a->commandLog().size();
    const size_t toldFrom = m_told.size();
    KeysSent enters(returnKey);
    bool pressed = false;
    OnBox question("Do you wish to control the camera", [&](QMessageBox* box) {
        if (!pressed && activeOnScreen(box)) {
            g_desktop->key("Return");
            pressed = true;
        } else if (pressed && enters.count >= 1) {
            clickOn(box->button(QMessageBox::No));
            return true;
        }
        return false;
    });
    OnBox declined("Cannot change settings without control", [&](QMessageBox* box) {
        clickOn(box->button(QMessageBox::Ok));
        return true;
    });
    QTimer::singleShot(0, [] { click(camToolbar().Buttons(QStringLiteral("control"))); });
    ASSERT_TRUE(settled([&] { return question.done && declined.done && !linesOfA(from).empty() && !nvforms::Busy(); }))
        << testing::PrintToString(linesOfA(from)) << " told: " << testing::PrintToString(m_told);
    EXPECT_EQ(linesOfA(from), (std::vector<std::string>{"VERIFY ?"}));
    EXPECT_EQ(m_told.size(), toldFrom) << testing::PrintToString(m_told);
    nvforms::setPrompter(scripted);
}

// While a line waits for the paused camera the user clicks Take Control, then the Terminal's
// command box, and types on: "VER" before the question comes, "IFY ?" and Enter once it is up.
// None of it answers the question, and none goes to the main window the held click made active:
// once the user has answered No with a click, "VERIFY ?" reaches the camera whole and the
// Terminal is still open.
TEST_F(InputUnderWindowManager, KeysHeldUnderAQuestionGoToTheWindowTheyWereTypedIn) {
    TEST_PRIVATE_NETWORK();
    start();
    QWidget* commandBox = openTerminal();
    ASSERT_TRUE(commandBox);
    QPointer<nvforms::Form> terminal = nvforms::Forms::find(QStringLiteral("BasicTerminal"));
    ASSERT_TRUE(terminal);
    const int returnKey = returnKeycode();
    ASSERT_NE(returnKey, 0);
    KeysSent returns(returnKey);
    nvforms::Prompter* scripted = nvforms::setPrompter(nullptr);
    const size_t from = m_a->commandLog().size();
    int step = 0;
    OnBox question("Do you wish to control the camera", [&](QMessageBox* box) {
        if (step == 0) {
            g_desktop->type("IFY ?");
            g_desktop->key("Return");
            step = 1;
        } else if (step == 1 && returns.count >= 2) {
            clickOn(box->button(QMessageBox::No));
            return true;
        }
        return false;
    });
    OnBox declined("Cannot change settings without control", [&](QMessageBox* box) {
        clickOn(box->button(QMessageBox::Ok));
        return true;
    });
    m_pauseA.at("TRIG ?", [&] {
        clickOn(camToolbar().Buttons(QStringLiteral("control"))->widget());
        clickOn(commandBox);
        ASSERT_TRUE(pumpUntil([&] { return testsupport::sameWindow(g_desktop->activeWindow(), xid(commandBox)); }));
        g_desktop->type("VER");
        ASSERT_TRUE(pumpUntil([] { return nvforms::HeldInputCount() >= 10; })) << nvforms::HeldInputCount();
    });
    g_desktop->type("TRIG ?");
    g_desktop->key("Return");
    ASSERT_TRUE(settled([&] { return question.done && declined.done && linesOfA(from).size() >= 2 && !nvforms::Busy(); }))
        << testing::PrintToString(linesOfA(from)) << " told: " << infoLine();
    EXPECT_EQ(linesOfA(from), (std::vector<std::string>{"TRIG ?", "VERIFY ?"}));
    EXPECT_TRUE(terminal && terminal->isVisible()) << "the Terminal was closed";
    nvforms::setPrompter(scripted);
}
