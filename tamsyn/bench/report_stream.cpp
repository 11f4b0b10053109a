// report_stream [seconds per round, 2 or more] [rounds] [first camera address]
//
// Camera simulators (each in a process of its own) stream cycle reports as fast as the link takes
// them, at three record sizes: a 160 x 120 image (about 20 KB a record), 640 x 480 (about 308 KB)
// and 1280 x 1024 (about 1.3 MB). For each size the same run reads the stream in alternated rounds
// of at least the given time: through a DvReportConnection (worker thread, event window, a
// DvCycleReport per record, OnNewRecord to a sink) and with two bare socket loops, one reading a
// whole report at a time into a buffer of its size, one reading 64 KB at a time. It
// prints, for the median round of each, reports/s and the CPU time per record twice: the reader's
// own (this process, split into kernel and user time) and the whole system's (the reader's and the
// camera process's together: what a record costs the machine, sender included, so a reader that
// makes the camera wait or spin shows too), the context switches per record (each wake-up of a
// waiting thread), and the ratios of the connection to each bare socket loop.
// A last run makes the apartment thread a slow consumer and prints the peak resident memory of a
// short and a four times longer run.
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
#include <utility>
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
    double cpuSeconds = 0;     // this process (the reader)
    double systemSeconds = 0;  // of cpuSeconds, the time in the kernel (the copy out of the socket)
    double cameraSeconds = 0;  // the camera process in the same time
    double apartmentCpu = -1, workerCpu = -1;  // the two threads of the connection, when known
    long faults = 0;
    long switches = 0;  // context switches of this process (every wake-up of a waiting thread is one)
    long reports = 0;
    double rate() const { return seconds > 0 ? double(reports) / seconds : 0; }
    double readerUs() const { return reports > 0 ? cpuSeconds * 1e6 / double(reports) : 0; }
    double wholeUs() const { return reports > 0 ? (cpuSeconds + cameraSeconds) * 1e6 / double(reports) : 0; }
};

struct Usage {
    double cpu;
    double system;
    long faults;
    double camera;
    long switches;
};

