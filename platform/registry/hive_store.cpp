#include "platform/registry/hive_store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry/registry.h"
#include "platform/win/runtime.h"

namespace nvreg {
namespace {

const char* const kHiveNames[kHiveCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

// What tells one version of a hive file from another. Files are only ever replaced, never
// rewritten in place, so a new version is a new inode; mtime and size catch a hand edit.
struct FileId {
    bool missing = true;
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtim{};
    off_t size = 0;
};

FileId idOf(const struct stat& st) {
    FileId id;
    id.missing = false;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.mtim = st.st_mtim;
    id.size = st.st_size;
    return id;
}

bool sameFile(const FileId& a, const struct stat& st) {
    return !a.missing && a.dev == st.st_dev && a.ino == st.st_ino && a.mtim.tv_sec == st.st_mtim.tv_sec &&
           a.mtim.tv_nsec == st.st_mtim.tv_nsec && a.size == st.st_size;
}

struct Cache {
    std::mutex writeMu;  // one writer per hive in this process; the flock covers other processes
    std::mutex mu;       // guards the fields below
    bool valid = false;
    std::string path;
    FileId id;
    // The cached file stays open: while its inode is held, no other file can take its number,
    // so an unchanged identity really means an unchanged file.
    int pinFd = -1;
    Snapshot snap;
};

// Never destroyed: other modules may still read settings while the process exits.
Cache& cacheOf(int hive) {
    static Cache* const caches = new Cache[kHiveCount];
    return caches[hive];
}

// nvrt::RegistryDir() creates the folder on every call; reads are frequent, so its answer is kept
// for as long as the variables it depends on stay the same.
std::string registryDir() {
    static std::mutex& mu = *new std::mutex;
    static std::string& lastKey = *new std::string;
    static std::string& lastDir = *new std::string;
    std::string key;
    for (const char* name : {"NORVALE_REGISTRY_DIR", "XDG_CONFIG_HOME", "HOME"}) {
        const char* v = std::getenv(name);
        key += v ? '1' : '0';
        if (v) key += v;
        key += '\0';
    }
    std::lock_guard<std::mutex> lk(mu);
    if (lastDir.empty() || key != lastKey) {
        lastDir = nvrt::RegistryDir();
        lastKey = std::move(key);
    }
    return lastDir;
}

// The hives decide which library a class loads (its InprocServer32), so only files this user
// alone can change are read: the registry folder and each hive file must belong to this user and
// be writable by nobody else, as the runtime folder must. Returns why st fails that, or "".
std::string distrust(const struct stat& st) {
    if (st.st_uid != ::geteuid()) return "it belongs to another account (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("other accounts may write it (mode ") + mode + ")";
    }
    return {};
}

// Says once per process and problem why a file or folder is not read, on stderr: the registry
// sits below every other layer, the debug channel included.
void reportRefused(const std::string& path, const std::string& why) {
    static std::mutex& mu = *new std::mutex;
    static std::set<std::string>& told = *new std::set<std::string>;
    std::lock_guard<std::mutex> lk(mu);
    if (!told.insert(path + '\0' + why).second) return;
    std::fprintf(stderr, "registry: refusing %s: %s; its registry calls answer ERROR_ACCESS_DENIED\n", path.c_str(),
                 why.c_str());
}

// ERROR_SUCCESS when st (of path) may be trusted, else ERROR_ACCESS_DENIED after saying why.
LONG checkTrusted(const std::string& path, const struct stat& st) {
    std::string why = distrust(st);
    if (why.empty()) return ERROR_SUCCESS;
    reportRefused(path, why);
    return ERROR_ACCESS_DENIED;
}

// The registry folder: ERROR_SUCCESS when it is this user's own (or not there at all, so every
// hive is empty), ERROR_ACCESS_DENIED when another account owns it or may write it.
LONG checkFolder(const std::string& dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
    if (!S_ISDIR(st.st_mode)) return ERROR_CANTREAD;
    return checkTrusted(dir, st);
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

struct Loaded {
    LONG status = ERROR_CANTREAD;
    std::unique_ptr<Node> root;
    FileId id;
    int fd = -1;
};

Loaded loadFile(int hive, const std::string& path) {
    Loaded r;
    // Non-blocking, so something other than a file in the hive's place cannot stall the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            r.status = ERROR_SUCCESS;
            r.root = std::make_unique<Node>();
            r.root->name = kHiveNames[hive];
        }
        return r;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return r;
    }
    if (LONG trust = checkTrusted(path, st); trust != ERROR_SUCCESS) {
        ::close(fd);
        r.status = trust;
        return r;
    }
    r.id = idOf(st);
    r.fd = fd;
    if (static_cast<unsigned long long>(st.st_size) > kMaxHiveBytes) {
        r.status = ERROR_BADDB;
        return r;
    }
    std::string text;
    text.resize(static_cast<size_t>(st.st_size) + 1);
    size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (text.size() > kMaxHiveBytes) {
                r.status = ERROR_BADDB;
                return r;
            }
            text.resize(std::min(text.size() * 2, kMaxHiveBytes + 1));
        }
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            closeFd(r.fd);
            return r;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    auto root = std::make_unique<Node>();
    if (!parseHive(text, kHiveNames[hive], *root)) {
        r.status = ERROR_BADDB;
        return r;
    }
    r.status = ERROR_SUCCESS;
    r.root = std::move(root);
    return r;
}

