// The decoder tuning window offscreen against a simulated network camera (on a loopback address
// in a network of the test's own), on a stepped clock with scripted prompts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "forms/controls.h"
#include "forms/core/manualclock.h"
#include "forms/eventloop.h"
#include "forms/form.h"
#include "forms/gridview.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/window_testing.h"
#include "forms/toolbar.h"
#include "kit/connection.h"
#include "kit/eventadaptor.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/setup/basictune.h"
#include "programs/zelkova/setup/tunetable.h"
#include "programs/zelkova/tests/setupdialog_testing.h"
#include "sim/camera.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/tamsyn_ids.h"
#include "testsupport/privatenet.h"

namespace {

using zelkovatest::isQuery;

// Fixture shared by the tests. A test starts a camera, calls open(), sets a mark in the camera's
// command log, acts on the window, and then compares what the log gained since the mark. Two
// clocks are in play: the window's delays run on the stepped m_clock and move only on advance(),
// while camera traffic and broadcasts need real time in the Qt event loop, which the qtPumpUntil
// calls give them.
class BasicTuneTest : public zelkovatest::SetupDialogTest<zelkova::BasicTune> {
public:
    BasicTuneTest() : SetupDialogTest("TUNECAM", nullptr) {}

    // The base teardown runs first, so a prompt raised while it runs still counts before the
    // scripted prompts are checked.
    void TearDown() override {
        SetupDialogTest::TearDown();
        m_prompts.checkAllAsked();
    }
    // The window as the program shows it, its first re-read over.
    zelkova::BasicTune& open() {
        m_window = nvforms::Forms::get<zelkova::BasicTune>(QStringLiteral("BasicTune"));
        EXPECT_NE(m_window, nullptr);
        m_window->Show();
        // A test without a camera has no connection to wait for, and mark() would dereference a
        // null m_cam.
        if (m_cam) {
            // The window's wrapper has found the camera; what it did on finding it is over.
            EXPECT_TRUE(windowtest::qtPumpUntil(
                [&] {
                    VARIANT_BOOL v = VARIANT_FALSE;
                    return SUCCEEDED(m_window->connection()->get_IsConnected(&v)) && v != VARIANT_FALSE;
                },
                zelkovatest::kBudgetMs));
            // The predicate is never true, so this just runs the event loop for 20 ms and lets
            // work that is already queued finish.
            windowtest::qtPumpUntil([] { return false; }, 20);
            // The mark is set before the clock step, so the queries of the first re-read count in
            // sent(). PagesRowsAndReReadByLevel reads them straight after open().
            mark();
        }
        // The first re-read waits on the stepped clock. Without this step the cells would stay
        // unfilled and the re-read would fall into a later part of the test.
        m_clock.advance(zelkova::BasicTune::kUpdateDelayMs);
        windowtest::qtPumpUntil([] { return false; }, 20);
        return *m_window;
    }
    // Needs a running camera. Later calls of sent(), writes(), queryCount() and waitForQueries()
    // look only at log lines from here on.
    void mark() { m_mark = m_cam->commandLog().size(); }
    std::vector<std::string> sent() const { return sentSince(m_mark); }
    // Returns whatever is not a query, in log order, so commands such as LEARN BOTH count as well
    // as settings.
    std::vector<std::string> writes() const {
        std::vector<std::string> out;
        for (const std::string& l : sent())
            if (!isQuery(l)) out.push_back(l);
        return out;
    }
    // Each page has its own grid in a control array, so page 2 is the control named Grid(2).
    nvforms::GridView* grid(int page) const {
        return child<nvforms::GridView>(("Grid(" + std::to_string(page) + ")").c_str());
    }
    // Column 1 holds the value; column 0 holds the caption that captions() collects.
    std::string cell(int page, int row) const { return grid(page)->model().TextMatrix(row, 1); }
    std::vector<std::string> captions(int page) const {
        std::vector<std::string> out;
        const nvforms::GridModel& m = grid(page)->model();
        for (int r = 0; r < m.Rows(); ++r) out.push_back(m.TextMatrix(r, 0));
        return out;
    }
    // The user shows a page and clicks a value cell.
    void clickValue(int page, int row) {
        // The list index is the page number. The page is shown first, as it would be for a user,
        // before its grid is clicked.
        child<nvforms::ComboBox>("ParamSelect")->setListIndex(page);
        nvforms::GridModel& m = grid(page)->model();
        // Click carries no position, so the current row and column must be set before it is
        // emitted.
        m.setRow(row);
        m.setCol(1);
        emit grid(page)->Click();
    }
    // The user chooses an entry of the list laid over the cell.
    void choose(const std::string& entry) {
        auto* combo = child<nvforms::ComboBox>("Combo");
        // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
        ASSERT_TRUE(combo->Visible());
        zelkovatest::chooseEntry(*combo, entry);
    }
    // The user types a number into the text box laid over the cell and leaves it.
    void type(const std::string& text) {
        auto* edit = child<nvforms::TextBox>("Edit");
        ASSERT_TRUE(edit->Visible());
        edit->setText(QString::fromStdString(text));
        bool cancel = false;
        // Validate is emitted directly instead of moving the focus, so the helper works without an
        // active window. What the handler leaves in cancel is not looked at.
        emit edit->Validate(cancel);
    }
    nvforms::Button* button(const char* key) const { return child<nvforms::Toolbar>("Toolbar1")->Buttons(key); }
    // A broadcast from another wrapper of the process, delivered once the test's own has it.
    void broadcastFrom(const char* sender, const char* message) {
        // The form in which m_broadcasts records a message, for example Learn:UNLEARN.
        const std::string seen = std::string(sender) + ":" + message;
        // Cleared so that an earlier, equal broadcast cannot end the wait below at once.
        m_broadcasts.clear();
        m_command->BroadcastMessage(nvcom::Bstr(sender), nvcom::Bstr(message), nvcom::Bstr(""));
        windowtest::qtPumpUntil([&] { return std::count(m_broadcasts.begin(), m_broadcasts.end(), seen) > 0; },
                                zelkovatest::kBudgetMs);
        // The test's own wrapper and the window's are separate receivers, so 20 ms more gives the
        // window time to handle the message too.
        windowtest::qtPumpUntil([] { return false; }, 20);
    }
    // True as soon as one query has arrived after the mark, which shows that a re-read has begun,
    // not that it is complete. False when the time budget runs out.
    bool waitForQueries() {
        return windowtest::qtPumpUntil(
            [&] {
                const std::vector<std::string> s = sent();
                return std::any_of(s.begin(), s.end(), isQuery);
            },
            zelkovatest::kBudgetMs);
    }
    size_t queryCount() const {
        const std::vector<std::string> s = sent();
        return static_cast<size_t>(std::count_if(s.begin(), s.end(), isQuery));
    }
    // Index into the camera's command log of the first line that belongs to the current step.
    size_t m_mark = 0;
};

TEST_F(BasicTuneTest, PagesRowsAndReReadByLevel) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        // An empty page2 means the captions of that page are not compared for the level. The lines
        // in mustAsk are looked up besides the full comparison.
        int level;
        int pages;
        std::vector<std::string> page2;
        std::vector<std::string> mustAsk;
    };
    const std::vector<Case> cases{
        {3, 3, {"Auto Min Exposure", "Auto Max Exposure", "Auto Min Gain", "Auto Max Gain"}, {}},
        {4, 6,
         {"Auto Min Exposure", "Auto Max Exposure", "Auto Min Gain", "Auto Max Gain", "Contrast Report",
          "Cell Unit Report", "Aperture"},
         {"NO_TOP_TIMING_BORDER ?", "BCCHKSUM ?"}},
        {5, 8, {}, {"DM_IGNORE_SINGLE_EDGES ?", "BCCHKSUMEX BAR412 ?"}},
        {6, 8, {}, {"CONTRAST_REPORT ?", "CELL_UNIT_REPORT ?"}},
        {7, 9, {}, {"BC_UPC_AS_EAN ?"}},
        {9, 9,
         {"Auto Min Exposure", "Auto Max Exposure", "Auto Min Gain", "Auto Max Gain", "Min X Dimension (MILS*10)",
          "Max X Dimension (MILS*10)", "Aperture"},
         {"XDIMENSION ?", "APERTURE ?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        startCamera(c.level, {}, false);
        open();
        EXPECT_EQ(child<nvforms::ComboBox>("ParamSelect")->ListCount(), c.pages);
        EXPECT_EQ(captions(0).size(), 17u);
        EXPECT_EQ(captions(1)[12], "Enabled Barcodes");
        if (!c.page2.empty()) {
            EXPECT_EQ(captions(2), c.page2);
        }
        // The re-read asks exactly the level's table, in its order, each once.
        std::vector<std::string> expected;
        // The expected list comes from the program's own table, so comparing with it proves that
        // the table is sent whole and in order, not that its content is right. The mustAsk lines
        // pin single entries independently of it.
        for (const std::string& cmd : zelkova::tune::ReReadCommands(c.level)) expected.push_back(cmd + " ?");
        std::vector<std::string> asked;
        for (const std::string& l : sent())
            if (isQuery(l) && l != "BARCODE ENABLE ?") asked.push_back(l);
        EXPECT_EQ(asked, expected);
        // Filling the cells from the camera's answers must not count as a user's change and send
        // anything back.
        EXPECT_TRUE(writes().empty());
        for (const std::string& line : c.mustAsk) EXPECT_NE(std::find(asked.begin(), asked.end(), line), asked.end());
        if (c.level < 4) {
            EXPECT_EQ(asked.back(), "PHOTOEX ?");
        }
        EXPECT_FALSE(cell(0, 0).empty());
        // Below level 6 the contrast, cell unit and aperture rows stay empty.
        if (c.level == 4) {
            EXPECT_EQ(cell(2, 6), "");
        }
        if (c.level == 9) {
            EXPECT_FALSE(cell(2, 6).empty());
            shot("basictune_level9.png");
        }
        closeAll();
    }
}

TEST_F(BasicTuneTest, WithoutCameraEveryCellIsEmptyAndTheLearnButtonsOff) {
    // No camera reports a level here, so it is set by hand. Level 7 is one with nine pages, which
    // is what the loop below walks through.
    zelkova::g_FirmwareLevel = 7;
    open();
    for (int p = 0; p < 9; ++p) {
        const nvforms::GridModel& m = grid(p)->model();
        EXPECT_GT(m.Rows(), 0);
        for (int r = 0; r < m.Rows(); ++r) EXPECT_EQ(m.TextMatrix(r, 1), "") << p << " " << r;
    }
    EXPECT_FALSE(button("learn")->Enabled());
    EXPECT_FALSE(button("unlearn")->Enabled());
    EXPECT_FALSE(child<nvforms::ComboBox>("Combo")->isEnabled());
    EXPECT_FALSE(child<nvforms::TextBox>("Edit")->isEnabled());
}

TEST_F(BasicTuneTest, TypedNumbersAreCheckedWrittenAndAnnounced) {
    TEST_PRIVATE_NETWORK();
    // The last four PHOTOEX fields follow the rows of page 2: minimum exposure 100, maximum
    // exposure 20000, minimum gain 5, maximum gain 500. A change to one row must send the other
    // fields back unchanged.
    startCamera(9, {{"PHOTOEX", "1 0 0 100 20000 5 500"}, {"TIMEOUT READ", "250"}}, true);
    open();
    struct Case {
        int page;
        int row;
        const char* typed;
        const char* box;  // the prompt's text, or nullptr
        std::vector<std::string> written;
    };
    // The cases run in order on one camera and build on each other: typing 30 as minimum exposure
    // is why the last line carries 30 before 31. They also fix the limits: 9999 is written and
    // 10000 refused, -7 is written as 0, a maximum gain of 5 against a minimum of 5 is refused,
    // and a maximum exposure of 31 against 30 is taken. Page 0 row 9 and page 1 row 3 both write
    // TIMEOUT READ.
    const std::vector<Case> cases{
        {0, 9, "abc", nullptr, {}},
        {0, 9, "", nullptr, {}},
        {0, 9, "123456", "Value out of range!", {}},
        {0, 9, "10000", "Value out of range!", {}},
        {0, 9, "9999", nullptr, {"TIMEOUT READ 9999"}},
        {1, 3, "-7", nullptr, {"TIMEOUT READ 0"}},
        {2, 3, "5", "Max is less than Min!", {}},
        {2, 0, "30", nullptr, {"PHOTOEX 1 0 0 30 20000 5 500"}},
        {2, 1, "31", nullptr, {"PHOTOEX 1 0 0 30 31 5 500"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.row) + " " + c.typed);
        clickValue(c.page, c.row);
        // The answer must be scripted before type(), because the box comes up inside the Validate
        // handler.
        if (c.box) m_prompts.expectMessage(nvforms::vbOK).text(c.box);
        m_broadcasts.clear();
        mark();
        type(c.typed);
        // A number that is too long is cut to 99999 in the box, and that value is then still told
        // as out of range.
        if (std::string(c.typed) == "123456") {
            EXPECT_EQ(child<nvforms::TextBox>("Edit")->Text().toStdString(), "99999");
        }
        // Text that is not a number is left standing, with no prompt and nothing written.
        if (std::string(c.typed) == "abc") {
            EXPECT_EQ(child<nvforms::TextBox>("Edit")->Text().toStdString(), "abc");
        }
        EXPECT_EQ(writes(), c.written);
        // Only an accepted value has a broadcast to wait for.
        if (!c.written.empty())
            windowtest::qtPumpUntil([&] { return !m_broadcasts.empty(); }, zelkovatest::kBudgetMs);
        // The same UPDATETIMEOUT message is expected after a PHOTOEX write as after a TIMEOUT READ
        // write.
        const bool announced =
            std::find(m_broadcasts.begin(), m_broadcasts.end(), "BasicTune:UPDATETIMEOUT") != m_broadcasts.end();
        EXPECT_EQ(announced, !c.written.empty());
        // Checked in each case, so a prompt that never came is reported under the case that
        // expected it.
        m_prompts.checkAllAsked();
    }
}

// Enter in the text box writes the typed value and hides the box; the focus the hide moves away
// from the box writes nothing more, and a value out of range is told once.
TEST_F(BasicTuneTest, EnterWritesTheTypedValueOnce) {
    TEST_PRIVATE_NETWORK();
    startCamera(9, {{"TIMEOUT READ", "250"}}, true);
    open();
    // The test sends keys to the focus widget and checks ActiveControl(), and both need a window
    // that is really active.
    ASSERT_TRUE(windowtest::showActive(m_window));
    struct Case {
        const char* typed;
        const char* box;  // the prompt's text, or nullptr
        std::vector<std::string> written;
    };
    const std::vector<Case> cases{
        {"1400", nullptr, {"TIMEOUT READ 1400"}},
        {"123456", "Value out of range!", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        clickValue(0, 9);
        auto* edit = child<nvforms::TextBox>("Edit");
        ASSERT_TRUE(edit->Visible());
        edit->SetFocus();
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return m_window->ActiveControl() == edit; }, zelkovatest::kBudgetMs));
        edit->setText(QString::fromLatin1(c.typed));
        if (c.box) m_prompts.expectMessage(nvforms::vbOK).text(c.box);
        mark();
        // The focus widget is looked up again for each event: if the press already hides the box,
        // the release goes to whatever control has the focus then, as with a real keyboard.
        for (const QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(t, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(QApplication::focusWidget(), &key);
        }
        EXPECT_FALSE(edit->Visible());
        EXPECT_NE(m_window->ActiveControl(), edit) << "the focus left the box";
        // Gives a second write, set off by the focus change, time to reach the log before the
        // comparison.
        windowtest::qtPumpUntil([] { return false; }, 50);
        EXPECT_EQ(writes(), c.written);
        m_prompts.checkAllAsked();
    }
    // The refused 123456 came after 1400 and must not have replaced it.
    EXPECT_EQ(m_cam->setting("TIMEOUT READ"), "1400");
}

