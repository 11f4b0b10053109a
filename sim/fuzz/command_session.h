// What the simulator's fuzz targets share: a camera on loopback with only its command link, and
// one session on that link that sends the input and reads what comes back.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "sim/camera.h"

namespace camsimfuzz {

// A camera on 127.0.0.1 with its command link on a free port and nothing else, quick to reboot.
inline camsim::CameraConfig CommandOnlyConfig() {
    camsim::CameraConfig config;
    config.address = "127.0.0.1";
    config.queryPort = config.commandPort = 0;
    config.reportPort = config.imagePort = -1;
    config.udp = false;
    config.announceIntervalMs = 0;
    config.rebootMs = 50;
    config.pollsPerState = 1;
    return config;
}

// A camera started for the whole fuzz run (never stopped: libFuzzer ends the process).
inline camsim::Camera& StartedCamera(const camsim::CameraConfig& config) {
    auto* camera = new camsim::Camera(config);
    if (!camera->start()) std::abort();
    return *camera;
}

// A connection to the command link; a camera that is rebooting takes a moment to listen again.
inline int ConnectCommand(camsim::Camera& camera) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(camera.port(camsim::Link::Command)));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) std::abort();
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::abort();  // the camera no longer takes connections
}

// Sends the input as one last line and takes what comes back until the camera has read it all.
inline void RunSession(camsim::Camera& camera, const uint8_t* data, size_t size) {
    const int fd = ConnectCommand(camera);
    std::string out(reinterpret_cast<const char*>(data), size);
    out += "\r\n";
    size_t sent = 0;
    while (sent < out.size()) {
        const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the camera closed the link (a reset), which it may
        sent += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    // The camera closes its end once it has read everything; bounded by two seconds of silence.
    char buf[4096];
    for (int idle = 0; idle < 20;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            ++idle;
            continue;
        }
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        idle = 0;
    }
    close(fd);
}

}  // namespace camsimfuzz
