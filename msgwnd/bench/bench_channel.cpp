// How fast the message control takes in debug channel messages sent flat out by another thread,
// with and without its log, and the process's peak resident memory meanwhile. The control is the
// debug window of a private runtime folder, so the bench never meets a real debug window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "local/debugmsg.h"
#include "msgwnd/zkmsgwnd.h"
#include "forms/eventloop.h"
#include "platform/win/messages.h"
#include "testsupport/testmain_folders.h"

namespace {

constexpr int kBatch = 10000;
constexpr int kBudgetMs = 120000;

long peakResidentKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Sends kBatch messages from a thread, each again until the channel takes it, and runs the
// window thread until the last one is the newest entry.
bool runBatch(zkmsgwnd::ZkMsgWnd& c, int round) {
    const std::string last = "0000FF00last of round " + std::to_string(round);
    std::thread sender([round] {
        for (int i = 0; i < kBatch; ++i) {
            const bool final = i == kBatch - 1;
            while ((final ? DebugWndMsg(DWM_INFO, "last of round %d", round)
                          : DebugWndMsg(DWM_INFO, "round %d message %d of the bench", round, i)) != 1)
                std::this_thread::yield();
        }
    });
    QElapsedTimer t;
    t.start();
    bool done = false;
    while (!done && t.elapsed() < kBudgetMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        PumpWaitingMessages();
        done = c.MsgCount() > 0 && c.entryAt(c.MsgCount() - 1) == last;
    }
    sender.join();
    return done;
}

void BM_ChannelIntoControl(benchmark::State& state) {
    QTemporaryDir dir;
    zkmsgwnd::ZkMsgWnd c;
    c.resize(800, 500);
    c.show();
    c.setAllowExternalMessageHooks(true);
    if (state.range(0)) {
        c.setLogFilePath(dir.path() + "/bench.log");
        c.setLogOn(true);
    }
    int round = 0;
    for (auto _ : state) {
        if (!runBatch(c, round++)) {
            state.SkipWithError("messages did not arrive in time");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["peak_rss_KiB"] = static_cast<double>(peakResidentKiB());
}
BENCHMARK(BM_ChannelIntoControl)->Arg(0)->Arg(1)->ArgName("logging")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    testsupport::TestFolders folders;  // a private runtime and registry folder
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    nvforms::InstallEventLoopBridge();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
