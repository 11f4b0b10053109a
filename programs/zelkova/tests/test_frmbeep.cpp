// The beeper dialog offscreen against simulated network cameras (on loopback addresses in a
// network of the test's own): the counts it shows, a choice and the check box written at once with
// one "UPDATEBEEP", the list that opens without writing, broadcasts of others and its own, a focus
// change to an older camera, the resize layout, control, and lines that are never written back.
#include <QImage>
#include <QPointer>

#include "forms/core/twips.h"
#include "forms/gridview.h"
#include "forms/linecontrol.h"
#include "programs/zelkova/setup/frmbeep.h"
#include "programs/zelkova/tests/zelkova_io_testing.h"
#include "testsupport/privatenet.h"

namespace {

using iotest::Lines;
using nvforms::CheckBox;
using nvforms::ComboBox;
using nvforms::GridView;

class Beep : public iotest::IoCameraTest {
protected:
    // The dialog opened as the program opens it, the camera in focus (control taken when asked),
    // its beep counts set to counts unless that is empty (the camera as it ships).
    zelkova::frmBeep* open(const std::string& counts = "1 0 0 0 2 3", bool control = true) {
        startCamera(3);
        if (!counts.empty()) m_cam->setSetting("OUTPUT BEEP", counts);
        focusCamera(control);
        mark();
        auto* dialog = nvforms::Forms::get<zelkova::frmBeep>(QStringLiteral("frmBeep"));
        EXPECT_NE(dialog, nullptr);
        dialog->Show();
        return dialog;
    }
    static GridView& grid(QWidget* d) { return ctl<GridView>(d, "m_grid"); }
    static std::vector<std::string> cells(QWidget* d) {
        std::vector<std::string> out;
        for (int r = 0; r < grid(d).model().Rows(); ++r) out.push_back(grid(d).model().TextMatrix(r, 1));
        return out;
    }
    static void clickCell(QWidget* d, int row, int col) {
        formstest::click(&grid(d), grid(d).cellRect(row, col).center());
    }
    static bool listShown(QWidget* d) { return ctl<ComboBox>(d, "m_combo").Visible(); }
    // Waits (bounded) until the camera received that many lines since the mark.
    bool waitSent(size_t n) {
        return windowtest::qtPumpUntil([&] { return sent().size() >= n; }, zelkovatest::kBudgetMs);
    }
    bool waitBroadcasts(size_t n) {
        return windowtest::qtPumpUntil([&] { return m_broadcasts.size() >= n; }, zelkovatest::kBudgetMs);
    }
};

TEST_F(Beep, ShowsEachResultsCountAndWritesAChoiceAtOnce) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmBeep> d = open();
    EXPECT_EQ(sent(), (Lines{"OUTPUT BEEP ?", "BEEP ?"}));
    EXPECT_EQ(d->Caption().toStdString(), "Beep Control");
    EXPECT_EQ(ctl<CheckBox>(d, "m_enable").Caption().toStdString(), "Enable Beeper");
    EXPECT_EQ(cells(d), (Lines{"1 Beep", "OFF", "OFF", "OFF", "2 Beeps", "3 Beeps"}));
    EXPECT_EQ(grid(d).model().TextMatrix(1, 0), "Decode Fail");
    EXPECT_EQ(ctl<CheckBox>(d, "m_enable").Value(), nvforms::vbChecked);
    formstest::shot(d, "zelkova_frmBeep.png");

    mark();
    clickCell(d, 1, 1);
    ASSERT_TRUE(listShown(d));
    EXPECT_EQ(ctl<ComboBox>(d, "m_combo").Text().toStdString(), "OFF");
    formstest::shot(d, "zelkova_frmBeep_list.png");
    EXPECT_TRUE(sent().empty()) << "opening the list writes nothing";
    ctl<ComboBox>(d, "m_combo").setListIndex(3);
    EXPECT_EQ(sent(), (Lines{"OUTPUT BEEP 1 3 0 0 2 3"}));
    EXPECT_EQ(cells(d)[1], "3 Beeps");
    ASSERT_TRUE(waitBroadcasts(1));
    EXPECT_EQ(m_broadcasts, (Lines{"frmBeep UPDATEBEEP"}));
    // Its own announcement reads nothing again.
    EXPECT_EQ(sent(), (Lines{"OUTPUT BEEP 1 3 0 0 2 3"}));
}