// A camera slower than the toolbar's 500 ms wait takes the learn and the undo all the same: its
// late acceptance is the outcome (no box), the learn stays requested until a report carries it,
// and the undo is announced and read back. A learn it refuses after the wait is told in its words
// and the button comes back up.
TEST_F(BasicTuneTest, LearnAndUnlearnOnACameraSlowerThanTheWait) {
    TEST_PRIVATE_NETWORK();
    startCamera(4, {}, true);
    open();
    nvforms::Button* learn = button("learn");
    // The refusal arrives after 1200 ms, well past the 500 ms wait, so it has to be picked up
    // after the wait has ended.
    m_cam->setScriptedReply("LEARN", camsim::ScriptedReply{{}, "ERROR refused by test", 1200});
    m_prompts.expectMessage(nvforms::vbOK)
        .text("The camera refused LEARN BOTH: !LEARN ERROR refused by test")
        .title("Communication Error")
        .style(nvforms::vbExclamation);
    // The click runs the handler before it returns, so the prompt must already have been asked on
    // the next line.
    learn->widget()->click();
    m_prompts.checkAllAsked();
    EXPECT_EQ(learn->Value(), nvforms::tbrUnpressed);
    m_cam->clearScriptedReply("LEARN");

    // Now every reply is late but LEARN is accepted, so the button has to stay pressed and no
    // prompt is scripted.
    m_cam->setReplyDelay(1200);
    learn->widget()->click();
    m_prompts.checkAllAsked();
    EXPECT_EQ(learn->Value(), nvforms::tbrPressed);
    ASSERT_TRUE(m_cam->waitFor([&] { return m_cam->learnArmed(); }, zelkovatest::kBudgetMs));

    mark();
    m_broadcasts.clear();
    button("unlearn")->widget()->click();
    m_prompts.checkAllAsked();
    EXPECT_EQ(writes(), std::vector<std::string>{"UNLEARN"});
    EXPECT_TRUE(windowtest::qtPumpUntil(
        [&] { return std::count(m_broadcasts.begin(), m_broadcasts.end(), "BasicTune:UNLEARN") > 0; },
        zelkovatest::kBudgetMs));
    // The undo only schedules the re-read; it starts once the stepped clock has passed the delay.
    m_clock.advance(zelkova::BasicTune::kUpdateDelayMs);
    EXPECT_TRUE(waitForQueries()) << "the settings are read again";
    m_cam->setReplyDelay(0);
}

