// kit_bench_loop [reports per round] [rounds] [camera address]
//
// The camera simulator (in a process of its own) streams cycle reports with 640 x 480 images as
// fast as the link takes them. Each round reads the stream twice through a DvReportConnection:
// once as a program with windows does (Qt's event loop, the bridge dispatching the platform queue,
// the event adaptor emitting OnNewRecord to a slot), once as a console program does (the platform
// queue's own loop, a plain sink). It prints reports/s of both and their ratio.
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/connpoint.h"
#include "kit/eventadaptor.h"
#include "forms/eventloop.h"
#include "platform/win/messages.h"
#include "sim/camsim.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvConnection.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvReportConnection.h"
#include "tamsyn/bench/report_stream_support.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each read has this limit to itself, so a stalled stream ends the read with fewer than n reports
// instead of hanging the run.
constexpr auto kRoundLimit = std::chrono::seconds(120);

// One timed read. A read that could not create its connection returns the default Sample, and
// rate() then gives 0 instead of dividing by zero.
struct Sample {
    double seconds = 0;
    long reports = 0;
    double rate() const { return seconds > 0 ? double(reports) / seconds : 0; }
};

// A client takes one figure from each report, as a view does.
void touch(IDispatch* report) {
    // A null report, or one without this interface, is passed over without an error.
    nvcom::ComPtr<IDvCycleReport> r;
    if (report && SUCCEEDED(report->QueryInterface(IID_IDvCycleReport, r.putVoid()))) {
        LONG cycle = 0;
        r->get_CountCycle(&cycle);
    }
}

// Runs the message loop itself, so the sink is called from within DispatchMessage on this thread
// and received needs no lock.
Sample withoutQt(const std::string& address, long n) {
    nvcom::ComPtr<IDvReportConnection> report;
    if (FAILED(nvcom::createByClsid(CLSID_DvReportConnection, &report))) return {};
    long received = 0;
    // The sink holds received by reference, so it must be unadvised before this function returns.
    auto sink = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [&received](DISPID id, DISPPARAMS* p) {
        if (id != tamsyn::DISPID_OnNewRecord || !p || p->cArgs < 1) return;
        const VARIANT* v = nvcom::eventArg(p, 0);
        // An argument that is no object becomes null, which touch ignores; the report still
        // counts.
        touch(v->vt == VT_DISPATCH ? v->pdispVal : nullptr);
        ++received;
    });
    DWORD cookie = 0;
    nvcom::adviseSink(report.get(), IID__IDvConnectionEvents, sink.get(), &cookie);
    Sample s;
    // The clock starts before Connect here and in throughQt, so both figures carry the cost of
    // connecting and stay comparable.
    const auto t0 = Clock::now();
    if (SUCCEEDED(report->Connect(nvcom::Bstr(address)))) {
        // The wait for a message is bounded, so the time limit is looked at even when nothing
        // arrives.
        while (received < n && Clock::now() - t0 < kRoundLimit) {
            MSG m;
            if (GetMessageTimeout(&m, 0, 50)) DispatchMessage(&m);
        }
    }
    // Taken before Disconnect, so closing the link is not measured.
    s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    s.reports = received;
    report->Disconnect();
    nvcom::unadviseSink(report.get(), IID__IDvConnectionEvents, cookie);
    // Handles what the closed link left in the queue, so the next read does not start with it.
    PumpWaitingMessages();
    return s;
}

