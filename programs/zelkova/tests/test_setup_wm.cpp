// Setup dialogs that send to a slow or silent camera, used for real: the program's windows are on
// a desktop of the test's own (Xvfb managed by openbox) and every click and key goes through the
// window system by xdotool, so the window manager activates, stacks and focuses windows as it
// does for a user. What a write or a copy came to is told to the user in a box the user can see
// and answer, whatever else the user did meanwhile.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "forms/form.h"
#include "forms/inputgate.h"
#include "forms/menus.h"
#include "forms/prompter.h"
#include "kit/connection.h"
#include "kit/eventadaptor.h"
#include "kit/tests/access_testing.h"
#include "kit/tests/camerapause_testing.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/setup/frmpidcopy_rules.h"
#include "programs/zelkova/tests/camerabuttons_testing.h"
#include "programs/zelkova/tests/desktop_main_testing.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "sim/camera.h"
#include "testsupport/desktop.h"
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

std::string xid(const QWidget* w) {
    std::ostringstream os;
    os << "0x" << std::hex << static_cast<unsigned long long>(w->window()->winId());
    return os.str();
}

bool pumpUntil(const std::function<bool()>& cond) { return windowtest::qtPumpUntil(cond, kBudgetMs); }

// The visible message box whose text or title holds part, or null.
QMessageBox* boxWith(const std::string& part) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() &&
                                                      (b->text().toStdString().find(part) != std::string::npos ||
                                                       b->windowTitle().toStdString().find(part) != std::string::npos))
            return b;
    return nullptr;
}

// The message boxes shown, counted as they come.
struct BoxCount final : QObject {
    BoxCount() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && qobject_cast<QMessageBox*>(o)) {
            ++count;
            texts.push_back(static_cast<QMessageBox*>(o)->text().toStdString());
        }
        return false;
    }
    int count = 0;
    std::vector<std::string> texts;
};

