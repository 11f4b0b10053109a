/*
 * Measures how fast a report link delivers records and what that costs the process in memory and
 * processor time. readBare attaches a sink that counts records, connects the link and passes the
 * counter to Round, which samples the figures before and after running the event loop.
 */
#include "kit/bench/bare_sink.h"

#include <sys/resource.h>

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/com/bstr.h"
#include "platform/com/connpoint.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/tamsyn_ids.h"

namespace livebench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr DISPID kOnNewRecord = 2;

}  // namespace

// Parses the figure after the six characters of "VmRSS:"; atol skips the padding and stops at the
// unit. Gives -1 when no such line is found.
long rssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

Sample Round::run(int seconds) {
    // Polls in 10 ms steps. If no record comes, the round is still measured.
    for (int i = 0; i < 500 && m_received == 0; ++i) runFor(10);
    Sample s;
    // Records that arrived during the wait are left out of the count.
    const long start = m_received;
    s.rssStartKb = rssKb();
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    runFor(seconds * 1000);
    // The real elapsed time is used, since the loop may run longer than asked.
    s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    s.records = m_received - start;
    s.rssEndKb = rssKb();
    s.cpuSeconds = cpuSeconds() - cpu0;
    return s;
}

Sample readBare(IDvReportConnection* link, const std::string& address, int seconds) {
    if (!link) return {};
    // Shared with the sink's callback, so the counter lives as long as either needs it.
    auto received = std::make_shared<long>(0);
    auto sink = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [received](DISPID id, DISPPARAMS* p) {
        if (id != kOnNewRecord || !p || p->cArgs < 1) return;
        nvcom::ComPtr<IDvCycleReport> r;
        // rgvarg holds the arguments in reverse, so entry 0 is the event's last one.
        if (p->rgvarg[0].vt == VT_DISPATCH && p->rgvarg[0].pdispVal &&
            SUCCEEDED(p->rgvarg[0].pdispVal->QueryInterface(IID_IDvCycleReport, r.putVoid()))) {
            LONG cycle = 0;
            r->get_CountCycle(&cycle);
            ++*received;
        }
    });
    DWORD cookie = 0;
    nvcom::adviseSink(link, IID__IDvConnectionEvents, sink.get(), &cookie);
    Sample s;
    if (SUCCEEDED(link->Connect(nvcom::Bstr(address)))) {
        // Round keeps a reference to the counter and so sees the sink's increments while the loop
        // runs.
        s = Round(*received).run(seconds);
        link->Disconnect();
    } else {
        std::fprintf(stderr, "bare sink: cannot connect to %s\n", address.c_str());
    }
    nvcom::unadviseSink(link, IID__IDvConnectionEvents, cookie);
    runFor(100);
    return s;
}

}  // namespace livebench
