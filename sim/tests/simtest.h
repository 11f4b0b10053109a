// Small socket and pseudo-terminal helpers for the simulator's tests.
#pragma once

#include "sim/camsim.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace simtest {

inline int connectTcp(const std::string& addr, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, addr.c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads exactly n bytes within timeoutMs; returns how many came.
inline size_t readExact(int fd, uint8_t* buf, size_t n, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t got = 0;
    while (got < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) continue;
        ssize_t r = ::read(fd, buf + got, n - got);
        if (r <= 0) break;
        got += size_t(r);
    }
    return got;
}
inline std::vector<uint8_t> readBytes(int fd, size_t n, int timeoutMs) {
    std::vector<uint8_t> b(n);
    b.resize(readExact(fd, b.data(), n, timeoutMs));
    return b;
}

// One line ended by CR LF (or CR); "" with ok=false after the time-out.
inline std::string readLine(int fd, int timeoutMs, bool* ok = nullptr) {
    std::string line;
    for (;;) {
        uint8_t b;
        if (readExact(fd, &b, 1, timeoutMs) != 1) {
            if (ok) *ok = false;
            return line;
        }
        if (b == '\r') {
            uint8_t lf;
            readExact(fd, &lf, 1, timeoutMs);  // the LF after it
            if (ok) *ok = true;
            return line;
        }
        if (b != '\n') line.push_back(char(b));
    }
}

inline void writeText(int fd, const std::string& s) { (void)!::write(fd, s.data(), s.size()); }
// A command as the PC frames it: the start byte, the text, CR.
inline void sendCommand(int fd, const std::string& cmd) { writeText(fd, "\x0c" + cmd + "\r"); }

// Bytes that arrive within ms (until quiet).
inline size_t drain(int fd, int ms) {
    size_t total = 0;
    uint8_t buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return total;
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r <= 0) return total;
        total += size_t(r);
    }
}

// A camera on its own loopback address with free ports and no announcements.
inline camsim::CameraConfig quietConfig(const std::string& address) {
    camsim::CameraConfig cfg;
    cfg.address = address;
    cfg.queryPort = cfg.commandPort = cfg.reportPort = cfg.imagePort = 0;
    cfg.announceIntervalMs = 0;
    cfg.autoCounters = false;
    return cfg;
}

}  // namespace simtest

#include "testsupport/testsupport.h"

#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>

extern char** environ;

namespace simtest {

// A pseudo-terminal pair made by socat: two linked devices a and b in a temporary folder.
class SocatPair {
public:
    SocatPair() {
        a_ = dir_.file("a");
        b_ = dir_.file("b");
        std::string la = "pty,raw,echo=0,link=" + a_, lb = "pty,raw,echo=0,link=" + b_;
        const char* argv[] = {"socat", la.c_str(), lb.c_str(), nullptr};
        if (posix_spawnp(&pid_, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        for (int i = 0; i < 200 && pid_ > 0; ++i) {  // bounded: 4 s
            struct stat st;
            if (::stat(a_.c_str(), &st) == 0 && ::stat(b_.c_str(), &st) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~SocatPair() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int st;
            ::waitpid(pid_, &st, 0);
        }
    }
    bool ok() const {
        struct stat st;
        return pid_ > 0 && ::stat(a_.c_str(), &st) == 0 && ::stat(b_.c_str(), &st) == 0;
    }
    const std::string& a() const { return a_; }
    const std::string& b() const { return b_; }
    const testsupport::TempDir& dir() const { return dir_; }
    // Opens a device raw, for reading and writing.
    static int openRaw(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return -1;
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
        return fd;
    }

private:
    testsupport::TempDir dir_;
    std::string a_, b_;
    pid_t pid_ = -1;
};

}  // namespace simtest
