// The terminal on a network camera: what reaches its pane in which colour by source and toggle,
// the alternating shade of passed reports, typed commands with their broadcasts and history, a
// refused command, control characters, and the command box on connection resets.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "kit/tests/terminal_testing.h"
#include "forms/tests/forms_testing.h"
#include "forms/prompter.h"
#include "forms/testing/scriptedprompter.h"
#include "testsupport/privatenet.h"

using namespace terminaltest;
using zelkit::Terminal;

namespace {

constexpr nvforms::OleColor kOrange = zelkit::kTerminalNetworkLine;
constexpr nvforms::OleColor kYellow = zelkit::kTerminalSentLine;
constexpr nvforms::OleColor kGreen = zelkit::kTerminalPassedShadeOn;
constexpr nvforms::OleColor kPaleGreen = zelkit::kTerminalPassedShadeOff;
constexpr nvforms::OleColor kRed = zelkit::kTerminalFailed;
constexpr nvforms::OleColor kLightRed = zelkit::kTerminalDebug;
constexpr nvforms::OleColor kLightBlue = zelkit::kTerminalInternal;

// A network camera in focus, a terminal on it, and a probe wrapper beside it.
class TerminalNetwork : public TerminalTest {
protected:
    void start() {
        ASSERT_TRUE(m_cam.start());
        m_coord = coordinator();
        ASSERT_EQ(focus(m_coord.get(), "127.0.0.2"), S_OK);
        m_terminal = std::make_unique<Terminal>();
        m_terminal->setObjectName("Terminal1");
        m_terminal->resize(600, 300);
        m_probe = std::make_unique<Probe>();
        ASSERT_TRUE(m_cam.waitFor([&] { return m_cam.connections(camsim::Link::Report) >= 1; }, kWait));
    }
    void TearDown() override {
        m_probe.reset();
        m_terminal.reset();
    }
    // Sets a toggle by pressing its toolbar button when it is not in the wanted state.
    void toggle(const char* key, bool on) {
        if ((button(*m_terminal, key)->Value() == nvforms::tbrPressed) != on) {
            ASSERT_TRUE(press(*m_terminal, key));
        }
    }
    void pushRecord(const camsim::CycleRecord& rec) {
        const size_t before = m_probe->count(zelkit::DISPID_OnNewRecord);
        m_cam.pushRecord(rec);
        ASSERT_TRUE(m_probe->waitFor(zelkit::DISPID_OnNewRecord, before + 1));
    }
    void cameraLine(const std::string& line) {
        const size_t before = m_probe->count(zelkit::DISPID_OnNewLine);
        m_cam.sendUnsolicited(line);
        ASSERT_TRUE(m_probe->waitFor(zelkit::DISPID_OnNewLine, before + 1));
    }

    nvforms::ScriptedPrompter m_prompts;
    camsim::Camera m_cam{cameraAt("127.0.0.2", "CAM-A")};
    nvcom::ComPtr<IDvCoordinator> m_coord;
    std::unique_ptr<Terminal> m_terminal;
    std::unique_ptr<Probe> m_probe;
};

}  // namespace

