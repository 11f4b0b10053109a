// camsim: a simulated code reader camera for trying the suite without one.
#include "sim/camsim.h"
#include "sim/camsim_options.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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
    if (cam.port(Link::Command) < 0) return cfg.name + " on serial " + cam.serialDevice() + " alone; no network links";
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

// Waits for SIGINT or SIGTERM. From verbosity 1 it tells what each link sent in the last second
// whenever that changes (once when it stops), from 2 every second something was sent.
void runUntilStopped(const camsim::Camera& cam, const sigset_t& stopSignals, int verbosity) {
    uint64_t last[4] = {};
    std::string told;
    for (;;) {
        timespec second{1, 0};
        if (sigtimedwait(&stopSignals, nullptr, &second) > 0) return;
        if (verbosity < 1) continue;
        const std::string sent = recordsSince(cam, last);
        if (sent == told && verbosity < 2) continue;
        if (!sent.empty()) say("records sent in the last second: " + sent);
        else if (!told.empty()) say("records sent in the last second: none");
        told = sent;
    }
}

// The version with its last number raised by one ("5.4.0.12" -> "5.4.0.13"); a version that does
// not end in a number of at most nine digits gets ".1".
std::string nextVersion(const std::string& version) {
    const size_t last = version.find_last_not_of("0123456789");
    const size_t digits = last == std::string::npos ? 0 : last + 1;
    if (digits == version.size() || version.size() - digits > 9) return version + ".1";
    return version.substr(0, digits) + std::to_string(std::stoul(version.substr(digits)) + 1);
}

// Writes a kernel file for the camera the options describe; the exit status.
int writeFirmware(const camsim::ProgramOptions& opt) {
    std::string version = opt.cfg.version;
    if (opt.cfg.level >= 2 && version == camsim::kDefaultVersion) version = camsim::versionOfLevel(opt.cfg.level);
    version = nextVersion(version);
    const std::string text = camsim::sampleKernelFile(version);
    std::FILE* f = std::fopen(opt.writeFirmware.c_str(), "wb");
    const bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && std::fclose(f) != 0) f = nullptr;
    if (!written || !f) {
        std::fprintf(stderr, "camsim: cannot write %s: %s\n", opt.writeFirmware.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("camsim: wrote %s, a kernel file: after the firmware update the camera runs version %s\n",
                opt.writeFirmware.c_str(), version.c_str());
    return 0;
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
    if (!opt.writeFirmware.empty()) return writeFirmware(opt);
    camsim::CameraConfig& cfg = opt.cfg;
    if (cfg.wire.bigEndian && !camsim::bigEndianAllowed(cfg.wire.revision))
        std::fprintf(stderr, "camsim: warning: revision %u has no big-endian form; readers refuse it\n",
                     cfg.wire.revision);
    if (opt.verbosity > 0) cfg.activity = say;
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
    runUntilStopped(*cam, stopSignals, opt.verbosity);
    cam->stop();
    say("stopped");
    return 0;
}
