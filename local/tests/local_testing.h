// Helpers of the utility library's tests: a debug window that collects what the channel delivers,
// a check for atoms left behind, and the environment a helper test was started with (children of
// the test program: testsupport/process.h).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "local/debugmsg.h"
#include "platform/win/messages.h"
#include "testsupport/pump.h"

namespace taltest {

struct Received {
    DWORD flags = 0;
    std::string text;
};

// A hidden window of the calling thread that reads and deletes each channel atom, as the message
// scroll control does.
class DebugReceiver {
public:
    explicit DebugReceiver(bool registerAsDebugWindow = true) {
        m_hwnd = CreateHiddenWindow(&DebugReceiver::proc, this);
        if (registerAsDebugWindow) {
            EXPECT_NE(SetDebugMsgWnd(m_hwnd), 0);
        }
        m_registered = registerAsDebugWindow;
    }
    ~DebugReceiver() {
        if (m_registered) SetDebugMsgWnd(0);
        DestroyWindow(m_hwnd);
    }
    DebugReceiver(const DebugReceiver&) = delete;
    DebugReceiver& operator=(const DebugReceiver&) = delete;

    HWND hwnd() const { return m_hwnd; }

    // Runs this thread's messages until count texts arrived or timeoutMs passed.
    const std::vector<Received>& waitFor(size_t count, int timeoutMs = 10000) {
        testsupport::pumpUntil([&] { return m_got.size() >= count; }, timeoutMs);
        return m_got;
    }
    // Dispatches what is waiting now (posts within the process are queued at once).
    const std::vector<Received>& pump() {
        PumpWaitingMessages();
        return m_got;
    }
    void clear() { m_got.clear(); }

private:
    static LRESULT proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg != WM_DEBUGWNDMSG) return DefWindowProc(hwnd, msg, wParam, lParam);
        auto* self = static_cast<DebugReceiver*>(GetWindowUserData(hwnd));
        char buf[257] = {};
        ATOM atom = static_cast<ATOM>(lParam);
        GlobalGetAtomName(atom, buf, sizeof buf);
        GlobalDeleteAtom(atom);
        if (self) self->m_got.push_back({static_cast<DWORD>(wParam), buf});
        return 0;
    }

    HWND m_hwnd = 0;
    bool m_registered = false;
    std::vector<Received> m_got;
};

// True when no atom for text is left behind: adding it now makes its first reference.
inline bool noAtomLeft(const std::string& text) {
    ATOM a = GlobalAddAtom(text.c_str());
    if (a == 0) return false;
    bool fresh = GlobalAtomRefCount(a) == 1;
    GlobalDeleteAtom(a);
    return fresh;
}

inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace taltest