// Every source of the pane under the toggles: shown or not, and in which colour.
TEST_F(TerminalNetwork, OutputBySourceAndToggles) {
    TEST_PRIVATE_NETWORK();
    start();
    m_cam.setScriptedReply("BEEP", camsim::ScriptedReply{{}, "OK", 0});
    enum Source { CameraLine, InternalLine, SentLine, FailedRecord, UnformattedRecord, DebugBroadcast, OtherBroadcast };
    struct Case {
        const char* what;
        Source source;
        bool internal, reports, cmds, sentLines;
        Lines expected;
    };
    const Case cases[] = {
        {"camera line, cmds on", CameraLine, false, true, true, true, {{"RESULT 42", kOrange}}},
        {"camera line, cmds off", CameraLine, true, true, false, true, {}},
        {"! line, internal off", InternalLine, false, true, true, true, {}},
        {"! line, internal on", InternalLine, true, true, true, true, {{"!OK", kLightBlue}}},
        {"! line, internal on, cmds off", InternalLine, true, true, false, true, {}},
        {"sent line and its status", SentLine, false, true, true, true, {{"BEEP", kYellow}}},
        {"sent line and its status, internal on", SentLine, true, true, true, true,
         {{"BEEP", kYellow}, {"!BEEP OK", kLightBlue}}},
        {"sent line, ShowSentLines off", SentLine, false, true, true, false, {}},
        {"sent line, cmds off", SentLine, true, true, false, true, {}},
        {"failed report, CR LF lines", FailedRecord, false, true, false, false,
         {{"CODE-1", kRed}, {"CODE-2", kRed}, {"CODE-3", kRed}}},
        {"failed report, reports off", FailedRecord, true, false, true, true, {}},
        {"report without formatted output", UnformattedRecord, true, true, true, true, {}},
        {"debug broadcast, every toggle off", DebugBroadcast, false, false, false, false,
         {{"frmMain : start", kLightRed}}},
        {"other broadcast", OtherBroadcast, true, true, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        toggle("internal", c.internal);
        toggle("reports", c.reports);
        toggle("cmds", c.cmds);
        m_terminal->setShowSentLines(c.sentLines);
        m_terminal->Clear();
        switch (c.source) {
            case CameraLine: cameraLine("RESULT 42"); break;
            case InternalLine: cameraLine("!OK"); break;
            case SentLine: EXPECT_EQ(m_probe->wrapper()->CommandSend(nvcom::Bstr("BEEP"), kWait), S_OK); break;
            case FailedRecord: pushRecord(formattedRecord("CODE-1\r\nCODE-2\r\n\r\nCODE-3\n", false)); break;
            case UnformattedRecord: {
                camsim::CycleRecord rec = formattedRecord("CODE-9", false);
                rec.FormattedOutputEnabled = 0;
                pushRecord(rec);
                break;
            }
            case DebugBroadcast:
            case OtherBroadcast:
                EXPECT_EQ(m_probe->wrapper()->BroadcastMessage(
                              nvcom::Bstr("frmMain"), nvcom::Bstr(c.source == DebugBroadcast ? "DEBUGMSG" : "ROI"),
                              nvcom::Bstr("start")),
                          S_OK);
                break;
        }
        EXPECT_EQ(lines(*m_terminal), c.expected);
    }
}

// Passed reports alternate between green and pale green; a failed one is red and a report that is
// not shown leaves the alternation where it was.
TEST_F(TerminalNetwork, PassedReportsAlternateAroundAFailedOne) {
    TEST_PRIVATE_NETWORK();
    start();
    pushRecord(formattedRecord("P1", true));
    pushRecord(formattedRecord("F1", false));
    pushRecord(formattedRecord("P2", true));
    ASSERT_TRUE(press(*m_terminal, "reports"));
    pushRecord(formattedRecord("P3 hidden", true));
    ASSERT_TRUE(press(*m_terminal, "reports"));
    pushRecord(formattedRecord("P4", true));
    pushRecord(formattedRecord("!P5 internal", true));
    pushRecord(formattedRecord("P6", true));
    EXPECT_EQ(lines(*m_terminal),
              (Lines{{"P1", kGreen}, {"F1", kRed}, {"P2", kPaleGreen}, {"P4", kGreen}, {"P6", kGreen}}))
        << "an internal text flips the shade though it is dropped";
    // The pane paints each line in its colour on black.
    m_terminal->show();
    const QImage img = formstest::shot(m_terminal.get(), "terminal.png");
    const QRect paneRect = pane(*m_terminal)->geometry();
    EXPECT_TRUE(formstest::anyPixelNear(img, paneRect, QColor(0, 255, 0), 40));
    EXPECT_TRUE(formstest::anyPixelNear(img, paneRect, QColor(255, 0, 0), 40));
    EXPECT_TRUE(formstest::anyPixelNear(img, paneRect, QColor(0, 0, 0), 0));
}

// Enter sends the typed line, broadcasts by its first word with the terminal's name, keeps it in
// the history and empties the box.
TEST_F(TerminalNetwork, TypedCommandsAndTheirBroadcasts) {
    TEST_PRIVATE_NETWORK();
    start();
    for (const char* word : {"PHOTO", "STORE", "RETRY", "XPHOTO", "TRIG"})
        m_cam.setScriptedReply(word, camsim::ScriptedReply{{}, "OK", 0});
    struct Case {
        const char* typed;
        const char* broadcast;  // nullptr: none
    };
    const Case cases[] = {
        {"photo auto", "UPDATEPHOTO"}, {"store 3", "UPDATERETRY"}, {"Retry 2", "UPDATERETRY"},
        {"PHOTO", "UPDATEPHOTO"},      {"xphoto", nullptr},        {"trig store", nullptr},
    };
    std::vector<std::string> expectedHistory;
    // Enter's carriage return goes out when the key goes down, as an empty line; the typed line
    // when it comes up.
    typeLine(*m_terminal, "trig");
    EXPECT_EQ(m_cam.commandLog(), (std::vector<std::string>{"", "trig"}));
    expectedHistory.push_back("trig");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        m_probe->clear();
        m_terminal->Clear();
        typeLine(*m_terminal, c.typed);
        EXPECT_EQ(m_cam.commandLog().back(), c.typed);
        ASSERT_EQ(m_probe->count(zelkit::DISPID_OnBroadcastMessage), c.broadcast ? 1u : 0u);
        EXPECT_EQ(lines(*m_terminal), (Lines{{c.typed, kYellow}}));
        EXPECT_EQ(commandBox(*m_terminal)->Text(), "");
        expectedHistory.push_back(c.typed);
        EXPECT_EQ(history(*m_terminal), expectedHistory);
    }
    // The broadcast as every window receives it: sender, message, empty parameter.
    m_probe->clear();
    EventLog log(IID___ReportConnection);
    ASSERT_EQ(log.advise(m_probe->wrapper()), S_OK);
    typeLine(*m_terminal, "photo auto");
    ASSERT_EQ(log.count(zelkit::DISPID_OnBroadcastMessage), 1u);
    for (const auto& e : log.entries()) {
        if (e.event.id != zelkit::DISPID_OnBroadcastMessage) continue;
        EXPECT_EQ(e.event.text(0), "Terminal1");
        EXPECT_EQ(e.event.text(1), "UPDATEPHOTO");
        EXPECT_EQ(e.event.text(2), "");
    }
}

