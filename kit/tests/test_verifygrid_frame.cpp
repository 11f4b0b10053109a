// The control's frame: start-up, resizing, NewRecord's decisions, the page switch, ClearRecord,
// the size queries, and how a failing fill ends.
#include <gtest/gtest.h>

#include <QFont>

#include <string>
#include <vector>

#include "kit/tests/verifygrid_testing.h"
#include "forms/core/twips.h"
#include "forms/labels.h"
#include "forms/tests/forms_testing.h"

namespace {

using vgtest::FakeSetup;
using vgtest::GridWithFakes;
using vgtest::Spread;

// Compared whole with the label's caption, so a change of its wording in the control has to be
// made here too.
constexpr const char* kNoData = "No Verification Data in Report";

// The label state has three signs that must agree: no page is visible (-1), the label is visible,
// and it carries the caption above. `what` names the case, because one caller runs this in a loop.
void expectLabelOnly(const zelkit::VerifyReportGrid& grid, const std::string& what) {
    EXPECT_EQ(grid.visiblePage(), -1) << what;
    EXPECT_TRUE(grid.WaitingLabel().Visible()) << what;
    EXPECT_EQ(grid.WaitingLabel().Caption().toStdString(), kNoData) << what;
}

TEST(VerifyGridFrame, StartsWithTheLabelAndSixEmptyHiddenPages) {
    zelkit::VerifyReportGrid grid;
    expectLabelOnly(grid, "start-up");
    // Type 0 stands for no report type yet. The size queries measure page 0 in that state.
    EXPECT_EQ(grid.reportType(), 0);
    // Indexed by page number, not by report type: the entry with 25 rows, 4 of them fixed, is page
    // 3, which a type 2 record shows.
    const struct {
        int rows, fixedRows;
    } shapes[] = {{10, 1}, {13, 1}, {17, 1}, {25, 4}, {16, 1}, {17, 1}};
    for (int i = 0; i < 6; ++i) {
        const nvforms::GridModel& page = grid.Grid(i).model();
        EXPECT_EQ(grid.Grid(i).objectName().toStdString(), "Grid(" + std::to_string(i) + ")");
        EXPECT_EQ(page.Rows(), shapes[i].rows) << i;
        EXPECT_EQ(page.Cols(), 11) << i;
        EXPECT_EQ(page.FixedRows(), shapes[i].fixedRows) << i;
        EXPECT_EQ(page.FixedCols(), 1) << i;
        // ASSERT stops at the first cell with a text; EXPECT could report the same fault up to 275
        // times for page 3 alone (25 rows by 11 columns).
        for (int r = 0; r < page.Rows(); ++r)
            for (int c = 0; c < page.Cols(); ++c) ASSERT_EQ(page.TextMatrix(r, c), "") << i;
    }
    const nvforms::Label& label = grid.WaitingLabel();
    EXPECT_EQ(label.objectName(), "WaitingLabel");
    // The label is measured in twips, while resize() takes pixels. At 15 twips a pixel it starts
    // at 8, 72 and is 601 by 209 pixels, so the 700 by 330 control below has room for all of it.
    EXPECT_EQ(label.Left(), 120);
    EXPECT_EQ(label.Top(), 1080);
    EXPECT_EQ(label.Width(), 9015);
    EXPECT_EQ(label.Height(), 3135);
    // The font sits on the inner widget if the label has one, else on the label itself. It is
    // copied here, so the checks after the screenshot still see the font from before the resize.
    const QFont font = label.inner() ? label.inner()->font() : label.font();
    grid.resize(700, 330);
    EXPECT_FALSE(formstest::shot(&grid, "verifygrid_label.png").isNull());
    // pointSizeF() returns -1 for a font sized in pixels, so this also requires that the size was
    // set in points.
    EXPECT_EQ(font.pointSizeF(), 24.0);
    EXPECT_FALSE(font.bold());
}

// Every page, shown or hidden, fills the control; the label keeps its place.
TEST(VerifyGridFrame, ResizeLaysOutEveryPageAndLeavesTheLabel) {
    zelkit::VerifyReportGrid grid;
    grid.show();  // as on a host's window: a hidden control gets its resize when it is shown
    // Taken after show(), so that only a move caused by the resizes below counts as a difference.
    const QRect labelBefore = grid.WaitingLabel().geometry();
    // The second size is smaller than the label, so a label that were squeezed or moved to fit the
    // control would be caught there.
    for (QSize size : {QSize(900, 400), QSize(40, 30)}) {
        grid.resize(size);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(grid.Grid(i).geometry(), QRect(QPoint(0, 0), size)) << i;
        EXPECT_EQ(grid.WaitingLabel().geometry(), labelBefore);
    }
}

// What NewRecord shows for each kind of report, after an AIM report has been shown.
TEST(VerifyGridFrame, NewRecordShowsAPageOrTheLabel) {
    // Each case starts from the same complete AIM report and changes just what its name says, so
    // the outcome can be put down to that one change.
    const auto setup = [](auto change) {
        FakeSetup s = Spread(1, 104600000, 1);
        change(s);
        return s;
    };
    // The AIM report fed first has set the type to 1. Rows that expect 1 with the label are turned
    // away before the type is taken over; types 0 and 7 get further and leave 0.
    const struct {
        const char* what;
        FakeSetup report;
        int page;         // -1: the label
        int reportType;   // m_reportType afterwards
        bool aimKept;     // page 0 keeps the AIM report's cells
    } cases[] = {
        {"live data", setup([](FakeSetup& s) { s.liveData = true; s.decoded = false; }), 0, 1, true},
        {"not decoded", setup([](FakeSetup& s) { s.decoded = false; }), -1, 1, true},
        {"a learn", setup([](FakeSetup& s) { s.learnExecuted = true; }), -1, 1, true},
        {"flag word 0", setup([](FakeSetup& s) { s.flag = 0; }), -1, 1, true},
        {"flag bit 1 clear", setup([](FakeSetup& s) { s.flag = 1; }), -1, 1, true},
        {"no verification report", setup([](FakeSetup& s) { s.hasVerifyReport = false; }), -1, 1, true},
        {"type 0", setup([](FakeSetup& s) { s.type = 0; }), -1, 0, true},
        {"type 7", setup([](FakeSetup& s) { s.type = 7; }), -1, 0, true},
        {"ANSI", setup([](FakeSetup& s) { s.type = 2; }), 3, 2, true},
        {"IAQG", setup([](FakeSetup& s) { s.type = 3; }), 1, 3, true},
        {"DPM", setup([](FakeSetup& s) { s.type = 4; }), 2, 4, true},
        {"ISO 15415", setup([](FakeSetup& s) { s.type = 5; }), 4, 5, true},
        {"ISO/AIM", setup([](FakeSetup& s) { s.type = 6; }), 5, 6, true},
        {"AIM again", setup([](FakeSetup& s) { s.status = {2, 9, 8, 7, 6}; }), 0, 1, false},
    };
    for (const auto& c : cases) {
        GridWithFakes g;
        ASSERT_EQ(g.feed(Spread(1, 104600000, 1)), S_OK);
        const std::string aim = vgtest::ListPage(g.page(0), 0);
        ASSERT_EQ(g.feed(c.report), S_OK) << c.what;
        // front() on an empty list would be undefined, but gtest evaluates the streamed message
        // only when the check fails, and then the list has an entry.
        EXPECT_TRUE(g.log->refused.empty()) << c.what << ": " << g.log->refused.front();
        if (c.page < 0) {
            expectLabelOnly(g.grid, c.what);
        } else {
            EXPECT_EQ(g.grid.visiblePage(), c.page) << c.what;
            EXPECT_FALSE(g.grid.WaitingLabel().Visible()) << c.what;
        }
        EXPECT_EQ(g.grid.reportType(), c.reportType) << c.what;
        EXPECT_EQ(vgtest::ListPage(g.page(0), 0) == aim, c.aimKept) << c.what;
    }
}

TEST(VerifyGridFrame, LiveDataIsTheOnlyReadOfALiveReport) {
    GridWithFakes g;
    FakeSetup live = Spread(1, 104600000, 1);
    live.liveData = true;
    ASSERT_EQ(g.feed(live), S_OK);
    EXPECT_EQ(g.log->reads, std::vector<std::string>{"LiveData"});
    // The label is here only because it was up from the start; after an AIM report the same live
    // report leaves page 0 showing.
    expectLabelOnly(g.grid, "live data on a new control");
}

// Light and camera members: set from the current layout on; older records empty the light name
// and keep the channel numbers of the last record that set them.
TEST(VerifyGridFrame, LightMembersFollowTheRecordVersion) {
    GridWithFakes g;
    ASSERT_EQ(g.feed(Spread(1, 104600000, 1)), S_OK);
    // One below the gate at 104600000. The 1 and 9 offered below must therefore be ignored, and
    // the 10 and 3 of the first record stay; exposure and gain are taken at this version too.
    FakeSetup older = Spread(1, 104599999, 1);
    older.selectedLightName = "Blue";
    older.xLightChannels = 1;
    older.selectedLight = 9;
    older.exposure = -12;
    older.gain = 0;
    ASSERT_EQ(g.feed(older), S_OK);
    const zelkit::VerifyRecordState& m = g.grid.recordState();
    EXPECT_EQ(m.m_lightName, "");
    EXPECT_EQ(m.m_lightChannels, 10);
    EXPECT_EQ(m.m_selectedLight, 3);
    EXPECT_EQ(m.m_exposure, "-12");
    EXPECT_EQ(m.m_gain, "0");
    // 32-bit values pass whole.
    FakeSetup wide = Spread(1, 104600000, 1);
    // Both values lie outside 16 bits: cut to a signed 16-bit number, 70000 would become 4464 and
    // -70000 would become -4464.
    wide.xLightChannels = 70000;
    wide.selectedLight = -70000;
    ASSERT_EQ(g.feed(wide), S_OK);
    EXPECT_EQ(g.grid.recordState().m_lightChannels, 70000);
    EXPECT_EQ(g.grid.recordState().m_selectedLight, -70000);
    EXPECT_EQ(g.grid.recordState().m_lightName, "Red");
}

TEST(VerifyGridFrame, GridSizesMeasureThePageOfTheLastReportType) {
    GridWithFakes g;
    EXPECT_EQ(g.grid.GridHeight(), g.page(0).RowsHeight());
    EXPECT_EQ(g.grid.GridHeight(), 10 * nvforms::GridModel::kDefaultRowHeight);
    EXPECT_EQ(g.grid.GridWidth(), 11 * nvforms::GridModel::kDefaultColWidth);
    ASSERT_EQ(g.feed(Spread(1, 104600000, 1)), S_OK);
    // The AIM fill brings page 0 from 10 to 13 rows and sets column 0 to 2400; the other ten
    // columns keep the default width.
    const int height = 13 * nvforms::GridModel::kDefaultRowHeight;
    const int width = 2400 + 10 * nvforms::GridModel::kDefaultColWidth;
    EXPECT_EQ(g.grid.GridHeight(), height);
    EXPECT_EQ(g.grid.GridWidth(), width);
    FakeSetup noData = Spread(1, 104600000, 1);
    noData.decoded = false;
    ASSERT_EQ(g.feed(noData), S_OK);
    expectLabelOnly(g.grid, "not decoded");
    // An undecoded report leaves the type at 1, so the sizes still come from the AIM page although
    // the label hides it.
    EXPECT_EQ(g.grid.GridHeight(), height);
    EXPECT_EQ(g.grid.GridWidth(), width);
    // 18 rows differ from the 13 of page 0 and from the 16 page 4 starts with, so the height below
    // can only come from page 4 as it now stands.
    g.page(4).setRows(18);
    ASSERT_EQ(g.feed(Spread(5, 104600000, 1)), S_OK);
    EXPECT_EQ(g.grid.GridHeight(), 18 * nvforms::GridModel::kDefaultRowHeight);
}

// ClearRecord and NewRecord with nothing blank the value cells of the page shown, and nothing else.
TEST(VerifyGridFrame, ClearingBlanksTheValueCellsOfTheShownPage) {
    // Each way of clearing gets a control of its own, since cells already blanked by one would
    // hide a failure of the other.
    for (bool byNewRecord : {false, true}) {
        GridWithFakes g;
        ASSERT_EQ(g.feed(Spread(1, 104600000, 4701)), S_OK);
        const nvforms::GridModel& page = g.page(0);
        // A copy is needed, because `page` is a reference and follows the clearing.
        const GridWithFakes::Snapshot before = g.snapshot();
        if (byNewRecord) {
            ASSERT_EQ(g.grid.NewRecord(nullptr), S_OK);
        } else {
            g.grid.ClearRecord();
        }
        for (int r = 0; r < page.Rows(); ++r) {
            for (int c = 0; c < page.Cols(); ++c) {
                // Column 0 keeps its captions in rows 3 to 8. In row 0 the values stand in columns
                // 2, 4, 6, 8 and 10; c >= 2 leaves out (0,0), which is even too but holds the page
                // title.
                const bool value = (r >= 3 && r <= 8 && c >= 1) || (r == 0 && c >= 2 && c % 2 == 0);
                const nvforms::GridCell now = page.cell(r, c);
                const nvforms::GridCell& was = before.cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
                EXPECT_EQ(now.text, value ? "" : was.text) << r << "," << c;
                EXPECT_EQ(page.effectiveBackColor(r, c), before.backs[static_cast<size_t>(r)][static_cast<size_t>(c)])
                    << r << "," << c;
                EXPECT_EQ(now.bold, was.bold) << r << "," << c;
            }
        }
        EXPECT_EQ(g.grid.visiblePage(), 0);
        EXPECT_EQ(g.grid.reportType(), 1);
    }
}

// Clearing works on the visible page, and here there is none. The hidden page 0 must keep the
// cells of the earlier AIM report, not lose them unseen.
TEST(VerifyGridFrame, ClearingWhileTheLabelShowsChangesNothing) {
    GridWithFakes g;
    ASSERT_EQ(g.feed(Spread(1, 104600000, 1)), S_OK);
    FakeSetup noData = Spread(1, 104600000, 1);
    noData.learnExecuted = true;
    ASSERT_EQ(g.feed(noData), S_OK);
    const std::string before = vgtest::ListPage(g.page(0), 0);
    ASSERT_EQ(g.grid.NewRecord(nullptr), S_OK);
    g.grid.ClearRecord();
    EXPECT_EQ(vgtest::ListPage(g.page(0), 0), before);
    expectLabelOnly(g.grid, "after clearing");
}

// A failure at any read of an AIM fill is NewRecord's result; redraw is back on and the control
// still shows exactly one page or the label.
TEST(VerifyGridFrame, AFailureAtAnyReadEndsTheFillWithRedrawOn) {
    for (std::int32_t version : {104600000, 104599999, 103499999}) {
        for (std::int32_t status : {1, 4701}) {
            // Which members are read depends on version and status, so a fill without failure
            // first records the list for this pair; each of its reads is then made to fail in
            // turn. Read numbers start at 1 because 0 means that none fails.
            GridWithFakes clean;
            ASSERT_EQ(clean.feed(Spread(1, version, status)), S_OK);
            const std::vector<std::string> reads = clean.log->reads;
            for (int n = 1; n <= static_cast<int>(reads.size()); ++n) {
                GridWithFakes g;
                g.log->failAt = n;
                auto report = vgtest::MakeFakeCycleReport(Spread(1, version, status), g.log);
                EXPECT_EQ(g.grid.NewRecord(report.get()), vgtest::kInjectedFailure)
                    << "read " << n << " " << reads[static_cast<size_t>(n - 1)] << " version " << version;
                // The log counts the failing read itself, so a size of exactly n means nothing was
                // read after it.
                EXPECT_EQ(static_cast<int>(g.log->reads.size()), n) << "the fill goes on after read " << n;
                for (int i = 0; i < 6; ++i) EXPECT_TRUE(g.page(i).Redraw()) << "read " << n;
                // Unequal means exactly one of the two holds: a page without the label, or the
                // label without a page.
                EXPECT_NE(g.grid.visiblePage() >= 0, g.grid.WaitingLabel().Visible()) << "read " << n;
            }
        }
    }
}

// A member that answers success without its object fails the fill with E_POINTER (an absent
// verification report shows the label instead).
TEST(VerifyGridFrame, AMissingValueObjectFailsTheFill) {
    GridWithFakes clean;
    ASSERT_EQ(clean.feed(Spread(1, 104600000, 1)), S_OK);
    const std::vector<std::string> reads = clean.log->reads;
    int objectReads = 0;
    for (int n = 1; n <= static_cast<int>(reads.size()); ++n) {
        const std::string& name = reads[static_cast<size_t>(n - 1)];
        // Only a read that hands back an object can succeed without one. A dot in the name marks a
        // member of such an object, and rfind(text, 0) == 0 means "begins with", so "Grade" covers
        // GradeAxialNonuniformity but not OverallGrade, which is listed by itself.
        const bool object = name.find('.') == std::string::npos && name != "VerifyReport" &&
                            (name == "ReportDecode" || name == "ReportImage" || name == "Status" ||
                             name.rfind("Grade", 0) == 0 || name == "OverallGrade" || name == "Contrast" ||
                             name == "AxialNonuniformity" || name.rfind("PrintGrowth", 0) == 0 ||
                             name == "UnusedErrorCorrection");
        if (!object) continue;
        ++objectReads;
        GridWithFakes g;
        g.log->nullAt = n;
        auto report = vgtest::MakeFakeCycleReport(Spread(1, 104600000, 1), g.log);
        EXPECT_EQ(g.grid.NewRecord(report.get()), E_POINTER) << "read " << n << " " << name;
        EXPECT_TRUE(g.page(0).Redraw());
    }
    // If the names in the log changed, the filter could skip every read and the loop would pass
    // without testing anything.
    EXPECT_GT(objectReads, 10);
}

// A grade threshold or grade that is no character code (a camera byte from 0x80 read as a
// negative number) ends the fill with invalid procedure call; the cells written so far stay.
TEST(VerifyGridFrame, AGradeCodeOutsideTheCharactersEndsTheFill) {
    const HRESULT invalidCall = nvforms::RuntimeErrorHResult(nvforms::kErrInvalidProcedureCall);
    {
        GridWithFakes g;
        FakeSetup s = Spread(1, 104600000, 1);
        // The byte 0x80 is 128, which as a signed 8-bit number is 128 - 256 = -128.
        s.distributions["OverallGrade"].lowGoodRange = -128;
        EXPECT_EQ(g.feed(s), invalidCall);
        EXPECT_TRUE(g.page(0).Redraw());
        EXPECT_EQ(g.page(0).TextMatrix(0, 0), "AIM (ISO 16022)") << "the layout came first";
        EXPECT_EQ(g.page(0).TextMatrix(0, 2), "") << "no count before the thresholds";
    }
    {
        GridWithFakes g;
        FakeSetup s = Spread(1, 104600000, 1);
        // 195 - 256 = -61. This grade belongs to row 5, so row 4 is already complete when the fill
        // ends, and nothing rolls it back.
        s.distributions["GradeAxialNonuniformity"].grade = -61;  // 0xC3
        EXPECT_EQ(g.feed(s), invalidCall);
        EXPECT_EQ(g.page(0).TextMatrix(4, 8), "300.25") << "rows before stay written";
        EXPECT_EQ(g.page(0).TextMatrix(5, 2), "") << "nothing after the failing grade";
        // The type is set before the page is filled, so it stands even though the fill failed.
        EXPECT_EQ(g.grid.reportType(), 1);
    }
}

// The page repaints once per fill, when redraw comes back on.
TEST(VerifyGridFrame, AFillRepaintsItsPageOnce) {
    GridWithFakes g;
    for (std::int32_t status : {1, 4701, 2}) {
        // The count runs on through all three fills of this control, so only the difference is
        // compared.
        const int before = g.page(0).repaintCount();
        ASSERT_EQ(g.feed(Spread(1, 104600000, status)), S_OK);
        EXPECT_EQ(g.page(0).repaintCount(), before + 1) << status;
    }
}

// A host calls NewRecord by dispatch id with a cycle report, and gets a failing fill's error.
TEST(VerifyGridFrame, LateBoundNewRecordShowsTheReportAndPassesFailuresOn) {
    GridWithFakes g;
    const char* names[] = {"NewRecord"};
    DISPID id = 0;
    ASSERT_EQ(g.grid.dispatch()->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    for (int failAt : {0, 5}) {
        // Both passes share one control and one log, so the log is emptied before each call.
        // failAt 0 fails no read, 5 fails the fifth.
        g.log->reads.clear();
        g.log->failAt = failAt;
        auto report = vgtest::MakeFakeCycleReport(Spread(1, 104600000, 1), g.log);
        nvcom::Variant arg;
        arg.vt = VT_DISPATCH;
        arg.pdispVal = report.get();
        // Assigning pdispVal directly counts no reference. This one is for the Variant to give
        // back; without it the report would be released once too often.
        report->AddRef();
        DISPPARAMS params{&arg, nullptr, 1, 0};
        // The fill's failure is expected as the result of Invoke itself, not as DISP_E_EXCEPTION
        // with details, so no EXCEPINFO is passed.
        const HRESULT hr = g.grid.dispatch()->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        EXPECT_EQ(hr, failAt ? vgtest::kInjectedFailure : S_OK) << failAt;
    }
    // The failed second call leaves the page of the first one up.
    EXPECT_EQ(g.grid.visiblePage(), 0);
}

TEST(VerifyGridFrame, ShowsTheAimPageAsAUserSeesIt) {
    GridWithFakes g;
    g.grid.resize(900, 380);
    ASSERT_EQ(g.feed(Spread(1, 104600000, 4701)), S_OK);
    const QImage image = formstest::shot(&g.grid, "verifygrid_aim_error.png");
    ASSERT_FALSE(image.isNull());
    // The poor colour of the verifier error cell and the good colour of the "Good" count.
    const QRect error = g.grid.Grid(0).cellRect(1, 0);
    const QRect good = g.grid.Grid(0).cellRect(0, 4);
    // One pixel close to the colour is enough, since the cell's text covers part of its
    // background.
    EXPECT_TRUE(formstest::anyPixelNear(image, error, QColor(255, 128, 128)));
    EXPECT_TRUE(formstest::anyPixelNear(image, good, QColor(128, 255, 128)));
}

}  // namespace
