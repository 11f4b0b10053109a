// Helpers of the command link tests: a scripted TCP peer that writes exactly the bytes a test
// gives it, a loopback address of this test process's own, a loop that runs the apartment
// thread's messages, a log of a connection's events, and the start of a helper process that
// shares this test's machine.
#pragma once
#include <gtest/gtest.h>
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

#include "cyclereport/xfer_report.h"
#include "local/debugmsg.h"
#include "platform/com/cocreate.h"
#include "platform/com/connpoint.h"
#include "platform/com/errorinfo.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/win/messages.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/notifyrecord.h"
#include "testsupport/testsupport.h"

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
        m_hwnd = CreateHiddenWindow(&DebugCapture::proc, this);
        SetDebugMsgWnd(m_hwnd);
    }
    ~DebugCapture() {
        SetDebugMsgWnd(0);
        DestroyWindow(m_hwnd);
    }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    const std::vector<std::pair<int, std::string>>& messages() const { return m_messages; }
    bool contains(const std::string& text) const {
        for (const auto& m : m_messages)
            if (m.second.find(text) != std::string::npos) return true;
        return false;
    }
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& m : m_messages)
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
        if (self) self->m_messages.emplace_back(static_cast<int>(wParam), buf);
        return 0;
    }
    HWND m_hwnd = 0;
    std::vector<std::pair<int, std::string>> m_messages;
};

// A TCP peer on a loopback address that a test scripts byte by byte: it records what each
// connection sent and writes what the test (or its responder) gives it.
class ScriptedPeer {
public:
    // port 0: a free one.
    explicit ScriptedPeer(const std::string& address = "127.0.0.1", int port = 0) : m_address(address) {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listenFd, 8) != 0) {
            ::close(m_listenFd);
            m_listenFd = -1;
            return;
        }
        socklen_t len = sizeof a;
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { loop(); });
    }
    ~ScriptedPeer() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        for (auto& c : m_conns)
            if (c.fd >= 0) ::close(c.fd);
        if (m_listenFd >= 0) ::close(m_listenFd);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    bool ok() const { return m_listenFd >= 0; }
    int port() const { return m_port; }
    const std::string& address() const { return m_address; }

    // Called with every CR-ended text a connection sends (control bytes kept, CR dropped); what
    // it returns is written back at once.
    void setResponder(std::function<std::string(const std::string&)> r) {
        std::lock_guard<std::mutex> lk(m_mu);
        m_responder = std::move(r);
    }
    // Stops taking connections (later ones are refused) or takes them again.
    void setListening(bool on) {
        std::lock_guard<std::mutex> lk(m_mu);
        if (!on && m_listenFd >= 0) {
            ::shutdown(m_listenFd, SHUT_RDWR);  // stops listening even while the loop polls it
            ::close(m_listenFd);
            m_listenFd = -1;
        } else if (on && m_listenFd < 0) {
            m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(m_port));
            ::inet_pton(AF_INET, m_address.c_str(), &a.sin_addr);
            ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            ::listen(m_listenFd, 8);
        }
    }

    int accepted() const {
        std::lock_guard<std::mutex> lk(m_mu);
        return static_cast<int>(m_conns.size());
    }
    bool waitAccepted(int n, int ms) {
        return waitFor([&] { return static_cast<int>(m_conns.size()) >= n; }, ms);
    }
    // Everything connection i (0 the first; -1 the newest) sent.
    std::string received(int i = -1) const {
        std::lock_guard<std::mutex> lk(m_mu);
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
        std::lock_guard<std::mutex> lk(m_mu);
        Conn* c = pick(-1);
        return c && c->fd >= 0 && writeAll(c->fd, bytes);
    }
    // Closes the newest connection.
    void closeNewest() {
        std::lock_guard<std::mutex> lk(m_mu);
        Conn* c = pick(-1);
        if (c && c->fd >= 0) {
            ::shutdown(c->fd, SHUT_RDWR);
            ::close(c->fd);
            c->fd = -1;
        }
        m_cv.notify_all();
    }
    bool newestClosedByPeer() const {
        std::lock_guard<std::mutex> lk(m_mu);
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
    void setReading(bool on) { m_reading = on; }

private:
    struct Conn {
        int fd = -1;
        std::string in;
        std::string pending;  // text since the last CR
        bool peerClosed = false;
    };

    const Conn* pick(int i) const {
        if (m_conns.empty()) return nullptr;
        if (i < 0) return &m_conns.back();
        return static_cast<size_t>(i) < m_conns.size() ? &m_conns[static_cast<size_t>(i)] : nullptr;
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
        std::unique_lock<std::mutex> lk(m_mu);
        return m_cv.wait_for(lk, std::chrono::milliseconds(ms), pred);
    }

    void loop() {
        while (!m_stop) {
            std::vector<pollfd> fds;
            std::vector<size_t> which;
            {
                std::lock_guard<std::mutex> lk(m_mu);
                if (m_listenFd >= 0) {
                    fds.push_back({m_listenFd, POLLIN, 0});
                    which.push_back(SIZE_MAX);
                }
                if (m_reading)
                    for (size_t i = 0; i < m_conns.size(); ++i)
                        if (m_conns[i].fd >= 0 && !m_conns[i].peerClosed) {
                            fds.push_back({m_conns[i].fd, POLLIN, 0});
                            which.push_back(i);
                        }
            }
            if (fds.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
            std::lock_guard<std::mutex> lk(m_mu);
            for (size_t k = 0; k < fds.size(); ++k) {
                if (!fds[k].revents) continue;
                if (which[k] == SIZE_MAX) {
                    if (m_listenFd != fds[k].fd) continue;
                    int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (fd >= 0) {
                        int one = 1;
                        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                        m_conns.push_back(Conn{fd, {}, {}, false});
                    }
                    continue;
                }
                Conn& c = m_conns[which[k]];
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
                    if (m_responder) {
                        std::string reply = m_responder(text);
                        if (!reply.empty() && c.fd >= 0) writeAll(c.fd, reply);
                    }
                }
            }
            m_cv.notify_all();
        }
    }

    std::string m_address;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_reading{true};
    mutable std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<Conn> m_conns;
    std::function<std::string(const std::string&)> m_responder;
    std::thread m_thread;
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

// The events a connection fired, in order, with their arguments as text.
class EventLog {
public:
    struct Event {
        DISPID id;
        std::vector<std::string> args;
        std::thread::id thread;
        nvcom::ComPtr<IDispatch> object;
    };

    void attach(IUnknown* source) {
        m_sink = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [this](DISPID id, DISPPARAMS* p) { record(id, p); });
        ASSERT_EQ(nvcom::adviseSink(source, IID__IDvConnectionEvents, m_sink.get(), &m_cookie), S_OK);
        m_source = source;
    }
    void detach() {
        if (m_source) nvcom::unadviseSink(m_source.get(), IID__IDvConnectionEvents, m_cookie);
        m_source.reset();
    }
    ~EventLog() { detach(); }

    std::function<void(const Event&)> onEvent;
    std::vector<Event> events;

    int count(DISPID id) const {
        int n = 0;
        for (const Event& e : events) n += e.id == id;
        return n;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const Event& e : events)
            if (e.id == tamsyn::DISPID_OnNewLine) out.push_back(e.args.at(0));
        return out;
    }
    bool hasLine(const std::string& l) const {
        for (const std::string& x : lines())
            if (x == l) return true;
        return false;
    }
    std::vector<DISPID> ids() const {
        std::vector<DISPID> out;
        for (const Event& e : events) out.push_back(e.id);
        return out;
    }

