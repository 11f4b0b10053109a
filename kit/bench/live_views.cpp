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

#include "kit/bench/bare_sink.h"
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

using livebench::Sample;
using livebench::runFor;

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
    const Sample s = livebench::Round(received).run(seconds);
    coordinator->DeviceFocusSet(empty, empty, empty);
    probe.unadvise();
    runFor(100);
    return s;
}

// A bare report connection whose sink reads the cycle count of each report.
Sample viaBareSink(const std::string& address, int seconds) {
    nvcom::ComPtr<IDvReportConnection> report;
    if (FAILED(nvcom::createByClsid(CLSID_DvReportConnection, &report))) return {};
    return livebench::readBare(report.get(), address, seconds);
}

void print(const char* what, const Sample& s) {
    if (s.records <= 0) {
        std::printf("%-20s no reports\n", what);
        return;
    }
    std::printf("%-20s %8ld reports in %6.2f s: %8.0f reports/s, RSS %+8.1f KB per 1,000 reports (%+ld KB)\n", what,
                s.records, s.seconds, s.rate(), s.growthPer1000(), s.rssGrowthKb());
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