// The camera as it ships: its counts fill the grid, and a choice is written and kept.
TEST_F(Beep, TheShippedCamerasCountsAreShownAndAChoiceIsKept) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmBeep> d = open("");
    EXPECT_EQ(cells(d), (Lines{"1 Beep", "OFF", "OFF", "OFF", "OFF", "OFF"}));
    mark();
    clickCell(d, 2, 1);
    ASSERT_TRUE(listShown(d));
    ctl<ComboBox>(d, "m_combo").setListIndex(2);
    EXPECT_EQ(sent(), (Lines{"OUTPUT BEEP 1 0 2 0 0 0"}));
    EXPECT_EQ(m_cam->setting("OUTPUT BEEP"), "1 0 2 0 0 0");
    mark();
    broadcast("BasicInterface", "UPDATEBEEP");
    ASSERT_TRUE(waitSent(2));
    EXPECT_EQ(cells(d), (Lines{"1 Beep", "OFF", "2 Beeps", "OFF", "OFF", "OFF"}));
}

TEST_F(Beep, TheCheckBoxSwitchesTheBeeperAndAnnouncesIt) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmBeep> d = open();
    auto& enable = ctl<CheckBox>(d, "m_enable");
    const struct {
        int value;
        const char* line;
    } cases[] = {{nvforms::vbUnchecked, "BEEP N"}, {nvforms::vbChecked, "BEEP Y"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        mark();
        m_broadcasts.clear();
        enable.setValue(c.value);
        EXPECT_EQ(sent(), (Lines{c.line}));
        ASSERT_TRUE(waitBroadcasts(1));
        EXPECT_EQ(m_broadcasts, (Lines{"frmBeep UPDATEBEEP"}));
    }
}

TEST_F(Beep, TheListClosesOnTheNameColumnEnterAndFocusLossAndNeverOpensWithoutControl) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmBeep> d = open();
    auto& combo = ctl<ComboBox>(d, "m_combo");
    mark();
    clickCell(d, 4, 1);
    ASSERT_TRUE(listShown(d));
    clickCell(d, 4, 0);
    EXPECT_FALSE(listShown(d));
    clickCell(d, 2, 1);
    ASSERT_TRUE(listShown(d));
    int enter = nvforms::vbKeyReturn;
    emit combo.KeyDown(enter, 0);
    EXPECT_FALSE(listShown(d));
    clickCell(d, 2, 1);
    ASSERT_TRUE(listShown(d));
    emit combo.LostFocus();
    EXPECT_FALSE(listShown(d));
    EXPECT_TRUE(sent().empty());

    // Control goes to someone else: the check box is disabled and the list stays shut.
    unfocus();
    d->Unload();
    m_cam.reset();
    QPointer<zelkova::frmBeep> d2 = open("1 0 0 0 2 3", false);
    EXPECT_FALSE(enabled(d2, "m_enable"));
    mark();
    clickCell(d2, 0, 1);
    EXPECT_FALSE(listShown(d2));
    EXPECT_TRUE(sent().empty());
}