// A command typed again selects its entry: the history holds no duplicates; letter case counts.
TEST_F(TerminalNetwork, HistoryHoldsEachCommandOnce) {
    TEST_PRIVATE_NETWORK();
    start();
    m_cam.setScriptedReply("BEEP", camsim::ScriptedReply{{}, "OK", 0});
    for (const char* typed : {"BEEP", "beep", "BEEP", "BEEP 2", "beep"}) typeLine(*m_terminal, typed);
    EXPECT_EQ(history(*m_terminal), (std::vector<std::string>{"BEEP", "beep", "BEEP 2"}));
    const std::vector<std::string> log = m_cam.commandLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "BEEP"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "beep"), 2);
    EXPECT_EQ(commandBox(*m_terminal)->Text(), "");
}

// A refused command shows the object model's text in the library's box and ends there: no
// broadcast, no history, the text stays. A command the camera does not answer in time is no
// failure.
TEST_F(TerminalNetwork, RefusedCommandKeepsItsTextAndTimeOutShowsNothing) {
    TEST_PRIVATE_NETWORK();
    start();
    m_cam.setScriptedReply("PHOTO", camsim::ScriptedReply{{}, "ERROR bad value", 0});
    m_prompts.expectMessage(nvforms::vbOK).title(nvforms::programTitle()).text("photo command error").style(nvforms::vbOKOnly);
    typeLine(*m_terminal, "photo 999");
    m_prompts.checkAllAsked();
    EXPECT_EQ(m_probe->count(zelkit::DISPID_OnBroadcastMessage), 0u);
    EXPECT_TRUE(history(*m_terminal).empty());
    EXPECT_EQ(commandBox(*m_terminal)->Text(), "photo 999");
    EXPECT_EQ(m_cam.commandLog().back(), "photo 999");

    m_cam.setScriptedReply("PHOTO", camsim::ScriptedReply{{}, "", 0});  // no status line at all
    typeLine(*m_terminal, "photo 5");
    EXPECT_EQ(m_probe->count(zelkit::DISPID_OnBroadcastMessage), 1u);
    EXPECT_EQ(history(*m_terminal), (std::vector<std::string>{"photo 5"}));
    EXPECT_EQ(commandBox(*m_terminal)->Text(), "");
}

