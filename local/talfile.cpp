/*
 * Implements file access over POSIX descriptors, the same with one buffer for reading ahead or
 * writing behind, and the same calls over a byte buffer in memory. Opening and creating both hand
 * their descriptor to the virtual Adopt, where the buffered class sets up its buffer. A created
 * file is written under a temporary name in the target's folder, and FinishCreated either renames
 * it into place or removes it. A failed write leaves a mark in m_writeFailed that rules out the
 * rename. Buffered bytes therefore have to be flushed before the base class closes the descriptor,
 * an order that Close and Commit of the buffered class keep.
 */
#include "local/talfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>

// ---------------------------------------------------------------------------------------------
// os_buffer

os_buffer::os_buffer(const void* data, size_t size) {
    // The position stays 0 after the copy, so the first read starts at the first byte and a first
    // write overwrites from there.
    if (data && size) m_bytes.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
}

// Moves what is left when less than count remains: with 10 bytes and the position at 7, a read of
// 5 copies 3, returns 3 and leaves the position at 10. A position past the end counts as nothing
// left and gives 0, since the plain subtraction would wrap.
long os_buffer::read(void* dest, size_t count) {
    if (count == 0) return 0;
    if (!dest) return -1;
    size_t left = m_pos < m_bytes.size() ? m_bytes.size() - m_pos : 0;
    size_t n = count < left ? count : left;
    if (n > static_cast<size_t>(LONG_MAX)) n = static_cast<size_t>(LONG_MAX);
    if (n) std::memcpy(dest, m_bytes.data() + m_pos, n);
    m_pos += n;
    return static_cast<long>(n);
}

// Overwrites from the position and grows the data when the write ends behind it. With 10 bytes and
// the position at 14, writing 4 gives end 18: resize zeroes bytes 10 to 17, then the copy fills 14
// to 17, so 10 to 13 stay zero. A failed resize returns before data or position change.
long os_buffer::write(const void* src, size_t count) {
    if (count == 0) return 0;
    if (!src || count > static_cast<size_t>(LONG_MAX)) return -1;
    if (count > m_bytes.max_size() - m_pos) return -1;
    size_t end = m_pos + count;
    if (end > m_bytes.size()) {
        try {
            m_bytes.resize(end);
        } catch (...) {
            return -1;
        }
    }
    std::memcpy(m_bytes.data() + m_pos, src, count);
    m_pos = end;
    return static_cast<long>(count);
}

// A target behind the end is accepted and leaves the size alone; a later write fills the gap. With
// 10 bytes, offset -3 from origin 2 gives 7, while -11 would lie before the start and gives -1.
long os_buffer::seek(long offset, int origin) {
    long base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = static_cast<long>(m_pos); break;
    case 2: base = static_cast<long>(m_bytes.size()); break;
    default: return -1;
    }
    long target;
    if (__builtin_add_overflow(base, offset, &target)) return -1;
    if (target < 0) return -1;
    m_pos = static_cast<size_t>(target);
    return target;
}

// ---------------------------------------------------------------------------------------------
// CFileBasic

CFileBasic::~CFileBasic() { CFileBasic::Close(); }