TEST_F(Beep, AnotherWindowsUpdateReadsAgainWithoutWriting) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmBeep> d = open();
    m_cam->setSetting("OUTPUT BEEP", "0 0 0 0 0 1");
    mark();
    broadcast("BasicInterface", "UPDATEBEEP");
    ASSERT_TRUE(waitSent(2));
    EXPECT_EQ(sent(), (Lines{"OUTPUT BEEP ?", "BEEP ?"}));
    EXPECT_EQ(cells(d), (Lines{"OFF", "OFF", "OFF", "OFF", "OFF", "1 Beep"}));
    // The same message under its own name is ignored.
    mark();
    broadcast("frmBeep", "UPDATEBEEP");
    windowtest::qtPumpUntil([] { return false; }, 300);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Beep, ShortOrOddLinesLeaveTheirCellsAndAreNeverWritten) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        std::string counts;
        Lines shown;
    };
    const Case cases[] = {
        {"1 0", {"1 Beep", "OFF", "", "", "", ""}},
        {"1 7 0 0 2 3", {"1 Beep", "", "OFF", "OFF", "2 Beeps", "3 Beeps"}},
        {"1 0 X 0 2 3", {"1 Beep", "OFF", "", "OFF", "2 Beeps", "3 Beeps"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counts);
        QPointer<zelkova::frmBeep> d = open(c.counts);
        EXPECT_EQ(cells(d), c.shown);
        const bool complete = c.counts == "1 7 0 0 2 3";
        mark();
        clickCell(d, 0, 1);
        ASSERT_TRUE(listShown(d));
        ctl<ComboBox>(d, "m_combo").setListIndex(2);
        EXPECT_EQ(cells(d)[0], "2 Beeps");
        EXPECT_EQ(sent(), complete ? Lines{"OUTPUT BEEP 2 7 0 0 2 3"} : Lines{});
        d->Unload();
        unfocus();
        m_cam.reset();
    }
}

TEST_F(Beep, FocusOnACameraBelowLevel3ClosesIt) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmBeep> d = open();
    camsim::CameraConfig cfg = accesstest::cameraAt("127.0.0.3", "OLDCAM");
    cfg.level = 2;
    camsim::Camera old(cfg);
    ASSERT_TRUE(old.start());
    zelkova::g_FirmwareLevel = 2;
    ASSERT_EQ(accesstest::focus(m_coord.get(), "127.0.0.3"), S_OK);
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return d.isNull() || !d->isVisible(); }, zelkovatest::kBudgetMs));
    EXPECT_EQ(nvforms::Forms::find(QStringLiteral("frmBeep")), nullptr);
}

TEST_F(Beep, ResizingSnapsTheHeightAndWidensTheCountColumn) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmBeep> d = open();
    const int rows = grid(d).model().RowsHeight();
    for (int delta : {900, -600}) {
        SCOPED_TRACE(delta);
        d->setHeight(d->Height() + delta);
        EXPECT_EQ(d->ScaleHeight(), nvforms::PixelsToTwipsY(grid(d).y()) + rows);
    }
    const int height = d->Height();
    const int width = d->Width();
    const int col1 = grid(d).model().ColWidth(1);
    d->setWidth(width + 1500);
    EXPECT_EQ(d->Height(), height);
    EXPECT_EQ(grid(d).model().ColWidth(1), col1 + 1500);
    EXPECT_EQ(grid(d).model().ColWidth(0), nvforms::PixelsToTwipsX(100));
}

// The separator line under the check box shows across the window: the grid starts under it, at
// every width.
TEST_F(Beep, TheSeparatorLineShowsBetweenTheCheckBoxAndTheGrid) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmBeep> d = open();
    const auto& line = ctl<nvforms::Line>(d, "m_sep");
    for (int wider : {0, 1500}) {
        SCOPED_TRACE(wider);
        d->setWidth(d->Width() + wider);
        const int lineY = nvforms::TwipsToPixelsY(line.Y1());
        EXPECT_GT(grid(d).y(), lineY);
        const QImage shot = d->clientArea()->grab().toImage();
        for (int x : {2, shot.width() / 2, shot.width() - 3})
            EXPECT_EQ(shot.pixelColor(x, lineY), QColor(Qt::black)) << "x " << x;
        if (wider == 0) formstest::shot(d, "zelkova_frmBeep_separator.png");
    }
}

}  // namespace
