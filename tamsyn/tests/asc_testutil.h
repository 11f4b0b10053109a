// Helpers of the command link tests: a scripted TCP peer that writes exactly the bytes a test
// gives it, a loopback address of this test process's own, a loop that runs the apartment
// thread's messages, and the start of a helper process that shares this test's machine.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "local/debugmsg.h"
#include "platform/win/messages.h"

namespace asctest {

using Clock = std::chrono::steady_clock;

inline long msSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A loopback address no other test process uses at the same time (127.77.x.y from the pid), so
// tests that need the standard command port run in parallel.
inline std::string ownLoopbackAddress() {
    const unsigned pid = static_cast<unsigned>(::getpid());
    return "127.77." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(1 + (pid & 0xFF) % 254);
}

// Dispatches the calling thread's messages until pred() holds or budgetMs passed.
inline bool pumpUntil(const std::function<bool()>& pred, int budgetMs) {
    const auto start = Clock::now();
    for (;;) {
        PumpWaitingMessages();
        if (pred()) return true;
        if (msSince(start) > budgetMs) return false;
        MSG m;
        if (GetMessageTimeout(&m, 0, 5)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
}
inline void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

// Makes a window of this thread the user's debug window and keeps every text sent to it (they
// arrive while the thread's messages are dispatched).
class DebugCapture {
public:
    DebugCapture() {
        hwnd_ = CreateHiddenWindow(&DebugCapture::proc, this);
        SetDebugMsgWnd(hwnd_);
    }
    ~DebugCapture() {
        SetDebugMsgWnd(0);
        DestroyWindow(hwnd_);
    }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    const std::vector<std::pair<int, std::string>>& messages() const { return messages_; }
    bool contains(const std::string& text) const {
        for (const auto& m : messages_)
            if (m.second.find(text) != std::string::npos) return true;
        return false;
    }
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& m : messages_)
            if (m.second.find(text) != std::string::npos) ++n;
        return n;
    }

private:
    static LRESULT proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg != WM_DEBUGWNDMSG) return 0;
        auto* self = static_cast<DebugCapture*>(GetWindowUserData(hwnd));
        char buf[256] = {};
        GlobalGetAtomName(static_cast<ATOM>(lParam), buf, sizeof buf);
        GlobalDeleteAtom(static_cast<ATOM>(lParam));
        if (self) self->messages_.emplace_back(static_cast<int>(wParam), buf);
        return 0;
    }
    HWND hwnd_ = 0;
    std::vector<std::pair<int, std::string>> messages_;
};

// A TCP peer on a loopback address that a test scripts byte by byte: it records what each
// connection sent and writes what the test (or its responder) gives it.
class ScriptedPeer {
public:
    // port 0: a free one.
    explicit ScriptedPeer(const std::string& address = "127.0.0.1", int port = 0) : address_(address) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 8) != 0) {
            ::close(listenFd_);
            listenFd_ = -1;
            return;
        }
        socklen_t len = sizeof a;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~ScriptedPeer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (auto& c : conns_)
            if (c.fd >= 0) ::close(c.fd);
        if (listenFd_ >= 0) ::close(listenFd_);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    bool ok() const { return listenFd_ >= 0; }
    int port() const { return port_; }
    const std::string& address() const { return address_; }

    // Called with every CR-ended text a connection sends (control bytes kept, CR dropped); what
    // it returns is written back at once.
    void setResponder(std::function<std::string(const std::string&)> r) {
        std::lock_guard<std::mutex> lk(mu_);
        responder_ = std::move(r);
    }
    // Stops taking connections (later ones are refused) or takes them again.
    void setListening(bool on) {
        std::lock_guard<std::mutex> lk(mu_);
        if (!on && listenFd_ >= 0) {
            ::shutdown(listenFd_, SHUT_RDWR);  // stops listening even while the loop polls it
            ::close(listenFd_);
            listenFd_ = -1;
        } else if (on && listenFd_ < 0) {
            listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port_));
            ::inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
            ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
            ::listen(listenFd_, 8);
        }
    }

    int accepted() const {
        std::lock_guard<std::mutex> lk(mu_);
        return static_cast<int>(conns_.size());
    }
    bool waitAccepted(int n, int ms) {
        return waitFor([&] { return static_cast<int>(conns_.size()) >= n; }, ms);
    }
    // Everything connection i (0 the first; -1 the newest) sent.
    std::string received(int i = -1) const {
        std::lock_guard<std::mutex> lk(mu_);
        const Conn* c = pick(i);
        return c ? c->in : std::string();
    }
    bool waitReceived(const std::function<bool(const std::string&)>& pred, int ms, int i = -1) {
        return waitFor([&] {
            const Conn* c = pick(i);
            return c && pred(c->in);
        }, ms);
    }
    bool waitReceivedText(const std::string& text, int ms, int i = -1) {
        return waitReceived([&](const std::string& in) { return in.find(text) != std::string::npos; }, ms, i);
    }
    // Writes to the newest connection (false when none or the write failed).
    bool send(const std::string& bytes) {
        std::lock_guard<std::mutex> lk(mu_);
        Conn* c = pick(-1);
        return c && c->fd >= 0 && writeAll(c->fd, bytes);
    }
    // Closes the newest connection.
    void closeNewest() {
        std::lock_guard<std::mutex> lk(mu_);
        Conn* c = pick(-1);
        if (c && c->fd >= 0) {
            ::shutdown(c->fd, SHUT_RDWR);
            ::close(c->fd);
            c->fd = -1;
        }
        cv_.notify_all();
    }
    bool newestClosedByPeer() const {
        std::lock_guard<std::mutex> lk(mu_);
        const Conn* c = pick(-1);
        return c && c->peerClosed;
    }
    bool waitPeerClosed(int ms) {
        return waitFor([&] {
            const Conn* c = pick(-1);
            return c && c->peerClosed;
        }, ms);
    }
    // While paused the peer reads nothing, so the sender's buffers fill up.
    void setReading(bool on) { reading_ = on; }

