// Every text the control library's grids show reads from its start in the faces the runtime maps
// their layouts' fonts to: the widest values each cell takes (ten-digit signed counts, the longest
// version field, every caption of the verification pages) are shown whole or cut at their end,
// as text measurement tells.
#include <gtest/gtest.h>

#include <string>

#include "forms/gridview.h"
#include "forms/testing/textfit.h"
#include "forms/tests/forms_testing.h"
#include "kit/cameras.h"
#include "kit/reportgrid.h"
#include "kit/tests/reportviews_testing.h"
#include "kit/tests/verifygrid_testing.h"
#include "testsupport/privatenet.h"

namespace {

constexpr const char* kWidestCount = "-2147483648";

// Every cell with a text, fixed captions included.
void expectEveryCellReadsFromItsStart(const nvforms::GridView& view, const std::string& what) {
    const nvforms::GridModel& m = view.model();
    for (int r = 0; r < m.Rows(); ++r)
        for (int c = 0; c < m.Cols(); ++c)
            if (!m.TextMatrix(r, c).empty()) EXPECT_TRUE(formstest::ShowsWholeOrCutAtEnd(view, r, c)) << what;
}

class GridTexts : public rvtest::ReportViewTest {};

TEST_F(GridTexts, CameraGridHeadersWholeAndWidestValuesCutAtTheirEnd) {
    testsupport::useFreeDiscoveryPort();
    zelkit::Cameras w;
    w.resize(900, 160);
    auto* view = w.findChild<nvforms::GridView*>("m_grid");
    ASSERT_NE(view, nullptr);
    nvforms::GridModel& g = view->model();
    ASSERT_EQ(g.setRows(2), nvforms::GridStatus::Ok);
    const char* row[] = {"FLASHCAM", "255.255.255.255", "Online", "SERIAL", kWidestCount, kWidestCount,
                         kWidestCount, kWidestCount, kWidestCount, "5.4.0.12+VERIFY"};
    for (int c = 0; c < 10; ++c) ASSERT_EQ(g.setTextMatrix(1, c, row[c]), nvforms::GridStatus::Ok);
    formstest::shot(&w, "cameras_widest.png");
    expectEveryCellReadsFromItsStart(*view, "camera grid");
    // every caption is shown whole, the longest ("Connections") included
    for (int c = 0; c < 10; ++c) EXPECT_EQ(view->shownText(0, c).toStdString(), g.TextMatrix(0, c));
    EXPECT_TRUE(view->shownText(1, 4).startsWith(QStringLiteral("-2147")));
}

TEST_F(GridTexts, ReportGridCaptionsWholeAndWidestCountsCutAtTheirEnd) {
    zelkit::ReportGrid grid;
    auto report = rvtest::reportOf(rvtest::distinctRecord());
    ASSERT_TRUE(report);
    ASSERT_EQ(grid.NewRecord(report.get()), S_OK);
    nvforms::GridView& view = grid.Grid();
    nvforms::GridModel& g = view.model();
    for (int r = 1; r <= 4; ++r)
        for (int c = 2; c <= 4; ++c) ASSERT_EQ(g.setTextMatrix(r, c, kWidestCount), nvforms::GridStatus::Ok);
    grid.resize(400, 520);
    formstest::shot(&grid, "reportgrid_widest.png");
    expectEveryCellReadsFromItsStart(view, "report grid");
    for (int r = 0; r < g.Rows(); ++r)
        if (g.TextMatrix(r, 1) == "Memory (MB)") EXPECT_EQ(view.shownText(r, 1), QStringLiteral("Memory (MB)"));
}

TEST_F(GridTexts, VerificationPagesCaptionsReadFromTheirStart) {
    for (int type = 1; type <= 6; ++type) {
        vgtest::GridWithFakes g;
        g.grid.resize(1000, 480);
        ASSERT_EQ(g.feed(vgtest::Spread(type, 104600000, 1)), S_OK) << type;
        formstest::shot(&g.grid, ("verifygrid_type" + std::to_string(type) + ".png").c_str());
        for (int page = 0; page < 6; ++page)
            expectEveryCellReadsFromItsStart(g.grid.Grid(page), "type " + std::to_string(type) + " page " +
                                                                    std::to_string(page));
    }
}

}  // namespace
