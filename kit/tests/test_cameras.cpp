// The camera grid picker: rows, texts and colours kept by the periodic refresh, header sorts, the
// double-click block after a header click, the double-click through the version check to the
// focus, and the refresh button.
#include <QApplication>

#include <algorithm>

#include "kit/cameras.h"
#include "kit/tests/access_testing.h"
#include "kit/versioncheck.h"
#include "forms/core/manualclock.h"
#include "forms/gridview.h"
#include "forms/tests/forms_testing.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/toolbar.h"
#include "testsupport/privatenet.h"

using namespace accesstest;
using nvforms::RGB;

namespace {

// Fixture that puts a hand-driven clock, starting at 1000, in place of the forms library's own, so
// refreshes and the double-click block happen only when a test advances m_clock.
class AccessCameras : public ::testing::Test {
protected:
    void SetUp() override {
        registerServer();
        nvforms::setClock(&m_clock);
    }
    // The clock is a member of the fixture, so its pointer has to be taken back before the fixture
    // is destroyed. The own-version override is emptied so that it doesn't carry over into the
    // next test.
    void TearDown() override {
        nvforms::setClock(nullptr);
        zelkit::SetOwnFileVersionForTesting("");
    }
    nvforms::ManualClock m_clock{1000};
};

// Finds the inner grid by its Qt object name. findChild returns null when no child of that type
// has the name, so the widget has to keep calling it "m_grid".
nvforms::GridView* gridOf(zelkit::Cameras& w) { return w.findChild<nvforms::GridView*>("m_grid"); }

// Row 0 holds the headers and Rows() counts it, so reading starts at 1 and a grid without cameras
// gives an empty vector.
std::vector<std::string> column(const nvforms::GridModel& g, int c) {
    std::vector<std::string> out;
    for (int r = 1; r < g.Rows(); ++r) out.push_back(g.TextMatrix(r, c));
    return out;
}

// Three cameras on the test's own loopback addresses, announced in the order B, A, C.
struct ThreeCameras {
    // The last argument comes back as the status the first test expects: 1 reads ONLINE, 0 OFFLINE
    // and 2 UNKNOWN.
    camsim::Camera a{cameraAt("127.0.0.2", "CAM-A", 1)};
    camsim::Camera b{cameraAt("127.0.0.3", "CAM-B", 0)};
    camsim::Camera c{cameraAt("127.0.0.4", "CAM-C", 2)};
    bool start() {
        a.setVersion("1.9.2.0", "");
        a.setCounters(30, 28, 2);
        // Shown in the grid as "SERIAL", while CAM-B's "PC-7" is shown as it stands and CAM-C,
        // given no controller, has an empty cell.
        a.setController("COM2");
        b.setVersion("2.0.0.0", "VERIFY");
        b.setCounters(5, 5, 0);
        b.setController("PC-7");
        c.setVersion("1.1.0.31", "");
        // The three numbers are cycles, passed and alarms. The Failed column is the difference of
        // the first two: 100 - 60 gives 40 here, with 0 alarms.
        c.setCounters(100, 60, 0);
        return a.start() && b.start() && c.start();
    }
    // The && chain fixes the announcing order and stops at the first failure. The calls are
    // qualified because this member's name hides the free function.
    bool discover(IDvCoordinator* coord) {
        return accesstest::discover(coord, b, "CAM-B") && accesstest::discover(coord, a, "CAM-A") &&
               accesstest::discover(coord, c, "CAM-C");
    }
};

}  // namespace

