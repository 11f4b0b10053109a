// File classes of the utility library: one small interface with three implementations, chosen by
// where the data lives.
//
//   CFileBasic   a plain unbuffered file (POSIX descriptor, -1 while closed);
//   CFileCache   the same file with a read-ahead or write-behind buffer and byte-wise operations,
//                so the image readers can go byte by byte without a system call per byte;
//   CFileMemory  the same interface over a growable byte buffer (os_buffer), so an image can be
//                written to memory instead of a file.
//
// Results follow the library's conventions: Open/Create give 0 or an HRESULT failure (E_FAIL,
// E_OUTOFMEMORY, E_UNEXPECTED); Read/Write/Seek give a count or position, or -1. Bad arguments
// (a null buffer, a negative count, a closed object) give -1 (E_INVALIDARG for a negative
// CFileCache seek offset), never a crash. Nothing here throws or reports on the debug channel.
// Sizes and positions are 64-bit (long is 64-bit on this platform).
#pragma once
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintypes.h"

#include "platform/com/hresult.h"

// The growable byte buffer of the toolkit: bytes with a read/write position. A write at the
// position overwrites and extends the data (a position past the end, as a file allows, fills the
// gap with zeros); a read moves at most the bytes left behind the position. Growth is the
// vector's own (amortised doubling).
class NV_EXPORT os_buffer {
public:
    os_buffer() = default;
    os_buffer(const void* data, size_t size);

    const unsigned char* data() const { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }
    size_t tell() const { return m_pos; }
    void clear() { m_bytes.clear(); m_pos = 0; }

    // Count moved (0 at the end), or -1 for a null destination with a nonzero count.
    long read(void* dest, size_t count);
    // Count moved, or -1 when the data cannot grow (or a null source with a nonzero count).
    long write(const void* src, size_t count);
    // Origins 0 (start), 1 (current), 2 (end). The new position from the start of the data, or
    // -1 when it would lie before the start (the position is unchanged then).
    long seek(long offset, int origin);

private:
    std::vector<unsigned char> m_bytes;
    size_t m_pos = 0;
};

class NV_EXPORT CFileBasic {
public:
    CFileBasic() = default;
    virtual ~CFileBasic();
    CFileBasic(const CFileBasic&) = delete;
    CFileBasic& operator=(const CFileBasic&) = delete;

    // Opens an existing file: for reading when readMode is nonzero, for writing (not truncated)
    // when it is 0. 0, or E_FAIL (also for a null or empty name).
    virtual long Open(const char* name, int readMode);
    // Makes a new, empty file in the folder of name (O_EXCL, no link followed) and writes through
    // the descriptor that made it (Adopt). The new file takes the name only when it is finished (Close or Commit with every write
    // done), so a failed or abandoned write never leaves a short file under the name: whatever
    // stood there stays as it was until then, and is replaced, never written through (an older
    // file, a link someone planted). The mode is what the umask leaves of 0666. E_FAIL also when
    // the name is a folder or the folder takes no new file.
    virtual long Create(const char* name);
    // Closes the file. A file made by Create takes its name here when every write succeeded
    // (Commit); after a failed write it is removed instead (Discard).
    virtual void Close();
    // Bytes moved, 0 at the end of the file, -1 on error or without a descriptor.
    virtual long Read(void* buffer, long count);
    // Origins 0 start, 1 current, 2 end. The new position from the start, or -1.
    virtual long Seek(long offset, long origin);
    virtual long Write(const void* buffer, long count);

    // Writes the pieces in their order with as few calls to the system as it takes (a file writes
    // them gathered; an object without a descriptor hands each to Write). The bytes written, or
    // -1 when any of them could not be.
    virtual long WriteGather(const iovec* pieces, int count);
    // Ends the writing of a file made by Create: the bytes still waiting are written, the file is
    // closed and renamed onto its name. 0 when the file stands under its name; -1 when a write
    // failed or the rename did (the new file is removed and the name keeps what it had). Any other
    // open object is closed, 0.
    virtual long Commit();
    // Abandons a file made by Create: closed and removed, the name keeps what it had. Any other
    // open object is closed.
    virtual void Discard();

