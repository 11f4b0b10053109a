#include "platform/win/internal.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/runtime.h"

namespace nvrt::detail {

std::string PrivateRuntimeSubdir(const std::string& sub) { return nvrt::PrivateRuntimeSubdir(sub); }

bool ValidObjectName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

DWORD CurrentThreadId() { return static_cast<DWORD>(::gettid()); }

bool ProcessOfThisUserAlive(pid_t pid) {
    if (pid <= 0) return false;
    // EPERM means a process of another user: not ours to talk to.
    if (::kill(pid, 0) != 0) return false;
    // kill() succeeds for any process when we are privileged; the owner decides then.
    struct stat st {};
    std::string proc = "/proc/" + std::to_string(pid);
    if (::stat(proc.c_str(), &st) == 0) return st.st_uid == geteuid();
    // Gone meanwhile, unless there is no /proc to ask at all.
    return ::access("/proc/self", F_OK) != 0;
}

}  // namespace nvrt::detail