TEST_F(AccessCameras, RowsShowStateCountersAndVersionInTheirColours) {
    TEST_PRIVATE_NETWORK();
    ThreeCameras cams;
    ASSERT_TRUE(cams.start());
    auto coord = coordinator();
    zelkit::Cameras w;
    w.resize(900, 160);
    nvforms::GridModel& g = gridOf(w)->model();
    ASSERT_TRUE(cams.discover(coord.get()));
    EXPECT_EQ(column(g, 0), (std::vector<std::string>{"CAM-B", "CAM-A", "CAM-C"}));
    EXPECT_EQ(column(g, 4), (std::vector<std::string>{"", "", ""})) << "counters come with the next tick";
    // The focus is set before the clock moves, so the coming refresh already has to paint CAM-A's
    // row as the focused one.
    ASSERT_EQ(focus(coord.get(), "127.0.0.2"), S_OK);

    // Counting starts after discovery, so the expected 1 belongs to the timed refresh alone.
    int changes = 0;
    QObject::connect(&w, &zelkit::Cameras::CameraListChanged, [&] { ++changes; });
    m_clock.advance(zelkit::Cameras::kRefreshMs);
    EXPECT_EQ(changes, 1);

    const std::vector<std::string> header = {"Name", "IP Address", "Status", "Controller", "Cycles", "Passed",
                                             "Failed", "Alarms", "Connections", "SW Version"};
    for (int c = 0; c < 10; ++c) EXPECT_EQ(g.TextMatrix(0, c), header[c]);
    struct Row {
        int r;
        const char* status;
        nvforms::OleColor statusBack;
        const char* controller;
        // Columns 4 to 8 in order: cycles, passed, failed, alarms, connections. The loop below
        // reads them with c - 4.
        const char* counts[5];
        const char* version;
        bool oldVersion;
        bool alarm;
        bool focus;
    };
    const nvforms::OleColor green = RGB(0, 255, 0), yellow = RGB(255, 255, 0), red = RGB(255, 0, 0);
    const Row rows[] = {
        {1, "OFFLINE", yellow, "PC-7", {"5", "5", "0", "0", "0"}, "2.0.0.0+VERIFY", false, false, false},
        {2, "ONLINE", green, "SERIAL", {"30", "28", "2", "2", "0"}, "1.9.2.0", true, true, true},
        {3, "UNKNOWN", red, "", {"100", "60", "40", "0", "0"}, "1.1.0.31", true, false, false},
    };
    const nvforms::OleColor window = nvforms::SystemColor(nvforms::kSysWindow);
    for (const Row& row : rows) {
        SCOPED_TRACE("row " + std::to_string(row.r));
        const int r = row.r;
        EXPECT_EQ(g.TextMatrix(r, 2), row.status);
        EXPECT_EQ(g.cell(r, 2).backColor, row.statusBack);
        EXPECT_EQ(g.cell(r, 2).foreColor, RGB(0, 0, 0));
        EXPECT_EQ(g.TextMatrix(r, 3), row.controller);
        // *row.controller is the first character, which is zero for an empty text, so only a cell
        // that names a controller is expected in pink.
        EXPECT_EQ(g.cell(r, 3).backColor, *row.controller ? RGB(255, 192, 255) : window);
        for (int c = 4; c <= 8; ++c) EXPECT_EQ(g.TextMatrix(r, c), row.counts[c - 4]) << "column " << c;
        EXPECT_EQ(g.TextMatrix(r, 9), row.version);
        EXPECT_EQ(g.cell(r, 9).foreColor, row.oldVersion ? RGB(255, 128, 0) : nvforms::SystemColor(nvforms::kSysWindowText));
        EXPECT_EQ(g.cell(r, 9).bold, row.oldVersion);
        EXPECT_EQ(g.cell(r, 7).foreColor, row.alarm ? red : RGB(0, 0, 0));
        EXPECT_EQ(g.cell(r, 7).bold, row.alarm);
        // Columns 2 and 3 are left out because they carry their own background colours, which the
        // focus colour doesn't replace.
        for (int c : {0, 1, 4, 5, 6, 7, 8, 9})
            EXPECT_EQ(g.cell(r, c).backColor, row.focus ? RGB(255, 224, 192) : window) << "column " << c;
    }
    formstest::shot(&w, "cameras_rows.png");
    auto* bar = w.findChild<nvforms::Toolbar*>("Toolbar1");
    EXPECT_GT(bar->height(), 0);
    EXPECT_EQ(gridOf(w)->y(), bar->height()) << "the grid stands below the toolbar";

    // A camera silent for ten seconds: "NO COMM" on red, whatever its last state.
    nvcom::ComPtr<IDvDeviceCollection> list;
    coord->get_Devices(list.put());
    nvcom::ComPtr<IDvDevice> devB;
    list->get_Item(nvcom::Variant(LONG{1}), devB.put());
    LONG stamp = 0;
    devB->get_TimeStamp(&stamp);
    // Moving the stamp back makes the camera look silent for kNoCommMs without waiting that long.
    // The grid shows it only after the next refresh, where row 1 goes from OFFLINE on yellow to
    // red.
    devB->put_TimeStamp(stamp - zelkit::Cameras::kNoCommMs);
    m_clock.advance(zelkit::Cameras::kRefreshMs);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(g.TextMatrix(1, 2), "NO COMM");
    EXPECT_EQ(g.cell(1, 2).backColor, red);
    EXPECT_GT(w.GridHeight(), 0);
    EXPECT_EQ(w.GridWidth(), g.ColsWidth());
}

