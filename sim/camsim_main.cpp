// camsim: a simulated code reader camera for trying the suite without one.
#include "sim/camsim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "Usage: camsim [options]\n"
    "A simulated code reader camera on a loopback address (and, optionally, a serial pseudo-terminal).\n"
    "Runs until stopped with Ctrl-C (SIGINT) or SIGTERM.\n"
    "\n"
    "  --address A            address every socket binds (default 127.0.0.2)\n"
    "  --name N               camera name (default SIMCAM)\n"
    "  --version V[+CAP]      software version and optional capability (default 5.4.0.12)\n"
    "  --online DIGIT         online status announced: 0 offline, 1 online, 2 online protected (default 1)\n"
    "  --revision R           record revision: a number (104600000), a text (1.46) or 'legacy'\n"
    "  --legacy-size N        legacy record size, 684 or 676 (default 684)\n"
    "  --big-endian           send records big-endian (revisions 1.39 and later)\n"
    "  --verify T             verification standard 0-6 (0 none, 1 AIM, 2 ANSI, 3 IAQG, 4 DPM, 5 ISO, 6 ISO/AIM)\n"
    "  --image WxH            image size (default 640x480; 0x0 for none)\n"
    "  --rate R               cycles per second pushed on the report and image links (default 1;\n"
    "                         0 none; 'max' as fast as each link takes them)\n"
    "  --no-report-images     the report link carries records without their image\n"
    "  --serial PATH          make a pseudo-terminal and link PATH to the end a PC opens\n"
    "  --serial-device PATH   use an existing terminal device (for example one end of a socat pair)\n"
    "  --image-code N         serial image code when a request names none (0/255 raw, else 8x8 block code)\n"
    "  --announce-to A        address announcements go to (default 127.0.0.1)\n"
    "  --announce-interval MS interval of announcements (default 2000; 0 none)\n"
    "  --query-port P --command-port P --image-port P --report-port P --announce-port P\n"
    "                         ports (defaults 49093, 49095, 49096, 49097, 49094)\n"
    "  --no-udp               no discovery datagrams\n"
    "  --console              answer empty lines with the console prompt\n"
    "  --fault LINK:KIND[:AFTER[:ARG]]\n"
    "                         misbehave on LINK (command, report, image, serial, udp) after AFTER good\n"
    "                         records, and again after every AFTER more. KIND is one of close, stall,\n"
    "                         wrongtag, wrongsize, garbage, badcrc, repeat, cancel, silence, nobang;\n"
    "                         ARG is the byte offset (close, stall) or block number (serial faults)\n"
    "  --help                 this text\n";

bool parseFault(const std::string& text, camsim::Link* link, camsim::Fault* f) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find(':', i);
        if (j == std::string::npos) j = text.size();
        parts.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    if (parts.size() < 2) return false;
    const std::string& l = parts[0];
    if (l == "command") *link = camsim::Link::Command;
    else if (l == "report") *link = camsim::Link::Report;
    else if (l == "image") *link = camsim::Link::Image;
    else if (l == "serial") *link = camsim::Link::Serial;
    else if (l == "udp") *link = camsim::Link::Udp;
    else return false;
    using K = camsim::FaultKind;
    const std::string& k = parts[1];
    if (k == "close") f->kind = K::CloseLink;
    else if (k == "stall") { f->kind = K::StallMidRecord; f->stallMs = 5000; }
    else if (k == "wrongtag") f->kind = K::WrongTag;
    else if (k == "wrongsize") f->kind = K::WrongSize;
    else if (k == "garbage") f->kind = K::Garbage;
    else if (k == "badcrc") f->kind = K::BadCrc;
    else if (k == "repeat") f->kind = K::RepeatBlock;
    else if (k == "cancel") f->kind = K::Cancel;
    else if (k == "silence") f->kind = K::Silence;
    else if (k == "nobang") f->kind = K::NoBang;
    else return false;
    f->once = false;
    if (parts.size() > 2) f->afterRecords = std::atoi(parts[2].c_str());
    if (parts.size() > 3) {
        f->atByte = size_t(std::atol(parts[3].c_str()));
        f->block = std::atoi(parts[3].c_str());
    }
    return true;
}

// What the command line asks for.
struct Options {
    camsim::CameraConfig cfg;
    int verify = camsim::kVerifyAIM, width = 640, height = 480;
    std::vector<std::pair<camsim::Link, camsim::Fault>> faults;
};

bool parseRevision(const std::string& v, camsim::WireOptions* wire) {
    if (v == "legacy") wire->revision = camsim::kRevisionLegacy;
    else if (v.find('.') != std::string::npos) wire->revision = camsim::revisionFromText(": " + v);
    else wire->revision = uint32_t(std::strtoul(v.c_str(), nullptr, 10));
    for (uint32_t r : camsim::allRevisions())
        if (r == wire->revision) return true;
    return false;
}

