// The main window's Release, camera buttons and close box used while a setup dialog's write or a
// terminal command waits for a camera that a user paused (it stops before it handles the chosen
// line): each acts after that exchange has ended, so the write ends whole on its camera with no
// false error, "RELEASE" reaches the camera left, and nothing meant for it reaches the next one.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>
#include <QToolButton>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "forms/controls.h"
#include "forms/inputgate.h"
#include "forms/menus.h"
#include "forms/testing/userinput.h"
#include "kit/application.h"
#include "kit/commandoutcome.h"
#include "kit/terminal.h"
#include "kit/tests/camerapause_testing.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/tests/camerabuttons_testing.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "sim/camera.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;
using kittest::QueueRetype;
using nvforms::testing::QueueClick;
using nvforms::testing::QueueClose;
using nvforms::testing::QueueKeys;
using Lines = std::vector<std::string>;

// What the user does while CAM-A holds an I/O write that then fails.
enum class HeldAction { TerminalLine, Release, Shortcut, CloseDialog };
struct HeldActionCase {
    const char* name;
    HeldAction action;
};
void PrintTo(const HeldActionCase& c, std::ostream* os) { *os << c.name; }

// CAM-A and CAM-B on the camera buttons, both heard by the program; CAM-A can be paused.
class MainWindowClicks : public ::testing::Test {
protected:
    void TearDown() override { m_pauseA.end(); }

    // level: the cameras' firmware level (-1: the simulator's default camera).
    void start(int level = -1) {
        ASSERT_TRUE(registerServers());
        setMachineValue("ZkSplashEnabled", "0");
        camsim::CameraConfig a = simulated("127.0.0.2", "CAM-A");
        a.activity = m_pauseA.hook();
        a.level = level;
        camsim::CameraConfig b = simulated("127.0.0.3", "CAM-B");
        b.level = level;
        m_a = std::make_unique<camsim::Camera>(a);
        m_b = std::make_unique<camsim::Camera>(b);
        ASSERT_TRUE(m_a->start());
        ASSERT_TRUE(m_b->start());
        storeValues("Cameras", {{"NumCameras", "2"}, {"1", "CAM-A"}, {"2", "CAM-B"}});
        m_program = std::make_unique<Program>();
        m_program->start();
        ASSERT_TRUE(discovered(*m_a, "CAM-A"));
        ASSERT_TRUE(discovered(*m_b, "CAM-B"));
        click(buttonCaptioned("CAM-A"));
        ASSERT_TRUE(windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_IsConnected); },
                                            kBudgetMs));
        ASSERT_TRUE(windowtest::showActive(&m_program->main()));
    }
    // Control of CAM-A taken as the user takes it, shown in the title after the refresh.
    void takeControl() {
        m_program->prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
        click(camToolbar().Buttons(QStringLiteral("control")));
        m_program->prompts().checkAllAsked();
        ASSERT_TRUE(windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_HaveControl); },
                                            kBudgetMs));
        m_program->clock().advance(500);
        ASSERT_EQ(title(), "CAM-A [CTRL] - Zelkova\u2122");
    }
    // The window a menu entry opens, made the active one.
    nvforms::Form* openFromMenu(const char* entry, const char* window) {
        m_program->main().menu(entry)->action()->trigger();
        nvforms::Form* opened = nvforms::Forms::find(QString::fromLatin1(window));
        EXPECT_NE(opened, nullptr) << window;
        if (opened) EXPECT_TRUE(windowtest::showActive(opened));
        return opened;
    }
    static std::string title() { return zelkova::g_MainForm ? zelkova::g_MainForm->Caption().toStdString() : ""; }
    static bool holds(const Lines& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // A camera's lines from the first `from` on that are no queries.
    static Lines writesOf(const camsim::Camera& cam, size_t from) {
        return linesFrom(cam.commandLog(), from, [](const std::string& l) { return !l.empty() && !isQuery(l); });
    }
    void actDuringAFailedWrite(const HeldActionCase& c, const camsim::ScriptedReply& reply,
                               const std::string& told, int boundMs);
    static bool settleUntil(const std::function<bool()>& cond) {
        return windowtest::qtPumpUntil([&] { return cond() && nvforms::HeldInputCount() == 0; }, kBudgetMs);
    }

    CleanRegistry m_registry;
    kittest::CameraPause m_pauseA;
    std::unique_ptr<camsim::Camera> m_a, m_b;
    std::unique_ptr<Program> m_program;
};