// A camera a little slower than the terminal's wait: each typed line is told its own time-out
// (emptied, as done) or its own refusal, never the outcome of the line typed before it; a line
// typed while the earlier answer is still on its way goes out after it.
TEST_F(TerminalNetwork, EachTypedLineIsToldItsOwnOutcomeAgainstASlowCamera) {
    TEST_PRIVATE_NETWORK();
    start();
    struct Line {
        const char* text;
        const char* status;
        int delayMs;
        bool refusalBox;
    } lines[] = {
        {"MATCHEX A", "ERROR a", 520, false},  // refused after the wait: its time-out, no box
        {"MATCHEX B", "OK", 520, false},       // accepted after the wait: no box either
        {"MATCHEX C", "ERROR c", 0, true},     // refused at once: its own box
        {"MATCHEX D", "OK", 0, false},
    };
    for (const Line& l : lines)
        m_cam.setScriptedReply(l.text, camsim::ScriptedReply{{}, l.status, l.delayMs});
    for (const Line& l : lines) {
        SCOPED_TRACE(l.text);
        if (l.refusalBox)
            m_prompts.expectMessage(nvforms::vbOK).title(nvforms::programTitle()).text("MATCHEX command error").style(nvforms::vbOKOnly);
        typeLine(*m_terminal, l.text);
        m_prompts.checkAllAsked();
        EXPECT_EQ(commandBox(*m_terminal)->Text(), l.refusalBox ? l.text : "");
        EXPECT_EQ(m_cam.commandLog().back(), l.text);
    }
}

// The camera's user trigger text typed by hand: the camera triggers and answers nothing. The same
// text again may not go while the first one's answer could still come: its box, in the link's
// words, is titled with the camera and the program as the program's own boxes are. A line of
// another word goes at once and is told its own outcome; its status line shows the camera dropped
// the trigger text's, so that text goes again.
TEST_F(TerminalNetwork, AnUnansweredTriggerTextCostsOnlyItsOwnWord) {
    TEST_PRIVATE_NETWORK();
    start();
    m_cam.setSetting("TRIG U", "\"GO\"");
    typeLine(*m_terminal, "GO");
    m_prompts.checkAllAsked();
    EXPECT_EQ(m_cam.commandLog().back(), "GO");
    const auto typedGo = [this] {
        const std::vector<std::string> log = m_cam.commandLog();
        return std::count(log.begin(), log.end(), "GO");
    };
    m_prompts.expectMessage(nvforms::vbOK).style(nvforms::vbOKOnly | nvforms::vbExclamation);
    typeLine(*m_terminal, "GO");
    m_prompts.checkAllAsked();
    ASSERT_FALSE(m_prompts.asked().empty());
    const nvforms::AskedPrompt busy = m_prompts.asked().back();
    EXPECT_NE(busy.text.find("busy with GO, still unanswered; GO was not sent"), std::string::npos) << busy.text;
    EXPECT_NE(busy.title, "ZelkovaKit");
    EXPECT_EQ(busy.title, "CAM-A - " + nvforms::programTitle());
    EXPECT_EQ(typedGo(), 1) << "the second one did not go out";

    m_cam.setScriptedReply("BEEP", camsim::ScriptedReply{{}, "ERROR nope", 0});
    m_prompts.expectMessage(nvforms::vbOK).title(nvforms::programTitle()).text("BEEP command error").style(nvforms::vbOKOnly);
    const auto start = std::chrono::steady_clock::now();
    typeLine(*m_terminal, "BEEP X");
    m_prompts.checkAllAsked();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "held by the trigger text";
    EXPECT_EQ(m_cam.commandLog().back(), "BEEP X");
    typeLine(*m_terminal, "GO");
    m_prompts.checkAllAsked();
    EXPECT_EQ(typedGo(), 2);
}

