// The fixture of the tests of input a user makes while the main program waits, made for real:
// the program's windows are on a desktop of the test's own (Xvfb managed by openbox) and every
// click and key goes through the window system by xdotool, so the window manager activates,
// stacks and focuses windows as it does for a user. CAM-A stops before it handles a chosen line,
// as a camera the user paused does.
#pragma once

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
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
#include <cctype>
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

namespace inputwm {

using namespace zelkovatest;
using testsupport::Desktop;

// The desktop of the process that runs a test (in its private network); see main.
inline Desktop* g_desktop = nullptr;

// The window system's id of w's window, as xdotool takes it.
inline std::string xid(const QWidget* w) {
    std::ostringstream os;
    os << "0x" << std::hex << static_cast<unsigned long long>(w->window()->winId());
    return os.str();
}

// Where the window manager stacks the windows, lowest first.
inline std::vector<std::string> stacking() {
    std::vector<std::string> out;
    const std::string line = g_desktop->x("xprop -root _NET_CLIENT_LIST_STACKING");
    static const std::regex id("0x[0-9a-fA-F]+");
    for (std::sregex_iterator it(line.begin(), line.end(), id), end; it != end; ++it) out.push_back(it->str());
    return out;
}
inline int stackIndex(const std::string& window) {
    const std::vector<std::string> s = stacking();
    for (std::size_t i = 0; i < s.size(); ++i)
        if (testsupport::sameWindow(s[i], window)) return static_cast<int>(i);
    return -1;
}

// Pumps the program's events as its wait does until cond holds; bounded.
inline bool pumpUntil(const std::function<bool()>& cond) {
    return windowtest::qtPumpUntil(cond, kBudgetMs);
}

// The main window's status bar line where it tells what came to nothing.
inline std::string infoLine() {
    auto* pane = zelkova::g_MainForm->findChild<nvforms::Label*>(QStringLiteral("Info2"));
    return pane ? pane->Caption().trimmed().toStdString() : std::string("(no status bar)");
}

// The releases of one key (by its keycode) the window system sent the program, wherever they went:
// to a window a box blocks too, whose keys the toolkit drops unseen. Once the last Return typed
// has come, so has every key typed before it.
class KeysSent final : public QAbstractNativeEventFilter {
public:
    explicit KeysSent(int keycode) : m_keycode(keycode) { qApp->installNativeEventFilter(this); }
    ~KeysSent() override { qApp->removeNativeEventFilter(this); }
    KeysSent(const KeysSent&) = delete;
    KeysSent& operator=(const KeysSent&) = delete;
    // An X key release is event 3, its keycode at byte 1.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const auto* bytes = static_cast<const unsigned char*>(message);
        if (type == "xcb_generic_event_t" && bytes && (bytes[0] & 0x7f) == 3 && bytes[1] == m_keycode) ++count;
        return false;
    }
    int count = 0;

private:
    int m_keycode;
};

// Another program on the desktop (xmessage) with a window of its own, which the user can make
// active and type into: its keys reach no window of this program.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& log) {
        // In the screen's far corner, away from this program's windows, which open nearer the top
        // left: a click aimed at them never lands on it.
        m_pid = testsupport::spawnProgram({"xmessage", "-geometry", "+1000+880", "-title", "Other Program", "another program"},
                                          {"DISPLAY=" + g_desktop->display()}, log);
    }
    ~OtherProgram() { testsupport::stopProgram(m_pid); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    // Its window once the window manager has framed it, or "". It names no process of its own
    // (_NET_WM_PID): it is found by its title.
    std::string window() const {
        std::string id;
        Desktop::waitFor([&] {
            const std::string found = g_desktop->x("xdotool search --name '^Other Program$'");
            if (found.empty() || !std::isdigit(static_cast<unsigned char>(found[0]))) return false;
            std::ostringstream hex;
            hex << "0x" << std::hex << std::stoul(found);
            id = hex.str();
            return g_desktop->frameOf(id).has_value();
        });
        return id;
    }

private:
    pid_t m_pid = -1;
};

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
        // The Terminal tells input that did nothing over itself, in a tool tip that comes and goes;
        // these tests read every telling in one place, the main window's status line.
        // Each telling is also kept as it comes: words told again are the same text in the line.
        nvforms::SetDroppedInputNotice(terminal, [this](const QString& text) {
            if (text.isEmpty()) return;
            m_told.push_back(text.toStdString());
            if (!zelkova::g_MainForm) return;
            if (auto* pane = zelkova::g_MainForm->findChild<nvforms::Label*>(QStringLiteral("Info2")))
                pane->setCaption(text);
        });
        clickOn(list->inner());
        if (!pumpUntil([&] { return list->inner()->hasFocus() || list->inner()->isAncestorOf(QApplication::focusWidget()); }))
            return nullptr;
        return list->inner();
    }
    // The keycode of Return, read from a Return the user presses in the Terminal's empty command
    // box (which sends nothing); 0 when it did not come.
    static int returnKeycode() {
        struct Read final : QObject {
            Read() { qApp->installEventFilter(this); }
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::KeyRelease && e->spontaneous() &&
                    static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return)
                    keycode = static_cast<int>(static_cast<QKeyEvent*>(e)->nativeScanCode());
                return false;
            }
            int keycode = 0;
        } read;
        g_desktop->key("Return");
        pumpUntil([&] { return read.keycode != 0; });
        return read.keycode;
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
    pid_t startTyping(const std::vector<std::string>& lines, int delayMs) { return g_desktop->startTyping(lines, delayMs); }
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

    // What the Terminal told the user of input that did nothing, in order, words repeated too.
    std::vector<std::string> m_told;
    CleanRegistry m_registry;
    kittest::CameraPause m_pauseA;
    std::unique_ptr<camsim::Camera> m_a, m_b;
    std::unique_ptr<Program> m_program;
};

}  // namespace inputwm