// A key with modifiers, as a shortcut is pressed, queued for w's window.
void QueueShortcut(QWidget* w, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* top = w->window();
    if (!top->windowHandle()) top->winId();
    QCoreApplication::postEvent(top->windowHandle(), new QKeyEvent(QEvent::KeyPress, key, modifiers));
    QCoreApplication::postEvent(top->windowHandle(), new QKeyEvent(QEvent::KeyRelease, key, modifiers));
}

QWidget* buttonOf(nvforms::Form* d, const char* name) {
    auto* c = d->findChild<nvforms::Control*>(QString::fromLatin1(name));
    return c ? c->findChild<QAbstractButton*>() : nullptr;
}
QWidget* boxOf(nvforms::Form* d, const char* name) {
    auto* c = d->findChild<nvforms::TextBox*>(QString::fromLatin1(name));
    return c ? c->inner() : nullptr;
}

// Release, a click on the other camera's button, or the main window's close box, made while CAM-A
// holds a dialog's write: the write ends on CAM-A (every line of it, told as written), then
// "RELEASE" goes to CAM-A; CAM-B gets nothing of either.
TEST_F(MainWindowClicks, ReleaseCameraChangeAndCloseDuringAWriteActAfterIt) {
    TEST_PRIVATE_NETWORK();
    enum Action { Release, OtherCamera, CloseProgram };
    struct Case {
        const char* name;
        const char* menu;
        const char* window;
        // The user's edits before Apply: a text box, the characters to erase and the new text.
        std::vector<std::tuple<const char*, int, const char*>> edits;
        Lines written;
        Action action;
    };
    const Case cases[] = {
        {"Release during the I/O write", "IOSettings", "frmIOSettings", {{"Duration", 2, "70"}},
         {"IO_MODE DV_PULSE 70"}, Release},
        {"CAM-B during the application mode write", "CamSettings", "BasicApplication",
         {{"TimeoutEdit", 5, "1234"}, {"DwellEdit", 2, "9"}}, {"TIMEOUT READ 1234", "DWELLTIME 9"}, OtherCamera},
        {"the close box during the I/O write", "IOSettings", "frmIOSettings", {{"Duration", 2, "70"}},
         {"IO_MODE DV_PULSE 70"}, CloseProgram},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanRegistry registry;
        start();
        m_a->setSetting("IO_MODE", "DV_PULSE 50");
        m_a->setSetting("TIMEOUT READ", "500");
        m_a->setSetting("DWELLTIME", "0");
        takeControl();
        QPointer<nvforms::Form> d = openFromMenu(c.menu, c.window);
        ASSERT_TRUE(d);
        for (const auto& [box, erase, typed] : c.edits) QueueRetype(boxOf(d, box), erase, QString::fromLatin1(typed), Qt::Key_Tab);
        ASSERT_TRUE(settleUntil([] { return true; }));
        // What the user's action had done by the time the camera went on: nothing yet.
        bool openWhileWriting = false;
        m_pauseA.at(
            c.written.front(),
            [&] {
                switch (c.action) {
                    case Release: QueueClick(camToolbar().Buttons(QStringLiteral("control"))->widget()); break;
                    case OtherCamera: QueueClick(buttonCaptioned("CAM-B")->widget()); break;
                    case CloseProgram: QueueClose(zelkova::g_MainForm); break;
                }
            },
            [&] { openWhileWriting = d && d->IsLoaded() && zelkova::g_MainForm && focusName() == "CAM-A"; });
        const size_t fromA = m_a->commandLog().size();
        const size_t fromB = m_b->commandLog().size();
        const int stopsBefore = m_pauseA.stops();
        const size_t promptsBefore = m_program->prompts().asked().size();
        QueueClick(buttonOf(d, "Apply"));
        ASSERT_TRUE(settleUntil([&] { return holds(writesOf(*m_a, fromA), "RELEASE"); }))
            << testing::PrintToString(writesOf(*m_a, fromA));
        EXPECT_EQ(m_pauseA.stops(), stopsBefore + 1);
        EXPECT_TRUE(openWhileWriting) << "the action ran inside the write's wait";
        Lines expected = c.written;
        expected.push_back("RELEASE");
        EXPECT_EQ(writesOf(*m_a, fromA), expected);
        const Lines toB = writesOf(*m_b, fromB);
        EXPECT_FALSE(holds(toB, "RELEASE") || holds(toB, c.written.front())) << testing::PrintToString(toB);
        EXPECT_TRUE(d.isNull() || !d->IsLoaded());
        switch (c.action) {
            case Release:
                m_program->clock().advance(500);
                EXPECT_EQ(title(), "CAM-A - Zelkova\u2122");
                EXPECT_EQ(focusName(), "CAM-A");
                break;
            case OtherCamera:
                EXPECT_EQ(focusName(), "CAM-B");
                break;
            case CloseProgram:
                EXPECT_TRUE(windowtest::qtPumpUntil([] { return zelkova::g_MainForm.isNull(); }, kBudgetMs));
                break;
        }
        // No box: nothing failed, and an acknowledged write is never told as failed.
        EXPECT_EQ(m_program->prompts().asked().size(), promptsBefore) << m_program->prompts().asked().back().text;
        m_program.reset();
        m_a.reset();
        m_b.reset();
    }
}