// CAM-A, a level 8 camera, connected and controlled by the program; the main window active; the
// boxes as the user sees them.
class SetupUnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = Desktop::missing();
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (scripts/setup.sh installs it)";
    }
    void TearDown() override {
        m_pauseA.end();
        m_probeEvents.unadvise();
        m_probe = nullptr;
        if (m_scripted) nvforms::setPrompter(m_scripted);
    }

    void start() {
        ASSERT_TRUE(g_desktop) << "no desktop in the test's process";
        ASSERT_TRUE(registerServers());
        setMachineValue("ZkSplashEnabled", "0");
        camsim::CameraConfig a = simulated("127.0.0.2", "CAM-A");
        a.level = 8;
        a.activity = m_pauseA.hook();
        m_a = std::make_unique<camsim::Camera>(a);
        ASSERT_TRUE(m_a->start());
        storeValues("Cameras", {{"NumCameras", "1"}, {"1", "CAM-A"}});
        m_program = std::make_unique<Program>();
        m_program->start();
        ASSERT_TRUE(discovered(*m_a, "CAM-A"));
        click(buttonCaptioned("CAM-A"));
        ASSERT_TRUE(pumpUntil([] { return connectionFlag(&_ImageConnection::get_IsConnected); }));
        ASSERT_TRUE(windowtest::showActive(&m_program->main()));
        ASSERT_TRUE(managed(&m_program->main()));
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
        m_scripted = nvforms::setPrompter(nullptr);
        // A box that holds the program in a loop of its own, where the test's steps cannot run, is
        // told and closed after the bound, so the test ends with its verdict.
        QObject::connect(&m_watchdog, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "a box held the program, unanswered: " << box->text().toStdString();
                box->reject();
            }
        });
        m_watchdog.start(kBudgetMs * 3);
    }
    // A wrapper of the test's own on the camera in focus, which hears the program's broadcasts.
    void listenToBroadcasts() {
        m_probe = accesstest::make<zelkit::CommandConnection, _CommandConnection>();
        ASSERT_TRUE(m_probe);
        QObject::connect(&m_probeEvents, &zelkit::EventAdaptor::event, [this](int id, const QVariantList& args) {
            if (id == zelkit::DISPID_OnBroadcastMessage)
                m_broadcasts.push_back(args.value(1).toString().toStdString());
        });
        ASSERT_EQ(m_probeEvents.advise(m_probe.get(), IID___CommandConnection), S_OK);
    }
    static bool managed(QWidget* w) {
        return pumpUntil([&] {
            return g_desktop->frameOf(xid(w)).has_value() && testsupport::sameWindow(g_desktop->activeWindow(), xid(w));
        });
    }
    static void clickOn(QWidget* w) {
        const QPoint at = w->mapTo(w->window(), w->rect().center());
        g_desktop->clickAt(xid(w), at.x(), at.y());
    }
    static bool activeOnScreen(QWidget* w) {
        return w && QApplication::activeWindow() == w->window() &&
               testsupport::sameWindow(g_desktop->activeWindow(), xid(w));
    }
    // The box is up where the user sees it: framed by the window manager and visible.
    static bool onScreen(QWidget* w) { return w && w->isVisible() && g_desktop->frameOf(xid(w)).has_value(); }
    // The user rests a moment (the program's clock moves on from its event loop): a box that came
    // while the user was busy then takes the keyboard.
    void restAMoment() {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            m_program->clock().advance(500);
            ran = true;
        });
        pumpUntil([&] { return ran; });
    }
    static QWidget* control(QWidget* window, const char* name) {
        return window ? window->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
    }
    size_t linesOfA() const { return m_a->commandLog().size(); }
    bool cameraGot(const std::string& line, size_t from) const {
        const std::vector<std::string> log = m_a->commandLog();
        for (size_t i = from; i < log.size(); ++i)
            if (log[i] == line) return true;
        return false;
    }

    CleanRegistry m_registry;
    kittest::CameraPause m_pauseA;
    std::unique_ptr<camsim::Camera> m_a;
    std::unique_ptr<Program> m_program;
    nvforms::Prompter* m_scripted = nullptr;
    nvcom::ComPtr<_CommandConnection> m_probe;
    zelkit::EventAdaptor m_probeEvents;
    std::vector<std::string> m_broadcasts;
    QTimer m_watchdog;
};

}  // namespace