// Header clicks sort by the clicked column, a second click reverses; a double-click is ignored
// for 800 ms after a header click; later it takes the row's camera through the version check to
// the focus.
TEST_F(AccessCameras, HeaderSortsBlockDoubleClickAndDoubleClickFocuses) {
    TEST_PRIVATE_NETWORK();
    ThreeCameras cams;
    ASSERT_TRUE(cams.start());
    auto coord = coordinator();
    zelkit::Cameras w;
    w.resize(900, 160);
    nvforms::GridView* view = gridOf(w);
    nvforms::GridModel& g = view->model();
    ASSERT_TRUE(cams.discover(coord.get()));
    m_clock.advance(zelkit::Cameras::kRefreshMs);
    // Makes a header cell the current one, then sends the mouse release at y = 10, inside the
    // header row, as a real click would leave things.
    auto headerClick = [&](int c) {
        g.setRow(0);
        g.setCol(c);
        emit view->MouseUp(1, 0, 10.0f, 10.0f);
    };
    struct Case {
        int col;
        std::vector<std::string> names;  // the order after the click
    };
    // Each case starts from the order the one before it left, so the sequence matters. The orders
    // fit one rule: ascending if the first row's value is greater than the last row's, otherwise
    // descending. In the second case CAM-C stands above CAM-A, so the names turn ascending.
    const Case cases[] = {
        {0, {"CAM-C", "CAM-B", "CAM-A"}},  // "CAM-B" > "CAM-C" is false: descending
        {0, {"CAM-A", "CAM-B", "CAM-C"}},  // and back
        {4, {"CAM-C", "CAM-A", "CAM-B"}},  // cycles 5, 30, 100 read from the rows: 5 > 100 false
        {4, {"CAM-B", "CAM-A", "CAM-C"}},
        {9, {"CAM-C", "CAM-A", "CAM-B"}},  // 2.0.0.0+VERIFY first, 1.1.0.31 last: ascending now
        {9, {"CAM-B", "CAM-A", "CAM-C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.col));
        headerClick(c.col);
        EXPECT_EQ(column(g, 0), c.names);
    }

    zelkit::SetOwnFileVersionForTesting("1.1.0.40");
    nvforms::ScriptedPrompter prompts;
    // Sorting moves the cameras, so rows are looked up by name. The 1 added skips the header; an
    // unknown name would give the row after the last.
    auto rowOf = [&](const std::string& name) {
        const std::vector<std::string> names = column(g, 0);
        return 1 + static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    // The clock has not moved since the last header click, so this double-click falls inside the
    // block.
    g.setRow(rowOf("CAM-B"));
    emit view->DblClick();
    EXPECT_EQ(focusName(coord.get()), "<none>") << "blocked after the header click";
    m_clock.advance(zelkit::Cameras::kDebounceMs);
    g.setRow(rowOf("CAM-C"));  // at 1.1.0.31: the revision alone differs from 1.1.0.40
    // Answering Yes lets the connection go on despite the mismatch, so the focus is expected to
    // reach CAM-C.
    prompts.expectMessage(nvforms::vbYes).title("Minor Version Mismatch");
    emit view->DblClick();
    prompts.checkAllAsked();
    EXPECT_EQ(focusName(coord.get()), "CAM-C");
    EXPECT_EQ(g.Col(), 1);

    // Clicks below the header, or with a single camera row, do not sort.
    const std::vector<std::string> before = column(g, 0);
    // The last sort left CAM-B, CAM-A, CAM-C, which is neither name order, so an unwanted sort by
    // column 0 would show.
    g.setCol(0);
    emit view->MouseUp(1, 0, 10.0f, static_cast<float>(g.RowHeight(0) + 30));
    EXPECT_EQ(column(g, 0), before);
}

TEST_F(AccessCameras, RefreshButtonEmptiesTheGridUntilCamerasAnnounceAgain) {
    TEST_PRIVATE_NETWORK();
    ThreeCameras cams;
    ASSERT_TRUE(cams.start());
    auto coord = coordinator();
    zelkit::Cameras w;
    nvforms::GridModel& g = gridOf(w)->model();
    ASSERT_TRUE(cams.discover(coord.get()));
    auto* bar = w.findChild<nvforms::Toolbar*>("Toolbar1");
    ASSERT_TRUE(bar);
    nvforms::Button* refresh = bar->Buttons().Item(QString("refresh"));
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->ToolTipText(), "Refresh Network");
    emit bar->ButtonClick(refresh);
    // One row means that only the header is left. The shared device list is emptied too, as the
    // next check shows.
    EXPECT_EQ(g.Rows(), 1);
    EXPECT_FALSE(listed(coord.get(), "CAM-A"));
    ASSERT_TRUE(accesstest::discover(coord.get(), cams.a, "CAM-A"));
    EXPECT_EQ(column(g, 0), (std::vector<std::string>{"CAM-A"}));
    // With one camera row a header click does not sort, and blocks nothing.
    g.setRow(0);
    // The clock stands still between this header click and the double-click below, so the focus
    // can reach CAM-A only if the click started no block.
    g.setCol(0);
    emit gridOf(w)->MouseUp(1, 0, 10.0f, 10.0f);
    g.setRow(1);
    zelkit::SetOwnFileVersionForTesting("1.0.0.0");
    emit gridOf(w)->DblClick();
    EXPECT_EQ(focusName(coord.get()), "CAM-A");
}

TEST(AccessCamerasVersions, CompareVersionsTable) {
    struct Case {
        const char* a;
        const char* b;
        short ascending;
    };
    const Case cases[] = {
        {"1.9.2.0", "2.0.0.0", -1}, {"2.0.0.0", "2.0.0.0", 0},  {"2.0.0.1", "2.0.0.0", 1},
        {"2.0.0.0+A", "2.0.0.0", 1}, {"2.0.0.0+A", "2.0.0.0+B", 0}, {"2.0.0.1+A", "2.0.0.2", -1},
        {"1.2.3", "2.0.0.0", 0},    {"1.x.0.0", "2.0.0.0", 0},  {"40000.0.0.0", "2.0.0.0", 0},
        {"127.0.0.10", "127.0.0.9", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(zelkit::Cameras::CompareVersions(c.a, c.b, true), c.ascending);
        // Descending has to be the exact mirror of ascending, with 0 staying 0.
        EXPECT_EQ(zelkit::Cameras::CompareVersions(c.a, c.b, false), -c.ascending);
    }
}
