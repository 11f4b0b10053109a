// The event loop bridge under Qt: platform messages run in Qt's loop, a blocking call's wait runs
// Qt (timers, posted events, modal dialogs) and platform messages, and nested waits work.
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

#include "forms/eventloop.h"
#include "forms/form.h"
#include "forms/qtclock.h"
#include "forms/tests/forms_loop_testing.h"
#include "platform/win/messages.h"

namespace {

using formstest::kBudgetMs;
using formstest::PingWindow;
using formstest::waitPumping;
using formstest::WM_PING;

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