// The I/O assignment editor writes an edit; the camera never answers one line of it, and the user
// presses Esc while the write waits. The Esc closes the editor once the write has ended, and the
// box that tells what was not written comes all the same: it is up where the user sees it, after
// the editor has gone, until the user answers it.
TEST_F(SetupUnderWindowManager, EscDuringAWriteTheCameraNeverAnswersClosesTheEditorAndTheFailureIsShown) {
    TEST_PRIVATE_NETWORK();
    start();
    m_program->main().menu("IOSettings")->Click();
    nvforms::Form* settings = nvforms::Forms::find(QStringLiteral("frmIOSettings"));
    ASSERT_TRUE(settings && managed(settings));
    QWidget* assign = control(settings, "IOAssignCommand");
    ASSERT_TRUE(assign && pumpUntil([&] { return assign->isVisible() && assign->isEnabled(); }));
    clickOn(assign);
    QPointer<nvforms::Form> editor;
    ASSERT_TRUE(pumpUntil([&] {
        editor = nvforms::Forms::find(QStringLiteral("frmIOAssign"));
        return editor && editor->isVisible();
    }));
    ASSERT_TRUE(managed(editor));
    QWidget* tick = control(editor, "PolarityCheck(0)");
    ASSERT_TRUE(tick);
    auto* polarity = qobject_cast<QAbstractButton*>(tick);
    if (!polarity) polarity = tick->findChild<QAbstractButton*>();
    QWidget* apply = control(editor, "btnApply");
    ASSERT_TRUE(polarity && apply);
    ASSERT_TRUE(pumpUntil([&] { return polarity->isEnabled() && polarity->isChecked(); }));
    const QPoint square = polarity->mapTo(editor, QPoint(8, polarity->height() / 2));
    g_desktop->clickAt(xid(editor), square.x(), square.y());
    ASSERT_TRUE(pumpUntil([&] { return !polarity->isChecked() && apply->isEnabled(); }));

    m_a->setScriptedReply("SIGOUT", camsim::ScriptedReply{{}, "", 0});
    BoxCount boxes;
    // The user presses Esc while the write waits for the line the camera never answers.
    bool pressed = false;
    m_pauseA.at("SIGOUT OPTO_OUT1 L", [&] {
        g_desktop->key("Escape");
        pressed = pumpUntil([] { return nvforms::HeldInputCount() >= 2; });
    });
    // The program's clock runs as a wall clock does from here on: the user's pause after the Esc
    // counts, as it does for a user.
    QTimer wallClock;
    QObject::connect(&wallClock, &QTimer::timeout, [&] { m_program->clock().advance(50); });
    wallClock.start(50);
    clickOn(apply);

    // The write waits for the line's answer, then reads the setting back, each for as long as the
    // link lets it: the bound covers both.
    QPointer<QMessageBox> box;
    EXPECT_TRUE(windowtest::qtPumpUntil([&] {
        box = boxWith(zelkova::kWriteErrorTitle);
        return (!editor || !editor->isVisible()) && onScreen(box) && nvforms::HeldInputCount() == 0;
    }, kBudgetMs * 4)) << "editor " << (editor && editor->isVisible() ? "open" : "closed") << ", boxes " << boxes.count;
    EXPECT_TRUE(pressed) << "the Esc was not held during the write";
    ASSERT_TRUE(box);
    EXPECT_NE(box->text().toStdString().find("SIGOUT OPTO_OUT1 L"), std::string::npos) << box->text().toStdString();
    EXPECT_EQ(boxes.count, 1);
    // It stays up, and takes the keyboard once the user rests, until the user answers it.
    ASSERT_TRUE(pumpUntil([&] { return activeOnScreen(box); })) << "the box went, or never took the keyboard";
    g_desktop->key("Return");
    EXPECT_TRUE(pumpUntil([&] { return !box || !box->isVisible(); }));
}

