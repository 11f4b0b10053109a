// A CommandSend to a simulated camera on the user-interface thread keeps Qt and platform messages
// running while it waits, a modal form included, until its answer comes.
#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

#include "forms/eventloop.h"
#include "forms/form.h"
#include "forms/tests/forms_loop_testing.h"
#include "kit/eventadaptor.h"
#include "kit/tests/holding_relay.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "sim/camsim.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/tamsyn_ids.h"
#include "testsupport/testsupport.h"

namespace {

using formstest::kBudgetMs;
using formstest::PingWindow;
using formstest::waitPumping;
using formstest::WM_PING;
// The camera's command port, where a connection named by an address connects.
constexpr int kCommandPort = 49095;

class EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override { nvforms::InstallEventLoopBridge(); }
    void TearDown() override { nvforms::RemoveEventLoopBridge(); }
};

}  // namespace

// While CommandSend on this thread waits for the camera's acknowledgement (held back by a relay
// until a handler lets it through), a Qt timer fires and shows a form modally; the form's test
// handler runs inside its modal loop and posts a platform message, whose handler unloads the
// form; the call then returns the acknowledgement.
TEST_F(EventLoopTest, CommandSendKeepsQtAndPlatformMessagesRunning) {
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
    camsim::CameraConfig cfg;
    cfg.address = "127.0.0.1";
    cfg.commandPort = 0;
    cfg.reportPort = cfg.imagePort = -1;
    cfg.udp = false;
    cfg.announceIntervalMs = 0;
    camsim::Camera cam(cfg);
    std::string error;
    ASSERT_TRUE(cam.start(&error)) << error;
    const unsigned pid = static_cast<unsigned>(::getpid());
    const std::string relayAddress =
        "127.78." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(1 + (pid & 0xFF) % 254);
    kittest::HoldingRelay relay(relayAddress, kCommandPort, cfg.address, cam.port(camsim::Link::Command));
    ASSERT_TRUE(relay.ok());

    nvcom::ComPtr<IDvASCIIConnection> conn;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &conn), S_OK);
    zelkit::EventAdaptor events;
    ASSERT_EQ(events.advise(conn.get(), IID__IDvConnectionEvents), S_OK);
    std::vector<QString> lines;
    QObject::connect(&events, &zelkit::EventAdaptor::OnNewLine, [&](const QString& l) { lines.push_back(l); });
    ASSERT_EQ(conn->Connect(nvcom::Bstr(relayAddress)), S_OK);
    ASSERT_TRUE(cam.waitFor([&] { return cam.connections(camsim::Link::Command) == 1; }, kBudgetMs));

    const QString formName = QStringLiteral("frmWhileWaiting");
    nvforms::Forms::Register<nvforms::Form>(formName);
    std::vector<std::string> order;
    PingWindow closer([&](WPARAM) {
        order.push_back("platform message");
        if (nvforms::Form* f = nvforms::Forms::find(formName)) f->Unload();
    });
    nvforms::onModal(
        formName,
        [&](nvforms::Form& f) {
            order.push_back(f.IsModal() ? "modal handler" : "handler of a modeless form");
            PostMessage(closer.hwnd(), WM_PING, 0, 0);
        },
        kBudgetMs, [&](const QString& name) { ADD_FAILURE() << name.toStdString() << " was left open"; });
    QObject context;
    relay.hold(true);
    QTimer::singleShot(0, &context, [&] {
        order.push_back("Qt timer");
        // The call is waiting now: its command has reached the camera, its answer is held.
        EXPECT_TRUE(cam.waitFor([&] { return relay.heldBytes() > 0; }, kBudgetMs));
        nvforms::Forms::get(formName)->Show(nvforms::vbModal);  // returns once it is unloaded
        order.push_back(nvforms::Forms::find(formName) ? "form still loaded" : "form unloaded");
        relay.hold(false);
    });
    EXPECT_EQ(conn->CommandSend(nvcom::Bstr("TRIG"), 15000), S_OK);
    EXPECT_EQ(order, (std::vector<std::string>{"Qt timer", "modal handler", "platform message", "form unloaded"}));
    EXPECT_EQ(nvforms::pendingModalHandlers(), 0);
    nvforms::clearModalHandlers();
    const std::vector<std::string> sent = cam.commandLog();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "TRIG"), sent.end());
    EXPECT_TRUE(waitPumping([&] { return !lines.empty(); }));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().startsWith("!TRIG")) << lines.front().toStdString();
    events.unadvise();
    conn->Disconnect();
}
