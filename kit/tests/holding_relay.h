// A loopback TCP relay that can hold back what a camera answers, so a blocking call is seen waiting
// for as long as a test needs.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kittest {

// Listens on listenAddress:listenPort, connects each client to the target and copies bytes both
// ways; while held, what the target sends is kept and goes out once released. One client at a
// time (a later one replaces it).
class HoldingRelay {
public:
    HoldingRelay(const std::string& listenAddress, int listenPort, const std::string& target, int targetPort)
        : m_target(target), m_targetPort(targetPort) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = addressOf(listenAddress, listenPort);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 4) != 0) {
            ::close(m_listen);
            m_listen = -1;
            return;
        }
        m_thread = std::thread([this] { loop(); });
    }
    ~HoldingRelay() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        for (int fd : {m_listen, m_client, m_upstream})
            if (fd >= 0) ::close(fd);
    }
    HoldingRelay(const HoldingRelay&) = delete;
    HoldingRelay& operator=(const HoldingRelay&) = delete;

    bool ok() const { return m_listen >= 0; }
    void hold(bool on) { m_held = on; }
    // Bytes the target sent that are held back now.
    size_t heldBytes() {
        std::lock_guard lk(m_mu);
        return m_kept.size();
    }

private:
    static sockaddr_in addressOf(const std::string& address, int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        return a;
    }
    void closePair() {
        for (int* fd : {&m_client, &m_upstream})
            if (*fd >= 0) ::close(std::exchange(*fd, -1));
        std::lock_guard lk(m_mu);
        m_kept.clear();
    }
    void accept() {
        const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        closePair();
        const int u = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in t = addressOf(m_target, m_targetPort);
        if (::connect(u, reinterpret_cast<sockaddr*>(&t), sizeof t) != 0) {
            ::close(u);
            ::close(c);
            return;
        }
        m_client = c;
        m_upstream = u;
    }
    // Copies what from has into to (or into the kept bytes); false when from closed.
    bool copy(int from, int to, bool keep) {
        char buf[4096];
        const ssize_t n = ::read(from, buf, sizeof buf);
        if (n <= 0) return false;
        if (keep) {
            std::lock_guard lk(m_mu);
            m_kept.insert(m_kept.end(), buf, buf + n);
            return true;
        }
        return ::send(to, buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
    }
    void flushKept() {
        std::vector<char> out;
        {
            std::lock_guard lk(m_mu);
            out.swap(m_kept);
        }
        if (!out.empty() && m_client >= 0) ::send(m_client, out.data(), out.size(), MSG_NOSIGNAL);
    }
    void loop() {
        while (!m_stop) {
            if (!m_held) flushKept();
            pollfd p[3] = {{m_listen, POLLIN, 0}, {m_client, POLLIN, 0}, {m_upstream, POLLIN, 0}};
            if (::poll(p, 3, 20) <= 0) continue;  // short, so a release and the stop are seen soon
            if (p[0].revents & POLLIN) accept();
            if (m_client >= 0 && (p[1].revents & (POLLIN | POLLHUP)) && !copy(m_client, m_upstream, false)) closePair();
            if (m_upstream >= 0 && (p[2].revents & (POLLIN | POLLHUP))) {
                const bool keep = m_held;
                if (!keep) flushKept();  // what was kept goes first
                if (!copy(m_upstream, m_client, keep)) closePair();
            }
        }
    }

    std::string m_target;
    int m_targetPort;
    int m_listen = -1, m_client = -1, m_upstream = -1;
    std::atomic<bool> m_held{false}, m_stop{false};
    std::mutex m_mu;
    std::vector<char> m_kept;
    std::thread m_thread;
};

}  // namespace kittest