// The I/O assignment editor writes an edit; the camera never answers one line of it, and the user
// presses Return (the editor's OK) while the write waits. The write is not repeated before the
// user has seen why it failed: one box comes, up where the user sees it, the line went once, and
// the editor stays with the user's edit until the user answers the box.
TEST_F(SetupUnderWindowManager, ReturnDuringAWriteTheCameraNeverAnswersDoesNotWriteAgainBeforeTheBox) {
    TEST_PRIVATE_NETWORK();
    start();
    m_program->main().menu("IOSettings")->Click();
    nvforms::Form* settings = nvforms::Forms::find(QStringLiteral("frmIOSettings"));
    ASSERT_TRUE(settings && managed(settings));
    QWidget* assign = control(settings, "IOAssignCommand");
    ASSERT_TRUE(assign && pumpUntil([&] { return assign->isVisible() && assign->isEnabled(); }));
    clickOn(assign);
    QPointer<nvforms::Form> editor;
    ASSERT_TRUE(pumpUntil([&] {
        editor = nvforms::Forms::find(QStringLiteral("frmIOAssign"));
        return editor && editor->isVisible();
    }));
    ASSERT_TRUE(managed(editor));
    QWidget* tick = control(editor, "PolarityCheck(0)");
    ASSERT_TRUE(tick);
    auto* polarity = qobject_cast<QAbstractButton*>(tick);
    if (!polarity) polarity = tick->findChild<QAbstractButton*>();
    QWidget* apply = control(editor, "btnApply");
    ASSERT_TRUE(polarity && apply);
    ASSERT_TRUE(pumpUntil([&] { return polarity->isEnabled() && polarity->isChecked(); }));
    const QPoint square = polarity->mapTo(editor, QPoint(8, polarity->height() / 2));
    g_desktop->clickAt(xid(editor), square.x(), square.y());
    ASSERT_TRUE(pumpUntil([&] { return !polarity->isChecked() && apply->isEnabled(); }));

    const std::string silent = "SIGOUT OPTO_OUT1 L";
    m_a->setScriptedReply("SIGOUT", camsim::ScriptedReply{{}, "", 0});
    BoxCount boxes;
    // The user presses Return while the write waits for the line the camera never answers.
    bool pressed = false;
    m_pauseA.at(silent, [&] {
        g_desktop->key("Return");
        pressed = pumpUntil([] { return nvforms::HeldInputCount() >= 2; });
    });
    QTimer wallClock;
    QObject::connect(&wallClock, &QTimer::timeout, [&] { m_program->clock().advance(50); });
    wallClock.start(50);
    const size_t from = linesOfA();
    clickOn(apply);
    // The editor's writes the camera got since `since` (its read-backs left out).
    const auto writesSince = [&](size_t since) {
        const std::vector<std::string> log = m_a->commandLog();
        std::vector<std::string> out;
        for (size_t i = since; i < log.size(); ++i)
            if (log[i].find('?') == std::string::npos) out.push_back(log[i]);
        return out;
    };

    // The write waits for the line's answer, follows it until the link gives it up, then reads the
    // setting back: the bound covers all three.
    QPointer<QMessageBox> box;
    EXPECT_TRUE(windowtest::qtPumpUntil([&] {
        box = boxWith(zelkova::kWriteErrorTitle);
        return onScreen(box) && nvforms::HeldInputCount() == 0;
    }, kBudgetMs * 4)) << "boxes " << boxes.count;
    EXPECT_TRUE(pressed) << "the Return was not held during the write";
    ASSERT_TRUE(box);
    EXPECT_NE(box->text().toStdString().find(silent), std::string::npos) << box->text().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return activeOnScreen(box); })) << "the box went, or never took the keyboard";
    const std::vector<std::string> firstWrite = writesSince(from);
    EXPECT_EQ(std::count(firstWrite.begin(), firstWrite.end(), silent), 1);
    EXPECT_TRUE(editor && editor->isVisible()) << "the editor keeps the user's edit";
    // The user answers the box: nothing held from before it writes again, then or later.
    const size_t answeredAt = linesOfA();
    wallClock.stop();
    g_desktop->key("Return");
    EXPECT_TRUE(pumpUntil([&] { return (!box || !box->isVisible()) && nvforms::HeldInputCount() == 0; }));
    restAMoment();
    EXPECT_EQ(writesSince(answeredAt), std::vector<std::string>{}) << "the write went again unasked";
    EXPECT_EQ(boxWith(zelkova::kWriteErrorTitle), nullptr) << "a second box";
    EXPECT_TRUE(editor && editor->isVisible());
}

// "Copy Current to PID..." and "Copy PID to Current..." on a camera that answers each line after
// 1.2 s, longer than a copy's wait: the answer that comes late is the copy's outcome. No box says
// the copy failed, the window closes, and the other windows are told to read again after it.
TEST_F(SetupUnderWindowManager, ACopyTheSlowCameraTookClosesTheWindowWithoutABoxAndIsTold) {
    TEST_PRIVATE_NETWORK();
    start();
    listenToBroadcasts();
    struct Case {
        const char* menu;
        const char* line;
    };
    for (const Case c : {Case{"ToPID", "STORE 1"}, Case{"FromPID", "LOAD 1"}}) {
        SCOPED_TRACE(c.menu);
        m_a->setReplyDelay(0);
        m_broadcasts.clear();
        BoxCount boxes;
        bool closed = false;
        size_t from = 0;
        nvforms::onModal(
            QStringLiteral("frmPIDCopy"),
            [&](nvforms::Form& copy) {
                QPointer<nvforms::Form> window(&copy);
                if (!managed(window)) return;
                QWidget* ok = control(window, "OK");
                if (!ok || !pumpUntil([&] { return ok->isEnabled(); })) return;
                m_a->setReplyDelay(1200);
                from = linesOfA();
                clickOn(ok);
                closed = pumpUntil([&] { return !window || !window->isVisible(); });
            },
            kBudgetMs * 2);
        QTimer::singleShot(0, [&] { m_program->main().menu(c.menu)->Click(); });
        ASSERT_TRUE(pumpUntil([&] { return closed && !m_broadcasts.empty(); }))
            << "closed " << closed << ", boxes: " << testing::PrintToString(boxes.texts);
        EXPECT_TRUE(cameraGot(c.line, from));
        EXPECT_EQ(boxes.texts, std::vector<std::string>{});
        EXPECT_EQ(m_broadcasts, std::vector<std::string>{"UPDATERETRY"});
    }
    m_a->setReplyDelay(0);
}