TEST_F(BasicTuneTest, ListChoicesWriteTheWholeLine) {
    TEST_PRIVATE_NETWORK();
    startCamera(5, {{"BCCHKSUMEX BAR39", "OFF OFF"}, {"QRFINDER", "2 0"}, {"BCPOL", "AUTO"}}, true);
    open();
    struct Case {
        int page;
        int row;
        const char* entry;
        const char* written;
    };
    // A choice changes one field and sends the line again: BAR39 starts as OFF OFF, and ON in its
    // second field gives OFF ON. The lines are compared exactly, so the space at the end of the
    // QRFINDER line counts.
    const std::vector<Case> cases{
        {6, 1, "ON", "BCCHKSUMEX BAR39 OFF ON"},
        {5, 0, "3", "QRFINDER 3 "},
        {5, 1, "LD", "BCPOL LD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        clickValue(c.page, c.row);
        mark();
        choose(c.entry);
        EXPECT_EQ(writes(), std::vector<std::string>{c.written});
    }
    // Polarity is one setting on pages 4 and 5: the next showing has it on both.
    child<nvforms::ComboBox>("ParamSelect")->setListIndex(4);
    EXPECT_EQ(cell(4, 0), "LD");
    EXPECT_EQ(cell(5, 1), "LD");
    // A re-read shows what the camera has and writes nothing.
    mark();
    broadcastFrom("Other", "UNLEARN");
    // The broadcast only schedules the re-read, so nothing is asked until the clock moves.
    m_clock.advance(zelkova::BasicTune::kUpdateDelayMs);
    ASSERT_TRUE(waitForQueries());
    EXPECT_TRUE(writes().empty());
}

// The camera refuses a choice with BUSY: the box tells it, the cell shows the camera's value again,
// and the next choice writes only itself.
TEST_F(BasicTuneTest, ARefusedChoiceShowsTheCamerasValueAndIsNotSentAgain) {
    TEST_PRIVATE_NETWORK();
    startCamera(5, {{"WARP", "FAST"}, {"POL", "AUTO"}}, true);
    open();
    // Only WARP is answered with BUSY; other commands get the camera's normal replies.
    m_cam->setScriptedReply("WARP", camsim::ScriptedReply{{}, "BUSY", 0});
    m_prompts.expectMessage(nvforms::vbOK).title("Error in writing a setting to camera").style(nvforms::vbExclamation);
    clickValue(0, 6);
    mark();
    choose("SLOW");
    m_prompts.checkAllAsked();
    EXPECT_EQ(writes(), std::vector<std::string>{"WARP SLOW"});
    EXPECT_EQ(cell(0, 6), "FAST") << "the camera's value again";
    m_cam->clearScriptedReplies();
    // A different setting is chosen on purpose: if the refused WARP SLOW were still pending, it
    // would show up in the log next to POL DL.
    clickValue(0, 4);
    mark();
    choose("DL");
    EXPECT_EQ(writes(), std::vector<std::string>{"POL DL"});
    EXPECT_EQ(m_cam->setting("WARP"), "FAST");
}

TEST_F(BasicTuneTest, EnabledBarcodesNamesTheTypesAndFollowsTheSymbologyWindow) {
    TEST_PRIVATE_NETWORK();
    startCamera(4, {{"BARCODE ENABLE", "0"}}, true);
    open();
    EXPECT_EQ(cell(1, 12), "NONE");
    // 0x6 has two bits set, so the cell shows MULTIPLE where 0 gave NONE.
    m_cam->setSetting("BARCODE ENABLE", "0x6");
    // The clock is not stepped after this broadcast, so the cell has to follow without the delay
    // that the UNLEARN message has.
    broadcastFrom("Symbology", "UPDATEBC");
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return cell(1, 12) == "MULTIPLE"; }, zelkovatest::kBudgetMs));
}