// A command whose link drops while it waits fails with the link's text: the box shows it, the
// typed text stays, no history, no broadcast. When the camera stays away the reset that follows
// shows "<NO CONNECTION>" in the command box, which the failed command leaves alone.
TEST_F(TerminalNetwork, CommandWhoseLinkDropsKeepsItsTextAndShowsTheBox) {
    TEST_PRIVATE_NETWORK();
    start();
    camsim::Fault drop;
    drop.kind = camsim::FaultKind::CloseLink;  // the camera closes the link instead of answering
    m_cam.setFault(camsim::Link::Command, drop);
    m_prompts.expectMessage(nvforms::vbOK).title(nvforms::programTitle()).text("Socket closed unexpectedly").style(nvforms::vbOKOnly);
    typeLine(*m_terminal, "photo 5");
    m_prompts.checkAllAsked();
    EXPECT_EQ(m_cam.commandLog().back(), "photo 5");
    EXPECT_EQ(m_probe->count(zelkit::DISPID_OnBroadcastMessage), 0u);
    EXPECT_TRUE(history(*m_terminal).empty());
    EXPECT_EQ(commandBox(*m_terminal)->Text(), "photo 5");
    EXPECT_TRUE(commandBox(*m_terminal)->Enabled()) << "the link was opened again";

    // Now the camera stays away after the drop.
    ASSERT_TRUE(m_cam.waitFor([&] { return m_cam.connections(camsim::Link::Command) == 1; }, kWait));
    m_cam.setRefuseConnections(camsim::Link::Command, true);
    m_cam.setFault(camsim::Link::Command, drop);
    // The lost link is told once, whatever wrappers the camera has, then the terminal tells of its
    // command.
    const std::string dropped = "Connection Dropped Unexpectedly\r\nSocket closed unexpectedly\r\nError = 80040C70";
    m_prompts.expectMessage(nvforms::vbOK).title("Connection Error").text(dropped).style(nvforms::vbCritical);
    m_prompts.expectMessage(nvforms::vbOK).title(nvforms::programTitle()).text("Socket closed unexpectedly").style(nvforms::vbOKOnly);
    typeLine(*m_terminal, "photo 6");
    m_prompts.checkAllAsked();
    EXPECT_EQ(m_probe->count(zelkit::DISPID_OnBroadcastMessage), 0u);
    EXPECT_TRUE(history(*m_terminal).empty());
    nvforms::ComboBox* box = commandBox(*m_terminal);
    EXPECT_EQ(box->Text(), "<NO CONNECTION>");
    EXPECT_EQ(box->BackColor(), nvforms::RGB(255, 0, 0));
    EXPECT_FALSE(box->Enabled());
    formstest::shot(m_terminal.get(), "terminal_dropped_command.png");
}

