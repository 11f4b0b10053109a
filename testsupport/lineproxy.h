// A byte proxy on a serial line: the program under test opens a pseudo-terminal of the proxy's
// own (pcDevice(), offered to it as a COM port), the proxy copies every byte between it and a
// simulated camera's line, keeps what passed each way, and lets a test put bytes of its own on the
// line (noise) ahead of what passes, or lose bytes of what passes (a short break in the line), at
// the moment a tap chooses.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace serialtest {

class LineProxy {
public:
    enum Way { ToCamera = 0, ToPc = 1 };
    // Bytes of the test's own, put on the line just before a chunk goes on: ahead of it the same
    // way, and back the other way (an answer that seems to come before the chunk arrives).
    struct Noise {
        std::vector<uint8_t> ahead, back;
        // Bytes of the chunk, from lostAt on, that never arrive (nor count as passed).
        size_t lostAt = 0, lost = 0;
    };
    // Called on the proxy's thread for every chunk on its way (passedInTap tells what went each
    // way before it), with the tap's state.
    template <class State>
    using TapFunction = Noise (*)(State&, Way, const std::vector<uint8_t>& chunk, const LineProxy&);

    explicit LineProxy(const std::string& cameraDevice) {
        m_pc = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_pc >= 0 && ::grantpt(m_pc) == 0 && ::unlockpt(m_pc) == 0)
            if (const char* name = ::ptsname(m_pc)) m_pcDevice = name;
        m_camera = rawOpen(cameraDevice);
        if (::pipe2(m_wake, O_CLOEXEC) != 0) m_wake[0] = m_wake[1] = -1;
        if (ok()) m_thread = std::thread([this] { run(); });
    }
    ~LineProxy() {
        m_stop = true;
        if (m_wake[1] >= 0) (void)!::write(m_wake[1], "x", 1);
        if (m_thread.joinable()) m_thread.join();
        for (int fd : {m_pc, m_camera, m_wake[0], m_wake[1]})
            if (fd >= 0) ::close(fd);
    }
    LineProxy(const LineProxy&) = delete;
    LineProxy& operator=(const LineProxy&) = delete;

    bool ok() const { return m_pc >= 0 && !m_pcDevice.empty() && m_camera >= 0 && m_wake[0] >= 0; }
    // Passes at most this many bytes a second (both ways together) from now on, as a slow line would (0: as
    // fast as they come). 1,920 is a line of 19,200 baud.
    void setPace(int bytesPerSecond) { m_pace = bytesPerSecond; }
    const std::string& pcDevice() const { return m_pcDevice; }

    // Puts a tap on the line, with a state of its own made from args, and hands that state back.
    // The proxy's thread passes bytes until the proxy dies, which may be after the locals of a test
    // declared after it: so the tap captures nothing (a function, or a lambda without captures)
    // and keeps what it needs in its state, which lives as long as the proxy or the test holds it.
    // What of the state the test reads while the line runs is atomic.
    template <class State, class F, class... Args>
    std::shared_ptr<State> setTap(F tap, Args&&... args) {
        static_assert(std::is_convertible_v<F, TapFunction<State>>,
                      "a tap captures nothing: what it needs is in its state");
        auto state = std::make_shared<State>(std::forward<Args>(args)...);
        const TapFunction<State> fn = tap;
        std::lock_guard<std::mutex> lk(m_mu);
        m_tap = [fn, state](Way way, const std::vector<uint8_t>& chunk, const LineProxy& p) {
            return fn(*state, way, chunk, p);
        };
        return state;
    }
    // Everything that went each way so far, the test's own bytes included (in the order they
    // went). Called from the tap, it needs no lock: the tap runs under it.
    std::string passed(Way way) const {
        std::lock_guard<std::mutex> lk(m_mu);
        return m_passed[way];
    }
    const std::string& passedInTap(Way way) const { return m_passed[way]; }
    // Waits until what went the way holds text after offset `from`; true when it did within ms.
    bool waitFor(Way way, const std::string& text, size_t from, int ms) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard<std::mutex> lk(m_mu);
                if (m_passed[way].find(text, from) != std::string::npos) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    static int rawOpen(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return -1;
        termios t{};
        if (::tcgetattr(fd, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(fd, TCSANOW, &t);
        }
        return fd;
    }
    static void writeAll(int fd, const uint8_t* p, size_t n) {
        for (int spins = 0; n > 0 && spins < 2000; ++spins) {  // bounded: about 2 s of a full line
            const ssize_t w = ::write(fd, p, n);
            if (w > 0) {
                p += w;
                n -= size_t(w);
                continue;
            }
            pollfd q{fd, POLLOUT, 0};
            ::poll(&q, 1, 1);
        }
    }
    int fdOf(Way way) const { return way == ToCamera ? m_camera : m_pc; }
    void pass(Way way, const uint8_t* data, size_t n) {
        const std::vector<uint8_t> chunk(data, data + n);
        Noise noise;
        {
            std::lock_guard<std::mutex> lk(m_mu);
            if (m_tap) noise = m_tap(way, chunk, *this);
            const size_t lostAt = std::min(noise.lostAt, chunk.size());
            const size_t lostEnd = lostAt + std::min(noise.lost, chunk.size() - lostAt);
            noise.ahead.insert(noise.ahead.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(lostAt));
            noise.ahead.insert(noise.ahead.end(), chunk.begin() + std::ptrdiff_t(lostEnd), chunk.end());
            const Way other = way == ToCamera ? ToPc : ToCamera;
            m_passed[other].append(noise.back.begin(), noise.back.end());
            m_passed[way].append(noise.ahead.begin(), noise.ahead.end());
        }
        if (!noise.back.empty()) writeAll(fdOf(way == ToCamera ? ToPc : ToCamera), noise.back.data(), noise.back.size());
        writePaced(fdOf(way), noise.ahead.data(), noise.ahead.size());
    }
    // In slices of a hundredth of a second's bytes, each when the line's rate lets it go.
    void writePaced(int fd, const uint8_t* p, size_t n) {
        const int pace = m_pace.load();
        if (pace <= 0) return writeAll(fd, p, n);
        const size_t slice = std::max<size_t>(1, size_t(pace) / 100);
        for (size_t off = 0; off < n && !m_stop; off += slice) {
            const size_t len = std::min(slice, n - off);
            const auto due = m_lineFree;
            if (due > std::chrono::steady_clock::now()) std::this_thread::sleep_until(due);
            m_lineFree = std::max(due, std::chrono::steady_clock::now()) +
                         std::chrono::microseconds(int64_t(len) * 1000000 / pace);
            writeAll(fd, p + off, len);
        }
    }
    void run() {
        uint8_t buf[4096];
        while (!m_stop) {
            pollfd p[3] = {{m_pc, POLLIN, 0}, {m_camera, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(p, 3, 100) <= 0) continue;
            // A hang-up (the program has not opened its end yet, or closed it) is no data.
            bool idle = true;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN)) continue;
                const ssize_t r = ::read(p[i].fd, buf, sizeof buf);
                if (r > 0) {
                    pass(i == 0 ? ToCamera : ToPc, buf, size_t(r));
                    idle = false;
                }
            }
            if (idle && ((p[0].revents | p[1].revents) & (POLLHUP | POLLERR)))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    int m_pc = -1, m_camera = -1;
    int m_wake[2] = {-1, -1};
    std::string m_pcDevice;
    mutable std::mutex m_mu;
    std::function<Noise(Way, const std::vector<uint8_t>&, const LineProxy&)> m_tap;
    std::string m_passed[2];
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_pace{0};
    std::chrono::steady_clock::time_point m_lineFree{};  // the proxy's thread alone
    std::thread m_thread;
};

}  // namespace serialtest
