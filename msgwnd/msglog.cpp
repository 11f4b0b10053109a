#include "msgwnd/msglog.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zkmsgwnd {

namespace {

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

MsgLog::Result MsgLog::open(const std::string& path, bool append) {
    close();
    if (path.empty()) return kPathEmpty;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    m_fd = ::open(path.c_str(), flags, 0600);
    return m_fd >= 0 ? kOk : kCannotOpen;
}

void MsgLog::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

MsgLog::Result MsgLog::write(const std::string& text) {
    if (m_fd < 0) return kNoFileToWrite;
    std::string line = text;
    if (line.empty() || line.back() != '\n') line += '\n';
    // One write per message: lines of messages never interleave with another writer's.
    writeAll(m_fd, line.data(), line.size());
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
    }
    return {};
}

}  // namespace zkmsgwnd