// "Copy PID to Current..." chosen from the keyboard (the File menu, Down six times, Return) on a
// camera that never ends its listing of its sets; the Return is let go while the program waits for
// the listing, so the box that says the list may be incomplete comes while the user is busy,
// without the keyboard.
// It is not left under the modal window the same choice opens: once the user rests it takes the
// keyboard, the user answers it with Return, and the copy window is there to go on with.
TEST_F(SetupUnderWindowManager, TheIncompleteListBoxOfACopyChosenFromTheKeyboardIsAnsweredByReturn) {
    TEST_PRIVATE_NETWORK();
    start();
    // A listing the camera never ends: the link gives it up after its bound.
    m_a->setScriptedReply("DIR", camsim::ScriptedReply{{"PID3: 9 settings"}, "", 1200});
    QMenuBar* bar = m_program->main().findChild<QMenuBar*>();
    ASSERT_TRUE(bar);
    QAction* file = nullptr;
    for (QAction* a : bar->actions())
        if (a->menu() && a->text().contains(QLatin1String("File"))) file = a;
    ASSERT_TRUE(file);
    // The user, acting from whatever loop the program runs: lets Return go once the listing is
    // asked for, rests while the box is up without the keyboard, and answers it with Return once
    // it has the keyboard.
    const size_t from = linesOfA();
    bool released = false;
    int answered = 0;
    QPointer<QMessageBox> last;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!released && cameraGot("DIR", from)) {
            g_desktop->x("xdotool keyup Return");
            released = true;
            return;
        }
        QMessageBox* box = boxWith(zelkova::kPidListIncomplete);
        if (!box || box == last) return;
        if (!activeOnScreen(box)) {
            m_program->clock().advance(Desktop::kPollMs);
            return;
        }
        last = box;
        ++answered;
        g_desktop->key("Return");
    });
    user.start(Desktop::kPollMs);
    bool copyStayed = false;
    nvforms::onModal(
        QStringLiteral("frmPIDCopy"),
        [&](nvforms::Form& copy) {
            QPointer<nvforms::Form> window(&copy);
            pumpUntil([&] { return answered == 1 && !boxWith(zelkova::kPidListIncomplete); });
            copyStayed = window && window->isVisible() && managed(window);
            if (window) window->Unload();
        },
        kBudgetMs * 3, [](const QString&) { ADD_FAILURE() << "the copy window was left open"; });
    const QPoint at = bar->actionGeometry(file).center();
    g_desktop->clickAt(xid(bar), bar->mapTo(bar->window(), at).x(), bar->mapTo(bar->window(), at).y());
    ASSERT_TRUE(pumpUntil([&] { return file->menu()->isVisible(); }));
    for (int i = 0; i < 6; ++i) g_desktop->key("Down");
    ASSERT_TRUE(pumpUntil([&] {
        QAction* on = file->menu()->activeAction();
        return on && on->text() == m_program->main().menu("FromPID")->action()->text();
    }));
    g_desktop->x("xdotool keydown Return");
    EXPECT_TRUE(pumpUntil([&] { return nvforms::pendingModalHandlers() == 0 && !file->menu()->isVisible(); }));
    user.stop();
    if (!released) g_desktop->x("xdotool keyup Return");
    EXPECT_TRUE(released) << "the listing was never asked for";
    EXPECT_EQ(answered, 1) << "the box was not answered by Return";
    EXPECT_TRUE(copyStayed);
}

int main(int argc, char** argv) { return zelkovatest::runTestsOnADesktop(argc, argv, g_desktop); }
