#include "platform/win/sync.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/internal.h"

namespace nvrt {
namespace {

using Clock = std::chrono::steady_clock;

// Guards the owner and depth of every NamedMutex of the process, so threads sharing one object
// take turns on it; a release wakes the threads waiting for an object of this process.
std::mutex& ownerMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::condition_variable& ownerReleased() {
    static auto* cv = new std::condition_variable;
    return *cv;
}

// The lock of another object or process gives no wake-up; it is polled in short steps that grow
// up to this bound.
constexpr auto kMaxPollStep = std::chrono::milliseconds(16);

// Opens (creating if asked) a private file of a checked runtime subfolder: a regular file of this
// user, never through a symbolic link, mode 0600.
int openPrivateFile(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sameFile(int fd, const std::string& path) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// NamedMutex

NamedMutex::~NamedMutex() { close(); }

bool NamedMutex::open(const std::string& name) {
    close();
    if (!detail::ValidObjectName(name)) return false;
    const std::string dir = detail::PrivateRuntimeSubdir("locks");
    if (dir.empty()) return false;
    int fd = openPrivateFile(dir + "/" + name, O_CREAT);
    if (fd < 0) return false;
    std::lock_guard lk(ownerMutex());
    m_fd = fd;
    m_name = name;
    return true;
}

void NamedMutex::close() {
    {
        std::lock_guard lk(ownerMutex());
        if (m_fd < 0) return;
        ::close(m_fd);  // the last descriptor of the open file drops its lock
        m_fd = -1;
        m_ownerThread = 0;
        m_depth = 0;
        m_name.clear();
    }
    ownerReleased().notify_all();
}

DWORD NamedMutex::wait(DWORD timeoutMs) {
    const auto me = static_cast<unsigned long>(detail::CurrentThreadId());
    const bool forever = timeoutMs == INFINITE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    auto step = std::chrono::milliseconds(1);
    std::unique_lock lk(ownerMutex());
    for (;;) {
        if (m_fd < 0) return WAIT_FAILED;
        if (m_depth > 0 && m_ownerThread == me) {
            ++m_depth;
            return WAIT_OBJECT_0;
        }
        if (m_depth == 0) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_ownerThread = me;
                m_depth = 1;
                return WAIT_OBJECT_0;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return WAIT_FAILED;
        }
        const auto now = Clock::now();
        if (!forever && now >= deadline) return WAIT_TIMEOUT;
        auto wake = now + step;
        if (!forever && deadline < wake) wake = deadline;
        // A release of an object of this process wakes us at once; a lock held elsewhere is
        // polled again after the step.
        ownerReleased().wait_until(lk, wake);
        step = std::min(step * 2, kMaxPollStep);
    }
}

bool NamedMutex::release() {
    {
        std::lock_guard lk(ownerMutex());
        if (m_fd < 0 || m_depth == 0 || m_ownerThread != static_cast<unsigned long>(detail::CurrentThreadId()))
            return false;
        if (--m_depth > 0) return true;
        m_ownerThread = 0;
        ::flock(m_fd, LOCK_UN);
    }
    ownerReleased().notify_all();
    return true;
}

// ---------------------------------------------------------------------------------------------
// SharedMapping
//
// Every holder keeps a shared flock on the file. The holder that closes tries to turn it into an
// exclusive one: that succeeds only for the last holder, which removes the file. An opener that
// raced with such a removal finds the path no longer names its file and starts over.

SharedMapping::~SharedMapping() { close(); }

bool SharedMapping::open(const std::string& name, size_t size, bool* existed) {
    close();
    if (existed) *existed = false;
    if (size == 0 || !detail::ValidObjectName(name)) return false;
    const std::string dir = detail::PrivateRuntimeSubdir("shm");
    if (dir.empty()) return false;
    const std::string path = dir + "/" + name;

    for (int attempt = 0; attempt < 200; ++attempt) {
        bool created = true;
        int fd = openPrivateFile(path, O_CREAT | O_EXCL);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = openPrivateFile(path, 0);
            if (fd < 0 && errno == ENOENT) continue;  // removed by its last holder meanwhile
        }
        if (fd < 0) return false;
        // The last holder holds the exclusive lock only while it removes the file.
        bool locked = false;
        for (int i = 0; i < 100 && !locked; ++i) {
            locked = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
            if (!locked) ::usleep(1000);
        }
        if (!locked || !sameFile(fd, path)) {
            ::close(fd);
            if (!locked) return false;
            continue;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || (static_cast<uint64_t>(st.st_size) < size && ::ftruncate(fd, static_cast<off_t>(size)) != 0)) {
            ::close(fd);
            return false;
        }
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            ::close(fd);
            return false;
        }
        m_data = p;
        m_size = size;
        m_fd = fd;
        m_name = name;
        m_path = path;
        if (existed) *existed = !created;
        return true;
    }
    return false;
}

void SharedMapping::close() {
    if (m_data) ::munmap(m_data, m_size);
    if (m_fd >= 0) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0 && sameFile(m_fd, m_path)) ::unlink(m_path.c_str());
        ::close(m_fd);
    }
    m_data = nullptr;
    m_size = 0;
    m_fd = -1;
    m_name.clear();
    m_path.clear();
}

}  // namespace nvrt