// Input made while CAM-A holds an I/O write that ends in the write error box: the box comes up
// over the program's windows and the user answers it; then what the user did during the write
// acts as it was meant. `reply` is how CAM-A answers the write, `told` what the box says after
// the refused line, `boundMs` how long the write and the box may take.
void MainWindowClicks::actDuringAFailedWrite(const HeldActionCase& c, const camsim::ScriptedReply& reply,
                                             const std::string& told, int boundMs) {
    SCOPED_TRACE(c.name);
    const std::string typed = "MATCHEX ?";  // a command no window of the program asks by itself
    CleanRegistry registry;
    start();
    m_a->setSetting("IO_MODE", "DV_PULSE 50");
    takeControl();
    QWidget* commandBox = nullptr;
    if (c.action == HeldAction::TerminalLine) {
        nvforms::Form* window = openFromMenu("Terminal", "BasicTerminal");
        ASSERT_TRUE(window);
        auto* list = window->findChild<nvforms::ComboBox*>(QStringLiteral("cmbCommand"));
        ASSERT_TRUE(list);
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return list->isEnabled(); }, kBudgetMs));
        commandBox = list->inner();
        commandBox->setFocus();
    }
    QPointer<nvforms::Form> d = openFromMenu("IOSettings", "frmIOSettings");
    ASSERT_TRUE(d);
    QueueRetype(boxOf(d, "Duration"), 2, QStringLiteral("70"), Qt::Key_Tab);
    ASSERT_TRUE(settleUntil([] { return true; }));
    m_a->setScriptedReply("IO_MODE", reply);
    m_program->prompts()
        .expectMessage(nvforms::vbOK)
        .title(zelkova::kWriteErrorTitle)
        .text("Error writing IO_MODE DV_PULSE 70\r\n" + told)
        .onScreen();
    m_pauseA.at("IO_MODE DV_PULSE 70", [&] {
        switch (c.action) {
            case HeldAction::TerminalLine:
                QueueClick(commandBox);
                QueueKeys(commandBox, QString::fromStdString(typed), Qt::Key_Return);
                break;
            case HeldAction::Release: QueueClick(camToolbar().Buttons(QStringLiteral("control"))->widget()); break;
            case HeldAction::Shortcut: QueueShortcut(zelkova::g_MainForm, Qt::Key_M, Qt::ControlModifier); break;
            case HeldAction::CloseDialog: QueueClose(d); break;
        }
    });
    const size_t fromA = m_a->commandLog().size();
    const int stopsBefore = m_pauseA.stops();
    const auto acted = [&] {
        switch (c.action) {
            case HeldAction::TerminalLine: return holds(linesFrom(m_a->commandLog(), fromA), typed);
            case HeldAction::Release: return holds(writesOf(*m_a, fromA), "RELEASE");
            case HeldAction::Shortcut: {
                nvforms::Form* opened = nvforms::Forms::find(QStringLiteral("BasicApplication"));
                return opened && opened->isVisible();
            }
            case HeldAction::CloseDialog: return d.isNull() || !d->IsLoaded();
        }
        return false;
    };
    QueueClick(buttonOf(d, "Apply"));
    EXPECT_TRUE(windowtest::qtPumpUntil(
        [&] { return m_program->prompts().remaining() == 0 && acted() && nvforms::HeldInputCount() == 0; },
        boundMs))
        << testing::PrintToString(linesFrom(m_a->commandLog(), fromA));
    m_program->prompts().checkAllAsked();
    EXPECT_EQ(m_pauseA.stops(), stopsBefore + 1);
    EXPECT_TRUE(acted());
    m_pauseA.end();
    m_program.reset();
    m_a.reset();
    m_b.reset();
}