TEST_F(BasicTuneTest, LearnButtonLearnReportAndUnlearn) {
    TEST_PRIVATE_NETWORK();
    startCamera(4, {}, true);
    open();
    nvforms::Button* learn = button("learn");
    ASSERT_TRUE(learn->Enabled());
    mark();
    learn->widget()->click();
    EXPECT_EQ(learn->Value(), nvforms::tbrPressed);
    // A click on the pressed button takes the request back, which is why LEARNCANCEL follows LEARN
    // BOTH.
    learn->widget()->click();
    // The parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(writes(), (std::vector<std::string>{"LEARN BOTH", "LEARNCANCEL"}));

    // A report that carries a learn releases the button 200 ms later and re-reads 1000 ms after.
    learn->widget()->click();
    ASSERT_EQ(learn->Value(), nvforms::tbrPressed);
    // A second listener on the window's own connection tells the test when the record has been
    // delivered. The timers must not be stepped before that, or the 200 ms would be counted from
    // the wrong moment.
    zelkit::EventAdaptor records;
    int delivered = 0;
    QObject::connect(&records, &zelkit::EventAdaptor::event, [&](int id, const QVariantList&) {
        if (id == zelkit::DISPID_OnNewRecord) ++delivered;
    });
    ASSERT_EQ(records.advise(m_window->connection(), IID___ReportConnection), S_OK);
    camsim::CycleRecord rec = m_cam->record();
    rec.LearnStatus = 2;
    m_cam->pushRecord(rec);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return delivered > 0; }, zelkovatest::kBudgetMs));
    records.unadvise();
    // From here on the log should gain nothing until the re-read, so one query too early would
    // show in queryCount().
    mark();
    // Stepping 199 ms and then 1 ms pins the release to exactly 200 ms: still pressed just before,
    // up at the limit.
    m_clock.advance(199);
    EXPECT_EQ(learn->Value(), nvforms::tbrPressed);
    m_clock.advance(1);
    EXPECT_EQ(learn->Value(), nvforms::tbrUnpressed);
    // The 1000 ms count from the release of the button, so the re-read starts 1200 ms after the
    // record.
    m_clock.advance(999);
    EXPECT_EQ(queryCount(), 0u);
    m_clock.advance(1);
    EXPECT_TRUE(waitForQueries());

    // Unlearn: the command, the broadcast, the re-read a second later.
    mark();
    m_broadcasts.clear();
    button("unlearn")->widget()->click();
    EXPECT_EQ(writes(), std::vector<std::string>{"UNLEARN"});
    EXPECT_TRUE(windowtest::qtPumpUntil(
        [&] { return std::count(m_broadcasts.begin(), m_broadcasts.end(), "BasicTune:UNLEARN") > 0; },
        zelkovatest::kBudgetMs));
    // The same check on both sides of the limit for the undo: no query at 999 ms, the re-read at
    // 1000 ms.
    m_clock.advance(999);
    EXPECT_EQ(queryCount(), 0u);
    m_clock.advance(1);
    EXPECT_TRUE(waitForQueries());
}