// Call with c.mu held. Takes over fd.
void install(Cache& c, const std::string& path, const FileId& id, int fd, Snapshot snap) {
    closeFd(c.pinFd);
    c.valid = true;
    c.path = path;
    c.id = id;
    c.pinFd = fd;
    c.snap = std::move(snap);
}

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes root as the hive's new file (the hive's lock is held) and makes it the cached version.
LONG writeLocked(const std::string& dir, const std::string& path, std::shared_ptr<const Node> root, Cache& c) {
    std::string text = writeHive(*root);
    if (text.size() > kMaxHiveBytes) return ERROR_CANTWRITE;
    std::string tmp = path + ".tmp";
    ::unlink(tmp.c_str());  // left over by a writer that died; we hold the lock
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return ERROR_CANTWRITE;
    struct stat st;
    if (!writeAll(fd, text) || ::fsync(fd) != 0 || ::fstat(fd, &st) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return ERROR_CANTWRITE;
    }
    // The rename itself must reach the disk too.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    Snapshot snap;
    snap.status = ERROR_SUCCESS;
    snap.root = std::move(root);
    std::lock_guard<std::mutex> lk(c.mu);
    install(c, path, idOf(st), fd, std::move(snap));
    return ERROR_SUCCESS;
}

// The hive's file locked for a change, and its tree as the file holds it now.
struct Locked {
    LONG status = ERROR_SUCCESS;
    std::string dir, path;
    int lockFd = -1;
    std::unique_ptr<Node> root;
};

