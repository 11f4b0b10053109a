// Helpers of the event loop tests: a bounded wait that pumps as the object model's blocking calls
// do, and a hidden platform window that calls a function for each message posted to it.
#pragma once
#include <chrono>
#include <functional>
#include <utility>

#include "forms/eventloop.h"
#include "platform/win/messages.h"

namespace formstest {

constexpr int kBudgetMs = 10000;
constexpr UINT WM_PING = WM_USER + 7;

// Waits (through PumpWhileWaiting, as the object model's calls do) until pred holds; bounded.
inline bool waitPumping(const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBudgetMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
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
    PingWindow(const PingWindow&) = delete;
    PingWindow& operator=(const PingWindow&) = delete;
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

}  // namespace formstest