// Needs the application object and the event loop bridge that main sets up: without the bridge,
// loop.exec() would not dispatch the platform queue that carries the reports.
Sample throughQt(const std::string& address, long n) {
    nvcom::ComPtr<IDvReportConnection> report;
    if (FAILED(nvcom::createByClsid(CLSID_DvReportConnection, &report))) return {};
    zelkit::EventAdaptor adaptor;
    adaptor.advise(report.get(), IID__IDvConnectionEvents);
    QEventLoop loop;
    long received = 0;
    // With loop as the context object, the connection ends when loop goes out of scope.
    QObject::connect(&adaptor, &zelkit::EventAdaptor::OnNewRecord, &loop, [&](const nvforms::ComRef& r) {
        touch(r.get());
        if (++received == n) loop.quit();
    });
    // Ends loop.exec() when fewer than n reports come. It starts once Connect has succeeded,
    // unlike the limit in withoutQt, which also covers the connecting.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    Sample s;
    const auto t0 = Clock::now();
    if (SUCCEEDED(report->Connect(nvcom::Bstr(address)))) {
        limit.start(std::chrono::duration_cast<std::chrono::milliseconds>(kRoundLimit));
        loop.exec();
    }
    s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    s.reports = received;
    report->Disconnect();
    adaptor.unadvise();
    QCoreApplication::processEvents();
    return s;
}

// The data rate is reports/s times the bytes of one report: 1000 reports/s of 300000 bytes print
// as 300.0 MB/s.
void print(const char* what, const Sample& s, size_t reportBytes) {
    if (s.reports <= 0 || s.seconds <= 0) {
        std::printf("%-28s no reports\n", what);
        return;
    }
    std::printf("%-28s %7ld reports in %6.3f s: %8.0f reports/s %8.1f MB/s\n", what, s.reports, s.seconds, s.rate(),
                s.rate() * double(reportBytes) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::atol(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string address = argc > 3 ? argv[3] : "127.0.99.2";
    // atol and atoi give 0 for text that is no number, so such an argument ends here too, with
    // exit code 2.
    if (n < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: kit_bench_loop [reports per round] [rounds] [camera address]\n");
        return 2;
    }
    reportbench::PrivateMachine machine("kit_bench_loop");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const camsim::CameraConfig cfg = reportbench::streamingCamera(address);
    const size_t reportBytes = reportbench::reportBytes(cfg);
    const reportbench::CameraProcess camera = reportbench::startCamera(cfg, "kit_bench_loop");  // before Qt's threads
    if (camera.pid < 0) return 1;

    QCoreApplication app(argc, argv);
    // Installed once the application exists and removed while it still does.
    nvforms::InstallEventLoopBridge();
    int rc = 0;
    nvcom::ComPtr<IDvCoordinator> coordinator;  // the event window of this process
    if (!reportbench::loadObjectModel(QCoreApplication::applicationDirPath().toStdString(), &coordinator,
                                      "kit_bench_loop")) {
        rc = 1;
    } else {
        withoutQt(address, std::min(n, 200L));  // warm-up: modules, allocator, caches
        throughQt(address, std::min(n, 200L));
        std::vector<Sample> qt, plain;
        // The two kinds alternate, so a slow spell of the machine falls on both and not on one
        // alone.
        for (int r = 0; r < rounds; ++r) {
            qt.push_back(throughQt(address, n));
            plain.push_back(withoutQt(address, n));
        }
        const Sample q = reportbench::median(qt), p = reportbench::median(plain);
        std::printf("report of %zu bytes (640 x 480 image), %ld reports per round, median of %d rounds\n", reportBytes,
                    n, rounds);
        print("Qt loop, adaptor, slot", q, reportBytes);
        print("platform loop, plain sink", p, reportBytes);
        // The ratio is printed when both medians hold exactly n reports: 900 against 1000
        // reports/s gives 0.90. A ratio below the aim leaves rc at 0.
        if (q.reports == n && p.reports == n) {
            std::printf("ratio (reports/s, Qt / without Qt): %.2f (aim: 0.9 or more)\n", q.rate() / p.rate());
        } else {
            std::fprintf(stderr, "kit_bench_loop: a round did not receive every report\n");
            rc = 1;
        }
    }
    // Released by hand, since the variable would otherwise outlive the bridge removed next.
    coordinator = nullptr;
    nvforms::RemoveEventLoopBridge();
    // Reached after a failed load as well, so the camera process does not outlive the benchmark.
    reportbench::stopCamera(camera);
    return rc;
}
