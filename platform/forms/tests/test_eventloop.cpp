// The event loop bridge under Qt: platform messages run in Qt's loop, a blocking call's wait runs
// Qt (timers, posted events, modal dialogs) and platform messages, nested waits work, and a
// CommandSend to a simulated camera on this thread keeps all of it going, a modal form included,
// until its answer comes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/forms/eventadaptor.h"
#include "platform/forms/eventloop.h"
#include "platform/forms/form.h"
#include "platform/forms/qtclock.h"
#include "platform/forms/tests/forms_loop_testing.h"
#include "platform/win/messages.h"
#include "sim/camsim.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/tamsyn_ids.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int kBudgetMs = 10000;
constexpr UINT WM_PING = WM_USER + 7;
// The camera's command port, where a connection named by an address connects.
constexpr int kCommandPort = 49095;

using Steady = std::chrono::steady_clock;

// Waits (through PumpWhileWaiting, as the object model's calls do) until pred holds; bounded.
bool waitPumping(const std::function<bool()>& pred) {
    const auto end = Steady::now() + std::chrono::milliseconds(kBudgetMs);
    while (!pred()) {
        if (Steady::now() > end) return false;
        PumpWhileWaiting(kMaxWaitStepMs);
    }
    return true;
}

// A hidden platform window whose procedure calls a function for each WM_PING.
class PingWindow {
public:
    explicit PingWindow(std::function<void(WPARAM)> onPing) : m_onPing(std::move(onPing)) {
        m_hwnd = CreateHiddenWindow(&PingWindow::proc, this);
    }
    ~PingWindow() { DestroyWindow(m_hwnd); }
    HWND hwnd() const { return m_hwnd; }

private:
    static LRESULT proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg != WM_PING) return DefWindowProc(h, msg, wp, lp);
        static_cast<PingWindow*>(GetWindowUserData(h))->m_onPing(wp);
        return 0;
    }
    HWND m_hwnd = 0;
    std::function<void(WPARAM)> m_onPing;
};

class EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override { nvforms::InstallEventLoopBridge(); }
    void TearDown() override { nvforms::RemoveEventLoopBridge(); }
};

}  // namespace

TEST_F(EventLoopTest, InstallIsIdempotentAndSetsTheWaitPump) {
    EXPECT_TRUE(nvforms::EventLoopBridgeInstalled());
    const WaitPump bridgePump = SetWaitPump(nullptr);
    EXPECT_NE(bridgePump, nullptr);
    SetWaitPump(bridgePump);
    nvforms::InstallEventLoopBridge();  // a second call changes nothing
    EXPECT_EQ(SetWaitPump(bridgePump), bridgePump);
    nvforms::RemoveEventLoopBridge();
    EXPECT_FALSE(nvforms::EventLoopBridgeInstalled());
    EXPECT_EQ(SetWaitPump(nullptr), nullptr);
}

// Qt's own loop runs platform messages: a post from another thread and a platform timer.
TEST_F(EventLoopTest, QtLoopDispatchesPlatformMessages) {
    std::vector<WPARAM> got;
    QEventLoop loop;
    PingWindow w([&](WPARAM wp) {
        got.push_back(wp);
        if (got.size() == 2) loop.quit();
    });
    std::thread([h = w.hwnd()] { PostMessage(h, WM_PING, 1, 0); }).join();
    // The platform timer's procedure posts the second ping.
    static HWND s_target = 0;
    s_target = w.hwnd();
    const UINT_PTR timer = SetTimer(0, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(0, id);
        PostMessage(s_target, WM_PING, 2, 0);
    });
    ASSERT_NE(timer, 0u);
    QTimer::singleShot(kBudgetMs, &loop, &QEventLoop::quit);  // the bound
    loop.exec();
    EXPECT_EQ(got, (std::vector<WPARAM>{1, 2}));
    EXPECT_EQ(NextTimerDueMs(), -1);  // the platform timer ran and killed itself
}