// Characters below 22 go out the moment their key goes down; others wait for the line.
TEST_F(TerminalNetwork, ControlCharactersGoOutAtOnce) {
    TEST_PRIVATE_NETWORK();
    start();
    struct Key {
        int key;
        QString text;
        Qt::KeyboardModifiers mods;
    };
    const Key keys[] = {
        {Qt::Key_B, QString(QChar(2)), Qt::ControlModifier},   // Ctrl+B: 2
        {Qt::Key_Backspace, QString(QChar(8)), {}},            // 8
        {Qt::Key_I, QString(QChar(9)), Qt::ControlModifier},   // Ctrl+I: 9
        {Qt::Key_U, QString(QChar(21)), Qt::ControlModifier},  // Ctrl+U: 21, the last one sent
        {Qt::Key_V, QString(QChar(22)), Qt::ControlModifier},  // Ctrl+V: 22, kept back
        {Qt::Key_A, QStringLiteral("a"), {}},                  // a letter
        {Qt::Key_Tab, QStringLiteral("\t"), {}},               // Tab moves the focus on
        {Qt::Key_A, QString(QChar(1)), Qt::ControlModifier},   // Ctrl+A: 1, the marker
    };
    for (const Key& k : keys) stroke(*m_terminal, k.key, k.text, k.mods);
    auto bytes = [&] {
        std::vector<int> out;
        for (const camsim::ReceivedControlByte& b : m_cam.controlBytes()) out.push_back(b.byte);
        return out;
    };
    ASSERT_TRUE(m_cam.waitFor([&] { return !bytes().empty() && bytes().back() == 1; }, kWait));
    EXPECT_EQ(bytes(), (std::vector<int>{2, 8, 9, 21, 1}));
    EXPECT_TRUE(m_cam.commandLog().empty());
}

// Only a key pressed in the command box acts there. The release of an Enter pressed elsewhere
// (on a box, which closed and gave the focus back) and the repeats of a key held down elsewhere
// send nothing, not even the carriage return, and leave the line; a focus taken away forgets
// the keys down. Enter pressed and released in the box sends the line once.
TEST_F(TerminalNetwork, OnlyAKeyPressedInTheCommandBoxActsThere) {
    TEST_PRIVATE_NETWORK();
    start();
    Terminal& t = *m_terminal;
    QWidget* box = comboWidget(t);
    const QString cr = QStringLiteral("\r");
    // What reaches the box: a key event (its type and whether it repeats), or the focus leaving.
    struct Step {
        QEvent::Type type;
        bool repeat = false;
        quint64 time = 0;  // the window system's time of the key event
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int returns;  // carriage returns sent
    };
    const Case cases[] = {
        {"a release alone", {{QEvent::KeyRelease}}, 0},
        {"repeats and the release of a key held elsewhere",
         {{QEvent::KeyPress, true}, {QEvent::KeyRelease, true}, {QEvent::KeyPress, true}, {QEvent::KeyRelease, true},
          {QEvent::KeyRelease}},
         0},
        // The window system repeats a key as a release and a press made at one time; the toolkit
        // does not always mark them as a repeat.
        {"repeats of a key held elsewhere, not told as repeats",
         {{QEvent::KeyRelease, false, 1000}, {QEvent::KeyPress, false, 1000}, {QEvent::KeyRelease, false, 1033},
          {QEvent::KeyPress, false, 1033}, {QEvent::KeyRelease, false, 1100}},
         0},
        {"a press, the focus taken away, the release", {{QEvent::KeyPress}, {QEvent::FocusOut}, {QEvent::KeyRelease}}, 1},
    };
    size_t returns = 0;  // carriage returns the presses in the box sent
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        commandBox(t)->setText(QStringLiteral("TRIG ?"));
        const size_t from = m_cam.commandLog().size();
        for (const Step& step : c.steps) {
            if (step.type == QEvent::FocusOut) {
                QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
                QApplication::sendEvent(box, &out);
                continue;
            }
            QKeyEvent e(step.type, Qt::Key_Return, {}, cr, step.repeat);
            e.setTimestamp(step.time);
            QApplication::sendEvent(box, &e);
        }
        returns += static_cast<size_t>(c.returns);
        EXPECT_EQ(commandBox(t)->Text(), "TRIG ?");
        // The line pressed and released in the box goes out once, after whatever the keys above sent.
        stroke(t, Qt::Key_Return, cr);
        ++returns;
        // (a carriage return alone reaches the camera as an empty line)
        auto lines = [&] {
            std::vector<std::string> out;
            const std::vector<std::string> log = m_cam.commandLog();
            for (size_t i = from; i < log.size(); ++i)
                if (!log[i].empty()) out.push_back(log[i]);
            return out;
        };
        ASSERT_TRUE(m_cam.waitFor([&] { return !lines().empty(); }, kWait));
        EXPECT_EQ(lines(), (std::vector<std::string>{"TRIG ?"}));
        EXPECT_EQ(commandBox(t)->Text(), "");
    }
    const std::vector<std::string> log = m_cam.commandLog();
    EXPECT_EQ(static_cast<size_t>(std::count(log.begin(), log.end(), std::string())), returns);
}

