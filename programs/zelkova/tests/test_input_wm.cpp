// Input a user makes while the main program waits for a camera, made for real: the program's
// windows are on a desktop of the test's own (Xvfb managed by openbox) and every click and key
// goes through the window system by xdotool, so the window manager activates, stacks and focuses
// windows as it does for a user. CAM-A stops before it handles a chosen line, as a camera the
// user paused does; what the user does meanwhile acts once the program's wait has ended, where
// the user aimed it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "forms/controls.h"
#include "forms/lists.h"
#include "forms/form.h"
#include "forms/labels.h"
#include "forms/eventloop.h"
#include "forms/inputgate.h"
#include "forms/menus.h"
#include "forms/prompter.h"
#include "kit/tests/camerapause_testing.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "programs/zelkova/tests/camerabuttons_testing.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "sim/camera.h"
#include "testsupport/desktop.h"
#include "testsupport/process.h"
#include "testsupport/privatenet.h"
#include "testsupport/testmain_folders.h"

// The desktop's toolkit plugin asks the session bus for its services, and the bus library keeps a
// block it never frees: the leak checker of a checked build leaves that library's blocks out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using namespace zelkovatest;
using testsupport::Desktop;

// The desktop of the process that runs a test (in its private network); see main.
Desktop* g_desktop = nullptr;

// The window system's id of w's window, as xdotool takes it.
std::string xid(const QWidget* w) {
    std::ostringstream os;
    os << "0x" << std::hex << static_cast<unsigned long long>(w->window()->winId());
    return os.str();
}

// Where the window manager stacks the windows, lowest first.
std::vector<std::string> stacking() {
    std::vector<std::string> out;
    const std::string line = g_desktop->x("xprop -root _NET_CLIENT_LIST_STACKING");
    static const std::regex id("0x[0-9a-fA-F]+");
    for (std::sregex_iterator it(line.begin(), line.end(), id), end; it != end; ++it) out.push_back(it->str());
    return out;
}
int stackIndex(const std::string& window) {
    const std::vector<std::string> s = stacking();
    for (std::size_t i = 0; i < s.size(); ++i)
        if (testsupport::sameWindow(s[i], window)) return static_cast<int>(i);
    return -1;
}

// Pumps the program's events as its wait does until cond holds; bounded.
bool pumpUntil(const std::function<bool()>& cond) {
    return windowtest::qtPumpUntil(cond, kBudgetMs);
}

