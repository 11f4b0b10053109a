// The setup dialogs against a simulated camera that a user pauses (it stops before it handles a
// chosen write) while clicking and typing on: every click, key and close made during a write acts
// after that write, in the order made, so the camera ends holding what the dialog shows. Three
// Applies of the match dialog, choices stepped through in the beeper dialog, a duration typed
// again in the I/O dialog, a double click on OK (accepted and refused), a refused write meeting a
// terminal command's late answer, and the I/O dialog's close box pressed during its write.
#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QToolTip>

#include "forms/gridview.h"
#include "forms/inputgate.h"
#include "forms/testing/userinput.h"
#include "kit/terminal.h"
#include "kit/tests/camerapause_testing.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/setup/frmbeep.h"
#include "programs/zelkova/setup/frmiosettings.h"
#include "programs/zelkova/setup/frmmatch.h"
#include "programs/zelkova/tests/zelkova_io_testing.h"
#include "testsupport/privatenet.h"

namespace {

using iotest::Lines;
using kittest::QueueRetype;
using nvforms::testing::QueueClick;
using nvforms::testing::QueueClose;
using nvforms::testing::QueueDoubleClick;
using nvforms::testing::QueueKeys;

class SetupClicks : public iotest::IoCameraTest {
protected:
    void TearDown() override {
        m_pause.end();
        IoCameraTest::TearDown();
    }
    // The camera at that level, ready to be paused, with those settings.
    void startPausable(int level, const std::map<std::string, std::string>& settings) {
        camsim::CameraConfig cfg = accesstest::cameraAt(iotest::kAddress, "IOCAM");
        cfg.level = level;
        cfg.activity = m_pause.hook();
        zelkova::g_FirmwareLevel = static_cast<int16_t>(level);
        m_cam = std::make_unique<camsim::Camera>(cfg);
        ASSERT_TRUE(m_cam->start());
        for (const auto& [word, params] : settings) m_cam->setSetting(word, params);
        focusCamera(true);
        mark();
    }
    // The program's one instance of the window, shown and active as the user sees it.
    template <class Window>
    QPointer<Window> show(const char* name) {
        QPointer<Window> d = nvforms::Forms::get<Window>(QString::fromLatin1(name));
        EXPECT_TRUE(d);
        if (d) EXPECT_TRUE(windowtest::showActive(d));
        return d;
    }
    // The widget a user clicks or types into for a control.
    static QWidget* button(QWidget* d, const char* name) {
        return ctl<nvforms::Control>(d, name).findChild<QAbstractButton*>();
    }
    static QWidget* box(QWidget* d, const char* name) { return ctl<nvforms::TextBox>(d, name).inner(); }
    // Runs the program's events until cond holds and no input waits any more (bounded).
    static bool settleUntil(const std::function<bool()>& cond) {
        return windowtest::qtPumpUntil([&] { return cond() && nvforms::HeldInputCount() == 0; },
                                       zelkovatest::kBudgetMs);
    }
    // The writes (no queries, no lone Enter of the terminal) the camera received since the mark.
    Lines writes() const {
        Lines out;
        for (const std::string& l : sent())
            if (!l.empty() && !zelkovatest::isQuery(l)) out.push_back(l);
        return out;
    }

