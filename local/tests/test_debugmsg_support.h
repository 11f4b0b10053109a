// Test helpers: a debug window that collects what the channel delivers, and a child process of
// the test program that shares this test's runtime and registry folders.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "local/debugmsg.h"
#include "platform/win/messages.h"

extern char** environ;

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

    // Dispatches this thread's messages until count texts arrived or timeoutMs passed.
    const std::vector<Received>& waitFor(size_t count, int timeoutMs = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_got.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) break;
            MSG msg;
            if (GetMessageTimeout(&msg, 0, static_cast<int>(left))) DispatchMessage(&msg);
        }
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

// Starts one test of this program (usually a DISABLED_ one that plays the other process) in a
// child process that shares this test's runtime and registry folders; -1 when it could not start.
inline pid_t startChild(const std::string& test, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=" + test, "--gtest_also_run_disabled_tests"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.emplace_back("NORVALE_TEST_INHERIT=1");
    for (auto& e : extraEnv) env.push_back(e);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

// The exit status of a child once it has ended (-1 when it did not end normally).
inline int childStatus(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs one test of this program in a child process (see startChild); returns its exit status.
inline int runChild(const std::string& test, const std::vector<std::string>& extraEnv = {}) {
    return childStatus(startChild(test, extraEnv));
}

inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace taltest
