#include "imgfile2/bmpfile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr long kCacheSize = 32000;
// The largest pixel block a reader allocates (256 MiB); larger images are refused.
constexpr uint64_t kMaxPixelBytes = 1ull << 28;

uint64_t PaddedRow(uint64_t bits, uint64_t width) { return ((bits * width + 31) / 32) * 4; }

bool ReadExact(CFileBasic* f, void* dest, long n) { return f->Read(dest, n) == n; }

bool Read16(CFileBasic* f, WORD* v) {
    BYTE b[2];
    if (!ReadExact(f, b, 2)) return false;
    *v = static_cast<WORD>(b[0] | (b[1] << 8));
    return true;
}

bool Read32(CFileBasic* f, DWORD* v) {
    BYTE b[4];
    if (!ReadExact(f, b, 4)) return false;
    *v = static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) | (static_cast<DWORD>(b[2]) << 16) |
         (static_cast<DWORD>(b[3]) << 24);
    return true;
}

bool Write16(CFileBasic* f, WORD v) {
    BYTE b[2] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)};
    return f->Write(b, 2) == 2;
}

bool Write32(CFileBasic* f, DWORD v) {
    BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
    return f->Write(b, 4) == 4;
}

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
        long cacheSize = kCacheSize;
        if (readMode) {
            struct stat st;
            if (::stat(fileName, &st) != 0) return IMG_E_FILENOTFOUND;
            m_fileSize = static_cast<long>(st.st_size);
            // At least one byte, so an empty file reads short instead of failing for memory.
            if (m_fileSize < cacheSize) cacheSize = m_fileSize > 0 ? m_fileSize : 1;
        }
        auto* cache = new (std::nothrow) CFileCache(cacheSize);
        if (!cache) return E_OUTOFMEMORY;
        m_file = cache;
        long r = readMode ? cache->Open(fileName, 1) : cache->Create(fileName);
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

long BmpFile::GetBMPFileHeaders(BmpFileHeader* fh, BmpInfoHeader* ih) {
    if (!m_file || !fh || !ih) return E_UNEXPECTED;
    DWORD v32;
    if (!Read16(m_file, &fh->type)) return IMG_E_READ;
    if (fh->type != 0x4D42) return IMG_E_NOTBMP;
    if (!Read32(m_file, &fh->size) || !Read16(m_file, &fh->reserved1) || !Read16(m_file, &fh->reserved2) ||
        !Read32(m_file, &fh->offBits))
        return IMG_E_READ;
    if (!Read32(m_file, &ih->size)) return IMG_E_READ;
    if (!Read32(m_file, &v32)) return IMG_E_READ;
    ih->width = static_cast<LONG>(v32);
    if (!Read32(m_file, &v32)) return IMG_E_READ;
    ih->height = static_cast<LONG>(v32);
    if (!Read16(m_file, &ih->planes) || !Read16(m_file, &ih->bitCount) || !Read32(m_file, &ih->compression) ||
        !Read32(m_file, &ih->sizeImage))
        return IMG_E_READ;
    if (!Read32(m_file, &v32)) return IMG_E_READ;
    ih->xPelsPerMeter = static_cast<LONG>(v32);
    if (!Read32(m_file, &v32)) return IMG_E_READ;
    ih->yPelsPerMeter = static_cast<LONG>(v32);
    if (!Read32(m_file, &ih->clrUsed) || !Read32(m_file, &ih->clrImportant)) return IMG_E_READ;
    if (ih->planes != 1 || ih->bitCount != 8) return IMG_E_BMPFORMAT;
    // Top-down rows, compressed rows and empty images are layouts this reader does not take.
    if (ih->width <= 0 || ih->height <= 0 || ih->compression != 0) return IMG_E_BMPFORMAT;
    return 0;
}