private:
    struct Conn {
        int fd = -1;
        std::string in;
        std::string pending;  // text since the last CR
        bool peerClosed = false;
    };

    const Conn* pick(int i) const {
        if (conns_.empty()) return nullptr;
        if (i < 0) return &conns_.back();
        return static_cast<size_t>(i) < conns_.size() ? &conns_[static_cast<size_t>(i)] : nullptr;
    }
    Conn* pick(int i) { return const_cast<Conn*>(static_cast<const ScriptedPeer*>(this)->pick(i)); }

    static bool writeAll(int fd, const std::string& b) {
        size_t off = 0;
        while (off < b.size()) {
            ssize_t n = ::send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return false;
            off += static_cast<size_t>(n);
        }
        return true;
    }

    bool waitFor(const std::function<bool()>& pred, int ms) {
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, std::chrono::milliseconds(ms), pred);
    }

    void loop() {
        while (!stop_) {
            std::vector<pollfd> fds;
            std::vector<size_t> which;
            {
                std::lock_guard<std::mutex> lk(mu_);
                if (listenFd_ >= 0) {
                    fds.push_back({listenFd_, POLLIN, 0});
                    which.push_back(SIZE_MAX);
                }
                if (reading_)
                    for (size_t i = 0; i < conns_.size(); ++i)
                        if (conns_[i].fd >= 0 && !conns_[i].peerClosed) {
                            fds.push_back({conns_[i].fd, POLLIN, 0});
                            which.push_back(i);
                        }
            }
            if (fds.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
            std::lock_guard<std::mutex> lk(mu_);
            for (size_t k = 0; k < fds.size(); ++k) {
                if (!fds[k].revents) continue;
                if (which[k] == SIZE_MAX) {
                    if (listenFd_ != fds[k].fd) continue;
                    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (fd >= 0) {
                        int one = 1;
                        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                        conns_.push_back(Conn{fd, {}, {}, false});
                    }
                    continue;
                }
                Conn& c = conns_[which[k]];
                if (c.fd != fds[k].fd) continue;
                char buf[4096];
                ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n <= 0) {
                    if (n == 0 || (errno != EAGAIN && errno != EINTR)) c.peerClosed = true;
                    continue;
                }
                c.in.append(buf, static_cast<size_t>(n));
                for (ssize_t j = 0; j < n; ++j) {
                    if (buf[j] != '\r') {
                        c.pending.push_back(buf[j]);
                        continue;
                    }
                    std::string text;
                    text.swap(c.pending);
                    if (responder_) {
                        std::string reply = responder_(text);
                        if (!reply.empty() && c.fd >= 0) writeAll(c.fd, reply);
                    }
                }
            }
            cv_.notify_all();
        }
    }

    std::string address_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> reading_{true};
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Conn> conns_;
    std::function<std::string(const std::string&)> responder_;
    std::thread thread_;
};

// Starts this test program again running one (disabled) helper test, sharing this test's
// runtime and registry folders. Returns the child's pid.
inline pid_t spawnHelperTest(const std::string& filter, const std::map<std::string, std::string>& env = {}) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::setenv("NORVALE_TEST_INHERIT", "1", 1);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    const std::string f = "--gtest_filter=" + filter;
    ::execl("/proc/self/exe", "helper", f.c_str(), "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    ::_exit(127);
}

// Waits for the child's end; its exit status, or -1 when it did not end within ms (then killed).
inline int waitChild(pid_t pid, int ms) {
    const auto start = Clock::now();
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (msSince(start) > ms) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace asctest
