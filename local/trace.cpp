#include "local/trace.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "local/debugmsg.h"
#include "local/debugmsg_shared.h"
#include "platform/registry/registry.h"

namespace {

const char* const kKey = "SOFTWARE\\Norvale";

// The switches every process shares; this process's own when the shared ones are unreachable.
TalTraceSwitches& switches() {
    TalShared& s = talShared();
    if (s.m_trace) return *s.m_trace;
    static TalTraceSwitches own{};
    return own;
}

// The switches are single 32-bit values that any process may change at any time.
int32_t load(int32_t& v) { return std::atomic_ref<int32_t>(v).load(std::memory_order_relaxed); }
void store(int32_t& v, int32_t x) { std::atomic_ref<int32_t>(v).store(x, std::memory_order_relaxed); }

// Reads a value of the key into buffer (size bytes at most); false when the key or value is
// missing or larger.
bool queryValue(const char* name, char* buffer, DWORD size) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD cb = size;
    LONG rc = RegQueryValueEx(key, name, nullptr, reinterpret_cast<BYTE*>(buffer), &cb);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) std::memset(buffer, 0, size);
    return rc == ERROR_SUCCESS;
}

// This process's open log file.
std::mutex g_logLock;
int g_logFd = -1;
int g_logIndex = 0;

bool writeAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

int openLog(const std::string& name, int index, bool empty) {
    std::string path = talTraceLogFileName(name, index);
    // Appending, so that several processes tracing into one file keep each other's texts. The log
    // is the user's own (0600), and a symbolic link put at its name is never followed: the trace
    // would otherwise write (and empty) whatever file the link names.
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (empty ? O_TRUNC : 0);
    return ::open(path.c_str(), flags, 0600);
}

void traceV(const char* format, va_list args) {
    char text[256];
    if (std::vsnprintf(text, sizeof text, format, args) < 0) return;
    talOutputMessage(text);
}

}  // namespace

int IsTraceOnInRegistry() {
    TalTraceSwitches& t = switches();
    if (load(t.traceOnRead)) return load(t.traceOn);
    if (load(t.traceOn) == 0) {
        char buf[10] = {};
        if (queryValue("TraceOn", buf, sizeof buf) && buf[0] == '1') store(t.traceOn, 1);
    }
    store(t.traceOnRead, 1);
    return load(t.traceOn);
}

int GetTraceDebugLevel() {
    TalTraceSwitches& t = switches();
    if (!load(t.debugLevelRead)) {
        char buf[10] = {};
        if (load(t.debugLevel) == 0 && queryValue("DebugLevel", buf, sizeof buf)) store(t.debugLevel, buf[0] - '0');
        store(t.debugLevelRead, 1);
    }
    return load(t.debugLevel);
}

std::string GetTraceLogFileName() {
    TalTraceSwitches& t = switches();
    if (!load(t.logFileRead)) {
        char buf[256] = {};
        queryValue("LogFile", buf, sizeof buf);
        buf[sizeof buf - 1] = '\0';
        std::memcpy(t.logFile, buf, sizeof t.logFile);
        store(t.logFileRead, 1);
    }
    // Another process may be changing the name; take a copy that is surely terminated.
    char name[sizeof t.logFile + 1];
    std::memcpy(name, t.logFile, sizeof t.logFile);
    name[sizeof t.logFile] = '\0';
    return name;
}

void talHandleTrace(int level, const char* format, ...) {
    if (!format) return;
    if (load(switches().traceOn) == 0 && IsTraceOnInRegistry() == 0) return;
    if (level > GetTraceDebugLevel()) return;
    va_list args;
    va_start(args, format);
    traceV(format, args);
    va_end(args);
}

void handleTrace(const char* format, ...) {
    if (!format) return;
    if (load(switches().traceOn) == 0 && IsTraceOnInRegistry() == 0) return;
    va_list args;
    va_start(args, format);
    traceV(format, args);
    va_end(args);
}

void talOutputMessage(const char* text) {
    if (!text) return;
    DebugWndMsg(DWM_INFO, "%s", text);

    std::lock_guard<std::mutex> g(g_logLock);
    TalTraceSwitches& t = switches();
    const std::string name = GetTraceLogFileName();
    int current = load(t.rotation);
    if (current < 0 || current > 9) current = 0;

    // Another process has started the next file: follow it.
    if (g_logFd >= 0 && g_logIndex != current) {
        ::close(g_logFd);
        g_logFd = -1;
    }
    if (g_logFd < 0) {
        if (name.empty()) return;
        g_logFd = openLog(name, current, false);
        if (g_logFd < 0) return;
        g_logIndex = current;
    }

    struct stat st {};
    if (::fstat(g_logFd, &st) == 0 && st.st_size > TAL_TRACE_ROTATE_SIZE) {
        TalShared& s = talShared();
        // Bounded: a lock kept taken by a hung process must not stall every tracer; past the
        // wait the rotation goes on unlocked, as without the lock.
        constexpr DWORD kRotateWaitMs = 2000;
        bool locked = s.m_rotateLock.isOpen() && s.m_rotateLock.wait(kRotateWaitMs) == WAIT_OBJECT_0;
        // Only the first process to find the file full starts (and empties) the next one; the
        // others join it.
        int now = load(t.rotation);
        bool first = now == g_logIndex;
        int next = first ? (g_logIndex + 1) % 10 : now;
        ::close(g_logFd);
        g_logFd = name.empty() ? -1 : openLog(name, next, first);
        if (g_logFd >= 0) {
            g_logIndex = next;
            if (first) store(t.rotation, next);
        }
        if (locked) s.m_rotateLock.release();
        if (g_logFd < 0) return;
    }
    writeAll(g_logFd, text, std::strlen(text));
}

int TAL_SetTraceOn(int on) {
    store(switches().traceOn, on);
    return on;
}

int TAL_SetDebugLevel(int level) {
    store(switches().debugLevel, level);
    return level;
}

unsigned int TAL_SetTraceLogFile(const char* path) {
    TalTraceSwitches& t = switches();
    size_t len = path ? strnlen(path, sizeof t.logFile - 1) : 0;
    char buf[sizeof t.logFile] = {};
    if (len) std::memcpy(buf, path, len);
    std::memcpy(t.logFile, buf, sizeof buf);
    return static_cast<unsigned int>(len + 1);
}

std::string talTraceLogFileName(const std::string& name, int counter) {
    if (counter == 0) return name;
    std::string digit = std::to_string(counter);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name + digit;
    return name.substr(0, dot) + digit + name.substr(dot);
}