// CAM-A and CAM-B on the camera buttons, CAM-A connected and pausable, the main window active.
class InputUnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = Desktop::missing();
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (scripts/setup.sh installs it)";
    }
    void TearDown() override { m_pauseA.end(); }

    void start() {
        ASSERT_TRUE(g_desktop) << "no desktop in the test's process";
        ASSERT_TRUE(registerServers());
        setMachineValue("ZkSplashEnabled", "0");
        camsim::CameraConfig a = simulated("127.0.0.2", "CAM-A");
        a.activity = m_pauseA.hook();
        m_a = std::make_unique<camsim::Camera>(a);
        m_b = std::make_unique<camsim::Camera>(simulated("127.0.0.3", "CAM-B"));
        ASSERT_TRUE(m_a->start());
        ASSERT_TRUE(m_b->start());
        storeValues("Cameras", {{"NumCameras", "2"}, {"1", "CAM-A"}, {"2", "CAM-B"}});
        m_program = std::make_unique<Program>();
        m_program->start();
        ASSERT_TRUE(discovered(*m_a, "CAM-A"));
        ASSERT_TRUE(discovered(*m_b, "CAM-B"));
        click(buttonCaptioned("CAM-A"));
        ASSERT_TRUE(pumpUntil([] { return connectionFlag(&_ImageConnection::get_IsConnected); }));
        ASSERT_TRUE(windowtest::showActive(&m_program->main()));
        ASSERT_TRUE(managed(&m_program->main()));
    }
    // The window is on the screen, framed by the window manager, and the program knows it active.
    static bool managed(QWidget* w) {
        return pumpUntil([&] {
            return g_desktop->frameOf(xid(w)).has_value() && testsupport::sameWindow(g_desktop->activeWindow(), xid(w));
        });
    }
    // A click at the middle of w, made with the pointer.
    static void clickOn(QWidget* w) {
        const QPoint at = w->mapTo(w->window(), w->rect().center());
        g_desktop->clickAt(xid(w), at.x(), at.y());
    }
    // Control of CAM-A asked with the control button; CAM-A stops at "CONTROL" and meanwhile runs.
    void takeControlPausedAt(std::function<void()> meanwhile) {
        m_program->prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
        m_pauseA.at("CONTROL", std::move(meanwhile));
        click(camToolbar().Buttons(QStringLiteral("control")));
        m_program->prompts().checkAllAsked();
    }
    // The terminal, opened from the menu, its command box with the focus as a click gives it.
    QWidget* openTerminal() {
        m_program->main().menu("Terminal")->action()->trigger();
        nvforms::Form* terminal = nvforms::Forms::find(QStringLiteral("BasicTerminal"));
        if (!terminal || !managed(terminal)) return nullptr;
        auto* list = terminal->findChild<nvforms::ComboBox*>(QStringLiteral("cmbCommand"));
        if (!list || !pumpUntil([&] { return list->isEnabled(); })) return nullptr;
        clickOn(list->inner());
        if (!pumpUntil([&] { return list->inner()->hasFocus() || list->inner()->isAncestorOf(QApplication::focusWidget()); }))
            return nullptr;
        return list->inner();
    }
    // A picture of the whole screen, the window manager's frames included, for a person to look
    // at: only when NORVALE_TEST_SHOTS names a folder.
    static void keepScreen(const std::string& name) {
        const char* folder = std::getenv("NORVALE_TEST_SHOTS");
        if (!folder || !*folder || !testsupport::haveProgram("import")) return;
        pumpUntil([] { return true; });
        g_desktop->x("import -window root '" + std::string(folder) + "/desktop_" + name + ".png'");
    }
    static bool settled(const std::function<bool()>& cond) {
        return pumpUntil([&] { return cond() && nvforms::HeldInputCount() == 0; });
    }
    std::vector<std::string> linesOfA(size_t from) const {
        return linesFrom(m_a->commandLog(), from, [](const std::string& l) { return !l.empty(); });
    }
    // The carriage returns CAM-A got after the first `from` lines (each reaches it as an empty line).
    long returnsOfA(size_t from) const {
        const std::vector<std::string> log = m_a->commandLog();
        return std::count(log.begin() + static_cast<long>(std::min(from, log.size())), log.end(), std::string());
    }
    // Lines typed and entered at a user's pace, a key every delayMs, beside the program, which
    // runs its events meanwhile as it would.
    // One xdotool keeps the pace, running the lines of a script: a program started for each key
    // would take its own start-up time between them on a loaded machine.
    pid_t startTyping(const std::vector<std::string>& lines, int delayMs) {
        const std::string pause = "sleep " + std::to_string(delayMs / 1000.0) + "\n";
        std::string script;
        for (const std::string& line : lines)
            script += "type --delay " + std::to_string(delayMs) + " '" + line + "'\n" + pause + "key Return\n" + pause;
        const std::string file = m_files.file("typing" + std::to_string(++m_scripts) + ".xdo");
        testsupport::writeFile(file, script);
        return testsupport::spawnProgram({"xdotool", file}, {"DISPLAY=" + g_desktop->display()}, "/dev/null");
    }
    bool typePaced(const std::vector<std::string>& lines, int delayMs) {
        pid_t pid = startTyping(lines, delayMs);
        const bool done = pumpUntil([&] { return ended(pid); });
        if (!done) testsupport::stopProgram(pid);
        return done;
    }
    static bool ended(pid_t pid) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        return got == pid || (got < 0 && errno == ECHILD);
    }
    // The clock moves on by ms from the event loop, as the program's timers run: the refresh and
    // the user's pause.
    void passFromTheLoop(int ms) {
        bool ran = false;
        QTimer::singleShot(0, [&, ms] {
            m_program->clock().advance(ms);
            ran = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return ran; }));
    }
    // The visible message box whose text holds part, or null.
    static QMessageBox* boxWith(const std::string& part) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w);
                b && b->isVisible() && b->text().toStdString().find(part) != std::string::npos)
                return b;
        return nullptr;
    }
    static bool activeOnScreen(QWidget* w) {
        return w && QApplication::activeWindow() == w->window() &&
               testsupport::sameWindow(g_desktop->activeWindow(), xid(w));
    }
    // The boxes shown whose text holds a part, counted as they come.
    struct BoxCount final : QObject {
        explicit BoxCount(std::string part) : m_part(std::move(part)) { qApp->installEventFilter(this); }
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show)
                if (auto* b = qobject_cast<QMessageBox*>(o); b && b->text().toStdString().find(m_part) != std::string::npos)
                    ++count;
            return false;
        }
        std::string m_part;
        int count = 0;
    };
    // Repeats of a key held down that reach the program from the window system.
    struct RepeatCount final : QObject {
        RepeatCount() { qApp->installEventFilter(this); }
        bool eventFilter(QObject* o, QEvent* e) override {
            if (o->isWindowType() && e->type() == QEvent::KeyPress && e->spontaneous() &&
                static_cast<QKeyEvent*>(e)->isAutoRepeat())
                ++count;
            return false;
        }
        int count = 0;
    };

    CleanRegistry m_registry;
    testsupport::TempDir m_files;
    int m_scripts = 0;
    kittest::CameraPause m_pauseA;
    std::unique_ptr<camsim::Camera> m_a, m_b;
    std::unique_ptr<Program> m_program;
};

}  // namespace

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

// The main window's status bar line where it tells what came to nothing.
std::string infoLine() {
    auto* pane = zelkova::g_MainForm->findChild<nvforms::Label*>(QStringLiteral("Info2"));
    return pane ? pane->Caption().trimmed().toStdString() : std::string("(no status bar)");
}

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

// Only the process that runs a test (in its private network) has a desktop: Xvfb managed by
// openbox, on which the program's windows are made.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::TestFolders folders;
    testsupport::useOwnDiscoveryPortByDefault();
    setenv("QT_QPA_FONTDIR", "/usr/share/fonts/truetype/dejavu", 0);
    std::unique_ptr<Desktop> desktop;
    if (testsupport::inPrivateNetwork() && Desktop::missing().empty()) {
        desktop = std::make_unique<Desktop>();
        std::string why;
        if (!desktop->start(why)) {
            std::fprintf(stderr, "no desktop: %s\n", why.c_str());
            return 1;
        }
        setenv("DISPLAY", desktop->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        g_desktop = desktop.get();
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
