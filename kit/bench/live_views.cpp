// kit_bench_live_views [seconds per round] [rounds] [camera address]
//
// The camera simulator (in a process of its own) streams cycle reports with 640 x 480 images as
// fast as the links take them. The same run reads the stream twice, in alternate rounds: with the
// report views (ReportToolbar and the kit ImageView, shown offscreen, on the real event loop and
// clock) following the focused camera, and with a bare DvReportConnection whose sink only reads
// one figure of each report. It prints, for both, the reports received per second and the
// growth of the resident memory per 1,000 reports (the median round). The aim: the views grow
// no more than the bare sink, and neither grows with the length of the run.
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kit/kitimageview.h"
#include "kit/reporttoolbar.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/connpoint.h"
#include "kit/eventadaptor.h"
#include "forms/eventloop.h"
#include "forms/qtclock.h"
#include "platform/win/messages.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvReportConnection.h"
#include "tamsyn/bench/report_stream_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double seconds = 0;
    long reports = 0;
    long rssGrowthKb = 0;  // from the first report of the round to its end
    double rate() const { return seconds > 0 ? double(reports) / seconds : 0; }
    double growthPer1000() const { return reports > 0 ? double(rssGrowthKb) * 1000.0 / double(reports) : 0; }
};

long rssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Runs the event loop for ms.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The views follow the focus camera for seconds; the reports are counted as the toolbar's
// wrapper raises them.
Sample viaViews(IDvCoordinator* coordinator, const std::string& address, int seconds) {
    auto bar = std::make_unique<zelkit::ReportToolbar>();
    auto view = std::make_unique<zelkit::ImageView>();
    bar->resize(700, bar->height());
    view->resize(320, 240);
    bar->show();
    view->show();
    long received = 0;
    zelkit::EventAdaptor probe;
    QObject::connect(&probe, &zelkit::EventAdaptor::event, [&](int id, const QVariantList&) {
        if (id == zelkit::DISPID_OnNewRecord) ++received;
    });
    probe.advise(bar->connection(), IID___ReportConnection);
    const nvcom::Bstr empty("");
    coordinator->DeviceFocusSet(nvcom::Bstr(address), empty, empty);
    // The first report marks the start, so connecting is not counted.
    for (int i = 0; i < 500 && received == 0; ++i) runFor(10);
    Sample s;
    const long start = received;
    const long rss0 = rssKb();
    const auto t0 = Clock::now();
    runFor(seconds * 1000);
    s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    s.reports = received - start;
    s.rssGrowthKb = rssKb() - rss0;
    coordinator->DeviceFocusSet(empty, empty, empty);
    probe.unadvise();
    runFor(100);
    return s;
}

// A bare report connection whose sink reads the cycle count of each report.
Sample viaBareSink(const std::string& address, int seconds) {
    nvcom::ComPtr<IDvReportConnection> report;
    if (FAILED(nvcom::createByClsid(CLSID_DvReportConnection, &report))) return {};
    auto received = std::make_shared<long>(0);
    auto sink = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [received](DISPID id, DISPPARAMS* p) {
        if (id != 2 || !p || p->cArgs < 1) return;  // OnNewRecord
        nvcom::ComPtr<IDvCycleReport> r;
        if (p->rgvarg[0].vt == VT_DISPATCH && p->rgvarg[0].pdispVal &&
            SUCCEEDED(p->rgvarg[0].pdispVal->QueryInterface(IID_IDvCycleReport, r.putVoid()))) {
            LONG cycle = 0;
            r->get_CountCycle(&cycle);
            ++*received;
        }
    });
    DWORD cookie = 0;
    nvcom::adviseSink(report.get(), IID__IDvConnectionEvents, sink.get(), &cookie);
    Sample s;
    if (SUCCEEDED(report->Connect(nvcom::Bstr(address)))) {
        for (int i = 0; i < 500 && *received == 0; ++i) runFor(10);
        const long start = *received;
        const long rss0 = rssKb();
        const auto t0 = Clock::now();
        runFor(seconds * 1000);
        s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        s.reports = *received - start;
        s.rssGrowthKb = rssKb() - rss0;
        report->Disconnect();
    } else {
        std::fprintf(stderr, "live_views: cannot connect the report link to %s\n", address.c_str());
    }
    nvcom::unadviseSink(report.get(), IID__IDvConnectionEvents, cookie);
    runFor(100);
    return s;
}

void print(const char* what, const Sample& s) {
    if (s.reports <= 0) {
        std::printf("%-20s no reports\n", what);
        return;
    }
    std::printf("%-20s %8ld reports in %6.2f s: %8.0f reports/s, RSS %+8.1f KB per 1,000 reports (%+ld KB)\n", what,
                s.reports, s.seconds, s.rate(), s.growthPer1000(), s.rssGrowthKb);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string address = argc > 3 ? argv[3] : "127.0.99.2";
    if (seconds < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: kit_bench_live_views [seconds per round] [rounds] [camera address]\n");
        return 2;
    }
    reportbench::PrivateMachine machine("live_views");
    camsim::CameraConfig cfg = reportbench::streamingCamera(address);
    cfg.commandPort = 49095;  // the views' wrappers ask for the camera and open the command link first
    cfg.imagePort = 49096;
    cfg.udp = true;
    cfg.announceIntervalMs = 0;
    cfg.name = "BENCHCAM";
    reportbench::CameraProcess camera = reportbench::startCamera(cfg, "live_views");
    if (camera.pid < 0) return 1;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int rc = 0;
    {
        QApplication app(argc, argv);
        nvforms::InstallEventLoopBridge();
        nvforms::QtClock clock;
        nvforms::setClock(&clock);
        nvcom::ComPtr<IDvCoordinator> coordinator;
        if (!reportbench::loadObjectModel(reportbench::programFolder(), &coordinator, "live_views")) {
            rc = 1;
        } else {
            std::vector<Sample> views, bare;
            for (int r = 0; r < rounds; ++r) {
                views.push_back(viaViews(coordinator.get(), address, seconds));
                bare.push_back(viaBareSink(address, seconds));
            }
            std::printf("reports with 640 x 480 images, %d s per round, median of %d rounds\n", seconds, rounds);
            print("report views", reportbench::median(views));
            print("bare report sink", reportbench::median(bare));
        }
        coordinator = nullptr;
        nvforms::setClock(nullptr);
        nvforms::RemoveEventLoopBridge();
    }
    reportbench::stopCamera(camera);
    return rc;
}
