// zelkova_bench_live_display [seconds per round] [rounds] [camera address]
//
// The camera simulator (in a process of its own) streams records with full-size 660 x 494 images
// flat out on its image link. The same run reads the stream in alternate rounds: with the main
// program's window (shown offscreen, on the real event loop and clock) following the focused
// camera, and with a bare image link made by its class id whose sink only reads one figure of each
// record. It prints, for both, the records per second, for the window also the paints of its image
// view per second, the processor time per record and the resident memory at the start and end of
// the median round, beside the aim: at least 0.8 of the bare sink's rate, memory flat. Nothing
// fails on a figure.
#include <QApplication>
#include <QEvent>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "forms/eventloop.h"
#include "forms/program.h"
#include "forms/qtclock.h"
#include "imageview/DvImageView.h"
#include "kit/bench/bare_sink.h"
#include "kit/connection_interfaces.h"
#include "kit/eventadaptor.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/registry/registry.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "tamsyn/IDvReportConnection.h"
#include "tamsyn/bench/report_stream_support.h"

namespace {

using livebench::Sample;
using livebench::runFor;

constexpr double kAimShare = 0.8;

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    long paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

struct WindowSample {
    Sample sample;
    long paints = 0;
    double rate() const { return sample.rate(); }
};

// The main window follows the camera for seconds; records are counted as its image connection
// raises them.
WindowSample viaMainWindow(const std::string& address, int seconds) {
    zelkova::BasicInterface& main = *zelkova::g_MainForm;
    auto* view = main.findChild<tamsynui::DvImageView*>(QStringLiteral("ImageCtl"));
    PaintCounter counter;
    if (view) view->installEventFilter(&counter);
    long received = 0;
    zelkit::EventAdaptor probe;
    QObject::connect(&probe, &zelkit::EventAdaptor::event, [&](int id, const QVariantList&) {
        if (id == zelkit::DISPID_OnNewRecord) ++received;
    });
    probe.advise(main.imageConnection(), IID___ImageConnection);
    const nvcom::Bstr empty("");
    main.coordinator()->DeviceFocusSet(nvcom::Bstr(address), empty, empty);
    for (int i = 0; i < 500; ++i) {
        VARIANT_BOOL connected = VARIANT_FALSE;
        if (SUCCEEDED(main.imageConnection()->get_IsConnected(&connected)) && connected != VARIANT_FALSE) break;
        runFor(10);
    }
    // The link's own rate limit lifted, as the bare sink has none.
    nvcom::ComPtr<IDvImageConnection> images;
    if (SUCCEEDED(main.imageConnection()->get_ImageConnection(images.put())) && images) images->put_MaxRate(0);
    const long paints0 = counter.paints;
    WindowSample w;
    w.sample = livebench::Round(received).run(seconds);
    w.paints = counter.paints - paints0;
    main.coordinator()->DeviceFocusSet(empty, empty, empty);
    probe.unadvise();
    if (view) view->removeEventFilter(&counter);
    runFor(100);
    return w;
}

Sample viaBareSink(const std::string& address, int seconds) {
    nvcom::ComPtr<IDvImageConnection> images;
    if (FAILED(nvcom::createByClsid(CLSID_DvImageConnection, &images))) return {};
    images->put_MaxRate(0);  // asked for as the link opens: no rate limit, as for the window
    return livebench::readBare(images.get(), address, seconds);
}

void print(const char* what, const Sample& s) {
    if (s.records <= 0) {
        std::printf("%-22s no records\n", what);
        return;
    }
    std::printf("%-22s %8.1f records/s, %8.1f us CPU per record, RSS %ld KB -> %ld KB (%+ld KB)\n", what, s.rate(),
                s.cpuMicrosecondsPerRecord(), s.rssStartKb, s.rssEndKb, s.rssGrowthKb());
}

bool registerServers(const std::string& folder) {
    for (const char* module : {"libtamsyn.so", "libzktalreghelper.so"}) {
        if (FAILED(nvcom::callModuleEntry(folder + "/" + module, "DllRegisterServer"))) {
            std::fprintf(stderr, "zelkova_bench_live_display: cannot register %s/%s\n", folder.c_str(), module);
            return false;
        }
    }
    return true;
}

void report(const WindowSample& window, const Sample& bare, int seconds, int rounds) {
    std::printf("records with 660 x 494 images on the image link, %d s per round, median of %d rounds\n", seconds,
                rounds);
    print("main window", window.sample);
    if (window.sample.seconds > 0)
        std::printf("%-22s %8.1f paints/s of the image view\n", "", double(window.paints) / window.sample.seconds);
    print("bare image sink", bare);
    if (bare.rate() > 0)
        std::printf("main window at %.2f of the bare sink's rate (aim: at least %.1f, memory flat)\n",
                    window.rate() / bare.rate(), kAimShare);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string address = argc > 3 ? argv[3] : "127.0.99.2";
    if (seconds < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: zelkova_bench_live_display [seconds per round] [rounds] [camera address]\n");
        return 2;
    }
    reportbench::PrivateMachine machine("live_display");
    camsim::CameraConfig cfg = reportbench::streamingCamera(address);
    cfg.commandPort = 49095;  // the window's wrappers open the command link first
    cfg.imagePort = 49096;
    cfg.udp = true;
    cfg.announceIntervalMs = 0;
    cfg.name = "BENCHCAM";
    cfg.record = camsim::sampleRecord(camsim::kVerifyNone, 660, 494);  // the full frame, not the default
    reportbench::CameraProcess camera = reportbench::startCamera(cfg, "live_display");
    if (camera.pid < 0) return 1;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int rc = 0;
    {
        QApplication app(argc, argv);
        nvforms::ProgramSession session;
        nvforms::QtClock clock;
        nvforms::setClock(&clock);
        const std::string folder = reportbench::programFolder();
        if (!registerServers(folder)) {
            rc = 1;
        } else {
            nvreg::setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale", "ZkSplashEnabled", "0");
            zelkova::PrepareProgramState();
            zelkova::ShowMainWindow();
            std::vector<WindowSample> window;
            std::vector<Sample> bare;
            for (int r = 0; r < rounds && zelkova::g_MainForm; ++r) {
                window.push_back(viaMainWindow(address, seconds));
                bare.push_back(viaBareSink(address, seconds));
            }
            if (!window.empty()) report(reportbench::median(window), reportbench::median(bare), seconds, rounds);
            if (zelkova::g_MainForm) zelkova::g_MainForm->Unload();
            runFor(200);
            zelkova::ReleaseProgramState();
        }
        nvforms::setClock(nullptr);
    }
    reportbench::stopCamera(camera);
    return rc;
}
