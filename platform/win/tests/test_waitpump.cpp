// The wait pump: what a blocking call on a thread runs while it waits, with and without a pump of
// a toolkit set on that thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/win/messages.h"
#include "win_testing.h"

using wintest::RecordingWindow;

namespace {

constexpr int kPumpBudgetMs = 10000;
constexpr UINT WM_PING = WM_USER + 1;

// Calls PumpWhileWaiting in steps until pred holds or the budget is spent.
bool waitPumping(const std::function<bool()>& pred, int stepMs = kMaxWaitStepMs) {
    const auto start = std::chrono::steady_clock::now();
    while (!pred()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kPumpBudgetMs)) return false;
        PumpWhileWaiting(stepMs);
    }
    return true;
}

// A pump set by a test: records the steps it is asked for and runs the queue as the default does.
std::vector<int> g_steps;
void recordingPump(int ms) {
    g_steps.push_back(ms);
    PumpWaitingMessages();
}

// Restores the default pump when a test ends, whatever it set.
class WaitPumpTest : public ::testing::Test {
protected:
    void TearDown() override { SetWaitPump(nullptr); }
};

}  // namespace

// What reaches the thread while it waits, and how it got there: each must run within the wait.
TEST_F(WaitPumpTest, DefaultPumpRunsWhatReachesTheThreadWhileItWaits) {
    struct Case {
        const char* what;
        std::function<void(HWND)> arrange;
    };
    const Case cases[] = {
        {"post waiting before the wait", [](HWND h) { PostMessage(h, WM_PING, 1, 0); }},
        {"post from another thread during the wait",
         [](HWND h) {
             std::thread([h] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(20));  // lets the wait begin
                 PostMessage(h, WM_PING, 1, 0);
             }).detach();
         }},
        {"window timer", [](HWND h) { SetTimer(h, 7, 10, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingWindow w;
        c.arrange(w.hwnd);
        // One wait as long as the budget: it must come back once the message ran, not at its end.
        const auto start = std::chrono::steady_clock::now();
        while (w.got.empty() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kPumpBudgetMs))
            PumpWhileWaiting(kPumpBudgetMs);
        ASSERT_FALSE(w.got.empty());
        EXPECT_TRUE(w.got[0].message == WM_PING || w.got[0].message == WM_TIMER);
        KillTimer(w.hwnd, 7);
    }
}

TEST_F(WaitPumpTest, ZeroStepRunsOnlyWhatWaitsAndReturns) {
    RecordingWindow w;
    PumpWhileWaiting(0);  // nothing waits: returns at once
    EXPECT_TRUE(w.got.empty());
    PostMessage(w.hwnd, WM_PING, 1, 0);
    PostMessage(w.hwnd, WM_PING, 2, 0);
    PumpWhileWaiting(0);
    ASSERT_EQ(w.got.size(), 2u);
    EXPECT_EQ(w.got[0].wParam, 1u);
    EXPECT_EQ(w.got[1].wParam, 2u);
}

// A handler run by a wait may itself wait for something that only a later message brings.
TEST_F(WaitPumpTest, HandlerThatWaitsInsideAWaitGetsItsMessage) {
    struct Nest {
        HWND hwnd = 0;
        std::vector<int> order;
        bool innerWaitEnded = false;
    } nest;
    static Nest* s_nest = nullptr;
    s_nest = &nest;
    auto proc = [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg != WM_PING) return DefWindowProc(h, msg, wp, lp);
        s_nest->order.push_back(static_cast<int>(wp));
        if (wp == 1) {
            // The outer message waits for the second, which it posts only now.
            PostMessage(h, WM_PING, 2, 0);
            s_nest->innerWaitEnded = waitPumping([] { return s_nest->order.size() >= 2; }, 10);
            s_nest->order.push_back(3);
        }
        return 0;
    };
    nest.hwnd = CreateHiddenWindow(proc);
    ASSERT_NE(nest.hwnd, 0u);
    PostMessage(nest.hwnd, WM_PING, 1, 0);
    EXPECT_TRUE(waitPumping([&] { return nest.order.size() >= 3; }));
    EXPECT_TRUE(nest.innerWaitEnded);
    EXPECT_EQ(nest.order, (std::vector<int>{1, 2, 3}));
    DestroyWindow(nest.hwnd);
    s_nest = nullptr;
}

TEST_F(WaitPumpTest, SetPumpIsCalledOnItsThreadOnly) {
    g_steps.clear();
    EXPECT_EQ(SetWaitPump(&recordingPump), nullptr);
    PumpWhileWaiting(30);
    PumpWhileWaiting(0);
    EXPECT_EQ(g_steps, (std::vector<int>{30, 0}));

    // Another thread still runs its own queue.
    std::atomic<bool> otherRan{false};
    std::thread([&] {
        RecordingWindow w;
        PostMessage(w.hwnd, WM_PING, 5, 0);
        PumpWhileWaiting(0);
        otherRan = w.got.size() == 1;
    }).join();
    EXPECT_TRUE(otherRan);
    EXPECT_EQ(g_steps.size(), 2u);

    // Setting nullptr hands back the pump it replaces and restores the default.
    EXPECT_EQ(SetWaitPump(nullptr), &recordingPump);
    RecordingWindow w;
    PostMessage(w.hwnd, WM_PING, 9, 0);
    PumpWhileWaiting(0);
    EXPECT_EQ(w.got.size(), 1u);
    EXPECT_EQ(g_steps.size(), 2u);
}
