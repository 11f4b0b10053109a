// zelkova_bench_live_display [seconds per round] [rounds] [camera address]
//
// The camera simulator (in a process of its own) streams records with full-size 660 x 494 images
// flat out on its image link, and on its report link too. The same run reads the streams in
// alternate rounds: with the main program's window (shown offscreen, on the real event loop and
// clock) following the focused camera, which opens the camera's command, image and report links,
// and with the same three links made bare by their class ids, whose sinks only read one figure of
// each record. Both rounds thus take the same two streams; the records counted are those of the
// image link. It prints, for both, the records per second, for the window also the paints of its
// image view per second and the screen's refresh rate, the processor time per record and the
// resident memory at the start and end of the median round, and the figures against the aim: at
// least 0.8 of the bare sink's rate at no more than 3 times its processor time per record, paints
// at or below the screen's rate, memory flat over the rounds (each way runs a round first that is
// not counted). Nothing fails on a figure.
#include <QApplication>
#include <QEvent>
#include <QScreen>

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
#include "platform/com/connpoint.h"
#include "platform/registry/registry.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvReportConnection.h"
#include "tamsyn/bench/report_stream_support.h"

namespace {

using livebench::Sample;
using livebench::runFor;

constexpr double kAimShare = 0.8;
constexpr double kAimCpuTimes = 3;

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

// The links the window has beside its image link, made bare: the command link (idle) and the
// report link, whose records a sink takes as the window's report wrapper does, reading one figure.
class BareCompanions {
public:
    explicit BareCompanions(const std::string& address) {
        m_sink = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [](DISPID id, DISPPARAMS* p) {
            if (id != tamsyn::DISPID_OnNewRecord || !p || p->cArgs < 1) return;
            nvcom::ComPtr<IDvCycleReport> r;
            if (p->rgvarg[0].vt == VT_DISPATCH && p->rgvarg[0].pdispVal &&
                SUCCEEDED(p->rgvarg[0].pdispVal->QueryInterface(IID_IDvCycleReport, r.putVoid()))) {
                LONG cycle = 0;
                r->get_CountCycle(&cycle);
            }
        });
        if (SUCCEEDED(nvcom::createByClsid(CLSID_DvASCIIConnection, &m_command)))
            m_command->Connect(nvcom::Bstr(address));
        if (SUCCEEDED(nvcom::createByClsid(CLSID_DvReportConnection, &m_reports))) {
            nvcom::adviseSink(m_reports.get(), IID__IDvConnectionEvents, m_sink.get(), &m_cookie);
            m_reports->Connect(nvcom::Bstr(address));
        }
    }
    ~BareCompanions() {
        if (m_reports) {
            m_reports->Disconnect();
            nvcom::unadviseSink(m_reports.get(), IID__IDvConnectionEvents, m_cookie);
        }
        if (m_command) m_command->Disconnect();
        runFor(100);
    }
    BareCompanions(const BareCompanions&) = delete;
    BareCompanions& operator=(const BareCompanions&) = delete;

private:
    nvcom::ComPtr<IDispatch> m_sink;
    nvcom::ComPtr<IDvASCIIConnection> m_command;
    nvcom::ComPtr<IDvReportConnection> m_reports;
    DWORD m_cookie = 0;
};

Sample viaBareSink(const std::string& address, int seconds) {
    BareCompanions companions(address);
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

// The window's resident memory at the start and end of each of its rounds, in order.
void memoryOverRounds(const std::vector<WindowSample>& rounds) {
    std::printf("%-22s RSS by round:", "main window");
    for (const WindowSample& w : rounds)
        std::printf(" %ld->%ld KB (%+ld)", w.sample.rssStartKb, w.sample.rssEndKb, w.sample.rssGrowthKb());
    if (!rounds.empty())
        std::printf("; first start to last end %+ld KB", rounds.back().sample.rssEndKb - rounds.front().sample.rssStartKb);
    std::printf("\n");
}

void report(const WindowSample& window, const Sample& bare, int seconds, int rounds) {
    std::printf("records with 660 x 494 images on the image link (the report link streaming too), %d s per round, "
                "median of %d rounds\n",
                seconds, rounds);
    print("main window", window.sample);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double refresh = screen ? screen->refreshRate() : 0;
    if (window.sample.seconds > 0)
        std::printf("%-22s %8.1f paints/s of the image view (screen: %.1f Hz)\n", "",
                    double(window.paints) / window.sample.seconds, refresh);
    print("bare links", bare);
    if (bare.rate() > 0 && bare.cpuMicrosecondsPerRecord() > 0)
        std::printf("main window at %.2f of the bare sink's rate, %.2f times its CPU per record "
                    "(aim: at least %.1f, at most %.0f times, paints at most the screen's rate, memory flat)\n",
                    window.rate() / bare.rate(), window.sample.cpuMicrosecondsPerRecord() / bare.cpuMicrosecondsPerRecord(),
                    kAimShare, kAimCpuTimes);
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
            // A round of each first, not counted: the first records fill the allocator's pools,
            // Qt's and the view's buffers and the fonts, which a running program holds from then on.
            viaMainWindow(address, seconds);
            viaBareSink(address, seconds);
            for (int r = 0; r < rounds && zelkova::g_MainForm; ++r) {
                window.push_back(viaMainWindow(address, seconds));
                bare.push_back(viaBareSink(address, seconds));
            }
            if (!window.empty()) {
                report(reportbench::median(window), reportbench::median(bare), seconds, rounds);
                memoryOverRounds(window);
            }
            if (zelkova::g_MainForm) zelkova::g_MainForm->Unload();
            runFor(200);
            zelkova::ReleaseProgramState();
        }
        nvforms::setClock(nullptr);
    }
    reportbench::stopCamera(camera);
    return rc;
}