    bool IsOpen() const { return m_fd >= 0; }

protected:
    // Takes over an open descriptor (Open's, or the new file's of Create) for reading (readMode
    // nonzero) or writing; a class with a buffer makes it here. 0, or a failure with the
    // descriptor kept (Close closes it).
    virtual long Adopt(int fd, int readMode);
    // What Commit and Discard share: the descriptor closed, the new file renamed or removed.
    long FinishCreated(bool keep);
    // Whether a file made by Create waits for its name.
    bool Creating() const { return !m_tempName.empty(); }

    int m_fd = -1;
    bool m_writeFailed = false;  // a write of the file made by Create failed
    std::string m_tempName;      // the file made by Create, until it takes its name
    std::string m_finalName;

private:
    long gatherToDescriptor(const iovec* pieces, int count);
};

class NV_EXPORT CFileCache : public CFileBasic {
public:
    // bufferSize: the buffer wanted; Open halves it while the allocation fails.
    explicit CFileCache(long bufferSize);
    ~CFileCache() override;

    // Flushes (write mode), frees the buffer, closes the file.
    void Close() override;
    // Read mode only. The count asked for, or 0 when the file ends first (the bytes up to the
    // end are in the buffer then, but not counted); -1 for bad arguments or the wrong mode.
    long Read(void* buffer, long count) override;
    // Read mode: a position inside the buffer moves there without touching the file; otherwise
    // the file is positioned and the buffer refilled (-1 when nothing is there to read, such as
    // at the end). Write mode: flush, then position the file. Every origin (0, 1, 2) is honoured.
    // 0 on success, -1 on failure, E_INVALIDARG for a negative offset.
    long Seek(long offset, long origin) override;
    // Write mode only. The count given, or 0 when the file refused part of it; -1 for bad
    // arguments or the wrong mode.
    long Write(const void* buffer, long count) override;
    // Write mode only: the bytes waiting go first, then the pieces straight to the file.
    long WriteGather(const iovec* pieces, int count) override;
    // Flushes the bytes waiting before the file takes its name.
    long Commit() override;
    // The bytes waiting are dropped with the file.
    void Discard() override;

    // The next byte (read mode): 0, or -1 at the end of the file.
    virtual long NextChar(unsigned char* out);
    // One byte into the buffer (write mode): 0, or -1 when the buffer could not be flushed.
    virtual long WrChar(unsigned char c);
    // Steps back over the byte NextChar delivered last (a no-op at the start of the buffer).
    virtual void UnGetChar();

    // The buffer size in use after Open (0 while closed).
    long BufferSize() const { return m_actualSize; }
    // The position of the next byte to read or write, counted from the start of the file.
    long Tell() const;

protected:
    // The descriptor, then a buffer: 0, or E_OUTOFMEMORY (after Open the file stays open then;
    // Create abandons its new file).
    long Adopt(int fd, int readMode) override;
    virtual long Flush();
    virtual long Fill();
    // The buffer allocation; a test can make it fail above a size.
    virtual unsigned char* AllocateBuffer(size_t size);

    long m_requestedSize;
    long m_available = 0;    // read: unread bytes in the buffer; write: bytes waiting
    long m_actualSize = 0;   // size of m_buffer
    unsigned char* m_current = nullptr;
    long m_filled = 0;       // bytes delivered by the last Fill
    long m_bufferFilePos = 0;  // file position of m_buffer[0]
    unsigned char* m_buffer = nullptr;
    int m_readMode = 0;
};

class NV_EXPORT CFileMemory : public CFileBasic {
public:
    CFileMemory() = default;
    ~CFileMemory() override;

    // Files by name are not this class's business: E_UNEXPECTED.
    long Open(const char* name, int readMode) override;
    long Create(const char* name) override;
    // Forgets the buffer, freeing it when this object made it.
    void Close() override;
    long Read(void* buffer, long count) override;
    // The new position from the start of the buffer's data, or -1.
    long Seek(long offset, long origin) override;
    long Write(const void* buffer, long count) override;

    // readMode 0: as Create(buffer). Nonzero: reads the caller's buffer (E_UNEXPECTED without
    // one) from its current position; the buffer stays the caller's.
    virtual long Open(os_buffer* buffer, int readMode);
    // Writes into the caller's buffer at its position, or, without one, into a new buffer that
    // this object owns (E_OUTOFMEMORY if it cannot be made).
    virtual long Create(os_buffer* buffer);
    // Hands the buffer over (the caller owns it from now on) and forgets it.
    virtual os_buffer* Detach();

    bool HasBuffer() const { return m_buffer != nullptr; }

private:
    bool m_owned = false;
    os_buffer* m_buffer = nullptr;
};
