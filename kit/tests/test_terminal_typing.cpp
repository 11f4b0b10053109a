// The terminal's command box while a typed command waits for a camera that a user paused: the
// lines typed and entered meanwhile go out after it, each whole and in the order typed. An Enter
// whose release a box took still sends its line.
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <string>
#include <vector>

#include "forms/eventloop.h"
#include "forms/inputgate.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/testing/userinput.h"
#include "forms/tests/window_testing.h"
#include "kit/tests/camerapause_testing.h"
#include "kit/tests/terminal_testing.h"
#include "testsupport/privatenet.h"

using namespace terminaltest;

namespace {

class TerminalTyping : public TerminalTest {
protected:
    // The program's event loop runs through every wait, as in the programs that place a terminal.
    void SetUp() override {
        TerminalTest::SetUp();
        nvforms::InstallEventLoopBridge();
    }
    void start() {
        camsim::CameraConfig cfg = cameraAt("127.0.0.2", "CAM-A");
        cfg.activity = m_pause.hook();
        m_cam = std::make_unique<camsim::Camera>(cfg);
        ASSERT_TRUE(m_cam->start());
        m_coord = coordinator();
        ASSERT_EQ(focus(m_coord.get(), "127.0.0.2"), S_OK);
        m_terminal = std::make_unique<zelkit::Terminal>();
        m_terminal->setObjectName("Terminal1");
        m_terminal->resize(600, 300);
        ASSERT_TRUE(m_cam->waitFor([&] { return m_cam->connections(camsim::Link::Report) >= 1; }, kWait));
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return commandBox(*m_terminal)->isEnabled(); }, kWait));
        ASSERT_TRUE(windowtest::showActive(m_terminal.get()));
        comboWidget(*m_terminal)->setFocus();
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return comboWidget(*m_terminal)->hasFocus(); }, kWait));
    }
    void TearDown() override {
        m_pause.end();
        m_terminal.reset();
        m_cam.reset();
        nvforms::RemoveEventLoopBridge();
        TerminalTest::TearDown();
    }
    // The command lines the camera received after the first `from` (a lone Enter's empty line left out).
    std::vector<std::string> linesSince(size_t from) const {
        std::vector<std::string> out;
        const std::vector<std::string> log = m_cam->commandLog();
        for (size_t i = from; i < log.size(); ++i)
            if (!log[i].empty()) out.push_back(log[i]);
        return out;
    }

    kittest::CameraPause m_pause;
    nvforms::ScriptedPrompter m_prompts;
    std::unique_ptr<camsim::Camera> m_cam;
    nvcom::ComPtr<IDvCoordinator> m_coord;
    std::unique_ptr<zelkit::Terminal> m_terminal;
};

}  // namespace

// The second line is typed and entered while the camera holds the first: the camera gets the
// first and then the second, each as typed; the box is empty and the history holds both.
TEST_F(TerminalTyping, LinesEnteredWhileACommandWaitsGoOutWholeAndInOrder) {
    TEST_PRIVATE_NETWORK();
    start();
    struct Case {
        std::string first, second;
    };
    const Case cases[] = {{"TRIG ?", "VERIFY ?"}, {"DWELLTIME 99", "TIMEOUT READ 1234"}};
    QWidget* box = comboWidget(*m_terminal);
    // Control first, typed as the user types it: the camera takes settings only from its controller.
    nvforms::testing::QueueKeys(box, QStringLiteral("CONTROL"), Qt::Key_Return);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return history(*m_terminal).size() == 1; }, kWait));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        m_pause.at(c.first, [&] { nvforms::testing::QueueKeys(box, QString::fromStdString(c.second), Qt::Key_Return); });
        const size_t from = m_cam->commandLog().size();
        nvforms::testing::QueueKeys(box, QString::fromStdString(c.first), Qt::Key_Return);
        ASSERT_TRUE(windowtest::qtPumpUntil(
            [&] {
                return linesSince(from).size() >= 2 && nvforms::HeldInputCount() == 0 &&
                       history(*m_terminal).size() >= 2 && commandBox(*m_terminal)->Text().isEmpty();
            },
            kWait))
            << testing::PrintToString(linesSince(from)) << " box: " << commandBox(*m_terminal)->Text().toStdString();
        EXPECT_EQ(m_pause.stops(), &c - cases + 1);
        EXPECT_EQ(linesSince(from), (std::vector<std::string>{c.first, c.second}));
        const std::vector<std::string> h = history(*m_terminal);
        EXPECT_EQ(std::vector<std::string>(h.end() - 2, h.end()), (std::vector<std::string>{c.first, c.second}));
    }
    EXPECT_TRUE(m_prompts.asked().empty()) << m_prompts.asked().front().text;
}