    kittest::CameraPause m_pause;
};

std::string matchLine(const std::string& text) { return "MATCHEX T \"" + text + "\" 0 1 1 10"; }

// Text matching ticked, A1 typed, Apply; while the camera holds that write the user types B2 and
// presses Apply, then C3 and Apply: the writes go out in that order and the camera keeps C3.
TEST_F(SetupClicks, ThreeAppliesDuringAWriteGoOutInOrderAndTheCameraKeepsTheLast) {
    TEST_PRIVATE_NETWORK();
    startPausable(8, {{"MATCHEX", "N \"LOT 42\" 0 1 1 10"}, {"MATCH_LIST_ENABLE", "OFF"}});
    QPointer<zelkova::frmMatch> d = show<zelkova::frmMatch>("frmMatch");
    ASSERT_TRUE(d);
    QueueClick(button(d, "enableTextMatching"));
    QueueRetype(box(d, "m_ed(0)"), 6, QStringLiteral("A1"));
    m_pause.at(matchLine("A1"), [&] {
        QueueRetype(box(d, "m_ed(0)"), 2, QStringLiteral("B2"));
        QueueClick(button(d, "btnApply"));
        QueueRetype(box(d, "m_ed(0)"), 2, QStringLiteral("C3"));
        QueueClick(button(d, "btnApply"));
    });
    mark();
    QueueClick(button(d, "btnApply"));
    ASSERT_TRUE(settleUntil([&] { return writes().size() >= 3; })) << testing::PrintToString(sent());
    EXPECT_EQ(m_pause.stops(), 1);
    EXPECT_EQ(writes(), (Lines{matchLine("A1"), matchLine("B2"), matchLine("C3")}));
    EXPECT_EQ(m_cam->setting("MATCHEX"), "T \"C3\" 0 1 1 10");
    ASSERT_TRUE(d);
    EXPECT_EQ(text(d, "m_ed(0)"), "C3");
    formstest::shot(d, "zelkova_frmMatch_three_applies.png");
}

// While the camera holds an Apply of the match dialog the user clicks into "Match String" and types,
// and the field is greyed before their turn: they go nowhere, and the dialog says so over itself,
// at the field, naming it as the label before it reads.
TEST_F(SetupClicks, TypingThatDidNothingIsToldOverTheMatchDialogNamingTheField) {
    TEST_PRIVATE_NETWORK();
    startPausable(8, {{"MATCHEX", "N \"LOT 42\" 0 1 1 10"}, {"MATCH_LIST_ENABLE", "OFF"}});
    QPointer<zelkova::frmMatch> d = show<zelkova::frmMatch>("frmMatch");
    ASSERT_TRUE(d);
    QueueClick(button(d, "enableTextMatching"));
    QueueRetype(box(d, "m_ed(0)"), 6, QStringLiteral("A1"));
    ASSERT_TRUE(settleUntil([&] { return text(d, "m_ed(0)") == "A1"; }));
    m_pause.at(
        matchLine("A1"),
        [&] {
            QueueClick(box(d, "m_ed(0)"));
            QueueKeys(box(d, "m_ed(0)"), QStringLiteral("Z"));
        },
        [&] {
            EXPECT_GE(nvforms::HeldInputCount(), 4) << "the click and the keys wait for the write";
            ctl<nvforms::TextBox>(d, "m_ed(0)").setEnabled(false);
        });
    mark();
    QueueClick(button(d, "btnApply"));
    ASSERT_TRUE(settleUntil([&] { return writes().size() >= 1 && QToolTip::isVisible(); }))
        << testing::PrintToString(sent());
    ASSERT_TRUE(d);
    EXPECT_EQ(text(d, "m_ed(0)"), "A1");
    const std::string told = QToolTip::text().toStdString();
    EXPECT_EQ(told.rfind("Your ", 0), 0u) << told;
    EXPECT_NE(told.find(" \"Match String\" did nothing: it was greyed."), std::string::npos) << told;
    QWidget* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QTipLabel")) tip = w;
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(d->frameGeometry().contains(tip->geometry().topLeft())) << "the words show over the dialog";
    QToolTip::hideText();
}

// Two dialogs on the paused camera: after Apply in the match dialog the user types and applies
// there again, then types a duration in the I/O dialog and applies it; the window manager
// activates the I/O dialog at that click, at once. Each window's input finds its window active
// again when it comes, so both writes go out, in the order made, after the first.
TEST_F(SetupClicks, TwoDialogsUsedInTurnDuringAWriteWriteInThatOrder) {
    TEST_PRIVATE_NETWORK();
    startPausable(8, {{"MATCHEX", "N \"LOT 42\" 0 1 1 10"}, {"MATCH_LIST_ENABLE", "OFF"}, {"IO_MODE", "DV_PULSE 50"}});
    QPointer<zelkova::frmIOSettings> io = show<zelkova::frmIOSettings>("frmIOSettings");
    QPointer<zelkova::frmMatch> d = show<zelkova::frmMatch>("frmMatch");
    ASSERT_TRUE(io && d);
    QueueClick(button(d, "enableTextMatching"));
    QueueRetype(box(d, "m_ed(0)"), 6, QStringLiteral("A1"));
    m_pause.at(matchLine("A1"), [&] {
        QueueRetype(box(d, "m_ed(0)"), 2, QStringLiteral("B2"));
        QueueClick(button(d, "btnApply"));
        QueueRetype(box(io, "Duration"), 2, QStringLiteral("70"), Qt::Key_Tab);
        QueueClick(button(io, "Apply"));
        io->activateWindow();
    });
    mark();
    QueueClick(button(d, "btnApply"));
    ASSERT_TRUE(settleUntil([&] { return writes().size() >= 3; })) << testing::PrintToString(sent());
    EXPECT_EQ(writes(), (Lines{matchLine("A1"), matchLine("B2"), "IO_MODE DV_PULSE 70"}));
    EXPECT_EQ(m_cam->setting("MATCHEX"), "T \"B2\" 0 1 1 10");
    EXPECT_EQ(m_cam->setting("IO_MODE"), "DV_PULSE 70");
    EXPECT_EQ(text(d, "m_ed(0)"), "B2");
}

// The beeper writes every choice at once: choices stepped through with the arrow key while the
// camera holds the first one's write reach it in the order made; it keeps the one shown.
TEST_F(SetupClicks, BeepChoicesSteppedThroughDuringAWriteEndWithTheOneShown) {
    TEST_PRIVATE_NETWORK();
    startPausable(3, {{"OUTPUT BEEP", "0 0 0 0 0 0"}, {"BEEP", "Y"}});
    QPointer<zelkova::frmBeep> d = show<zelkova::frmBeep>("frmBeep");
    ASSERT_TRUE(d);
    auto& grid = ctl<nvforms::GridView>(d, "m_grid");
    formstest::click(&grid, grid.cellRect(3, 1).center());  // Match Pass
    QWidget* list = ctl<nvforms::ComboBox>(d, "m_combo").inner();
    ASSERT_TRUE(ctl<nvforms::ComboBox>(d, "m_combo").Visible());
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return list->hasFocus(); }, zelkovatest::kBudgetMs));
    m_pause.at("OUTPUT BEEP 0 0 0 1 0 0", [&] {
        QueueKeys(list, QString(), Qt::Key_Down);
        QueueKeys(list, QString(), Qt::Key_Down);
    });
    mark();
    QueueKeys(list, QString(), Qt::Key_Down);
    ASSERT_TRUE(settleUntil([&] { return writes().size() >= 3; })) << testing::PrintToString(sent());
    EXPECT_EQ(writes(), (Lines{"OUTPUT BEEP 0 0 0 1 0 0", "OUTPUT BEEP 0 0 0 2 0 0", "OUTPUT BEEP 0 0 0 3 0 0"}));
    EXPECT_EQ(m_cam->setting("OUTPUT BEEP"), "0 0 0 3 0 0");
    EXPECT_EQ(grid.model().TextMatrix(3, 1), "3 Beeps");
}