// A write CAM-A refuses: a line typed into the terminal reaches the camera, Release releases it,
// the menu shortcut opens its window, and the dialog's close box closes the dialog.
TEST_F(MainWindowClicks, InputMadeDuringARefusedWriteActsOnceItsBoxIsAnswered) {
    TEST_PRIVATE_NETWORK();
    const HeldActionCase cases[] = {
        {"a line typed into the terminal", HeldAction::TerminalLine},
        {"Release", HeldAction::Release},
        {"the application mode shortcut", HeldAction::Shortcut},
        {"the dialog's close box", HeldAction::CloseDialog},
    };
    for (const HeldActionCase& c : cases)
        actDuringAFailedWrite(c, camsim::ScriptedReply{{}, "ERROR refused", 0}, "!IO_MODE ERROR refused\r\n",
                              kBudgetMs);
}

// A write CAM-A never answers: the write waits its whole time, the box says that no status came,
// and what the user did meanwhile acts once it is answered, as after a refusal. A case each, as
// each waits out the write.
class MainWindowClicksOnASilentWrite : public MainWindowClicks,
                                       public ::testing::WithParamInterface<HeldActionCase> {};

TEST_P(MainWindowClicksOnASilentWrite, InputMadeDuringAWriteThatTimesOutActsOnceItsBoxIsAnswered) {
    TEST_PRIVATE_NETWORK();
    actDuringAFailedWrite(GetParam(), camsim::ScriptedReply{{}, "", 0},
                          std::string(zelkit::Application::kNoStatusText) +
                              "\r\nThe camera did not answer IO_MODE DV_PULSE 70 within 40000 ms. It may still have "
                              "taken it.\r\n",
                          zelkit::Application::kWriteSendTimeoutMs + zelkit::kOwedAnswerBoundMs + kBudgetMs);
}

INSTANTIATE_TEST_SUITE_P(HeldInput, MainWindowClicksOnASilentWrite,
                         ::testing::Values(HeldActionCase{"a line typed into the terminal", HeldAction::TerminalLine},
                                           HeldActionCase{"Release", HeldAction::Release},
                                           HeldActionCase{"the application mode shortcut", HeldAction::Shortcut}),
                         [](const ::testing::TestParamInfo<HeldActionCase>& info) -> std::string {
                             switch (info.param.action) {
                                 case HeldAction::TerminalLine: return "TerminalLine";
                                 case HeldAction::Release: return "Release";
                                 case HeldAction::Shortcut: return "Shortcut";
                                 case HeldAction::CloseDialog: return "CloseDialog";
                             }
                             return "Case" + std::to_string(info.index);
                         });

