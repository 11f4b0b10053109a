/*
 * Works out the per-user folders from environment variables with fallbacks, and offers a timed
 * flock, a tick count and a sleep. Nothing is cached: each folder call reads the environment again
 * and creates what is missing. The private variant builds on the plain ones and adds ownership and
 * mode checks at both levels.
 */
#include "platform/win/runtime.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace nvrt {
namespace {

std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as unset, so callers take their fallback.
    return v && *v ? std::string(v) : std::string();
}

std::string homeDir() {
    std::string h = envOr("HOME");
    if (!h.empty()) return h;
    if (passwd* pw = getpwuid(getuid())) return pw->pw_dir;
    return "/tmp";
}

// mkdir -p with mode 0700 for what it creates.
void makeDirs(const std::string& path) {
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Starting at pos + 1 skips the leading slash: "/a/b" yields "/a", then "/a/b" once find
        // returns npos.
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        // The result is ignored because existing parents fail with EEXIST; callers get the path
        // even if creation failed.
        if (!cur.empty()) ::mkdir(cur.c_str(), 0700);
    }
}

}  // namespace

std::string RuntimeDir() {
    std::string dir = envOr("NORVALE_RUNTIME_DIR");
    if (dir.empty()) {
        std::string xdg = envOr("XDG_RUNTIME_DIR");
        dir = xdg.empty() ? "/tmp/norvale-" + std::to_string(getuid()) : xdg + "/norvale";
    }
    makeDirs(dir);
    return dir;
}

std::string RegistryDir() {
    std::string dir = envOr("NORVALE_REGISTRY_DIR");
    if (dir.empty()) {
        std::string xdg = envOr("XDG_CONFIG_HOME");
        dir = (xdg.empty() ? homeDir() + "/.config" : xdg) + "/norvale";
    }
    makeDirs(dir);
    return dir;
}

std::string RuntimeSubdir(const std::string& sub) {
    std::string dir = RuntimeDir() + "/" + sub;
    makeDirs(dir);
    return dir;
}

namespace {

// A real folder (lstat: a link is refused) of this user that nobody else may write; its mode is
// made 0700.
bool privateFolder(const std::string& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    // The 07777 mask includes the setuid, setgid and sticky bits, so 01700 is reset too.
    return (st.st_mode & 07777) == 0700 || ::chmod(dir.c_str(), 0700) == 0;
}

}  // namespace

std::string PrivateRuntimeSubdir(const std::string& sub) {
    const std::string root = RuntimeDir();
    // The root is checked before anything is created in it.
    if (!privateFolder(root)) return {};
    std::string dir = RuntimeSubdir(sub);
    if (!privateFolder(dir)) return {};
    return dir;
}

bool LockFileWithin(int fd, int operation, DWORD timeoutMs) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    auto step = milliseconds(1);
    for (;;) {
        // Trying before looking at the clock gives a zero timeout one attempt.
        if (::flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        const auto now = steady_clock::now();
        if (now >= deadline) return false;
        // Another holder gives no wake-up: polled in steps that grow up to 16 ms.
        std::this_thread::sleep_for(std::min(step, duration_cast<milliseconds>(deadline - now) + milliseconds(1)));
        step = std::min(step * 2, milliseconds(16));
    }
}

DWORD GetTickCount() {
    using namespace std::chrono;
    // The cast keeps the low bits, so the count wraps around; compare ticks by unsigned
    // difference.
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace nvrt