// Edge and a duration of 60 applied; while the camera holds the write, the duration typed again as
// 70 and Apply: the camera gets 60 and then 70, and keeps 70.
TEST_F(SetupClicks, ADurationAppliedAgainDuringTheWriteEndsOnTheCamera) {
    TEST_PRIVATE_NETWORK();
    startPausable(3, {{"TRIG", "T"}, {"TE", "N"}, {"IO_MODE", "DV_PULSE 50"}});
    QPointer<zelkova::frmIOSettings> d = show<zelkova::frmIOSettings>("frmIOSettings");
    ASSERT_TRUE(d);
    choose(d, "TRIG_Polarity", "Low -> High");
    QueueRetype(box(d, "Duration"), 2, QStringLiteral("60"), Qt::Key_Tab);
    m_pause.at("TE P", [&] {
        QueueRetype(box(d, "Duration"), 2, QStringLiteral("70"), Qt::Key_Tab);
        QueueClick(button(d, "Apply"));
    });
    mark();
    QueueClick(button(d, "Apply"));
    ASSERT_TRUE(settleUntil([&] { return writes().size() >= 3; })) << testing::PrintToString(sent());
    EXPECT_EQ(writes(), (Lines{"TE P", "IO_MODE DV_PULSE 60", "IO_MODE DV_PULSE 70"}));
    EXPECT_EQ(m_cam->setting("IO_MODE"), "DV_PULSE 70");
    EXPECT_EQ(text(d, "Duration"), "70");
    EXPECT_EQ(m_broadcasts, (Lines{"frmIOSettings UPDATEIO", "frmIOSettings UPDATEIO"}));
}

