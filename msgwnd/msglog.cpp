#include "msgwnd/msglog.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zkmsgwnd {

namespace {

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The folder of the log must be this user's and writable by nobody else: in a folder another
// account may change, the name could be swapped for a link to a file of ours between any checks.
bool trustedFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

MsgLog::Result MsgLog::open(const std::string& path, bool append) {
    close();
    if (path.empty()) return kPathEmpty;
    if (!trustedFolder(path)) return kCannotOpen;
    // Never through a link, and only a plain file of this user, kept private.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (append ? O_APPEND : 0);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return kCannotOpen;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) || (!append && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return kCannotOpen;
    }
    m_fd = fd;
    return kOk;
}

void MsgLog::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

MsgLog::Result MsgLog::write(const std::string& text) {
    if (m_fd < 0) return kNoFileToWrite;
    std::string line = text;
    if (line.empty() || line.back() != '\n') line += '\n';
    // One write per message: lines of messages never interleave with another writer's. A line
    // not written whole is an error; the file is closed so that the next message opens it again.
    if (!writeAll(m_fd, line.data(), line.size())) {
        close();
        return kWriteFailed;
    }
    return kOk;
}

MsgLog::Result MsgLog::clear() {
    if (m_fd < 0) return kNoFile;
    if (::ftruncate(m_fd, 0) == 0) ::lseek(m_fd, 0, SEEK_SET);
    return kOk;
}

std::string MsgLog::describe(Result r, const std::string& path) {
    switch (r) {
    case kOk: return {};
    case kPathEmpty: return "LogFilePath is empty";
    case kCannotOpen: return "Could not safely open/create " + path;
    case kNoFileToWrite: return "No log file is open which can be written";
    case kNoFile: return "No log file is open";
    case kWriteFailed: return "Could not write to the log file " + path;
    }
    return {};
}

}  // namespace zkmsgwnd
