// How fast a serial record with a 660 x 494 image (326 KB) comes in by XMODEM-CRC over a socat
// pseudo-terminal pair: the serial transport's receive (record decoded included) against lrzsz's
// rx taking the same bytes from sx, in the same run. The figure is the ratio of the two times
// (below 1: ours is faster). Each side runs several times; the medians are compared. sx is
// started first and waits; the clock runs from the moment the receiver is asked to start.
//
// Usage: xmodem_receive_bench [runs]     (needs socat, sx and rx)
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cyclereport/ccyclereport.h"
#include "platform/serial/portnames.h"
#include "sim/record.h"
#include "tamsyn/serialtransport.h"
#include "tamsyn/xmodem.h"
#include "testsupport/process.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

pid_t spawnShell(const std::string& command) {
    pid_t pid = -1;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    return pid;
}

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Pair {
    std::string dir, a, b;
    pid_t pid = -1;
    bool start(const std::string& folder) {
        dir = folder;
        a = dir + "/a";
        b = dir + "/b";
        pid = spawnShell("exec socat pty,raw,echo=0,link=" + a + " pty,raw,echo=0,link=" + b);
        for (int i = 0; i < 250; ++i) {
            struct stat st;
            if (::stat(a.c_str(), &st) == 0 && ::stat(b.c_str(), &st) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    ~Pair() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int st;
            waitpid(pid, &st, 0);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!have("socat") || !have("sx") || !have("rx")) {
        std::fprintf(stderr, "xmodem_receive_bench: needs socat, sx and rx (lrzsz)\n");
        return 2;
    }
    char templ[] = "/tmp/xmodem-bench-XXXXXX";
    if (!mkdtemp(templ)) return 1;
    const std::string dir = templ;
    // A machine of its own: the port map and settings go into the scratch folder.
    setenv("NORVALE_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
    setenv("NORVALE_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
    mkdir((dir + "/registry").c_str(), 0700);
    mkdir((dir + "/runtime").c_str(), 0700);

    // The payload: a serial record with a raw 660 x 494 image, as a camera sends it.
    camsim::CycleRecord rec = camsim::sampleRecord(camsim::kVerifyNone, 660, 494);
    std::vector<uint8_t> payload;
    camsim::appendSerialRecord(payload, rec, camsim::WireOptions{}, 255);
    {
        std::ofstream out(dir + "/record.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(payload.data()), std::streamsize(payload.size()));
    }
    std::printf("payload: %zu bytes (%zu blocks), %d runs each\n", payload.size(), (payload.size() + 127) / 128, runs);

    Pair pair;
    if (!pair.start(dir)) {
        std::fprintf(stderr, "xmodem_receive_bench: socat pair did not come up\n");
        return 1;
    }
    nvserial::RegisterPort(pair.a, 60);
    const std::string sx = "cd '" + dir + "' && exec sx record.bin < '" + pair.b + "' > '" + pair.b + "' 2>/dev/null";

    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        // Ours: the announcement, then sx sends; timed until the record is decoded.
        {
            tamsyn::CSerialTransport t;
            if (FAILED(t.Open("COM60:", 0))) {
                std::fprintf(stderr, "xmodem_receive_bench: cannot open the port\n");
                return 1;
            }
            const int peer = ::open(pair.b.c_str(), O_RDWR | O_NOCTTY);
            termios tio{};
            ::tcgetattr(peer, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(peer, TCSANOW, &tio);
            const std::string head = "XMODEM: 255 " + std::to_string(payload.size()) + "\r\n";
            // sx first: it clears its input as it starts, so it must be waiting before anyone asks.
            const pid_t s = spawnShell(sx);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto t0 = Clock::now();
            (void)!::write(peer, head.data(), head.size());
            CCycleReport* holder = new CCycleReport(false);
            const long r = t.ReceiveRecord(holder, nullptr);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            const bool ok = r == 0 && holder->Record() && holder->Record()->ImgReport.Width == 660;
            holder->Release();
            testsupport::waitChild(s, 20000);
            ::close(peer);
            t.Shutdown();
            t.Close();
            if (!ok) {
                std::fprintf(stderr, "xmodem_receive_bench: our receive failed (%ld)\n", r);
                return 1;
            }
            ours.push_back(ms);
        }
        // rx: the same bytes from sx; timed until rx has the file.
        {
            ::unlink((dir + "/rx.bin").c_str());
            const pid_t s = spawnShell(sx);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto t0 = Clock::now();
            const pid_t rxPid =
                spawnShell("cd '" + dir + "' && exec rx -c rx.bin < '" + pair.a + "' > '" + pair.a + "' 2>/dev/null");
            const int rc = testsupport::waitChild(rxPid, 60000);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            testsupport::waitChild(s, 100);  // sx may still wait for an answer rx's exit dropped
            struct stat st;
            if (rc != 0 || ::stat((dir + "/rx.bin").c_str(), &st) != 0 ||
                uint64_t(st.st_size) != (payload.size() + 127) / 128 * 128) {
                std::fprintf(stderr, "xmodem_receive_bench: rx failed (%d)\n", rc);
                return 1;
            }
            theirs.push_back(ms);
        }
        std::printf("run %d: ours %.1f ms, rx %.1f ms\n", i + 1, ours.back(), theirs.back());
    }
    const double a = median(ours), b = median(theirs);
    std::printf("median: ours %.1f ms (%.0f KB/s), rx %.1f ms (%.0f KB/s)\n", a, payload.size() / a, b,
                payload.size() / b);
    const double amin = *std::min_element(ours.begin(), ours.end()), bmin = *std::min_element(theirs.begin(), theirs.end());
    std::printf("best: ours %.1f ms, rx %.1f ms (ratio %.2f)\n", amin, bmin, amin / bmin);
    std::printf("ratio ours/rx: %.2f\n", a / b);
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
