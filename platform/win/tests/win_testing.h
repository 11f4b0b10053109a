// Small helpers of the platform/win tests: a window that records what it gets, a bounded wait for
// messages, and what a second process of this test program (testsupport/process.h) leaves for us.
#pragma once
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "platform/win/messages.h"

namespace wintest {

// Tells the helper CrossProcessHelper.DISABLED_OwnWindowUntilTold to close its window and end.
constexpr UINT kBye = WM_USER + 9;

// A hidden window of the calling thread whose procedure records every message it is given.
struct RecordingWindow {
    RecordingWindow();
    ~RecordingWindow();
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    HWND hwnd = 0;
    std::vector<MSG> got;       // hwnd, message, wParam, lParam as the procedure saw them
    DWORD procThread = 0;       // thread the procedure last ran on
    LRESULT result = 0;         // what the procedure returns
};

// True when poll() reports fd readable right now.
bool Readable(int fd);

// Takes messages of the calling thread (waiting at most budgetMs in all) until stop() says so
// (asked again at least every 50 ms);
// every message taken is dispatched and passed to seen(). Returns whether stop() became true.
bool TakeUntil(int budgetMs, const std::function<bool()>& stop, const std::function<void(const MSG&)>& seen = {});

// The handle in the environment variable name (0 when unset).
HWND EnvHandle(const char* name);

// Where the helper CrossProcessHelper.DISABLED_OwnWindowUntilTold leaves its window's handle, and
// a bounded wait for it (0 when it did not come).
std::string HelperWindowFile();
HWND WaitForHelperWindow(int budgetMs);

bool PathExists(const std::string& path);
// The name of an atom ("" when unknown).
std::string AtomText(ATOM atom);
// A pid that surely names no process: a child that has ended and been reaped.
pid_t EndedPid();

}  // namespace wintest
