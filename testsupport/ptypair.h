// A pseudo-terminal pair made by socat for the serial tests: two linked devices, a and b, in a
// temporary folder. One end is usually offered to the code under test as a COM port, the test
// plays the other side on the other end.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/testsupport.h"

extern char** environ;

namespace serialtest {

inline bool haveSocat() { return testsupport::haveProgram("socat"); }

class PtyPair {
public:
    PtyPair() {
        a_ = dir_.file("a");
        b_ = dir_.file("b");
        const std::string la = "pty,raw,echo=0,link=" + a_, lb = "pty,raw,echo=0,link=" + b_;
        const char* argv[] = {"socat", la.c_str(), lb.c_str(), nullptr};
        if (::posix_spawnp(&pid_, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        for (int i = 0; i < 250 && pid_ > 0 && !ok(); ++i)  // bounded: 5 s
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~PtyPair() { stop(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const {
        struct stat st;
        return pid_ > 0 && ::stat(a_.c_str(), &st) == 0 && ::stat(b_.c_str(), &st) == 0;
    }
    // Ends socat: both ends hang up.
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int st;
            ::waitpid(pid_, &st, 0);
            pid_ = -1;
        }
    }
    const std::string& a() const { return a_; }
    const std::string& b() const { return b_; }
    const testsupport::TempDir& dir() const { return dir_; }

    // Opens a device raw for reading and writing (the test's own end).
    static int openRaw(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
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

// Reads up to n bytes, waiting at most timeoutMs in all.
inline std::vector<uint8_t> readFor(int fd, size_t n, int timeoutMs) {
    std::vector<uint8_t> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < n) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        uint8_t buf[4096];
        const ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (r <= 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

inline bool writeAllFd(int fd, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                pollfd q{fd, POLLOUT, 0};
                ::poll(&q, 1, 100);
                continue;
            }
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}
inline bool writeText(int fd, const std::string& s) { return writeAllFd(fd, s.data(), s.size()); }

// Reads what arrives until the line is quiet for quietMs (at most 64 KiB).
inline std::vector<uint8_t> drainFd(int fd, int quietMs) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 1024; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, quietMs) <= 0) break;
        uint8_t buf[4096];
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r <= 0) break;
        out.insert(out.end(), buf, buf + r);
        if (out.size() > 65536) break;
    }
    return out;
}

}  // namespace serialtest
