#include "imgfile2/bmpfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imgfile2/filelimits.h"

using imgfile2::kCacheSize;
using imgfile2::kPiecesPerWrite;
using imgfile2::PaddedRow;

namespace {

// The largest pixel block a reader allocates (256 MiB); larger images are refused.
constexpr uint64_t kMaxPixelBytes = 1ull << 28;

// The file header and the information header as they stand at the start of the file.
constexpr size_t kHeadersBytes = 54;
constexpr size_t kFileHeaderBytes = 14;
// Rows handed to one vectored read (the system's limit of pieces per call).
constexpr size_t kRowsPerRead = 1024;

WORD Get16(const BYTE* b) { return static_cast<WORD>(b[0] | (b[1] << 8)); }

DWORD Get32(const BYTE* b) {
    return static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) | (static_cast<DWORD>(b[2]) << 16) |
           (static_cast<DWORD>(b[3]) << 24);
}

// Reads up to n bytes at offset; the count read, or -1.
ssize_t ReadAt(int fd, void* dest, size_t n, off_t at) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, static_cast<BYTE*>(dest) + got, n - got, at + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// Reads `rows` rows of rowBytes from offset `at` straight into their places in pixels: the
// file's first row is the image's bottom row. False when the file ends before them.
bool ReadRowsBottomUp(int fd, off_t at, BYTE* pixels, uint64_t rowBytes, uint64_t rows) {
    std::vector<iovec> iov;
    iov.reserve(kRowsPerRead);
    uint64_t row = 0, inRow = 0;  // where the next byte of the file goes (row in file order)
    while (row < rows) {
        iov.clear();
        for (uint64_t r = row; r < rows && iov.size() < kRowsPerRead; ++r) {
            const uint64_t skip = r == row ? inRow : 0;
            iov.push_back(iovec{pixels + (rows - 1 - r) * rowBytes + skip, static_cast<size_t>(rowBytes - skip)});
        }
        const ssize_t n = ::preadv(fd, iov.data(), static_cast<int>(iov.size()), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        const uint64_t done = inRow + static_cast<uint64_t>(n);
        row += done / rowBytes;
        inRow = done % rowBytes;
    }
    return true;
}

// Opens a file to read: IMG_E_FILENOTFOUND when there is no such file, E_FAIL when it cannot
// be read as one.
long OpenToRead(const char* fileName, int* fd, uint64_t* size) {
    int f;
    do {
        f = ::open(fileName, O_RDONLY | O_CLOEXEC);
    } while (f < 0 && errno == EINTR);
    struct stat st;
    if (f < 0) return ::stat(fileName, &st) != 0 ? IMG_E_FILENOTFOUND : E_FAIL;
    if (::fstat(f, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(f);
        return E_FAIL;
    }
    *fd = f;
    *size = static_cast<uint64_t>(st.st_size);
    return 0;
}

// Closes a file descriptor when it goes out of scope.
struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

void Put32(std::vector<BYTE>& v, size_t at, DWORD x) {
    v[at] = static_cast<BYTE>(x);
    v[at + 1] = static_cast<BYTE>(x >> 8);
    v[at + 2] = static_cast<BYTE>(x >> 16);
    v[at + 3] = static_cast<BYTE>(x >> 24);
}

void Put16(std::vector<BYTE>& v, size_t at, WORD x) {
    v[at] = static_cast<BYTE>(x);
    v[at + 1] = static_cast<BYTE>(x >> 8);
}

}  // namespace

BmpFile::~BmpFile() {
    CloseFile();
    delete m_defaultPalette;
}

long BmpFile::OpenFile(const char* fileName, os_buffer* buffer, int readMode) {
    CloseFile();
    if (fileName && *fileName) {
        if (readMode) return E_INVALIDARG;  // files are read through OpenToRead
        auto* cache = new (std::nothrow) CFileCache(kCacheSize);
        if (!cache) return E_OUTOFMEMORY;
        m_file = cache;
        long r = cache->Create(fileName);
        if (r < 0) CloseFile();
        return r;
    }
    if (!buffer) return E_INVALIDARG;
    auto* mem = new (std::nothrow) CFileMemory();
    if (!mem) return E_OUTOFMEMORY;
    m_file = mem;
    long r = mem->Open(buffer, readMode);
    if (r < 0) CloseFile();
    return r;
}

void BmpFile::CloseFile() {
    if (m_file) {
        m_file->Close();
        delete m_file;
        m_file = nullptr;
    }
}

long BmpFile::ReadHeaders(int fd, BmpFileHeader* fh, BmpInfoHeader* ih) {
    BYTE b[kHeadersBytes];
    const ssize_t got = ReadAt(fd, b, sizeof b, 0);
    if (got < 2) return IMG_E_READ;
    fh->type = Get16(b);
    if (fh->type != 0x4D42) return IMG_E_NOTBMP;
    if (got < static_cast<ssize_t>(sizeof b)) return IMG_E_READ;
    fh->size = Get32(b + 2);
    fh->reserved1 = Get16(b + 6);
    fh->reserved2 = Get16(b + 8);
    fh->offBits = Get32(b + 10);
    ih->size = Get32(b + 14);
    ih->width = static_cast<LONG>(Get32(b + 18));
    ih->height = static_cast<LONG>(Get32(b + 22));
    ih->planes = Get16(b + 26);
    ih->bitCount = Get16(b + 28);
    ih->compression = Get32(b + 30);
    ih->sizeImage = Get32(b + 34);
    ih->xPelsPerMeter = static_cast<LONG>(Get32(b + 38));
    ih->yPelsPerMeter = static_cast<LONG>(Get32(b + 42));
    ih->clrUsed = Get32(b + 46);
    ih->clrImportant = Get32(b + 50);
    if (ih->planes != 1 || ih->bitCount != 8) return IMG_E_BMPFORMAT;
    // Top-down rows, compressed rows and empty images are layouts this reader does not take.
    if (ih->width <= 0 || ih->height <= 0 || ih->compression != 0) return IMG_E_BMPFORMAT;
    return 0;
}

// Fills m_info from the headers of the open file.
long BmpFile::ReadInfo(int fd, BmpFileHeader* fh, BmpInfoHeader* ih) {
    std::memset(&m_info, 0, sizeof(m_info));
    long r = ReadHeaders(fd, fh, ih);
    if (r < 0) return r;
    m_info.height = static_cast<DWORD>(ih->height);
    m_info.width = static_cast<DWORD>(ih->width);
    m_info.pitch = static_cast<DWORD>(PaddedRow(ih->bitCount, static_cast<uint64_t>(ih->width)));
    m_info.bitsPerPixel = ih->bitCount;
    return r;
}

long BmpFile::getInfo(const char* fileName) {
    std::memset(&m_info, 0, sizeof(m_info));
    if (!fileName || !*fileName) return E_INVALIDARG;
    FdCloser file;
    uint64_t fileSize = 0;
    long r = OpenToRead(fileName, &file.fd, &fileSize);
    if (r < 0) return r;
    BmpFileHeader fh;
    BmpInfoHeader ih;
    return ReadInfo(file.fd, &fh, &ih);
}

// One open, one look at the headers, and the rows read straight into the new pixel block.
long BmpFile::readImage(const char* fileName) {
    std::memset(&m_info, 0, sizeof(m_info));
    if (!fileName || !*fileName) return E_INVALIDARG;
    FdCloser file;
    uint64_t fileSize = 0;
    long r = OpenToRead(fileName, &file.fd, &fileSize);
    if (r < 0) return r;
    BmpFileHeader fh;
    BmpInfoHeader ih;
    r = ReadInfo(file.fd, &fh, &ih);
    if (r < 0) return r;
    const uint64_t d = m_info.pitch;
    const uint64_t size = d * static_cast<uint64_t>(ih.height);
    // The rows must be in the file before anything is allocated for them.
    long failure = 0;
    if (static_cast<uint64_t>(fh.offBits) + size > fileSize) failure = IMG_E_READ;
    else if (size > kMaxPixelBytes) failure = E_OUTOFMEMORY;
    BYTE* pixels = failure ? nullptr : static_cast<BYTE*>(std::malloc(size));
    if (!failure && !pixels) failure = E_OUTOFMEMORY;
    if (!failure && !ReadRowsBottomUp(file.fd, static_cast<off_t>(fh.offBits), pixels, d,
                                      static_cast<uint64_t>(ih.height)))
        failure = IMG_E_READ;
    if (failure) {
        std::free(pixels);
        std::memset(&m_info, 0, sizeof(m_info));
        return failure;
    }
    m_info.pixels = pixels;
    m_info.dataSize = static_cast<DWORD>(size);
    return r;
}

long BmpFile::saveImage(os_buffer* buffer, const tagBASEIMGINFO* info) {
    if (!buffer) return E_INVALIDARG;
    return save(nullptr, buffer, info);
}

long BmpFile::saveImage(const char* fileName, const tagBASEIMGINFO* info) {
    if (!fileName || !*fileName) return E_INVALIDARG;
    return save(fileName, nullptr, info);
}

long BmpFile::save(const char* fileName, os_buffer* buffer, const tagBASEIMGINFO* info) {
    if (!info || !info->pixels) return E_INVALIDARG;
    m_info = *info;
    bool madePalette = false;
    if (!m_info.palette) {
        long r = CreateDefaultPalette();
        if (r < 0) {
            std::memset(&m_info, 0, sizeof(m_info));
            return r;
        }
        m_info.palette = m_defaultPalette;
        madePalette = true;
    }
    long r = saveImageInDIBFormat(fileName, buffer);
    if (madePalette) {
        delete m_defaultPalette;
        m_defaultPalette = nullptr;
    }
    std::memset(&m_info, 0, sizeof(m_info));
    return r;
}

long BmpFile::CreateDefaultPalette() {
    delete m_defaultPalette;
    m_defaultPalette = new (std::nothrow) ImgPalette();
    if (!m_defaultPalette) return E_OUTOFMEMORY;
    m_defaultPalette->entryCount = 256;
    for (int i = 0; i < 256; ++i) {
        BYTE v = static_cast<BYTE>(i);
        m_defaultPalette->entries[i] = ImgPaletteEntry{v, v, v, PC_NOCOLLAPSE};
    }
    return 0;
}

long BmpFile::CreateDIBHeader(std::vector<BYTE>* header) {
    const ImgPalette* pal = m_info.palette;
    if (!pal || !header || pal->entryCount == 0 || pal->entryCount > 256) return E_INVALIDARG;
    const DWORD entries = pal->entryCount;
    const uint64_t row = PaddedRow(8, m_info.width);
    const uint64_t imageSize = row * m_info.height;
    if (imageSize > 0xFFFFFFFFull - 54 - 4 * 256) return E_INVALIDARG;
    try {
        header->assign(40 + 4 * entries, 0);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    std::vector<BYTE>& h = *header;
    Put32(h, 0, 40);
    Put32(h, 4, m_info.width);
    Put32(h, 8, m_info.height);
    Put16(h, 12, 1);
    Put16(h, 14, 8);
    Put32(h, 16, 0);
    Put32(h, 20, static_cast<DWORD>(imageSize));
    Put32(h, 24, 0);
    Put32(h, 28, 0);
    Put32(h, 32, entries);
    Put32(h, 36, 0);
    for (DWORD i = 0; i < entries; ++i) {
        h[40 + 4 * i] = pal->entries[i].blue;
        h[40 + 4 * i + 1] = pal->entries[i].green;
        h[40 + 4 * i + 2] = pal->entries[i].red;
        h[40 + 4 * i + 3] = 0;
    }
    return 0;
}

// The whole file goes out as gathered writes: the headers, the colour table and the bottom row
// (copied behind them, so a picture of up to as many rows as one call takes pieces goes out in one
// call), then each row straight from the caller's pixels, bottom up, with its padding. A file made
// for a name takes the name only once every byte is written.
long BmpFile::saveImageInDIBFormat(const char* fileName, os_buffer* buffer) {
    long r = OpenFile(fileName, buffer, 0);
    if (r < 0) return r;
    std::vector<BYTE> header;
    r = CreateDIBHeader(&header);
    if (r < 0) {
        m_file->Discard();
        CloseFile();
        return r;
    }
    const DWORD entries = m_info.palette->entryCount;
    const uint64_t row = PaddedRow(8, m_info.width);
    const DWORD offBits = 54 + 4 * entries;
    const uint64_t fileSize = offBits + row * m_info.height;
    static const BYTE zeros[4] = {0, 0, 0, 0};
    const uint64_t pad = row - m_info.width;
    const size_t piecesPerRow = pad ? 2 : 1;
    std::vector<BYTE> head;
    std::vector<iovec> pieces;
    try {
        head.reserve(kFileHeaderBytes + header.size() + (m_info.height ? row : 0));
        head.assign(kFileHeaderBytes, 0);
        Put16(head, 0, 0x4D42);
        Put32(head, 2, static_cast<DWORD>(fileSize));
        Put32(head, 10, offBits);
        head.insert(head.end(), header.begin(), header.end());
        if (m_info.height) {
            const BYTE* bottom = m_info.pixels + (m_info.height - 1) * static_cast<uint64_t>(m_info.pitch);
            head.insert(head.end(), bottom, bottom + m_info.width);
            head.insert(head.end(), zeros, zeros + pad);
        }
        pieces.reserve(kPiecesPerWrite);
    } catch (const std::bad_alloc&) {
        m_file->Discard();
        CloseFile();
        return E_OUTOFMEMORY;
    }
    // As many pieces a call as the system takes in one.
    auto send = [&] {
        uint64_t expected = 0;
        for (const iovec& p : pieces) expected += p.iov_len;
        const long written = m_file->WriteGather(pieces.data(), static_cast<int>(pieces.size()));
        pieces.clear();
        return written >= 0 && static_cast<uint64_t>(written) == expected;
    };
    pieces.push_back(iovec{head.data(), head.size()});
    for (uint64_t y = m_info.height ? m_info.height - 1 : 0; r == 0 && y-- > 0;) {
        if (pieces.size() + piecesPerRow > kPiecesPerWrite && !send()) r = IMG_E_WRITE;
        pieces.push_back(iovec{m_info.pixels + y * m_info.pitch, m_info.width});
        if (pad) pieces.push_back(iovec{const_cast<BYTE*>(zeros), static_cast<size_t>(pad)});
    }
    if (r == 0 && !send()) r = IMG_E_WRITE;
    if (fileName) {
        if (r == 0 && m_file->Commit() != 0) r = IMG_E_WRITE;
        else if (r != 0) m_file->Discard();
    }
    CloseFile();
    return r;
}