private:
    void record(DISPID id, DISPPARAMS* p) {
        Event e{id, {}, std::this_thread::get_id(), nullptr};
        for (UINT i = 0; p && i < p->cArgs; ++i) {
            const VARIANT* v = nvcom::eventArg(p, i);
            if (v->vt == VT_BSTR) e.args.push_back(nvcom::toString(v->bstrVal));
            else if (v->vt == VT_DISPATCH) e.object = v->pdispVal;
            else {
                std::string s;
                nvcom::variantToString(*v, &s);
                e.args.push_back(s);
            }
        }
        events.push_back(e);
        if (onEvent) onEvent(events.back());
    }
    nvcom::ComPtr<IDispatch> m_sink;
    nvcom::ComPtr<IUnknown> m_source;
    DWORD m_cookie = 0;
};

inline nvcom::ErrorDetails takeError() {
    nvcom::ErrorDetails d;
    if (!nvcom::takeErrorInfo(&d)) d.description = "<none>";
    return d;
}

inline HRESULT sendCmd(IDvASCIIConnection* c, const std::string& cmd, LONG timeout) {
    return c->CommandSend(nvcom::Bstr(cmd), timeout);
}

inline void registerServer() {
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
}

inline nvcom::ComPtr<IDvASCIIConnection> createConnection() {
    nvcom::ComPtr<IDvASCIIConnection> c;
    EXPECT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &c), S_OK);
    return c;
}

// Dispatches the thread's messages until no notification record of this program is left
// (every one handled or discarded).
inline bool drainNotifications(int budgetMs = 5000) {
    return pumpUntil([] { return tamsyn::NotifyRecord::Outstanding() == 0; }, budgetMs);
}

// Dispatches the thread's messages until none waits.
inline bool drainMessages(int budgetMs = 5000) {
    return pumpUntil([] {
        MSG m;
        return !PeekMessage(&m, 0, PM_NOREMOVE);
    }, budgetMs);
}

// Waits, without dispatching anything, until the first message waiting for this thread is a
// WM_COMMAND with the routing code (a worker's notification that nobody has handled yet).
inline bool waitPosted(UINT code, int budgetMs = 5000) {
    const auto start = Clock::now();
    for (;;) {
        MSG m;
        if (PeekMessage(&m, 0, PM_NOREMOVE) && m.message == WM_COMMAND && m.wParam == code) return true;
        if (msSince(start) > budgetMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Lowers the report time-out of this program for a test and puts the default back after it.
class ShortReportTimeout {
public:
    explicit ShortReportTimeout(DWORD ms) { set(ms); }
    ~ShortReportTimeout() { set(64000); }
    ShortReportTimeout(const ShortReportTimeout&) = delete;
    ShortReportTimeout& operator=(const ShortReportTimeout&) = delete;

private:
    static void set(DWORD ms) {
        reg::setDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale", "CV_ReportTimeoutDefault", ms);
        LoadReportTimeout();
    }
};

}  // namespace asctest
