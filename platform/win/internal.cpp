#include "platform/win/internal.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/runtime.h"

namespace nvrt::detail {

std::string PrivateRuntimeSubdir(const std::string& sub) {
    const uid_t me = geteuid();
    struct stat st {};
    // Another account that owns (or may write) the runtime folder could swap our subfolders.
    if (::stat(RuntimeDir().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    std::string dir = RuntimeSubdir(sub);
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me) return {};
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return {};
    return dir;
}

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