// Call with the cache's writeMu held. Takes the hive's lock and loads its file; on failure
// nothing stays locked.
Locked lockAndLoad(int hive) {
    Locked l;
    l.dir = nvrt::RegistryDir();  // (re)creates the folder
    l.path = l.dir + "/" + hiveName(hive) + ".reg";
    // Nothing is written into a folder another account may change (a refused hive file is left
    // as it is: loading it for the change fails the same way).
    if ((l.status = checkFolder(l.dir)) != ERROR_SUCCESS) return l;
    l.lockFd = ::open((l.path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (l.lockFd < 0) {
        l.status = ERROR_CANTWRITE;
        return l;
    }
    // Writers of other processes hold the lock for one write; one that keeps it for longer (a
    // hung process) fails this change instead of stalling the caller.
    constexpr DWORD kHiveLockWaitMs = 10000;
    if (!nvrt::LockFileWithin(l.lockFd, LOCK_EX, kHiveLockWaitMs)) {
        closeFd(l.lockFd);
        l.status = ERROR_CANTWRITE;
        return l;
    }
    Loaded cur = loadFile(hive, l.path);
    closeFd(cur.fd);
    if ((l.status = cur.status) != ERROR_SUCCESS) {
        closeFd(l.lockFd);  // releases the lock
        return l;
    }
    l.root = std::move(cur.root);
    return l;
}

// A batch of changes this thread has open on one hive.
struct Batch {
    int depth = 0;
    bool changed = false;
    Locked locked;
    std::shared_ptr<Node> root;  // what this thread's reads see while the batch is open
};

Batch& batchOf(int hive) {
    thread_local Batch batches[kHiveCount];
    return batches[hive];
}

}  // namespace

const char* hiveName(int hive) { return hive >= 0 && hive < kHiveCount ? kHiveNames[hive] : ""; }

std::string hivePath(int hive) { return registryDir() + "/" + hiveName(hive) + ".reg"; }

Snapshot readHive(int hive) {
    if (Batch& b = batchOf(hive); b.depth > 0 && b.root) return Snapshot{ERROR_SUCCESS, b.root};
    const std::string dir = registryDir();
    const std::string path = dir + "/" + hiveName(hive) + ".reg";
    Snapshot s;
    // Checked on every read, before the cache answers: a folder or file opened to others since
    // it was cached is refused as well.
    if ((s.status = checkFolder(dir)) != ERROR_SUCCESS) return s;
    struct stat st;
    int rc = ::stat(path.c_str(), &st);
    int err = rc == 0 ? 0 : errno;
    if (rc == 0 && (s.status = checkTrusted(path, st)) != ERROR_SUCCESS) return s;
    Cache& c = cacheOf(hive);
    std::lock_guard<std::mutex> lk(c.mu);
    if (c.valid && c.path == path) {
        if (rc != 0 && err == ENOENT && c.id.missing) return c.snap;
        if (rc == 0 && sameFile(c.id, st)) return c.snap;
    }
    Loaded l = loadFile(hive, path);
    s.status = l.status;
    if (l.root) s.root = std::shared_ptr<const Node>(std::move(l.root));
    if (l.status == ERROR_SUCCESS || l.status == ERROR_BADDB) install(c, path, l.id, l.fd, s);
    else closeFd(l.fd);
    return s;
}

LONG updateHive(int hive, const Change& change) {
    if (Batch& b = batchOf(hive); b.depth > 0) {
        if (!b.root) return b.locked.status;
        bool changed = false;
        LONG rc = change(*b.root, changed);
        if (rc == ERROR_SUCCESS && changed) b.changed = true;
        return rc;
    }
    Cache& c = cacheOf(hive);
    std::lock_guard<std::mutex> wl(c.writeMu);
    Locked l = lockAndLoad(hive);
    if (l.status != ERROR_SUCCESS) return l.status;
    bool changed = false;
    LONG rc = change(*l.root, changed);
    if (rc == ERROR_SUCCESS && changed) rc = writeLocked(l.dir, l.path, std::move(l.root), c);
    closeFd(l.lockFd);  // releases the lock
    return rc;
}

void beginBatch(int hive) {
    Batch& b = batchOf(hive);
    if (b.depth++ > 0) return;
    // Held until endBatch: the other threads' writes wait for the batch as other processes do.
    cacheOf(hive).writeMu.lock();
    b.changed = false;
    b.locked = lockAndLoad(hive);
    if (b.locked.root) b.root = std::shared_ptr<Node>(std::move(b.locked.root));
}

LONG endBatch(int hive) {
    Batch& b = batchOf(hive);
    if (b.depth == 0) return ERROR_SUCCESS;
    LONG rc = b.locked.status;
    if (--b.depth > 0) return rc;
    Cache& c = cacheOf(hive);
    if (b.root && b.changed) rc = writeLocked(b.locked.dir, b.locked.path, std::move(b.root), c);
    closeFd(b.locked.lockFd);  // releases the lock
    b.root.reset();
    b.locked = Locked{};
    c.writeMu.unlock();
    return rc;
}

}  // namespace nvreg