long BmpFile::getInfo(const char* fileName) {
    std::memset(&m_info, 0, sizeof(m_info));
    long r = OpenFile(fileName, nullptr, 1);
    if (r < 0) return r;
    BmpFileHeader fh;
    BmpInfoHeader ih;
    r = GetBMPFileHeaders(&fh, &ih);
    CloseFile();
    if (r < 0) return r;
    m_info.height = static_cast<DWORD>(ih.height);
    m_info.width = static_cast<DWORD>(ih.width);
    m_info.pitch = static_cast<DWORD>(PaddedRow(ih.bitCount, static_cast<uint64_t>(ih.width)));
    m_info.bitsPerPixel = ih.bitCount;
    return r;
}

long BmpFile::readImage(const char* fileName) {
    long r = getInfo(fileName);
    if (r < 0) return r;
    r = OpenFile(fileName, nullptr, 1);
    if (r < 0) return r;
    BmpFileHeader fh;
    BmpInfoHeader ih;
    r = GetBMPFileHeaders(&fh, &ih);
    if (r < 0) {
        CloseFile();
        std::memset(&m_info, 0, sizeof(m_info));
        return r;
    }
    const uint64_t d = PaddedRow(ih.bitCount, static_cast<uint64_t>(ih.width));
    const uint64_t size = d * static_cast<uint64_t>(ih.height);
    // The rows must be in the file before anything is allocated for them.
    if (static_cast<uint64_t>(fh.offBits) + size > static_cast<uint64_t>(m_fileSize)) {
        CloseFile();
        std::memset(&m_info, 0, sizeof(m_info));
        return IMG_E_READ;
    }
    if (size > kMaxPixelBytes) {
        CloseFile();
        std::memset(&m_info, 0, sizeof(m_info));
        return E_OUTOFMEMORY;
    }
    BYTE* pixels = static_cast<BYTE*>(std::malloc(size));
    if (!pixels) {
        CloseFile();
        std::memset(&m_info, 0, sizeof(m_info));
        return E_OUTOFMEMORY;
    }
    if (m_file->Seek(fh.offBits, 0) < 0) {
        CloseFile();
        std::free(pixels);
        std::memset(&m_info, 0, sizeof(m_info));
        return E_OUTOFMEMORY;
    }
    // The file's first row is the bottom row.
    for (uint64_t y = static_cast<uint64_t>(ih.height); y-- > 0;) {
        if (m_file->Read(pixels + y * d, static_cast<long>(d)) != static_cast<long>(d)) {
            CloseFile();
            std::free(pixels);
            std::memset(&m_info, 0, sizeof(m_info));
            return IMG_E_READ;
        }
    }
    CloseFile();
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

long BmpFile::saveImageInDIBFormat(const char* fileName, os_buffer* buffer) {
    long r = OpenFile(fileName, buffer, 0);
    if (r < 0) return r;
    std::vector<BYTE> header;
    r = CreateDIBHeader(&header);
    if (r < 0) {
        CloseFile();
        return r;
    }
    const DWORD entries = m_info.palette->entryCount;
    const uint64_t row = PaddedRow(8, m_info.width);
    const DWORD offBits = 54 + 4 * entries;
    const uint64_t fileSize = offBits + row * m_info.height;
    r = 0;
    if (!Write16(m_file, 0x4D42) || !Write32(m_file, static_cast<DWORD>(fileSize)) || !Write16(m_file, 0) ||
        !Write16(m_file, 0) || !Write32(m_file, offBits) ||
        m_file->Write(header.data(), static_cast<long>(header.size())) != static_cast<long>(header.size())) {
        r = IMG_E_WRITE;
    }
    static const BYTE zeros[4] = {0, 0, 0, 0};
    const uint64_t pad = row - m_info.width;
    for (uint64_t y = m_info.height; r == 0 && y-- > 0;) {
        const BYTE* src = m_info.pixels + y * m_info.pitch;
        if (m_file->Write(src, m_info.width) != static_cast<long>(m_info.width) ||
            (pad && m_file->Write(zeros, static_cast<long>(pad)) != static_cast<long>(pad)))
            r = IMG_E_WRITE;
    }
    // The cached file writes its last bytes on close; a failure there is a short write too.
    if (r == 0 && fileName) {
        auto* cache = static_cast<CFileCache*>(m_file);
        if (cache->Seek(0, 1) != 0) r = IMG_E_WRITE;
    }
    CloseFile();
    return r;
}