// A double click on OK: the second click comes after the first one's write. Accepted, the dialog
// stayed open through the write and is gone after it, the setting written once. Refused, the box
// tells it and the dialog keeps the user's edits; the second click then tries once more (a real
// box is modal and takes that click; the scripted one opens no window).
TEST_F(SetupClicks, ASecondOkDuringTheWriteActsAfterIt) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char* name;
        const char* status;  // the camera's answer to the write; "" its own
        Lines writes;
        bool closed;
    };
    const Case cases[] = {
        {"accepted", "", {matchLine("X9")}, true},
        {"refused", "ERROR refused", {matchLine("X9"), matchLine("X9")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startPausable(8, {{"MATCHEX", "N \"LOT 42\" 0 1 1 10"}, {"MATCH_LIST_ENABLE", "OFF"}});
        if (*c.status) m_cam->setScriptedReply("MATCHEX", camsim::ScriptedReply{{}, c.status, 0});
        QPointer<zelkova::frmMatch> d = show<zelkova::frmMatch>("frmMatch");
        ASSERT_TRUE(d);
        QueueClick(button(d, "enableTextMatching"));
        QueueRetype(box(d, "m_ed(0)"), 6, QStringLiteral("X9"));
        ASSERT_TRUE(settleUntil([&] { return text(d, "m_ed(0)") == "X9"; }));
        bool openDuringWrite = false;
        m_pause.at(matchLine("X9"), [&] { openDuringWrite = d && d->isVisible(); });
        for (size_t i = 0; i < c.writes.size() && !c.closed; ++i)
            m_prompts.expectMessage(nvforms::vbOK).title(zelkova::kWriteErrorTitle).style(nvforms::vbExclamation);
        mark();
        QueueDoubleClick(button(d, "btnOK"));
        ASSERT_TRUE(settleUntil([&] {
            const bool closed = d.isNull() || !d->IsLoaded();
            return writes().size() >= c.writes.size() && m_prompts.remaining() == 0 && closed == c.closed;
        })) << testing::PrintToString(sent());
        m_prompts.checkAllAsked();
        EXPECT_TRUE(openDuringWrite);
        EXPECT_EQ(writes(), c.writes);
        EXPECT_EQ(d.isNull() || !d->IsLoaded(), c.closed);
        if (!c.closed && d) {
            EXPECT_EQ(text(d, "m_ed(0)"), "X9");
            EXPECT_EQ(ctl<nvforms::CheckBox>(d, "enableTextMatching").Value(), nvforms::vbChecked);
            EXPECT_TRUE(ctl<nvforms::Control>(d, "btnOK").isEnabled());
            d->Unload();
        }
        unfocus();
        m_cam.reset();
    }
}

// A command typed into the terminal is answered after its 400 ms wait ran out; the match dialog's
// OK, clicked meanwhile, writes while that answer is still on its way and the camera refuses the
// write: the late answer of the terminal's command is not taken for the write's, so the refusal is
// told and the dialog keeps the user's edit.
TEST_F(SetupClicks, ALateAnswerToTheTerminalIsNotTakenForARefusedWrite) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(zelkovatest::registerServers());
    startPausable(8, {{"MATCHEX", "N \"LOT 42\" 0 1 1 10"}, {"MATCH_LIST_ENABLE", "OFF"}});
    const std::string typed = matchLine("TERM");
    // Later than the terminal waits, by far: the dialog's write goes out before this answer.
    m_cam->setScriptedReply(typed, camsim::ScriptedReply{{}, "OK", 3000});
    m_cam->setScriptedReply("MATCHEX", camsim::ScriptedReply{{}, "ERROR refused", 0});
    zelkit::Terminal terminal;
    terminal.resize(600, 300);
    ASSERT_TRUE(windowtest::showActive(&terminal));
    QWidget* commandBox = terminal.findChild<nvforms::ComboBox*>(QStringLiteral("cmbCommand"))->inner();
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return commandBox->isEnabled(); }, zelkovatest::kBudgetMs));
    commandBox->setFocus();
    QPointer<zelkova::frmMatch> d = show<zelkova::frmMatch>("frmMatch");
    ASSERT_TRUE(d);
    QueueClick(button(d, "enableTextMatching"));
    QueueRetype(box(d, "m_ed(0)"), 6, QStringLiteral("X9"));
    ASSERT_TRUE(settleUntil([&] { return text(d, "m_ed(0)") == "X9"; }));
    m_prompts.expectMessage(nvforms::vbOK).title(zelkova::kWriteErrorTitle).style(nvforms::vbExclamation);
    mark();
    QueueKeys(commandBox, QString::fromLatin1(typed.c_str()), Qt::Key_Return);
    QueueClick(button(d, "btnOK"));
    ASSERT_TRUE(settleUntil([&] { return m_prompts.remaining() == 0 && writes().size() >= 2; }))
        << testing::PrintToString(sent());
    m_prompts.checkAllAsked();
    EXPECT_EQ(writes(), (Lines{typed, matchLine("X9")}));
    ASSERT_FALSE(m_prompts.asked().empty());
    EXPECT_EQ(m_prompts.asked().back().text.rfind("Error writing " + matchLine("X9") + "\r\n", 0), 0u)
        << m_prompts.asked().back().text;
    ASSERT_TRUE(d && d->IsLoaded());
    EXPECT_EQ(text(d, "m_ed(0)"), "X9");
}

