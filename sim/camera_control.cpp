// Who controls the camera. "CONTROL" gives control to the link that sent it, "RELEASE" from that
// link takes it back (from any other link it changes nothing: the camera knows which link it gave
// control to, so a client that lost control unawares cannot take it from the one holding it now),
// and so does the end of that link (closed by the client, dropped, or cut by the camera): a
// camera names no controller for a link that is gone. The announced controller is that link's peer
// ("COM2" on the serial line). Commands that
// change the camera ask hasControl first, so a second client cannot change a camera another one
// holds, nor one it never took.
#include "sim/camera_internal.h"

namespace camsim {

void Camera::takeControl(const CommandConn& c) {
    std::lock_guard<std::mutex> lk(m_mu);
    m_controller = c.link == Link::Serial ? "COM2" : c.peer;
    m_controlHolder = {int(c.link), c.id};
}

void Camera::releaseControl(const CommandConn& c) {
    std::lock_guard<std::mutex> lk(m_mu);
    if (m_cfg.controlCheck && m_controlHolder != std::make_pair(int(c.link), c.id)) return;
    m_controller.clear();
    m_controlHolder = {-1, 0};
}

void Camera::forgetControlOf(const CommandConn& c) {
    std::lock_guard<std::mutex> lk(m_mu);
    if (m_controlHolder != std::make_pair(int(c.link), c.id)) return;
    m_controller.clear();
    m_controlHolder = {-1, 0};
}

bool Camera::hasControl(const CommandConn& c) const {
    std::lock_guard<std::mutex> lk(m_mu);
    return !m_cfg.controlCheck || (!m_controller.empty() && m_controlHolder == std::make_pair(int(c.link), c.id));
}

}  // namespace camsim
