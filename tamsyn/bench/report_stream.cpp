// report_stream [reports per round] [rounds] [camera address]
//
// The camera simulator (in a process of its own) streams cycle reports with 640 x 480 images as
// fast as the link takes them. The same run reads the stream twice: through a DvReportConnection
// (worker thread, event window, a DvCycleReport per record, OnNewRecord to a sink) and with a
// bare socket loop into a buffer. It prints reports/s, MB/s, CPU time and page faults per report
// of both (the median round of alternated rounds), and their ratios; the CPU time is also split
// into the time in the kernel (the copy out of the socket and the loopback's TCP work) and in this
// process's own code. The PC side's CPU time is this process's (the camera runs in another). A last run makes the apartment thread a slow consumer
// and prints the peak resident memory of a short and a four times longer run.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/com/connpoint.h"
#include "platform/win/messages.h"
#include "sim/camsim.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvReportConnection.h"
#include "tamsyn/bench/report_stream_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double seconds = 0;
    double cpuSeconds = 0;
    double systemSeconds = 0;  // of cpuSeconds, the time in the kernel (the copy out of the socket)
    double apartmentCpu = -1, workerCpu = -1;  // the two threads of the connection, when known
    long faults = 0;
    long reports = 0;
    double rate() const { return seconds > 0 ? double(reports) / seconds : 0; }
};

struct Usage {
    double cpu;
    double system;
    long faults;
};
Usage usageNow() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return {double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
            double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6, u.ru_minflt + u.ru_majflt};
}
double threadCpuNow() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU time of the threads of this process that carry a name (the "ReportConn" workers).
double namedThreadsCpu(const char* name) {
    double total = 0;
    const double tick = double(::sysconf(_SC_CLK_TCK));
    DIR* d = ::opendir("/proc/self/task");
    if (!d) return -1;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm");
        std::string c;
        std::getline(comm, c);
        if (c != name) continue;
        std::ifstream stat(base + "/stat");
        std::string line;
        std::getline(stat, line);
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::atol(field.c_str());
            if (i == 15) stime = std::atol(field.c_str());
        }
        total += double(utime + stime) / tick;
    }
    ::closedir(d);
    return total;
}

void finish(Sample& s, const Usage& start, Clock::time_point t0) {
    const Usage end = usageNow();
    s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    s.cpuSeconds = end.cpu - start.cpu;
    s.systemSeconds = end.system - start.system;
    s.faults = end.faults - start.faults;
}

// Peak resident memory of this process since the last resetPeakRss(), in kB (-1 unknown).
long peakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}
long rssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}
// Starts a new peak (writing 5 to clear_refs resets VmHWM to the current RSS).
void resetPeakRss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// Reads n reports through a DvReportConnection; a sink that sleeps sleepMs per report makes the
// apartment thread a slow consumer.
Sample viaReportConnection(const std::string& address, long n, int sleepMs = 0) {
    nvcom::ComPtr<IDvReportConnection> report;
    if (FAILED(nvcom::createByClsid(CLSID_DvReportConnection, &report))) return {};
    auto received = std::make_shared<long>(0);
    auto sink = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [received, sleepMs](DISPID id, DISPPARAMS* p) {
        if (id != 2 || !p || p->cArgs < 1) return;  // OnNewRecord
        // A client would read the report; take one figure from it, as a view does.
        nvcom::ComPtr<IDvCycleReport> r;
        if (p->rgvarg[0].vt == VT_DISPATCH && p->rgvarg[0].pdispVal &&
            SUCCEEDED(p->rgvarg[0].pdispVal->QueryInterface(IID_IDvCycleReport, r.putVoid()))) {
            LONG cycle = 0;
            r->get_CountCycle(&cycle);
            ++*received;
        }
        if (sleepMs > 0) ::usleep(useconds_t(sleepMs) * 1000);
    });
    DWORD cookie = 0;
    nvcom::adviseSink(report.get(), IID__IDvConnectionEvents, sink.get(), &cookie);

    Sample s;
    const Usage u0 = usageNow();
    const double apartment0 = threadCpuNow();
    const auto t0 = Clock::now();
    if (FAILED(report->Connect(nvcom::Bstr(address)))) {
        std::fprintf(stderr, "report_stream: cannot connect the report link to %s\n", address.c_str());
        return {};
    }
    const auto deadline = t0 + std::chrono::seconds(120) + std::chrono::milliseconds(long(sleepMs) * n);
    while (*received < n && Clock::now() < deadline) {
        MSG m;
        if (GetMessageTimeout(&m, 0, 50)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
    finish(s, u0, t0);
    s.reports = *received;
    s.apartmentCpu = threadCpuNow() - apartment0;
    s.workerCpu = namedThreadsCpu("ReportConn");  // this round's worker is the only one alive
    report->Disconnect();
    nvcom::unadviseSink(report.get(), IID__IDvConnectionEvents, cookie);
    PumpWaitingMessages();
    return s;
}

Sample viaBareSocket(const std::string& address, long n, size_t reportBytes) {
    Sample s;
    const Usage u0 = usageNow();
    const auto t0 = Clock::now();
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(49097);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("report_stream: bare connect");
        ::close(fd);
        return {};
    }
    std::vector<char> buffer(reportBytes);
    const uint64_t want = uint64_t(n) * reportBytes;
    uint64_t total = 0;
    while (total < want) {
        const size_t chunk = size_t(std::min<uint64_t>(buffer.size(), want - total));
        ssize_t got = ::read(fd, buffer.data(), chunk);
        if (got <= 0) break;
        total += uint64_t(got);
    }
    finish(s, u0, t0);
    s.reports = long(total / reportBytes);
    ::close(fd);
    return s;
}

