// camsim: a simulated code reader camera for trying the suite without one.
#include "sim/camsim.h"
#include "sim/camsim_options.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>

namespace {

// One line on standard output at a time, whichever thread writes it.
void say(const std::string& line) {
    static std::mutex mu;
    std::lock_guard<std::mutex> lk(mu);
    std::fputs(("camsim: " + line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// What runs where, in one line.
std::string readyLine(const camsim::Camera& cam, const camsim::CameraConfig& cfg) {
    using camsim::Link;
    std::string s = cfg.name + " on " + cfg.address + ": command " + std::to_string(cam.port(Link::Command)) +
                    ", image " + std::to_string(cam.port(Link::Image)) + ", report " +
                    std::to_string(cam.port(Link::Report));
    if (cfg.udp) s += ", query " + std::to_string(cam.port(Link::Udp));
    if (cam.port(Link::Ftp) >= 0) s += ", ftp " + std::to_string(cam.port(Link::Ftp));
    if (!cam.serialDevice().empty()) s += ", serial " + cam.serialDevice();
    if (cfg.udp && cfg.announceIntervalMs > 0)
        s += "; announcements to " + cfg.announceAddress + ":" + std::to_string(cfg.announcePort) + " every " +
             std::to_string(cfg.announceIntervalMs) + " ms";
    else
        s += "; no announcements";
    return s;
}

// Records each link sent since the last call, as "report 20, image 20"; empty when none.
std::string recordsSince(const camsim::Camera& cam, uint64_t (&last)[4]) {
    using camsim::Link;
    static const Link kLinks[] = {Link::Report, Link::Image, Link::Command, Link::Serial};
    std::string s;
    for (size_t i = 0; i < 4; ++i) {
        const uint64_t now = cam.recordsSent(kLinks[i]);
        if (now == last[i]) continue;
        if (!s.empty()) s += ", ";
        s += std::string(camsim::linkName(kLinks[i])) + " " + std::to_string(now - last[i]);
        last[i] = now;
    }
    return s;
}

// Waits for SIGINT or SIGTERM; with verbose, tells every second what each link sent.
void runUntilStopped(const camsim::Camera& cam, const sigset_t& stopSignals, bool verbose) {
    uint64_t last[4] = {};
    for (;;) {
        timespec second{1, 0};
        if (sigtimedwait(&stopSignals, nullptr, &second) > 0) return;
        if (!verbose) continue;
        const std::string sent = recordsSince(cam, last);
        if (!sent.empty()) say("records sent in the last second: " + sent);
    }
}

}  // namespace

int main(int argc, char** argv) {
    camsim::ProgramOptions opt;
    opt.cfg.reportRate = 1;
    opt.cfg.ftpPort = 21;
    std::string text;
    if (int rc = camsim::parseProgramOptions(argc, argv, opt, &text); rc >= 0) {
        std::fputs(text.c_str(), rc == 0 ? stdout : stderr);
        return rc;
    }
    camsim::CameraConfig& cfg = opt.cfg;
    if (cfg.wire.bigEndian && !camsim::bigEndianAllowed(cfg.wire.revision))
        std::fprintf(stderr, "camsim: warning: revision %u has no big-endian form; readers refuse it\n",
                     cfg.wire.revision);
    if (opt.verbose) cfg.activity = say;
    try {
        cfg.record = camsim::sampleRecord(opt.verify, opt.width, opt.height);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "camsim: --image: not enough memory for a %dx%d picture\n", opt.width, opt.height);
        return 1;
    }

    // Block the stop signals in every thread; the main thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // The camera's sockets never raise SIGPIPE; this covers standard output read by a pipe that closes.
    std::signal(SIGPIPE, SIG_IGN);

    auto cam = std::make_unique<camsim::Camera>(cfg);
    std::string err;
    if (!cam->start(&err) && !opt.ftpPortGiven) {
        // port 21 needs privileges a person trying the suite may not have: go on without FTP
        cfg.ftpPort = -1;
        cam = std::make_unique<camsim::Camera>(cfg);
        std::string again;
        if (cam->start(&again))
            std::fprintf(stderr, "camsim: warning: %s; no FTP receiver (see --ftp-port)\n", err.c_str());
        else
            err = again;
    }
    if (!cam->running()) {
        std::fprintf(stderr, "camsim: %s\n", err.c_str());
        return 1;
    }
    if (opt.partQueue > 0)
        cam->setPartQueue(camsim::samplePartQueue(opt.partQueue, opt.verify, opt.width, opt.height));
    for (auto& [link, f] : opt.faults) cam->setFault(link, f);
    for (auto& [command, r] : opt.replies) cam->setScriptedReply(command, r);
    say(readyLine(*cam, cfg));
    runUntilStopped(*cam, stopSignals, opt.verbose);
    cam->stop();
    say("stopped");
    return 0;
}
