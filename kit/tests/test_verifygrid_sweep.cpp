// Every report type at every record version gate (and one below it) and every kind of status:
// NewRecord succeeds without a refused read, and the control shows one page or the label, the
// filled page repainted once. The pages of later work add their own checks to this sweep.
#include <gtest/gtest.h>

#include <vector>

#include "kit/tests/verifygrid_testing.h"

namespace {

std::vector<std::int32_t> sweepVersions() {
    std::vector<std::int32_t> versions = {0, -1};
    for (std::int32_t gate : {103500000, 103600000, 103800000, 104000000, 104100000, 104200000, 104300000, 104600000}) {
        versions.push_back(gate);
        versions.push_back(gate - 1);
    }
    return versions;
}

TEST(VerifyGridSweep, EveryTypeVersionAndStatusShowsOnePageOrTheLabel) {
    for (std::int32_t type : {1, 2, 3, 4, 5, 6, 0, 7}) {
        for (std::int32_t version : sweepVersions()) {
            for (std::int32_t status : {1, 2, 3, 0, -1, 4701}) {
                vgtest::GridWithFakes g;
                const int page = zelkit::PageOfReportType(type);
                const int repaints = page >= 0 ? g.page(page).repaintCount() : 0;
                const HRESULT hr = g.feed(vgtest::Spread(type, version, status));
                const std::string what = "type " + std::to_string(type) + " version " + std::to_string(version) +
                                         " status " + std::to_string(status);
                ASSERT_EQ(hr, S_OK) << what;
                ASSERT_TRUE(g.log->refused.empty()) << what << ": " << g.log->refused.front();
                EXPECT_EQ(g.grid.visiblePage(), page) << what;
                EXPECT_EQ(g.grid.WaitingLabel().Visible(), page < 0) << what;
                if (page >= 0) {
                    EXPECT_EQ(g.page(page).repaintCount(), repaints + 1) << what;
                }
            }
        }
    }
}

}  // namespace
