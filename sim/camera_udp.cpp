// Discovery datagrams: answers to "QUERYQUERY" and the periodic announcement. All UDP work of
// the camera is here, over the project's UDP socket.
#include "sim/camera_internal.h"

#include <arpa/inet.h>
#include <cstring>

#include "platform/net/udp.h"

namespace camsim {

namespace {

// An IPv4 address in network byte order; false when the text is none.
bool parseAddress(const std::string& text, uint32_t* address) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    *address = a.s_addr;
    return true;
}

}  // namespace

bool Camera::openUdp(std::string* error) {
    auto udp = std::make_unique<nvnet::UdpSocket>();
    uint32_t address = 0;
    const bool parsed = parseAddress(m_cfg.address, &address);
    if (!parsed || !udp->open(address, uint16_t(m_cfg.queryPort), nvnet::UdpOptions{true, true})) {
        if (error)
            *error = "cannot bind UDP " + m_cfg.address + ":" + std::to_string(m_cfg.queryPort) + ": " +
                     (parsed ? std::strerror(udp->lastError()) : "not an IPv4 address");
        return false;
    }
    m_udpPort = udp->localPort();
    m_udp = std::move(udp);
    return true;
}

// Waits up to waitMs for one datagram and answers it when it is a "QUERYQUERY".
void Camera::answerQuery(int waitMs) {
    uint8_t buf[2048];
    nvnet::UdpDatagram got;
    if (m_udp->receive(buf, sizeof buf, waitMs, &got) != nvnet::UdpWait::Received) return;
    if (got.length >= 10 && std::memcmp(buf, "QUERYQUERY", 10) == 0 && !m_rebooting &&
        !faultActive(Link::Udp, FaultKind::Silence)) {
        std::vector<uint8_t> d = deviceInfoDatagram();
        m_udp->sendTo(d.data(), d.size(), got.address, got.port);
    }
}

void Camera::udpLoop() {
    auto next = Clock::now();
    while (!m_stop) {
        answerQuery(20);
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
        if (!due || m_rebooting) continue;  // a rebooting camera says nothing; it announces once back
        next = now + milliseconds(interval > 0 ? interval : 1000);
        if (faultActive(Link::Udp, FaultKind::Silence)) continue;
        uint32_t to = 0;
        if (!parseAddress(target, &to)) continue;
        const std::vector<uint8_t> d = deviceInfoDatagram();
        if (m_udp->sendTo(d.data(), d.size(), to, uint16_t(targetPort)) > 0) {
            std::lock_guard<std::mutex> lk(m_mu);
            ++m_datagrams;
            m_changed.notify_all();
        }
    }
}

}  // namespace camsim
