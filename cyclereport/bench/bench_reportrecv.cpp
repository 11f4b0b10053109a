// How fast cycle reports with a 640 x 480 image are read from a stream in memory, next to a plain
// memcpy of the same bytes in the same run. The figure is the ratio of the two byte rates: the
// reader allocates each record and its buffers and reads every part straight into them, so it
// should stay close to the copy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cyclereport/xfer_report.h"

namespace {

constexpr int kRecords = 16;
constexpr LONG kWidth = 640, kHeight = 480;

// kRecords reports of the current form, each with a verification block, both texts and an image.
const std::vector<BYTE>& stream() {
    static const std::vector<BYTE> bytes = [] {
        std::vector<BYTE> out;
        for (int i = 0; i < kRecords; ++i) {
            CYCLEREPORT r;
            r.SystemInfo.CountCycle = i;
            r.VerifyHeader.VerifyFlag = 1;
            r.VerifyHeader.VerifyType = VERTYPE_ISO;
            r.VerifyBlockBuf.allocate(kVerifyReportSize, true);
            char text[16];
            const size_t len = static_cast<size_t>(std::snprintf(text, sizeof text, "DATA MATRIX %02d", i));
            r.DecodeReport.DecodeDataLen = static_cast<LONG>(len);
            r.DecodeDataBuf.allocate(len + 1, true);
            std::memcpy(r.DecodeDataBuf.data(), text, len);
            r.DecodeReport.DecodeDataFormattedLen = 3;
            r.DecodeDataFormattedBuf.allocate(4, true);
            std::memcpy(r.DecodeDataFormattedBuf.data(), "<x>", 3);
            r.ImgReport.Width = kWidth;
            r.ImgReport.Height = kHeight;
            ReportToBuffer(out, &r);  // every report has the same length
            for (LONG p = 0; p < kWidth * kHeight; ++p) out.push_back(static_cast<BYTE>(p * 7 + i));
        }
        return out;
    }();
    return bytes;
}

void BM_ReportRecv(benchmark::State& state) {
    const std::vector<BYTE>& bytes = stream();
    for (auto _ : state) {
        MemoryReportReader in(bytes.data(), bytes.size());
        for (int i = 0; i < kRecords; ++i) {
            // As a link worker does it: a holder, its record, one report read into it.
            CCycleReport* holder = new CCycleReport(true);
            holder->AllocRecord();
            if (ReportRecv(in, holder->Record()) != 0) state.SkipWithError("report refused");
            benchmark::DoNotOptimize(holder->Record()->Image());
            holder->Release();
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReportRecv)->Unit(benchmark::kMicrosecond);

// The same bytes copied report by report into one report-sized buffer, as the reader fills one
// record's buffers at a time (a single copy of the whole stream would measure cache misses on a
// destination the reader never has).
void BM_Memcpy(benchmark::State& state) {
    const std::vector<BYTE>& bytes = stream();
    const size_t each = bytes.size() / kRecords;
    std::vector<BYTE> dst(each);
    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i) {
            std::memcpy(dst.data(), bytes.data() + i * each, each);
            benchmark::DoNotOptimize(dst.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then the two rates side by side and their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            auto bytes = r.counters.find("bytes_per_second");
            auto items = r.counters.find("items_per_second");
            if (bytes != r.counters.end() && items != r.counters.end())
                m_rates[r.run_name.function_name] = {bytes->second.value, items->second.value};
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto recv = m_rates.find("BM_ReportRecv"), copy = m_rates.find("BM_Memcpy");
        if (recv == m_rates.end() || copy == m_rates.end()) return;
        std::printf("\n640x480 reports, %d per pass, %zu bytes\n", kRecords, stream().size());
        std::printf("  ReportRecv: %10.0f records/s  %9.1f MB/s\n", recv->second.second, recv->second.first / 1e6);
        std::printf("  memcpy:     %10.0f records/s  %9.1f MB/s\n", copy->second.second, copy->second.first / 1e6);
        std::printf("  ratio ReportRecv / memcpy: %.3f\n", recv->second.first / copy->second.first);
    }

private:
    std::map<std::string, std::pair<double, double>> m_rates;  // bytes/s, records/s
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