// A command typed into the terminal just before a click on the other camera's button: CAM-A
// answers it, the terminal takes it as sent (no error, the box emptied, the line in its history),
// and then CAM-B takes the focus.
TEST_F(MainWindowClicks, ATerminalCommandBeforeACameraChangeIsAnsweredByTheOldCamera) {
    TEST_PRIVATE_NETWORK();
    start();
    nvforms::Form* window = openFromMenu("Terminal", "BasicTerminal");
    ASSERT_TRUE(window);
    auto* terminal = window->findChild<zelkit::Terminal*>();
    ASSERT_TRUE(terminal);
    auto* commandBox = terminal->findChild<nvforms::ComboBox*>(QStringLiteral("cmbCommand"));
    ASSERT_TRUE(commandBox);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return commandBox->isEnabled(); }, kBudgetMs));
    QWidget* box = commandBox->inner();
    box->setFocus();
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return box->hasFocus(); }, kBudgetMs));
    // A command no window of the program asks by itself.
    const std::string typed = "MATCHEX ?";
    m_pauseA.at(typed, [&] { QueueClick(buttonCaptioned("CAM-B")->widget()); });
    const size_t fromA = m_a->commandLog().size();
    const size_t fromB = m_b->commandLog().size();
    QueueKeys(box, QString::fromStdString(typed), Qt::Key_Return);
    ASSERT_TRUE(settleUntil([&] { return focusName() == "CAM-B"; }));
    EXPECT_EQ(m_pauseA.stops(), 1);
    const Lines toA = linesFrom(m_a->commandLog(), fromA);
    EXPECT_TRUE(holds(toA, typed)) << testing::PrintToString(toA);
    EXPECT_FALSE(holds(linesFrom(m_b->commandLog(), fromB), typed));
    ASSERT_GE(commandBox->ListCount(), 1);
    EXPECT_EQ(commandBox->List(commandBox->ListCount() - 1).toStdString(), typed);
    EXPECT_TRUE(m_program->prompts().asked().empty()) << m_program->prompts().asked().front().text;
}

// A click on CAM-B held behind the application mode write of a camera of the newest level: CAM-B,
// chosen once, is read once. (The write's drop-when-busy notice asks for a deferred re-read of the
// camera written; the camera change's own read has made it needless.)
TEST_F(MainWindowClicks, ACameraChosenBehindAWriteIsReadOnce) {
    TEST_PRIVATE_NETWORK();
    start(10);
    m_a->setSetting("TIMEOUT READ", "500");
    takeControl();
    QPointer<nvforms::Form> d = openFromMenu("CamSettings", "BasicApplication");
    ASSERT_TRUE(d);
    QueueRetype(boxOf(d, "TimeoutEdit"), 5, QStringLiteral("1234"), Qt::Key_Tab);
    ASSERT_TRUE(settleUntil([] { return true; }));
    m_pauseA.at("TIMEOUT READ 1234", [&] { QueueClick(buttonCaptioned("CAM-B")->widget()); });
    const size_t fromB = m_b->commandLog().size();
    QueueClick(buttonOf(d, "Apply"));
    const auto readsOfB = [&] {
        const Lines toB = linesFrom(m_b->commandLog(), fromB);
        return std::count(toB.begin(), toB.end(), "VERIFY ?");
    };
    ASSERT_TRUE(settleUntil([&] { return focusName() == "CAM-B" && readsOfB() >= 1; }))
        << testing::PrintToString(linesFrom(m_b->commandLog(), fromB));
    EXPECT_EQ(m_pauseA.stops(), 1);
    // Time for any re-read that was still to come, a step at a time as the timers see it.
    for (int step = 0; step < 10; ++step) {
        m_program->clock().advance(100);
        windowtest::qtPumpUntil([] { return nvforms::HeldInputCount() == 0; }, kBudgetMs);
    }
    const Lines toB = linesFrom(m_b->commandLog(), fromB);
    EXPECT_EQ(readsOfB(), 1) << testing::PrintToString(toB);
    for (const char* word : {"TARGET ?", "TRIG ?", "TRIG U ?"})
        EXPECT_EQ(std::count(toB.begin(), toB.end(), word), 1) << word << " " << testing::PrintToString(toB);
    EXPECT_TRUE(m_program->prompts().asked().size() <= 1) << m_program->prompts().asked().back().text;
}

}  // namespace