// The slow consumer: the apartment thread sleeps 50 ms per report while the camera streams flat
// out. The records posted and not yet handled are bounded per link, so the peak memory of a run
// must not grow with its length.
void slowConsumer(const std::string& address, size_t reportBytes) {
    constexpr int kSleepMs = 50;
    std::printf("slow consumer (apartment sleeps %d ms per report), report of %zu bytes:\n", kSleepMs, reportBytes);
    for (long n : {40L, 160L}) {
        PumpWaitingMessages();
        const long before = rssKb();
        resetPeakRss();
        const Sample s = viaReportConnection(address, n, kSleepMs);
        const long peak = peakRssKb();
        std::printf("%-20s %7ld reports in %6.3f s: peak RSS %7.1f MB, %6.1f MB above the start\n", "", s.reports,
                    s.seconds, double(peak) / 1024, double(peak - before) / 1024);
    }
}

void print(const char* what, const Sample& s, size_t reportBytes) {
    if (s.reports <= 0 || s.seconds <= 0) {
        std::printf("%-22s no reports\n", what);
        return;
    }
    const double rate = s.rate();
    std::printf("%-20s %7ld reports in %6.3f s: %8.0f reports/s %8.1f MB/s %7.1f us CPU/report %6.1f faults/report\n",
                what, s.reports, s.seconds, rate, rate * double(reportBytes) / 1e6, s.cpuSeconds * 1e6 / double(s.reports),
                double(s.faults) / double(s.reports));
    std::printf("%-20s of which in the kernel %.1f us/report, in this process's own code %.1f us/report\n", "",
                s.systemSeconds * 1e6 / double(s.reports), (s.cpuSeconds - s.systemSeconds) * 1e6 / double(s.reports));
    if (s.apartmentCpu >= 0 && s.workerCpu >= 0)
        std::printf("%-20s apartment thread %.1f us/report, ReportConn worker %.1f us/report\n", "", s.apartmentCpu * 1e6 / double(s.reports),
                    s.workerCpu * 1e6 / double(s.reports));
}

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::atol(argv[1]) : 3000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string address = argc > 3 ? argv[3] : "127.0.99.1";
    if (n < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: report_stream [reports per round] [rounds] [camera address]\n");
        return 2;
    }
    reportbench::PrivateMachine machine("report_stream");
    const camsim::CameraConfig cfg = reportbench::streamingCamera(address);
    const size_t reportBytes = reportbench::reportBytes(cfg);
    reportbench::CameraProcess camera = reportbench::startCamera(cfg, "report_stream");
    if (camera.pid < 0) return 1;

    int rc = 0;
    nvcom::ComPtr<IDvCoordinator> coordinator;  // the event window of this process
    if (!reportbench::loadObjectModel(reportbench::programFolder(), &coordinator, "report_stream")) {
        rc = 1;
    } else {
        viaReportConnection(address, std::min(n, 200L));  // warm-up: modules, allocator, caches
        viaBareSocket(address, std::min(n, 200L), reportBytes);
        std::vector<Sample> ours, bare;
        for (int r = 0; r < rounds; ++r) {
            ours.push_back(viaReportConnection(address, n));
            bare.push_back(viaBareSocket(address, n, reportBytes));
        }
        const Sample o = reportbench::median(ours), b = reportbench::median(bare);
        std::printf("report of %zu bytes (640 x 480 image), %ld reports per round, median of %d rounds\n", reportBytes,
                    n, rounds);
        print("DvReportConnection", o, reportBytes);
        print("bare socket", b, reportBytes);
        if (o.reports == n && b.reports == n) {
            std::printf("ratio (reports/s, connection / bare socket): %.2f\n", o.rate() / b.rate());
            const double ours = o.cpuSeconds / double(o.reports), socket = b.cpuSeconds / double(b.reports);
            const double oursUser = (o.cpuSeconds - o.systemSeconds) / double(o.reports);
            const double socketUser = (b.cpuSeconds - b.systemSeconds) / double(b.reports);
            if (socket > 0)
                std::printf("CPU per report, connection / bare socket: %.2f (aim: at most 1.5); kernel %.1f against %.1f "
                            "us, own code %.1f against %.1f us\n",
                            ours / socket, o.systemSeconds * 1e6 / double(o.reports),
                            b.systemSeconds * 1e6 / double(b.reports), oursUser * 1e6, socketUser * 1e6);
        } else {
            int status = 0;
            const bool ended = ::waitpid(camera.pid, &status, WNOHANG) == camera.pid;
            std::fprintf(stderr, "report_stream: a round did not receive every report (camera %s)\n",
                         ended ? ("ended with status " + std::to_string(status)).c_str() : "still running");
            if (ended) camera.pid = -1;
            rc = 1;
        }
    }
    if (rc == 0) slowConsumer(address, reportBytes);
    coordinator = nullptr;
    reportbench::stopCamera(camera);
    return rc;
}
