// NewRecord of the verification grid with fake reports: the fill of the report's page and one
// offscreen repaint of it, per page and layout (Time: microseconds per record; the aim is below
// 1 ms). Pages without a filler yet measure the frame alone.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "kit/tests/support/verifygrid_fakes.h"
#include "kit/verifygrid.h"
#include "forms/gridview.h"

namespace {

void fill(benchmark::State& state, std::int32_t type, std::int32_t version, std::int32_t status) {
    zelkit::VerifyReportGrid grid;
    grid.resize(900, 400);
    grid.show();
    auto log = std::make_shared<vgtest::ReadLog>();
    const auto report = vgtest::MakeFakeCycleReport(vgtest::Spread(type, version, status), log);
    const int page = zelkit::PageOfReportType(type);
    for (auto _ : state) {
        log->reads.clear();
        if (FAILED(grid.NewRecord(report.get()))) {
            state.SkipWithError("NewRecord failed");
            break;
        }
        grid.Grid(page).repaint();
    }
}

BENCHMARK_CAPTURE(fill, aim_current, 1, 104600000, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fill, aim_current_error, 1, 104600000, 4701)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fill, aim_older, 1, 104500000, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fill, ansi, 2, 104600000, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fill, iaqg, 3, 104600000, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fill, dpm, 4, 104600000, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fill, iso, 5, 104600000, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fill, isoaim, 6, 104600000, 1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