TEST_F(BasicTuneTest, BroadcastsByMessageAndSender) {
    TEST_PRIVATE_NETWORK();
    startCamera(4, {}, true);
    open();
    struct Case {
        const char* sender;
        const char* message;
        bool reRead;
    };
    // Sender and message are both compared with regard to case. The window ignores its own name,
    // so BasicTune with UNLEARN starts nothing while basictune does; unlearn in small letters and
    // unknown messages are ignored whoever sends them.
    const std::vector<Case> cases{
        {"BasicTune", "UNLEARN", false},     {"basictune", "UNLEARN", true}, {"Learn", "UNLEARN", true},
        {"Learn", "SCHEDULEUPDATE", true},   {"Learn", "unlearn", false},    {"Learn", "OTHER", false},
        {"BasicTune", "SCHEDULEUPDATE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sender) + " " + c.message);
        // Marked anew in each case, so the queries of an earlier re-read do not count for this
        // one.
        mark();
        broadcastFrom(c.sender, c.message);
        m_clock.advance(zelkova::BasicTune::kUpdateDelayMs);
        if (c.reRead) {
            EXPECT_TRUE(waitForQueries());
        } else {
            // There is no event to wait for when nothing should happen, so the loop runs for a
            // fixed 50 ms before the log is checked.
            windowtest::qtPumpUntil([] { return false; }, 50);
            EXPECT_EQ(queryCount(), 0u);
        }
    }
    // Another window's typed read time-out is read again at once.
    m_cam->setSetting("TIMEOUT READ", "777");
    mark();
    // No clock step follows, so the new value must reach the cell without the delay of a full
    // re-read.
    broadcastFrom("Other", "UPDATETIMEOUT");
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return cell(0, 9) == "777"; }, zelkovatest::kBudgetMs));
    // Calling front() on an empty vector is undefined, so the test stops here if nothing was sent.
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent().front(), "TIMEOUT READ ?");
}

}  // namespace
