// How fast the simulator pushes 640 x 480 reports on loopback: a bare socket reads the report link
// as fast as it can for a few seconds and counts bytes and whole records.
#include "sim/camsim.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    int width = argc > 2 ? std::atoi(argv[2]) : 640, height = argc > 3 ? std::atoi(argv[3]) : 480;
    camsim::CameraConfig cfg;
    cfg.address = "127.0.0.2";
    cfg.commandPort = cfg.imagePort = -1;
    cfg.reportPort = 0;
    cfg.udp = false;
    cfg.reportRate = -1;  // as fast as the link takes them
    cfg.record = camsim::sampleRecord(camsim::kVerifyISO, width, height);
    const size_t recordBytes = camsim::encodeStream(cfg.record, cfg.wire).size();
    camsim::Camera cam(cfg);
    std::string err;
    if (!cam.start(&err)) {
        std::fprintf(stderr, "bench: %s\n", err.c_str());
        return 1;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(cam.port(camsim::Link::Report)));
    ::inet_pton(AF_INET, cfg.address.c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("connect");
        return 1;
    }
    std::vector<char> buf(1 << 20);
    uint64_t total = 0;
    auto start = std::chrono::steady_clock::now();
    auto end = start + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        total += uint64_t(n);
    }
    double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    cam.stop();
    std::printf("record %zu bytes (%dx%d image): %.0f records/s, %.1f MB/s over %.1f s\n", recordBytes, width,
                height, double(total) / double(recordBytes) / dt, double(total) / dt / 1e6, dt);
    return 0;
}