// Close comes first, so a file still being created on this object is finished, and may take its
// name, even when the new open then fails.
long CFileBasic::Open(const char* name, int readMode) {
    Close();
    if (!name || !*name) return E_FAIL;
    int fd;
    do {
        fd = ::open(name, (readMode ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return E_FAIL;
    struct stat st;
    // Opening a folder for reading succeeds on POSIX, so the type is checked on the descriptor
    // itself.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return E_FAIL;
    }
    // Only a hint to the system for reading ahead; its result does not matter.
    if (readMode) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Adopt is virtual: for CFileCache this also allocates the buffer, and its failure becomes the
    // result of Open.
    return Adopt(fd, readMode);
}

long CFileBasic::Adopt(int fd, int) {
    m_fd = fd;
    return 0;
}

namespace {

// A new file in the folder of name, made with O_EXCL so that it is never an existing file or a
// link someone planted; its mode is what the user's umask leaves of 0666. Its descriptor (and
// path in *temp), or -1.
int createSibling(const std::string& name, std::string* temp) {
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    // The temporary file shares the target's folder because rename cannot cross file systems. For
    // "out/pic.png" the folder is "out/" and the base "pic.png", giving "out/.pic.png." followed
    // by the process id, two numbers and ".tmp". A name without a slash leaves the folder empty,
    // which means the current directory.
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    static std::atomic<unsigned> counter{0};
    // Drawn once: O_EXCL, not the name, is what keeps a planted file out; the draw only makes a
    // name already taken unlikely.
    static const unsigned draw = static_cast<unsigned>(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The longest suffix fits: 1 + 11 for the process id, 1 + 10 for each of the two unsigned
        // numbers and 4 for ".tmp" make 38 characters and a terminator.
        char suffix[48];
        // The atomic counter gives threads of this process different numbers, and the process id
        // in the name separates processes.
        const unsigned n = counter++;
        std::snprintf(suffix, sizeof suffix, ".%d.%u.%u.tmp", static_cast<int>(::getpid()), n,
                      draw ^ (n * 2654435761u));
        *temp = folder + "." + base + suffix;
        int fd;
        do {
            fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        // Only a name already taken is worth another try; other errors, such as a missing folder,
        // would just repeat.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

long CFileBasic::Create(const char* name) {
    Close();
    if (!name || !*name) return E_FAIL;
    // A folder under the name is never replaced.
    struct stat there;
    // lstat looks at a link itself, so a link to a folder is not refused here; the final rename
    // replaces the link and leaves the folder alone.
    if (::lstat(name, &there) == 0 && S_ISDIR(there.st_mode)) return E_FAIL;
    std::string temp;
    // The descriptor O_EXCL made is the one written: no name is looked up again between the
    // making and the writing, so nothing can be swapped in under the temporary name.
    const int made = createSibling(name, &temp);
    if (made < 0) return E_FAIL;
    // Both names are set before Adopt, because Creating() depends on m_tempName and Discard needs
    // it to remove the file if Adopt fails.
    m_tempName = temp;
    m_finalName = name;
    m_writeFailed = false;
    const long r = Adopt(made, 0);
    if (r < 0) {
        // The file stays open when only its buffer was refused (as Open leaves it): not so here,
        // where nothing has been written yet and the name must keep what it had.
        m_writeFailed = true;
        Discard();
    }
    return r;
}

// The names are moved out first, so Creating() is false from here on and a later Close or
// destructor cannot rename or remove a second time. A failed rename falls through to the unlink,
// so no temporary file is left behind by that path.
long CFileBasic::FinishCreated(bool keep) {
    const std::string temp = std::move(m_tempName), name = std::move(m_finalName);
    m_tempName.clear();
    m_finalName.clear();
    keep = keep && !m_writeFailed;
    m_writeFailed = false;
    if (m_fd >= 0) {
        // A descriptor that does not close cleanly may have lost bytes: the file is not kept.
        if (::close(m_fd) != 0 && errno != EINTR) keep = false;
        m_fd = -1;
    }
    if (keep && ::rename(temp.c_str(), name.c_str()) == 0) return 0;
    ::unlink(temp.c_str());
    return -1;
}

long CFileBasic::Commit() {
    if (Creating()) return FinishCreated(true);
    // The virtual Close, so a derived class also releases its own buffer here.
    Close();
    return 0;
}

void CFileBasic::Discard() {
    if (Creating()) FinishCreated(false);
    else Close();
}

// For a created file this does the work of Commit but drops the result; a caller that must know
// whether the file got its name calls Commit.
void CFileBasic::Close() {
    if (Creating()) {
        FinishCreated(true);
        return;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// One system read, repeated only when a signal interrupts it, so fewer bytes than asked may come
// back before the end of the file.
long CFileBasic::Read(void* buffer, long count) {
    if (m_fd < 0 || count < 0 || (!buffer && count > 0)) return -1;
    if (count == 0) return 0;
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<long>(n);
}

// May write less than count; the caller goes on from the number returned, as CFileCache::Flush
// does.
long CFileBasic::Write(const void* buffer, long count) {
    if (m_fd < 0 || count < 0 || (!buffer && count > 0)) return -1;
    if (count == 0) return 0;
    ssize_t n;
    do {
        n = ::write(m_fd, buffer, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // The mark outlasts later successful writes, so a created file with a hole in it never
        // takes its name.
        m_writeFailed = true;
        return -1;
    }
    return static_cast<long>(n);
}

// Every byte of the pieces, IOV_MAX pieces a call, a short write taken up where it stopped. The
// caller's pieces are handed over as they are; only a write that stops inside a piece makes a
// copy of the rest, whose first piece then starts behind the bytes written.
long CFileBasic::gatherToDescriptor(const iovec* pieces, int count) {
    std::vector<iovec> rest;
    bool copied = false;  // next points into rest
    const iovec* next = pieces;
    size_t left = static_cast<size_t>(count);
    long total = 0;
    while (left > 0) {
        // writev refuses more than IOV_MAX pieces in one call, so longer lists go out in batches.
        const int n = static_cast<int>(std::min<size_t>(left, IOV_MAX));
        ssize_t done;
        do {
            done = ::writev(m_fd, next, n);
        } while (done < 0 && errno == EINTR);
        if (done <= 0) {
            m_writeFailed = true;
            return -1;
        }
        if (__builtin_add_overflow(total, static_cast<long>(done), &total)) total = LONG_MAX;
        size_t skip = static_cast<size_t>(done);
        // Steps over the pieces written in full, empty ones included. With lengths 5, 0 and 10 and
        // 8 bytes written, skip falls to 3, the second piece is passed too, and the third then
        // starts 3 bytes in with 7 left.
        while (left > 0 && skip >= next->iov_len) {
            skip -= next->iov_len;
            ++next;
            --left;
        }
        if (skip > 0) {
            // The copy is made once. Later short writes adjust it in place, so next stays a valid
            // pointer into rest.
            if (!copied) {
                rest.assign(next, next + left);
                next = rest.data();
                copied = true;
            }
            iovec& first = rest[static_cast<size_t>(next - rest.data())];
            first.iov_base = static_cast<char*>(first.iov_base) + skip;
            first.iov_len -= skip;
        }
    }
    return total;
}

long CFileBasic::WriteGather(const iovec* pieces, int count) {
    if (count < 0 || (!pieces && count > 0)) return -1;
    // Every piece is checked before the first byte goes out, so a bad one cannot leave a partial
    // write.
    for (int i = 0; i < count; ++i)
        if (!pieces[i].iov_base && pieces[i].iov_len > 0) return -1;
    if (m_fd >= 0) return gatherToDescriptor(pieces, count);
    // No descriptor of its own (a buffer in memory): the pieces one by one.
    long total = 0;
    for (int i = 0; i < count; ++i) {
        const auto* p = static_cast<const unsigned char*>(pieces[i].iov_base);
        size_t len = pieces[i].iov_len;
        while (len > 0) {
            const long chunk = static_cast<long>(std::min<size_t>(len, static_cast<size_t>(LONG_MAX)));
            // The virtual Write, which for CFileMemory appends to or overwrites its os_buffer.
            const long n = Write(p, chunk);
            if (n <= 0) return -1;
            p += n;
            len -= static_cast<size_t>(n);
            if (__builtin_add_overflow(total, n, &total)) total = LONG_MAX;
        }
    }
    return total;
}

long CFileBasic::Seek(long offset, long origin) {
    if (m_fd < 0) return -1;
    int whence;
    switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return -1;
    }
    off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    return pos < 0 ? -1 : static_cast<long>(pos);
}

// ---------------------------------------------------------------------------------------------
// CFileCache

CFileCache::CFileCache(long bufferSize) : m_requestedSize(bufferSize) {}

// The flush has to happen here, while the buffer still exists; the base destructor that follows
// knows only the descriptor.
CFileCache::~CFileCache() { CFileCache::Close(); }

// Close releases this memory with std::free, so an override must return memory that free accepts.
unsigned char* CFileCache::AllocateBuffer(size_t size) { return static_cast<unsigned char*>(std::malloc(size)); }

// Halves the wanted size until an allocation succeeds: 1000, 500, 250 and so on down to 0. A
// requested size of 0 or less never allocates and gives E_OUTOFMEMORY as well. The file position
// starts at 0, matching a freshly opened descriptor.
long CFileCache::Adopt(int fd, int readMode) {
    CFileBasic::Adopt(fd, readMode);
    long size = m_requestedSize > 0 ? m_requestedSize : 0;
    unsigned char* buffer = nullptr;
    while (size > 0) {
        buffer = AllocateBuffer(static_cast<size_t>(size));
        if (buffer) break;
        size /= 2;
    }
    if (!buffer) return E_OUTOFMEMORY;
    m_buffer = buffer;
    m_actualSize = size;
    m_current = m_buffer;
    m_available = 0;
    m_filled = 0;
    m_bufferFilePos = 0;
    m_readMode = readMode;
    return 0;
}

void CFileCache::Close() {
    if (m_buffer) {
        // The result is not lost: a failed flush sets m_writeFailed, and the base Close below then
        // removes a created file instead of renaming it.
        if (!m_readMode) Flush();
        std::free(m_buffer);
        m_buffer = nullptr;
        m_current = nullptr;
        m_actualSize = 0;
        m_available = 0;
        m_filled = 0;
        m_bufferFilePos = 0;
        m_readMode = 0;
    }
    CFileBasic::Close();
}

long CFileCache::Tell() const {
    if (!m_buffer) return -1;
    if (m_readMode) return m_bufferFilePos + static_cast<long>(m_current - m_buffer);
    return m_bufferFilePos + m_available;
}

// Takes the position from the descriptor, which stands behind the bytes of the previous fill, so
// consecutive fills continue through the file. End of file and a read error both give -1 and leave
// an empty buffer.
long CFileCache::Fill() {
    if (!m_buffer || !m_readMode) return -1;
    long pos = CFileBasic::Seek(0, 1);
    m_current = m_buffer;
    m_available = 0;
    m_filled = 0;
    if (pos < 0) return -1;
    m_bufferFilePos = pos;
    long n = CFileBasic::Read(m_buffer, m_actualSize);
    if (n <= 0) return -1;
    m_available = m_filled = n;
    return 0;
}

// Loops because one write may take only part of the bytes. m_bufferFilePos moves on only when all
// are out, which keeps Tell right.
long CFileCache::Flush() {
    if (!m_buffer || m_readMode) return -1;
    long done = 0;
    while (done < m_available) {
        long n = CFileBasic::Write(m_buffer + done, m_available - done);
        if (n <= 0) {
            m_writeFailed = true;  // a file made by Create is not given its name
            return -1;             // the bytes stay waiting; the caller sees the failure
        }
        done += n;
    }
    m_bufferFilePos += m_available;
    m_current = m_buffer;
    m_available = 0;
    return 0;
}

// Drains the buffer and refills it until the rest fits. With 4 bytes unread and 10 asked, it
// copies 4, fills, then copies 6 if that many came. When the file ends first the result is 0, yet
// the position has moved past the bytes already copied.
long CFileCache::Read(void* buffer, long count) {
    if (!m_buffer || !m_readMode || count < 0 || (!buffer && count > 0)) return -1;
    auto* dest = static_cast<unsigned char*>(buffer);
    long want = count;
    while (want > m_available) {
        if (m_available > 0) {
            std::memcpy(dest, m_current, static_cast<size_t>(m_available));
            dest += m_available;
            want -= m_available;
            m_current += m_available;
            m_available = 0;
        }
        if (Fill() < 0) return 0;
    }
    if (want > 0) {
        std::memcpy(dest, m_current, static_cast<size_t>(want));
        m_current += want;
        m_available -= want;
    }
    return count;
}

// Fills the buffer to the brim before each flush. With a buffer of 8 holding 5, a write of 12
// copies 3 and flushes, copies 8 and flushes, then leaves 1 waiting. A write that fits exactly
// leaves the buffer full, and the next one flushes it.
long CFileCache::Write(const void* buffer, long count) {
    if (!m_buffer || m_readMode || count < 0 || (!buffer && count > 0)) return -1;
    auto* src = static_cast<const unsigned char*>(buffer);
    long left = count;
    while (m_actualSize - m_available < left) {
        long room = m_actualSize - m_available;
        if (room > 0) {
            std::memcpy(m_current, src, static_cast<size_t>(room));
            src += room;
            left -= room;
            m_current += room;
            m_available += room;
        }
        if (Flush() < 0) return 0;
    }
    if (left > 0) {
        std::memcpy(m_current, src, static_cast<size_t>(left));
        m_current += left;
        m_available += left;
    }
    return count;
}

long CFileCache::WriteGather(const iovec* pieces, int count) {
    if (!m_buffer || m_readMode || count < 0 || (!pieces && count > 0)) return -1;
    // The waiting bytes belong before the pieces, which bypass the buffer.
    if (Flush() < 0) return -1;
    const long n = CFileBasic::WriteGather(pieces, count);
    if (n > 0) m_bufferFilePos += n;
    return n;
}

long CFileCache::Commit() {
    if (m_buffer && !m_readMode && Flush() < 0) {
        Discard();
        return -1;
    }
    const long r = CFileBasic::Commit();
    // The descriptor is already closed and nothing waits, so this Close writes nothing.
    Close();  // frees the buffer
    return r;
}

void CFileCache::Discard() {
    // Must precede the closing calls below, since Close would otherwise flush these bytes to the
    // file.
    m_available = 0;  // nothing waiting is written any more
    m_current = m_buffer;
    CFileBasic::Discard();
    Close();
}

long CFileCache::NextChar(unsigned char* out) {
    if (!out || !m_buffer || !m_readMode) return -1;
    if (m_available <= 0 && Fill() < 0) return -1;
    *out = *m_current++;
    --m_available;
    return 0;
}

void CFileCache::UnGetChar() {
    // Only ever one step back into bytes this buffer holds.
    if (m_buffer && m_readMode && m_current > m_buffer) {
        --m_current;
        ++m_available;
    }
}

long CFileCache::WrChar(unsigned char c) {
    if (!m_buffer || m_readMode) return -1;
    // A full buffer is emptied before the byte is stored, so m_current never writes past the end.
    if (m_available >= m_actualSize && Flush() < 0) return -1;
    *m_current++ = c;
    ++m_available;
    return 0;
}

long CFileCache::Seek(long offset, long origin) {
    // This holds for origins 1 and 2 too; to go back, a caller passes an absolute position with
    // origin 0.
    if (offset < 0) return E_INVALIDARG;
    if (!m_buffer || origin < 0 || origin > 2) return -1;
    if (!m_readMode) {
        // The flush also brings the descriptor to the position Tell reports, without which origin
        // 1 would count from the wrong place.
        if (Flush() < 0) return -1;
        long pos = CFileBasic::Seek(offset, origin);
        if (pos < 0) return -1;
        m_bufferFilePos = pos;
        return 0;
    }
    // Read mode: the target from the start of the file, whatever the origin.
    long base = 0;
    if (origin == 1) {
        base = Tell();
    } else if (origin == 2) {
        struct stat st;
        if (fstat(m_fd, &st) != 0) return -1;
        base = static_cast<long>(st.st_size);
    }
    long target;
    if (__builtin_add_overflow(base, offset, &target)) return -1;
    // With the buffer at file position 4096 and 1000 bytes filled, target 4500 gives inside 404
    // and 596 unread. Target 5096, just behind the last byte, still counts as inside, with 0
    // unread; the next read refills from there.
    if (target >= m_bufferFilePos && target - m_bufferFilePos <= m_filled) {
        long inside = target - m_bufferFilePos;
        m_current = m_buffer + inside;
        m_available = m_filled - inside;
        return 0;
    }
    if (CFileBasic::Seek(target, 0) < 0) return -1;
    m_bufferFilePos = target;
    m_current = m_buffer;
    m_available = 0;
    m_filled = 0;
    return Fill();
}

// ---------------------------------------------------------------------------------------------
// CFileMemory

CFileMemory::~CFileMemory() { CFileMemory::Close(); }

// Overrides the opening by name, so the inherited version never gives this class a descriptor.
long CFileMemory::Open(const char*, int) { return E_UNEXPECTED; }

long CFileMemory::Create(const char*) { return E_UNEXPECTED; }

// The position of the caller's buffer is not rewound: after writing into it, seek to 0 before
// reading it back.
long CFileMemory::Open(os_buffer* buffer, int readMode) {
    Close();
    if (!readMode) return Create(buffer);
    if (!buffer) return E_UNEXPECTED;
    m_buffer = buffer;
    m_owned = false;
    return 0;
}

long CFileMemory::Create(os_buffer* buffer) {
    Close();
    if (buffer) {
        m_buffer = buffer;
        m_owned = false;
        return 0;
    }
    m_buffer = new (std::nothrow) os_buffer();
    if (!m_buffer) return E_OUTOFMEMORY;
    m_owned = true;
    return 0;
}

// The inherited Commit and Discard end here as well, so a buffer made by this object is lost
// unless Detach takes it first.
void CFileMemory::Close() {
    if (m_owned) delete m_buffer;
    m_buffer = nullptr;
    m_owned = false;
    CFileBasic::Close();
}

// Clearing m_owned keeps Close from deleting a buffer that now belongs to the caller. Returns null
// when there is no buffer.
os_buffer* CFileMemory::Detach() {
    os_buffer* b = m_buffer;
    m_buffer = nullptr;
    m_owned = false;
    return b;
}

long CFileMemory::Read(void* buffer, long count) {
    if (!m_buffer || count < 0 || (!buffer && count > 0)) return -1;
    return m_buffer->read(buffer, static_cast<size_t>(count));
}

long CFileMemory::Write(const void* buffer, long count) {
    if (!m_buffer || count < 0 || (!buffer && count > 0)) return -1;
    return m_buffer->write(buffer, static_cast<size_t>(count));
}

long CFileMemory::Seek(long offset, long origin) {
    if (!m_buffer) return -1;
    if (origin < 0 || origin > 2) return -1;
    return m_buffer->seek(offset, static_cast<int>(origin));
}
