// A command link test's camera and connection: one simulated camera on a loopback address of the
// test's own (no announcements, no control check, trigger continuous) and a connection to it.
// Fixtures script the camera in arrange(), before the connection is made.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "sim/camera.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvLineQueue.h"
#include "tamsyn/tests/tamsyn_asc_testing.h"
#include "tamsyn/tests/tamsyn_pump_testing.h"
#include "tamsyn/tests/tamsyn_testing.h"

namespace tamsyntest {

class CommandLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerServer();
        camsim::CameraConfig cfg = cameraAt(ownLoopbackAddress(), "SIMCAM");
        cfg.udp = false;
        cfg.controlCheck = false;
        m_cam = std::make_unique<camsim::Camera>(cfg);
        std::string error;
        ASSERT_TRUE(m_cam->start(&error)) << error;
        m_cam->setSetting("TRIG", "C");
        arrange(*m_cam);
        m_conn = createConnection();
        ASSERT_TRUE(m_conn);
        ASSERT_EQ(m_conn->Connect(nvcom::Bstr(cfg.address)), S_OK);
    }
    void TearDown() override {
        if (m_conn) m_conn->Disconnect();
        m_conn.reset();
        m_cam.reset();
    }
    virtual void arrange(camsim::Camera&) {}

    HRESULT send(const std::string& cmd, LONG timeout) { return m_conn->CommandSend(nvcom::Bstr(cmd), timeout); }
    // Every line the queue holds, taken out, oldest first.
    std::vector<std::string> drain() { return tamsyntest::takeQueuedLines(m_conn.get()); }

    WaitPumpScope m_pump;
    std::unique_ptr<camsim::Camera> m_cam;
    nvcom::ComPtr<IDvASCIIConnection> m_conn;
};

}  // namespace tamsyntest
