// Helpers of the command link tests: a scripted TCP peer that writes exactly the bytes a test
// gives it, a log of a connection's events, and the connection itself.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvLineQueue.h"
#include "tamsyn/tests/tamsyn_testing.h"

namespace tamsyntest {

// A TCP peer on a loopback address that a test scripts byte by byte: it records what each
// connection sent and writes what the test (or its responder) gives it.
class ScriptedPeer {
public:
    // port 0: a free one.
    explicit ScriptedPeer(const std::string& address = "127.0.0.1", int port = 0) : m_address(address) {
        m_listenFd = listenOn(address, port, &m_port);
        if (m_listenFd >= 0) m_thread = std::thread([this] { loop(); });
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

    // Called on the peer's thread with every CR-ended text a connection sends (control bytes kept,
    // CR dropped); what it returns is written back at once. The peer answers until it dies, which
    // may be after a test's locals (a fixture's peer outlives the test's body): so a responder
    // captures nothing (a function, or a lambda without captures), and one that needs more than
    // the text gets a state of its own, made from args, which lives as long as the peer holds it.
    template <class F>
    void setResponder(F r) {
        static_assert(std::is_empty_v<F> || std::is_pointer_v<F>, "a responder captures nothing");
        const auto fn = +r;
        std::lock_guard<std::mutex> lk(m_mu);
        m_responder = [fn](const std::string& text) { return std::string(fn(text)); };
    }
    template <class State, class F, class... Args>
    void setResponder(F r, Args&&... args) {
        static_assert(std::is_empty_v<F> || std::is_pointer_v<F>, "a responder captures nothing: give it a state");
        const auto fn = +r;
        auto state = std::make_shared<State>(std::forward<Args>(args)...);
        std::lock_guard<std::mutex> lk(m_mu);
        m_responder = [fn, state](const std::string& text) { return std::string(fn(*state, text)); };
    }
    // Stops taking connections (later ones are refused) or takes them again.
    void setListening(bool on) {
        std::lock_guard<std::mutex> lk(m_mu);
        if (!on && m_listenFd >= 0) {
            ::shutdown(m_listenFd, SHUT_RDWR);  // stops listening even while the loop polls it
            ::close(m_listenFd);
            m_listenFd = -1;
        } else if (on && m_listenFd < 0) {
            m_listenFd = listenOn(m_address, m_port, nullptr);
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
    // Resets the newest connection (RST instead of FIN): every later write to it fails at once.
    void resetNewest() {
        std::lock_guard<std::mutex> lk(m_mu);
        Conn* c = pick(-1);
        if (c && c->fd >= 0) {
            const linger abort{1, 0};
            ::setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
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

    // A listening socket on address:port (port 0: a free one, told in *bound); -1 on failure.
    static int listenOn(const std::string& address, int port, int* bound) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
            ::close(fd);
            return -1;
        }
        if (bound) {
            socklen_t len = sizeof a;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
            *bound = ntohs(a.sin_port);
        }
        return fd;
    }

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

// The events a connection fired, in order, with their arguments as text.
class ConnectionLog {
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
    ~ConnectionLog() { detach(); }

    // Runs the handler on every event recorded while the guard it returns lives. Events come on the
    // test's thread, also while a fixture ends its connection after the test's body, whose locals
    // a handler uses are gone by then: the guard, made where the handler is, dies before them.
    class Handler {
    public:
        explicit Handler(ConnectionLog* log) : m_log(log) {}
        ~Handler() { m_log->m_onEvent = nullptr; }
        Handler(const Handler&) = delete;
        Handler& operator=(const Handler&) = delete;

    private:
        ConnectionLog* m_log;
    };
    [[nodiscard]] Handler handle(std::function<void(const Event&)> handler) {
        m_onEvent = std::move(handler);
        return Handler(this);
    }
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
        if (m_onEvent) m_onEvent(events.back());
    }
    std::function<void(const Event&)> m_onEvent;
    nvcom::ComPtr<IDispatch> m_sink;
    nvcom::ComPtr<IUnknown> m_source;
    DWORD m_cookie = 0;
};

inline HRESULT sendCmd(IDvASCIIConnection* c, const std::string& cmd, LONG timeout) {
    return c->CommandSend(nvcom::Bstr(cmd), timeout);
}

inline nvcom::ComPtr<IDvASCIIConnection> createConnection() {
    nvcom::ComPtr<IDvASCIIConnection> c;
    EXPECT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &c), S_OK);
    return c;
}

// Every line a link's queue holds, taken out, oldest first.
inline std::vector<std::string> takeQueuedLines(IDvASCIIConnection* conn) {
    nvcom::ComPtr<IDvLineQueue> q;
    EXPECT_EQ(conn->get_LineQueue(q.put()), S_OK);
    std::vector<std::string> out;
    LONG n = 0;
    while (q && SUCCEEDED(q->Count(&n)) && n > 0) {
        nvcom::Bstr line;
        q->Read(line.put());
        out.push_back(line.str());
    }
    return out;
}

}  // namespace tamsyntest
