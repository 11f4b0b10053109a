#include "local/debugmsg.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "local/debugmsg_shared.h"
#include "platform/win/runtime.h"

namespace {

constexpr size_t kFormatMax = 511;  // characters of a formatted text
constexpr size_t kAtomMax = 255;    // characters an atom holds
constexpr size_t kCutAt = 250;      // a longer text keeps this many, then "..."
// The longest a sender waits for a lock of the channel: its holders keep it for a moment only,
// and a lock kept taken for longer (a hung process) must not stall every sender behind it.
constexpr DWORD kLockWaitMs = 2000;

}  // namespace

TalShared& talShared() {
    static TalShared* shared = [] {
        auto* s = new TalShared;  // never destroyed: threads may still send while the process ends
        // A share of the users file is held by each process to its end. The first process to find
        // no other holder resets what processes before it left behind.
        // Only in a runtime folder of this user alone: without one the channel stays unusable.
        const std::string locks = nvrt::PrivateRuntimeSubdir("locks");
        int users = locks.empty() ? -1
                                  : ::open((locks + "/tallocallite.users").c_str(),
                                           O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        bool first = users >= 0 && ::flock(users, LOCK_EX | LOCK_NB) == 0;

        if (s->m_access.open("DWMINFO_ACCESS") && s->m_access.wait(kLockWaitMs) == WAIT_OBJECT_0) {
            if (s->m_record.open("DWMINFO_MMF", sizeof(HWND))) {
                if (first) std::atomic_ref<HWND>(*static_cast<HWND*>(s->m_record.data())).store(0);
                s->m_channelUsable = true;
            }
            s->m_access.release();
        }
        if (s->m_traceMap.open("TALTRACE_SWITCHES", sizeof(TalTraceSwitches))) {
            s->m_trace = static_cast<TalTraceSwitches*>(s->m_traceMap.data());
            if (first) std::memset(s->m_trace, 0, sizeof(TalTraceSwitches));
        }
        s->m_rotateLock.open("TALTRACE_ROTATE");

        // From now on others see a user; one that is resetting meanwhile holds the exclusive lock,
        // and this waits until it has done so.
        if (users >= 0 && !nvrt::LockFileWithin(users, LOCK_SH, kLockWaitMs))
            s->m_channelUsable = false;  // a holder that does not let go: this process sends nothing
        return s;
    }();
    return *shared;
}

namespace {

// Runs fn on the shared record under the channel's locks; false when the channel is unusable.
template <class Fn>
bool withRecord(Fn fn) {
    TalShared& s = talShared();
    if (!s.m_channelUsable) return false;
    std::lock_guard<std::mutex> g(s.m_channelLock);
    if (s.m_access.wait(kLockWaitMs) != WAIT_OBJECT_0) return false;
    fn(std::atomic_ref<HWND>(*static_cast<HWND*>(s.m_record.data())));
    s.m_access.release();
    return true;
}

HWND readDebugWnd() {
    HWND w = 0;
    withRecord([&](std::atomic_ref<HWND> record) { w = record.load(); });
    return w;
}

// A debug window whose process has gone (or whose pid now names another life) stays registered
// until someone notices; the first sender whose post fails for that reason clears it, unless
// another window has been registered meanwhile.
void forgetDebugWndIfGone(HWND w) {
    if (IsWindow(w)) return;
    withRecord([&](std::atomic_ref<HWND> record) {
        HWND expected = w;
        record.compare_exchange_strong(expected, 0);
    });
}

std::atomic<int> g_assertLevel{1};
std::mutex g_lastAssertLock;
bool g_haveLastAssert = false;
std::string g_lastAssertFile;
int g_lastAssertLine = 0;

bool debuggerAttached() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return false;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            tracer = std::strtol(line + 10, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return tracer != 0;
}

}  // namespace

int DebugWndMsgV(int flags, const char* format, va_list args) {
    if (!format) return 0;
    char text[kFormatMax + 1];
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n <= 0) return 0;
    size_t len = std::strlen(text);
    if (len > kAtomMax) {
        std::memcpy(text + kCutAt, "...", 4);
        len = kCutAt + 3;
    }
    HWND w = readDebugWnd();
    if (w == 0) return 0;
    // In this process the atom is added here and deleted again when the post fails; for another
    // process the receiver adds it. Either way the receiver deletes it after reading it.
    if (PostAtomMessage(w, WM_DEBUGWNDMSG, static_cast<WPARAM>(static_cast<DWORD>(flags)), std::string(text, len)))
        return 1;
    forgetDebugWndIfGone(w);
    return 0;
}

int DebugWndMsg(int flags, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int rc = DebugWndMsgV(flags, format, args);
    va_end(args);
    return rc;
}

int DebugWndMsgLS(int flags, TalStringLoader module, UINT id, ...) {
    if (!module) return 0;
    const char* loaded = module(id);
    if (!loaded) return 0;
    char format[kFormatMax + 1];
    std::strncpy(format, loaded, kFormatMax);
    format[kFormatMax] = '\0';
    va_list args;
    va_start(args, id);
    int rc = DebugWndMsgV(flags, format, args);
    va_end(args);
    return rc;
}

int SetDebugMsgWnd(HWND hwnd) {
    return withRecord([&](std::atomic_ref<HWND> record) { record.store(hwnd); }) ? 1 : 0;
}

int ClearDebugMsgWndIf(HWND hwnd) { return ReplaceDebugMsgWndIf(hwnd, 0); }

int ReplaceDebugMsgWndIf(HWND hwnd, HWND replacement) {
    if (hwnd == 0) return 0;
    bool replaced = false;
    withRecord([&](std::atomic_ref<HWND> record) {
        HWND expected = hwnd;
        replaced = record.compare_exchange_strong(expected, replacement);
    });
    return replaced ? 1 : 0;
}

HWND DebugMsgWnd() { return readDebugWnd(); }

int setAssertLevel(int level) { return g_assertLevel.exchange(level); }

std::string talAssertReportText(const char* file, int line, const char* text) {
    if (!file) file = "";
    if (!text) text = "";
    std::string t = text;
    // Keep the report within its 511 characters by shortening the text, not the location.
    if (std::strlen(file) + t.size() + 69 > 512 && t.size() > 396) t = t.substr(0, 396) + "...";
    char report[kFormatMax + 1];
    std::snprintf(report, sizeof report, "Assert Exception, file %s, line %d : %s", file, line, t.c_str());
    return report;
}

int handleAssert(const char* file, int line, const char* text) {
    if (!file) file = "";
    int level = g_assertLevel.load();
    if (!(level & 4)) {
        std::lock_guard<std::mutex> g(g_lastAssertLock);
        if (g_haveLastAssert && g_lastAssertLine == line && g_lastAssertFile == file) return 0;
    }
    if (level & 8) {
        // A breakpoint with no debugger to catch it would end the process.
        if (debuggerAttached()) ::raise(SIGTRAP);
        level = g_assertLevel.load();
    }
    if (!(level & 1)) return 0;
    std::string report = talAssertReportText(file, line, text);
    {
        std::lock_guard<std::mutex> g(g_lastAssertLock);
        g_haveLastAssert = true;
        g_lastAssertFile = file;
        g_lastAssertLine = line;
    }
    DebugWndMsg(DWM_SERIOUS | DWM_SHOWMSG, "%s", report.c_str());
    return 1;
}

void OutputDebugString(const char* text) {
    if (!text) return;
    const char* want = std::getenv("NORVALE_DEBUG_OUTPUT");
    if (!want || !*want || std::strcmp(want, "0") == 0) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}