// Options of the camera itself; false when a is none of them.
bool cameraOption(const std::string& a, const std::function<std::string()>& value, camsim::CameraConfig& cfg) {
    if (a == "--address") cfg.address = value();
    else if (a == "--name") cfg.name = value();
    else if (a == "--version") {
        std::string v = value();
        size_t plus = v.rfind('+');
        cfg.version = v.substr(0, plus);
        cfg.capability = plus == std::string::npos ? "" : v.substr(plus + 1);
    } else if (a == "--online") cfg.onlineStatus = std::atoi(value().c_str());
    else if (a == "--legacy-size") cfg.wire.legacySize = uint32_t(std::atoi(value().c_str()));
    else if (a == "--big-endian") cfg.wire.bigEndian = true;
    else if (a == "--rate") {
        std::string v = value();
        cfg.reportRate = v == "max" ? -1 : std::atof(v.c_str());
    } else if (a == "--no-report-images") cfg.reportLinkImages = false;
    else if (a == "--serial") { cfg.serialPath = value(); cfg.serialCreatePty = true; }
    else if (a == "--serial-device") { cfg.serialPath = value(); cfg.serialCreatePty = false; }
    else if (a == "--image-code") cfg.serialImageCode = std::atoi(value().c_str());
    else if (a == "--announce-to") cfg.announceAddress = value();
    else if (a == "--announce-interval") cfg.announceIntervalMs = std::atoi(value().c_str());
    else if (a == "--query-port") cfg.queryPort = std::atoi(value().c_str());
    else if (a == "--command-port") cfg.commandPort = std::atoi(value().c_str());
    else if (a == "--image-port") cfg.imagePort = std::atoi(value().c_str());
    else if (a == "--report-port") cfg.reportPort = std::atoi(value().c_str());
    else if (a == "--announce-port") cfg.announcePort = std::atoi(value().c_str());
    else if (a == "--no-udp") cfg.udp = false;
    else if (a == "--console") cfg.consolePrompt = true;
    else return false;
    return true;
}

// Reads the command line into opt; returns -1 to go on, else the exit code.
int parseArgs(int argc, char** argv, Options& opt) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "camsim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (cameraOption(a, value, opt.cfg)) continue;
        if (a == "--revision") {
            std::string v = value();
            if (!parseRevision(v, &opt.cfg.wire)) {
                std::fprintf(stderr, "camsim: unknown revision %s\n", v.c_str());
                return 2;
            }
        } else if (a == "--verify") {
            opt.verify = std::atoi(value().c_str());
        } else if (a == "--image") {
            std::string v = value();
            if (std::sscanf(v.c_str(), "%dx%d", &opt.width, &opt.height) != 2 || opt.width < 0 || opt.height < 0) {
                std::fprintf(stderr, "camsim: --image wants WxH\n");
                return 2;
            }
        } else if (a == "--fault") {
            camsim::Link link;
            camsim::Fault f;
            if (!parseFault(value(), &link, &f)) {
                std::fprintf(stderr, "camsim: bad --fault\n");
                return 2;
            }
            opt.faults.emplace_back(link, f);
        } else {
            std::fprintf(stderr, "camsim: unknown option %s (see --help)\n", a.c_str());
            return 2;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    opt.cfg.reportRate = 1;
    if (int rc = parseArgs(argc, argv, opt); rc >= 0) return rc;
    camsim::CameraConfig& cfg = opt.cfg;
    if (cfg.wire.bigEndian && !camsim::bigEndianAllowed(cfg.wire.revision))
        std::fprintf(stderr, "camsim: warning: revision %u has no big-endian form; readers refuse it\n",
                     cfg.wire.revision);
    cfg.record = camsim::sampleRecord(opt.verify, opt.width, opt.height);

    // Block the stop signals in every thread; the main thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // The camera's sockets never raise SIGPIPE; this covers standard output read by a pipe that closes.
    std::signal(SIGPIPE, SIG_IGN);

    camsim::Camera cam(cfg);
    std::string err;
    if (!cam.start(&err)) {
        std::fprintf(stderr, "camsim: %s\n", err.c_str());
        return 1;
    }
    for (auto& [link, f] : opt.faults) cam.setFault(link, f);
    std::printf("camsim: %s on %s: command %d, image %d, report %d, query %d",
                cfg.name.c_str(), cfg.address.c_str(), cam.port(camsim::Link::Command),
                cam.port(camsim::Link::Image), cam.port(camsim::Link::Report), cam.port(camsim::Link::Udp));
    if (!cam.serialDevice().empty()) std::printf(", serial %s", cam.serialDevice().c_str());
    std::printf("\n");
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    cam.stop();
    std::printf("camsim: stopped\n");
    return 0;
}