// The close box pressed while the I/O dialog's write waits: the dialog closes after the write,
// which still tells the other windows.
TEST_F(SetupClicks, TheCloseBoxDuringAWriteClosesAfterItAndTheWriteIsAnnounced) {
    TEST_PRIVATE_NETWORK();
    startPausable(3, {{"IO_MODE", "DV_PULSE 50"}});
    QPointer<zelkova::frmIOSettings> d = show<zelkova::frmIOSettings>("frmIOSettings");
    ASSERT_TRUE(d);
    QueueRetype(box(d, "Duration"), 2, QStringLiteral("80"), Qt::Key_Tab);
    m_pause.at("IO_MODE DV_PULSE 80", [&] { QueueClose(d); });
    mark();
    QueueClick(button(d, "Apply"));
    ASSERT_TRUE(settleUntil([&] { return d.isNull() || !d->IsLoaded(); }));
    EXPECT_EQ(writes(), (Lines{"IO_MODE DV_PULSE 80"}));
    EXPECT_EQ(m_cam->setting("IO_MODE"), "DV_PULSE 80");
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !m_broadcasts.empty(); }, zelkovatest::kBudgetMs));
    EXPECT_EQ(m_broadcasts, (Lines{"frmIOSettings UPDATEIO"}));
}

}  // namespace