// Whatever reaches the thread while a blocking call waits runs within the wait.
TEST_F(EventLoopTest, WaitRunsQtTimersPostedEventsAndPlatformMessages) {
    bool qtTimer = false, qtPosted = false, platform = false;
    PingWindow w([&](WPARAM) { platform = true; });
    QObject context;
    QTimer::singleShot(20, &context, [&] { qtTimer = true; });
    QMetaObject::invokeMethod(&context, [&] { qtPosted = true; }, Qt::QueuedConnection);
    std::thread([h = w.hwnd()] { PostMessage(h, WM_PING, 0, 0); }).join();
    EXPECT_TRUE(waitPumping([&] { return qtTimer && qtPosted && platform; }));
    EXPECT_TRUE(qtTimer);
    EXPECT_TRUE(qtPosted);
    EXPECT_TRUE(platform);
}

// A step ends after its time even when nothing comes, and a zero step only runs what waits.
TEST_F(EventLoopTest, StepsAreBounded) {
    for (int ms : {0, 1, 30, kMaxWaitStepMs}) {
        SCOPED_TRACE(ms);
        bool ran = false;
        PingWindow w([&](WPARAM) { ran = true; });
        PumpWhileWaiting(ms);  // nothing waits: returns by itself
        EXPECT_FALSE(ran);
        PostMessage(w.hwnd(), WM_PING, 0, 0);
        PumpWhileWaiting(ms);
        EXPECT_TRUE(ran);
    }
}

// A handler run by a wait waits itself for a later message; and a modal dialog opened inside a
// wait is closed by a platform message's handler, after which the outer wait goes on.
TEST_F(EventLoopTest, NestedWaitsAndModalDialogsInsideAWait) {
    std::vector<int> order;
    HWND hwnd = 0;
    PingWindow w([&](WPARAM wp) {
        order.push_back(int(wp));
        if (wp == 1) {
            std::thread([hwnd] { PostMessage(hwnd, WM_PING, 2, 0); }).join();
            EXPECT_TRUE(waitPumping([&] { return order.size() >= 2; }));
            order.push_back(3);
        }
    });
    hwnd = w.hwnd();
    PostMessage(hwnd, WM_PING, 1, 0);
    EXPECT_TRUE(waitPumping([&] { return order.size() >= 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    QDialog dialog;
    int dialogResult = -1;
    PingWindow closer([&](WPARAM) { dialog.done(7); });
    QObject context;
    QTimer::singleShot(10, &context, [&] {
        PostMessage(closer.hwnd(), WM_PING, 0, 0);
        dialogResult = dialog.exec();  // the platform message closes it
    });
    EXPECT_TRUE(waitPumping([&] { return dialogResult != -1; }));
    EXPECT_EQ(dialogResult, 7);
}

TEST_F(EventLoopTest, QtClockTimersFireWhileItWaits) {
    nvforms::QtClock clock;
    std::vector<std::string> log;
    clock.startTimer(5, true, [&] { log.push_back("once"); });
    auto repeating = std::make_shared<nvforms::Clock::TimerId>(0);
    int repeats = 0;
    *repeating = clock.startTimer(5, false, [&, repeating] {
        if (++repeats == 3) {
            log.push_back("stopped");
            clock.stopTimer(*repeating);  // from its own callback
        }
    });
    const std::int64_t start = clock.now();
    EXPECT_TRUE(waitPumping([&] { return log.size() >= 2; }));
    clock.wait(30);  // nothing more may come: the one-shot is gone, the other stopped
    EXPECT_GE(clock.now() - start, 30);
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"once", "stopped"}));
    EXPECT_EQ(repeats, 3);
}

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
    formstest::HoldingRelay relay(relayAddress, kCommandPort, cfg.address, cam.port(camsim::Link::Command));
    ASSERT_TRUE(relay.ok());

    nvcom::ComPtr<IDvASCIIConnection> conn;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &conn), S_OK);
    nvforms::EventAdaptor events;
    ASSERT_EQ(events.advise(conn.get(), IID__IDvConnectionEvents), S_OK);
    std::vector<QString> lines;
    QObject::connect(&events, &nvforms::EventAdaptor::OnNewLine, [&](const QString& l) { lines.push_back(l); });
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
