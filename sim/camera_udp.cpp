// Discovery datagrams: answers to "QUERYQUERY" and the periodic announcement. All UDP socket
// work of the camera is here, in openUdp, answerQuery and sendDatagramTo.
#include "sim/camera_internal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace camsim {

namespace {

// A datagram to address:port; false when the address is no IPv4 address or the send fails.
bool sendDatagramTo(int fd, const std::vector<uint8_t>& d, const std::string& address, int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return false;
    return ::sendto(fd, d.data(), d.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0;
}

}  // namespace

bool Camera::openUdp(std::string* error) {
    m_udpFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_udpFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(m_udpFd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(m_cfg.queryPort));
    ::inet_pton(AF_INET, m_cfg.address.c_str(), &a.sin_addr);
    if (m_udpFd < 0 || ::bind(m_udpFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (error)
            *error = "cannot bind UDP " + m_cfg.address + ":" + std::to_string(m_cfg.queryPort) + ": " +
                     std::strerror(errno);
        return false;
    }
    socklen_t len = sizeof a;
    ::getsockname(m_udpFd, reinterpret_cast<sockaddr*>(&a), &len);
    m_udpPort = ntohs(a.sin_port);
    return true;
}

// Answers one waiting "QUERYQUERY" (if any) to its sender.
void Camera::answerQuery() {
    uint8_t buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(m_udpFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n >= 10 && std::memcmp(buf, "QUERYQUERY", 10) == 0 && !faultActive(Link::Udp, FaultKind::Silence)) {
        std::vector<uint8_t> d = deviceInfoDatagram();
        ::sendto(m_udpFd, d.data(), d.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), len);
    }
}

void Camera::udpLoop() {
    auto next = Clock::now();
    while (!m_stop) {
        pollfd p{m_udpFd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) answerQuery();
        int interval;
        std::string target;
        int targetPort;
        {
            std::lock_guard<std::mutex> lk(m_mu);
            interval = m_cfg.announceIntervalMs;
            target = m_cfg.announceAddress;
            targetPort = m_cfg.announcePort;
        }
        auto now = Clock::now();
        bool due = interval > 0 && now >= next;
        if (m_announceRequest.exchange(false)) due = true;
        if (!due) continue;
        next = now + milliseconds(interval > 0 ? interval : 1000);
        if (faultActive(Link::Udp, FaultKind::Silence)) continue;
        if (sendDatagramTo(m_udpFd, deviceInfoDatagram(), target, targetPort)) {
            std::lock_guard<std::mutex> lk(m_mu);
            ++m_datagrams;
            m_changed.notify_all();
        }
    }
}

}  // namespace camsim