// The command box shows whether the wrapper is bound: "<NO CONNECTION>" on red and disabled
// without a camera, empty on white and enabled with one; every reset empties the pane.
TEST_F(TerminalNetwork, ResetsShowTheConnectionInTheCommandBox) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(m_cam.start());
    m_coord = coordinator();
    m_terminal = std::make_unique<Terminal>();
    m_terminal->resize(600, 200);
    nvforms::ComboBox* box = commandBox(*m_terminal);
    auto other = make<zelkit::CommandConnection, _CommandConnection>();
    struct Step {
        const char* focus;  // nullptr: the terminal as it started
        bool connected;
    };
    for (const Step& s : {Step{nullptr, false}, Step{"127.0.0.2", true}, Step{"", false}, Step{"127.0.0.2", true}}) {
        SCOPED_TRACE(std::string("focus ") + (s.focus ? s.focus : "<start>"));
        if (s.focus) {
            ASSERT_EQ(focus(m_coord.get(), s.focus), S_OK);
        }
        EXPECT_EQ(box->Text(), s.connected ? "" : "<NO CONNECTION>");
        EXPECT_EQ(box->BackColor(), s.connected ? nvforms::RGB(255, 255, 255) : nvforms::RGB(255, 0, 0));
        EXPECT_EQ(box->Enabled(), s.connected);
        EXPECT_TRUE(button(*m_terminal, "cmds")->Enabled());
        EXPECT_TRUE(button(*m_terminal, "reports")->Enabled());
        EXPECT_TRUE(lines(*m_terminal).empty());
        const QImage img = formstest::shot(m_terminal.get(), s.connected ? nullptr : "terminal_unconnected.png");
        EXPECT_EQ(formstest::anyPixelNear(img, box->geometry().adjusted(4, 4, -4, -4), QColor(255, 0, 0)), !s.connected);
        // A line for the next reset to take away.
        other->BroadcastMessage(nvcom::Bstr("frmMain"), nvcom::Bstr("DEBUGMSG"), nvcom::Bstr("x"));
        EXPECT_EQ(lines(*m_terminal).size(), 1u);
    }
}

// The focus the pane takes goes on to the command box, and so does the focus the terminal takes.
TEST_F(TerminalNetwork, FocusGoesOnToTheCommandBox) {
    TEST_PRIVATE_NETWORK();
    start();
    Terminal& t = *m_terminal;
    ASSERT_TRUE(commandBox(t)->Enabled());
    for (QWidget* taker : {static_cast<QWidget*>(pane(t)), static_cast<QWidget*>(&t)}) {
        SCOPED_TRACE(taker->objectName().toStdString());
        t.setFocus();  // the terminal itself first
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(taker, &in);
        QWidget* focused = t.window()->focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(focused == comboWidget(t) || comboWidget(t)->isAncestorOf(focused))
            << focused->metaObject()->className();
    }
}