// A line the camera refuses stays in the box for mending, but keys typed while it waited are the
// next line's: once the refusal's box is answered they start that line in its place, so the camera
// gets each line alone and whole. Also with three lines typed quickly, the middle one refused.
TEST_F(TerminalTyping, LinesTypedDuringARefusedLinesWaitGoOutAloneAndWhole) {
    TEST_PRIVATE_NETWORK();
    start();
    struct Case {
        const char* name;
        std::string first;
        std::vector<std::string> during;
        std::vector<std::string> sentExpected;
        std::string refused;
    };
    // Without control the camera refuses PARTQCLEAR.
    const Case cases[] = {
        {"a refused line, then one typed in its wait", "PARTQCLEAR 1", {"TRIG ?"}, {"PARTQCLEAR 1", "TRIG ?"},
         "PARTQCLEAR 1"},
        {"three lines, the middle one refused", "TRIG ?", {"PARTQCLEAR 1", "BEEP ?"},
         {"TRIG ?", "PARTQCLEAR 1", "BEEP ?"}, "PARTQCLEAR 1"},
    };
    QWidget* box = comboWidget(*m_terminal);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal's box on the screen, answered by a click once it is up: it blocks the
        // terminal as the user's box does, so the keys held for the terminal wait for it.
        m_prompts.expectMessage(nvforms::vbOK).onScreen();
        m_pause.at(c.first, [&] {
            for (const std::string& line : c.during)
                nvforms::testing::QueueKeys(box, QString::fromStdString(line), Qt::Key_Return);
        });
        const size_t from = m_cam->commandLog().size();
        const size_t asked = m_prompts.asked().size();
        nvforms::testing::QueueKeys(box, QString::fromStdString(c.first), Qt::Key_Return);
        ASSERT_TRUE(windowtest::qtPumpUntil(
            [&] {
                return linesSince(from).size() >= c.sentExpected.size() && nvforms::HeldInputCount() == 0 &&
                       m_prompts.asked().size() > asked && commandBox(*m_terminal)->Text().isEmpty();
            },
            kWait))
            << testing::PrintToString(linesSince(from)) << " box: " << commandBox(*m_terminal)->Text().toStdString();
        EXPECT_EQ(linesSince(from), c.sentExpected);
        ASSERT_EQ(m_prompts.asked().size(), asked + 1);
        EXPECT_EQ(m_prompts.asked().back().text, "PARTQCLEAR command error");
        const std::vector<std::string> h = history(*m_terminal);
        EXPECT_EQ(std::count(h.begin(), h.end(), c.refused), 0) << "a refused line is kept out of the history";
    }
}

// Enter goes down in the command box and a box comes before it comes up (the camera's control
// taken, say): the window system gives the key's release to the box, which sends it back to the
// Terminal. The line goes out once the box is answered, and only once.
TEST_F(TerminalTyping, AnEnterWhoseReleaseABoxTookStillSendsItsLine) {
    TEST_PRIVATE_NETWORK();
    start();
    QWidget* box = comboWidget(*m_terminal);
    QWindow* terminalWindow = m_terminal->window()->windowHandle();
    // The input gate watches the user's keys from the first (in the program it is up long before).
    ASSERT_EQ(nvforms::HeldInputCount(), 0);
    nvforms::testing::QueueKeys(box, QStringLiteral("TRIG ?"));
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return commandBox(*m_terminal)->Text() == QStringLiteral("TRIG ?"); }, kWait));
    const size_t from = m_cam->commandLog().size();
    QCoreApplication::postEvent(terminalWindow,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    // The Enter's own character goes out as the key goes down; the line waits for the key to come up.
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return nvforms::HeldInputCount() == 0 && !nvforms::Busy(); }, kWait));
    ASSERT_TRUE(linesSince(from).empty());
    QMessageBox lost(QMessageBox::NoIcon, QStringLiteral("Control Lost"), QStringLiteral("Control of the camera was taken"),
                     QMessageBox::Ok, m_terminal.get());
    std::vector<std::string> underBox;
    QTimer::singleShot(0, &lost, [&] {
        // The release comes once the box has the keyboard.
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return QApplication::activeWindow() == &lost; }, kWait));
        QCoreApplication::postEvent(lost.windowHandle(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return,
                                                                       Qt::NoModifier, QStringLiteral("\r")));
        windowtest::qtPumpUntil([] { return false; }, 200);
        underBox = linesSince(from);
        nvforms::testing::QueueClick(lost.button(QMessageBox::Ok));
    });
    lost.exec();
    EXPECT_TRUE(underBox.empty()) << "sent while the box was up";
    EXPECT_EQ(lost.clickedButton(), lost.button(QMessageBox::Ok));
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return !linesSince(from).empty() && nvforms::HeldInputCount() == 0; }, kWait))
        << "box: " << commandBox(*m_terminal)->Text().toStdString();
    windowtest::qtPumpUntil([] { return false; }, 200);
    EXPECT_EQ(linesSince(from), (std::vector<std::string>{"TRIG ?"}));
    EXPECT_TRUE(m_prompts.asked().empty());
}