// CPU time (user and kernel, every thread) of a process, from /proc; -1 when unknown.
double processCpu(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

pid_t g_cameraPid = -1;  // the camera of the round being measured

Usage usageNow() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return {double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
            double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6, u.ru_minflt + u.ru_majflt,
            g_cameraPid > 0 ? processCpu(g_cameraPid) : 0, u.ru_nvcsw + u.ru_nivcsw};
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
    s.cameraSeconds = end.camera - start.camera;
    s.switches = end.switches - start.switches;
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

// Reads reports through a DvReportConnection for at least seconds, or until n reports came when n
// is above 0; a sink that sleeps sleepMs per report makes the apartment thread a slow consumer.
Sample viaReportConnection(const std::string& address, double seconds, long n = 0, int sleepMs = 0) {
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
    const auto until = t0 + std::chrono::duration<double>(seconds);
    const auto deadline = t0 + std::chrono::seconds(120) + std::chrono::milliseconds(long(sleepMs) * n);
    for (;;) {
        const auto now = Clock::now();
        if (n > 0 ? (*received >= n || now >= deadline) : now >= until) break;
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

// Reads the stream with a bare socket for at least seconds: whole reports into a buffer of a
// report's size (chunk 0), or chunk bytes at a time into a buffer of that size, as a reader that
// does not look at the reports does.
Sample viaBareSocket(const std::string& address, double seconds, size_t reportBytes, size_t chunk = 0) {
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
    const auto until = t0 + std::chrono::duration<double>(seconds);
    uint64_t total = 0;
    if (chunk > 0) {
        std::vector<char> buffer(chunk);
        for (;;) {
            const ssize_t r = ::read(fd, buffer.data(), buffer.size());
            if (r <= 0) break;
            total += uint64_t(r);
            if (Clock::now() >= until) break;
        }
        finish(s, u0, t0);
        s.reports = long(total / reportBytes);
        ::close(fd);
        return s;
    }
    std::vector<char> buffer(reportBytes);
    for (;;) {
        // A whole report at a time, so the round ends on a report's end.
        size_t got = 0;
        while (got < buffer.size()) {
            const ssize_t r = ::read(fd, buffer.data() + got, buffer.size() - got);
            if (r <= 0) break;
            got += size_t(r);
        }
        if (got < buffer.size()) break;
        total += got;
        if (Clock::now() >= until) break;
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
        const Sample s = viaReportConnection(address, 0, n, kSleepMs);
        const long peak = peakRssKb();
        std::printf("%-20s %7ld reports in %6.3f s: peak RSS %7.1f MB, %6.1f MB above the start\n", "", s.reports,
                    s.seconds, double(peak) / 1024, double(peak - before) / 1024);
    }
}

void print(const char* what, const Sample& s) {
    if (s.reports <= 0 || s.seconds <= 0) {
        std::printf("%-20s no reports\n", what);
        return;
    }
    std::printf("%-20s %7ld reports in %6.3f s: %8.0f reports/s; CPU per report: reader %8.1f us (kernel %.1f, "
                "user %.1f), whole system %8.1f us (camera %.1f); %.1f faults, %.2f context switches/report\n",
                what, s.reports, s.seconds, s.rate(), s.readerUs(), s.systemSeconds * 1e6 / double(s.reports),
                (s.cpuSeconds - s.systemSeconds) * 1e6 / double(s.reports), s.wholeUs(),
                s.cameraSeconds * 1e6 / double(s.reports), double(s.faults) / double(s.reports),
                double(s.switches) / double(s.reports));
    if (s.apartmentCpu >= 0 && s.workerCpu >= 0)
        std::printf("%-20s apartment thread %.1f us/report, ReportConn worker %.1f us/report\n", "",
                    s.apartmentCpu * 1e6 / double(s.reports), s.workerCpu * 1e6 / double(s.reports));
}

struct Size {
    const char* what;
    int width, height;
};
// What the second bare reader takes in one read.
constexpr size_t kBareChunk = 64 * 1024;

constexpr Size kSizes[] = {{"160 x 120 image", 160, 120}, {"640 x 480 image", 640, 480}, {"1280 x 1024 image", 1280, 1024}};

std::string addressOf(const std::string& first, int k) {
    const size_t dot = first.rfind('.');
    return first.substr(0, dot + 1) + std::to_string(std::atoi(first.c_str() + dot + 1) + k);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string first = argc > 3 ? argv[3] : "127.0.99.1";
    if (seconds < 2.0 || rounds < 1) {
        std::fprintf(stderr, "usage: report_stream [seconds per round, 2 or more] [rounds] [first camera address]\n");
        return 2;
    }
    reportbench::PrivateMachine machine("report_stream");
    // Every camera is started before any thread of this process.
    std::vector<camsim::CameraConfig> configs;
    std::vector<reportbench::CameraProcess> cameras;
    for (size_t k = 0; k < std::size(kSizes); ++k) {
        camsim::CameraConfig cfg = reportbench::streamingCamera(addressOf(first, int(k)));
        cfg.record = camsim::sampleRecord(camsim::kVerifyNone, kSizes[k].width, kSizes[k].height);
        configs.push_back(cfg);
        cameras.push_back(reportbench::startCamera(cfg, "report_stream"));
    }
    int rc = 0;
    for (const auto& c : cameras)
        if (c.pid < 0) rc = 1;
    nvcom::ComPtr<IDvCoordinator> coordinator;  // the event window of this process
    if (rc == 0 && !reportbench::loadObjectModel(reportbench::programFolder(), &coordinator, "report_stream")) rc = 1;
    for (size_t k = 0; rc == 0 && k < std::size(kSizes); ++k) {
        const std::string address = configs[k].address;
        const size_t reportBytes = reportbench::reportBytes(configs[k]);
        g_cameraPid = cameras[k].pid;
        viaReportConnection(address, 0.3);  // warm-up: modules, allocator, caches
        viaBareSocket(address, 0.3, reportBytes);
        viaBareSocket(address, 0.3, reportBytes, kBareChunk);
        std::vector<Sample> ours, bare, chunked;
        for (int r = 0; r < rounds; ++r) {
            ours.push_back(viaReportConnection(address, seconds));
            bare.push_back(viaBareSocket(address, seconds, reportBytes));
            chunked.push_back(viaBareSocket(address, seconds, reportBytes, kBareChunk));
        }
        const Sample o = reportbench::median(ours), b = reportbench::median(bare), c = reportbench::median(chunked);
        auto [lo, hi] = std::minmax_element(ours.begin(), ours.end(), [](const Sample& a, const Sample& x) {
            return a.rate() < x.rate();
        });
        std::printf("\nreport of %zu bytes (%s), rounds of %.1f s, median of %d rounds\n", reportBytes, kSizes[k].what,
                    seconds, rounds);
        print("DvReportConnection", o);
        print("bare, whole reports", b);
        print("bare, 64 KB reads", c);
        if (o.reports > 0 && b.reports > 0 && c.reports > 0) {
            for (const auto& [what, peer] : {std::pair<const char*, const Sample&>{"bare, whole reports", b},
                                             {"bare, 64 KB reads", c}})
                std::printf("connection / %s: reports/s %.2f (rounds %.2f to %.2f); CPU per report: reader %.2f, "
                            "whole system %.2f\n",
                            what, o.rate() / peer.rate(), lo->rate() / peer.rate(), hi->rate() / peer.rate(),
                            peer.readerUs() > 0 ? o.readerUs() / peer.readerUs() : 0,
                            peer.wholeUs() > 0 ? o.wholeUs() / peer.wholeUs() : 0);
        } else {
            int status = 0;
            const bool ended = ::waitpid(cameras[k].pid, &status, WNOHANG) == cameras[k].pid;
            std::fprintf(stderr, "report_stream: a round received no report (camera %s)\n",
                         ended ? ("ended with status " + std::to_string(status)).c_str() : "still running");
            if (ended) cameras[k].pid = -1;
            rc = 1;
        }
    }
    if (rc == 0) {
        g_cameraPid = cameras[1].pid;
        slowConsumer(configs[1].address, reportbench::reportBytes(configs[1]));
    }
    coordinator = nullptr;
    // Last started first: a camera holds the stop pipes of those started before it.
    for (auto c = cameras.rbegin(); c != cameras.rend(); ++c) reportbench::stopCamera(*c);
    return rc;
}
