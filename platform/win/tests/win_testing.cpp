/*
 * Gives the tests a window that logs its messages, a message loop with a time limit, and small
 * probes of descriptors, files, atoms and processes. RecordingWindow passes its own address along
 * when it creates the window, and the procedure reads it back to find where to record.
 * WaitForHelperWindow runs on TakeUntil, so the caller's messages are still dispatched while it
 * waits.
 */
#include "win_testing.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/win/runtime.h"

namespace wintest {

namespace {
LRESULT recordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* self = static_cast<RecordingWindow*>(GetWindowUserData(h));
    if (!self) return 0;
    self->got.push_back(MSG{h, m, w, l, 0});
    self->procThread = GetCurrentThreadId();
    return self->result;
}
}  // namespace

RecordingWindow::RecordingWindow() { hwnd = CreateHiddenWindow(recordingProc, this); }
RecordingWindow::~RecordingWindow() {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
}

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    // poll() also returns 1 when there is only an error or a hang-up, so the POLLIN bit is checked
    // as well.
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

bool TakeUntil(int budgetMs, const std::function<bool()>& stop, const std::function<void(const MSG&)>& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
    // stop() is asked before the clock, so a condition that already holds gives true even with a
    // budget of 0. With 120 ms and no messages the waits are about 50, 50 and 20 ms.
    while (!stop()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        MSG m;
        // Short slices, so a stop condition that no message announces is seen soon.
        if (GetMessageTimeout(&m, 0, static_cast<int>(std::min<long long>(left, 50)))) {
            DispatchMessage(&m);
            if (seen) seen(m);
        }
    }
    return true;
}

HWND EnvHandle(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::strtoull(v, nullptr, 10) : 0;
}

std::string HelperWindowFile() { return nvrt::RuntimeDir() + "/helper-window"; }

HWND WaitForHelperWindow(int budgetMs) {
    if (!TakeUntil(budgetMs, [] { return PathExists(HelperWindowFile()); })) return 0;
    HWND h = 0;
    std::ifstream(HelperWindowFile()) >> h;
    return h;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string AtomText(ATOM atom) {
    char buf[256] = {};
    GlobalGetAtomName(atom, buf, sizeof buf);
    return buf;
}

pid_t EndedPid() {
    pid_t pid = ::fork();
    // _exit() skips the exit handlers and stream buffers that the child inherited from the test
    // program.
    if (pid == 0) ::_exit(0);
    int status;
    ::waitpid(pid, &status, 0);
    return pid;
}

}  // namespace wintest
