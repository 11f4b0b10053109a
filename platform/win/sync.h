// Named mutexes and named shared mappings of the user's runtime folder.
//
// A named mutex is an flock on RuntimeDir()/locks/<name>: the kernel releases it when its holder
// dies, so a crashed process never leaves it held. Every NamedMutex object is its own owner, so
// two objects of one process for the same name exclude each other like two processes do; one
// object that is locked again by the thread that holds it only counts the nesting.
// A named mapping is the file RuntimeDir()/shm/<name>, created zero-filled at the given size,
// mapped shared read/write. As a named mapping on Windows, it lasts while some object of some
// process holds it open: the last one to close it removes the file, so the next open starts from
// zero again.
//
// Descriptors are not shared with a forked child in any useful way (a child that inherits an open
// object shares its lock): a child opens objects of its own.
#pragma once
#include <cstddef>
#include <string>

#include "platform/wintypes.h"

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD INFINITE = 0xFFFFFFFF;

namespace nvrt {

class NV_EXPORT NamedMutex {
public:
    NamedMutex() = default;
    explicit NamedMutex(const std::string& name) { open(name); }
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool open(const std::string& name);  // creates the lock file if missing
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // WAIT_OBJECT_0 when taken, WAIT_TIMEOUT, or WAIT_FAILED (not open).
    DWORD wait(DWORD timeoutMs = INFINITE);
    bool tryLock() { return wait(0) == WAIT_OBJECT_0; }
    bool release();
    const std::string& name() const { return m_name; }

private:
    int m_fd = -1;
    std::string m_name;
    unsigned long m_ownerThread = 0;
    int m_depth = 0;
};

class NV_EXPORT SharedMapping {
public:
    SharedMapping() = default;
    ~SharedMapping();
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;

    // Creates or opens the mapping; a fresh one is all zero. existed tells whether it was there.
    bool open(const std::string& name, size_t size, bool* existed = nullptr);
    void close();
    void* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool isOpen() const { return m_data != nullptr; }
    const std::string& name() const { return m_name; }

private:
    void* m_data = nullptr;
    size_t m_size = 0;
    int m_fd = -1;
    std::string m_name;
    std::string m_path;
};

}  // namespace nvrt
