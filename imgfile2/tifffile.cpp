#include "imgfile2/tifffile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imgfile2/ccitt_codes.h"

namespace {

constexpr long kCacheSize = 32000;
constexpr uint64_t kStripBufferMax = 32000;
// The largest image a reader allocates (256 M pixels); larger ones are refused for memory.
constexpr uint64_t kMaxPixels = 1ull << 28;
// How many output bytes one input byte can give at most, per compression; a file that claims
// more pixels than its bytes can give is short, and is refused before anything is allocated.
constexpr uint64_t kPackBitsRatio = 64;
constexpr uint64_t kLzwRatio = 4096;

constexpr WORD TIFF_BYTE = 1, TIFF_ASCII = 2, TIFF_SHORT = 3, TIFF_LONG = 4, TIFF_RATIONAL = 5;

constexpr WORD TAG_NEWSUBFILETYPE = 254, TAG_IMAGEWIDTH = 256, TAG_IMAGELENGTH = 257, TAG_BITSPERSAMPLE = 258,
               TAG_COMPRESSION = 259, TAG_PHOTOMETRIC = 262, TAG_STRIPOFFSETS = 273, TAG_SAMPLESPERPIXEL = 277,
               TAG_ROWSPERSTRIP = 278, TAG_STRIPBYTECOUNTS = 279, TAG_PLANARCONFIG = 284, TAG_PREDICTOR = 317,
               TAG_COLORMAP = 320;

constexpr int kLzwClear = 256, kLzwEoi = 257, kLzwFirst = 258, kLzwTableSize = 4096;

// Multiplier that spreads a sample of n bits over 0..255 (n = 1..7; 8 keeps the byte).
constexpr int kUnpackMul[9] = {0, 255, 85, 36, 17, 8, 4, 2, 1};

int TypeSize(WORD type) {
    switch (type) {
    case TIFF_BYTE:
    case TIFF_ASCII: return 1;
    case TIFF_SHORT: return 2;
    case TIFF_LONG: return 4;
    case TIFF_RATIONAL: return 8;
    default: return 0;
    }
}

uint16_t Get16(const BYTE* p, bool big) {
    return big ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const BYTE* p, bool big) {
    return big ? (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                     (static_cast<uint32_t>(p[2]) << 8) | p[3]
               : p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
                     (static_cast<uint32_t>(p[3]) << 24);
}
void Set16(BYTE* p, uint16_t v, bool big) {
    if (big) {
        p[0] = static_cast<BYTE>(v >> 8);
        p[1] = static_cast<BYTE>(v);
    } else {
        p[0] = static_cast<BYTE>(v);
        p[1] = static_cast<BYTE>(v >> 8);
    }
}
void Set32(BYTE* p, uint32_t v, bool big) {
    if (big) {
        p[0] = static_cast<BYTE>(v >> 24);
        p[1] = static_cast<BYTE>(v >> 16);
        p[2] = static_cast<BYTE>(v >> 8);
        p[3] = static_cast<BYTE>(v);
    } else {
        p[0] = static_cast<BYTE>(v);
        p[1] = static_cast<BYTE>(v >> 8);
        p[2] = static_cast<BYTE>(v >> 16);
        p[3] = static_cast<BYTE>(v >> 24);
    }
}

// Values are kept in host order; these convert a block between host order and file order.
void ValuesFromFile(std::vector<BYTE>& v, WORD type, bool big) {
    const int size = TypeSize(type);
    if (type == TIFF_SHORT) {
        for (size_t i = 0; i + 2 <= v.size(); i += 2) {
            uint16_t x = Get16(&v[i], big);
            std::memcpy(&v[i], &x, 2);
        }
    } else if (type == TIFF_LONG || type == TIFF_RATIONAL) {
        for (size_t i = 0; i + 4 <= v.size(); i += 4) {
            uint32_t x = Get32(&v[i], big);
            std::memcpy(&v[i], &x, 4);
        }
    }
    (void)size;
}

void ValuesToFile(const std::vector<BYTE>& v, WORD type, bool big, BYTE* out) {
    if (type == TIFF_SHORT) {
        for (size_t i = 0; i + 2 <= v.size(); i += 2) {
            uint16_t x;
            std::memcpy(&x, &v[i], 2);
            Set16(out + i, x, big);
        }
    } else if (type == TIFF_LONG || type == TIFF_RATIONAL) {
        for (size_t i = 0; i + 4 <= v.size(); i += 4) {
            uint32_t x;
            std::memcpy(&x, &v[i], 4);
            Set32(out + i, x, big);
        }
    } else if (!v.empty()) {
        std::memcpy(out, v.data(), v.size());
    }
}

// A sample of `bits` bits (1..8) at index i of a row packed from the most significant bit.
inline unsigned GetSample(const BYTE* row, uint64_t i, unsigned bits) {
    uint64_t bit = i * bits;
    unsigned v = 0;
    for (unsigned k = 0; k < bits; ++k, ++bit) v = (v << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
    return v;
}
inline void SetSample(BYTE* row, uint64_t i, unsigned bits, unsigned v) {
    uint64_t bit = i * bits;
    for (unsigned k = 0; k < bits; ++k, ++bit) {
        unsigned b = (v >> (bits - 1 - k)) & 1u;
        BYTE mask = static_cast<BYTE>(0x80u >> (bit & 7));
        if (b)
            row[bit >> 3] |= mask;
        else
            row[bit >> 3] &= static_cast<BYTE>(~mask);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Decoder state carried between row requests of one read.

struct TiffFile::Reader {
    DWORD nextRow = 0;   // row the decoder delivers next
    long strip = -1;     // strip it is in (-1: none yet)
    uint32_t bitBuf = 0;  // input bits not yet used (the low bitCount bits)
    int bitCount = 0;

    struct Entry {
        uint16_t prefix;
        uint8_t suffix;
        uint8_t first;
        uint16_t length;
    };
    Entry table[kLzwTableSize];
    int nextFree = kLzwFirst;
    int width = 9;
    int prev = -1;
    bool ended = false;  // end of information seen
    BYTE str[kLzwTableSize];
    int strLen = 0, strPos = 0;

    std::vector<BYTE> inRow;  // one decoded (packed) row

    Reader() {
        for (int i = 0; i < 256; ++i) table[i] = Entry{0xFFFF, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1};
    }
    void ResetTable() {
        nextFree = kLzwFirst;
        width = 9;
        prev = -1;
    }
};

// ---------------------------------------------------------------------------------------------
// LZW encoder: TIFF 6.0 LZW, codes packed from the most significant bit; strings are found
// through binary trees of children.

struct TiffFile::LzwEncoder {
    struct Node {
        uint8_t ch;
        int16_t lower, child, higher;
    };
    Node t[kLzwTableSize];
    int nextFree = kLzwFirst;
    int width = 9;
    int cur = -1;
    uint32_t acc = 0;
    int nacc = 0;
    std::vector<BYTE> out;

    static int WidthFor(int n) { return n < 512 ? 9 : n < 1024 ? 10 : n < 2048 ? 11 : 12; }

    void Put(int code) {
        acc = (acc << width) | static_cast<uint32_t>(code);
        nacc += width;
        while (nacc >= 8) {
            out.push_back(static_cast<BYTE>(acc >> (nacc - 8)));
            nacc -= 8;
        }
        acc &= (1u << nacc) - 1u;
    }
    void ResetTable() {
        for (int i = 0; i < 256; ++i) t[i].child = -1;
        nextFree = kLzwFirst;
        width = 9;
    }
    void Start() {
        out.clear();
        acc = 0;
        nacc = 0;
        cur = -1;
        ResetTable();
        Put(kLzwClear);
    }
    void Feed(const BYTE* data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = data[i];
            if (cur < 0) {
                cur = b;
                continue;
            }
            int16_t* link = &t[cur].child;
            int node = *link;
            while (node >= 0) {
                if (t[node].ch == b) break;
                link = b < t[node].ch ? &t[node].lower : &t[node].higher;
                node = *link;
            }
            if (node >= 0) {
                cur = node;
                continue;
            }
            Put(cur);
            t[nextFree] = Node{b, -1, -1, -1};
            *link = static_cast<int16_t>(nextFree);
            ++nextFree;
            if (nextFree > 4094) {
                width = 12;
                Put(kLzwClear);
                ResetTable();
            } else {
                width = WidthFor(nextFree);
            }
            cur = b;
        }
    }
    void Finish() {
        if (cur >= 0) {
            Put(cur);
            // A reader adds a table entry for this last code before it reads the end code, so the
            // end code goes at the width that entry brings.
            width = WidthFor(nextFree + 1);
            cur = -1;
        }
        Put(kLzwEoi);
        if (nacc > 0) out.push_back(static_cast<BYTE>(acc << (8 - nacc)));
        acc = 0;
        nacc = 0;
    }
};

// ---------------------------------------------------------------------------------------------

TiffFile::TiffFile() = default;

TiffFile::~TiffFile() { TCloseFile(); }

long TiffFile::TOpenFile(const char* fileName, os_buffer* buffer, int readMode) {
    TCloseFile();
    m_tags.clear();
    m_bigEndian = false;
    m_baseOffset = 0;
    if (readMode) {
        if (!fileName || !*fileName) return E_INVALIDARG;
        struct stat st;
        if (::stat(fileName, &st) != 0) return IMG_E_FILENOTFOUND;
        m_fileSize = static_cast<uint64_t>(st.st_size);
        long cacheSize = m_fileSize < static_cast<uint64_t>(kCacheSize) ? static_cast<long>(m_fileSize) : kCacheSize;
        if (cacheSize < 1) cacheSize = 1;
        auto* cache = new (std::nothrow) CFileCache(cacheSize);
        if (!cache) return E_OUTOFMEMORY;
        m_file = cache;
        long r = cache->Open(fileName, 1);
        if (r < 0) {
            TCloseFile();
            return r;
        }
        m_reader = new (std::nothrow) Reader();
        if (!m_reader) {
            TCloseFile();
            return E_OUTOFMEMORY;
        }
        r = TReadHeader();
        if (r < 0) {
            TCloseFile();
            return r;
        }
        return r;
    }
    if (fileName && *fileName) {
        auto* cache = new (std::nothrow) CFileCache(kCacheSize);
        if (!cache) return E_OUTOFMEMORY;
        m_file = cache;
        long r = cache->Create(fileName);
        if (r < 0) TCloseFile();
        return r;
    }
    if (!buffer) return E_INVALIDARG;
    auto* mem = new (std::nothrow) CFileMemory();
    if (!mem) return E_OUTOFMEMORY;
    m_file = mem;
    m_baseOffset = buffer->tell();
    long r = mem->Create(buffer);
    if (r < 0) TCloseFile();
    return r;
}

void TiffFile::TCloseFile() {
    delete m_reader;
    m_reader = nullptr;
    if (m_file) {
        m_file->Close();
        delete m_file;
        m_file = nullptr;
    }
    m_tags.clear();
}

long TiffFile::TSeek(uint64_t offset) {
    if (!m_file) return -1;
    uint64_t at = m_baseOffset + offset;
    if (at > static_cast<uint64_t>(LONG_MAX)) return -1;
    return m_file->Seek(static_cast<long>(at), 0) < 0 ? -1 : 0;
}

long TiffFile::TReadHeader() {
    BYTE h[8];
    if (TSeek(0) < 0 || m_file->Read(h, 8) != 8) return IMG_E_READ;
    if (h[0] == 'I' && h[1] == 'I')
        m_bigEndian = false;
    else if (h[0] == 'M' && h[1] == 'M')
        m_bigEndian = true;
    else
        return TIFF_E_NOTTIFFHEADER;
    if (Get16(h + 2, m_bigEndian) != 42) return TIFF_E_NOTTIFFHEADER;
    return TReadTags(Get32(h + 4, m_bigEndian));
}

void TiffFile::PutTag(WORD tag, WORD type, DWORD count, const void* values) {
    Tag t;
    t.tag = tag;
    t.type = type;
    t.count = count;
    const size_t size = static_cast<size_t>(TypeSize(type)) * count;
    if (size && values) t.values.assign(static_cast<const BYTE*>(values), static_cast<const BYTE*>(values) + size);
    auto it = std::lower_bound(m_tags.begin(), m_tags.end(), tag, [](const Tag& a, WORD b) { return a.tag < b; });
    if (it != m_tags.end() && it->tag == tag)
        *it = std::move(t);
    else
        m_tags.insert(it, std::move(t));
}

const TiffFile::Tag* TiffFile::FindTag(WORD tag) const {
    auto it = std::lower_bound(m_tags.begin(), m_tags.end(), tag, [](const Tag& a, WORD b) { return a.tag < b; });
    return it != m_tags.end() && it->tag == tag ? &*it : nullptr;
}

long TiffFile::TagValue(WORD tag, DWORD index, uint32_t* value, bool allowByte) const {
    const Tag* t = FindTag(tag);
    if (!t) return TIFF_E_TAGMISSING;
    const size_t size = static_cast<size_t>(TypeSize(t->type));
    if (index >= t->count || size == 0 || (index + 1) * size > t->values.size()) return TIFF_E_TAGTYPE;
    switch (t->type) {
    case TIFF_BYTE:
        if (!allowByte) return TIFF_E_TAGTYPE;
        *value = t->values[index];
        return 0;
    case TIFF_SHORT: {
        uint16_t v;
        std::memcpy(&v, &t->values[index * 2], 2);
        *value = v;
        return 0;
    }
    case TIFF_LONG: {
        uint32_t v;
        std::memcpy(&v, &t->values[index * 4], 4);
        *value = v;
        return 0;
    }
    default:
        return TIFF_E_TAGTYPE;
    }
}

long TiffFile::TReadTags(uint64_t dir) {
    BYTE b[12];
    if (TSeek(dir) < 0 || m_file->Read(b, 2) != 2) return TIFF_E_DIRECTORY;
    const unsigned count = Get16(b, m_bigEndian);
    // Value blocks together can never be larger than the file; more means they overlap.
    uint64_t kept = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (TSeek(dir + 2 + 12ull * i) < 0 || m_file->Read(b, 12) != 12) return TIFF_E_DIRECTORY;
        Tag t;
        t.tag = Get16(b, m_bigEndian);
        t.type = Get16(b + 2, m_bigEndian);
        t.count = Get32(b + 4, m_bigEndian);
        const uint64_t size = static_cast<uint64_t>(TypeSize(t.type)) * t.count;
        if (size == 0) {
            // Types this reader does not know keep no values.
        } else if (size <= 4) {
            t.values.assign(b + 8, b + 8 + size);
        } else {
            const uint64_t at = Get32(b + 8, m_bigEndian);
            kept += size;
            if (at + size > m_fileSize || kept > m_fileSize) return TIFF_E_DIRECTORY;
            try {
                t.values.resize(static_cast<size_t>(size));
            } catch (...) {
                return E_OUTOFMEMORY;
            }
            if (TSeek(at) < 0 || m_file->Read(t.values.data(), static_cast<long>(size)) != static_cast<long>(size))
                return TIFF_E_DIRECTORY;
        }
        ValuesFromFile(t.values, t.type, m_bigEndian);
        auto it = std::lower_bound(m_tags.begin(), m_tags.end(), t.tag, [](const Tag& a, WORD x) { return a.tag < x; });
        if (it != m_tags.end() && it->tag == t.tag)
            *it = std::move(t);
        else
            m_tags.insert(it, std::move(t));
    }
    return 0;
}

long TiffFile::tiff_readtags(Desc* d, bool needStrips) {
    *d = Desc();
    uint32_t v = 0;
    long r = TagValue(TAG_IMAGEWIDTH, 0, &v, false);
    if (r < 0) return r;
    d->width = v;
    r = TagValue(TAG_IMAGELENGTH, 0, &v, false);
    if (r < 0) return r;
    d->height = v;
    d->rowsPerStrip = d->height;
    if (FindTag(TAG_ROWSPERSTRIP)) {
        r = TagValue(TAG_ROWSPERSTRIP, 0, &v, false);
        if (r < 0) return r;
        // No strip can be longer than the image; 0 rows would be no strip at all, read as one.
        if (v != 0 && v < d->height) d->rowsPerStrip = v;
    }
    uint64_t spp = 1;
    if (FindTag(TAG_SAMPLESPERPIXEL)) {
        r = TagValue(TAG_SAMPLESPERPIXEL, 0, &v);
        if (r < 0) return r;
        spp = v;
    }
    d->samplesPerPixel = static_cast<DWORD>(spp);
    uint64_t bits = spp;  // 1 bit per sample when the tag is absent
    d->firstBitsPerSample = 1;
    if (const Tag* t = FindTag(TAG_BITSPERSAMPLE)) {
        r = TagValue(TAG_BITSPERSAMPLE, 0, &v);
        if (r < 0) return r;
        d->firstBitsPerSample = v;
        const uint64_t given = std::min<uint64_t>(t->count, spp);
        bits = 0;
        for (uint64_t i = 0; i < given; ++i) {
            r = TagValue(TAG_BITSPERSAMPLE, static_cast<DWORD>(i), &v);
            if (r < 0) return r;
            bits += v;
        }
        bits += (spp - given) * d->firstBitsPerSample;  // missing values repeat the first
    }
    d->bitsPerPixel = bits > 0xFFFF ? 0xFFFF : static_cast<DWORD>(bits);
    if (FindTag(TAG_PLANARCONFIG)) {
        r = TagValue(TAG_PLANARCONFIG, 0, &v);
        if (r < 0) return r;
        d->planar = v;
    }
    if (FindTag(TAG_COMPRESSION)) {
        r = TagValue(TAG_COMPRESSION, 0, &v);
        if (r < 0) return r;
        d->compression = v;
    }
    if (d->compression != 1 && d->compression != 2 && d->compression != 5 && d->compression != 32773)
        return TIFF_E_COMPRESSION;
    if (FindTag(TAG_PREDICTOR)) {
        r = TagValue(TAG_PREDICTOR, 0, &v);
        if (r < 0) return r;
        d->predictor = v;
    }
    d->photometric = d->firstBitsPerSample == 1 ? 0 : 1;
    if (FindTag(TAG_PHOTOMETRIC)) {
        r = TagValue(TAG_PHOTOMETRIC, 0, &v);
        if (r < 0) return r;
        d->photometric = v;
    }
    if (const Tag* t = FindTag(TAG_COLORMAP)) {
        if (t->type != TIFF_SHORT) return TIFF_E_TAGTYPE;
        d->colorMap.resize(t->values.size() / 2);
        if (!t->values.empty()) std::memcpy(d->colorMap.data(), t->values.data(), d->colorMap.size() * 2);
    }
    if (needStrips) {
        const Tag* t = FindTag(TAG_STRIPOFFSETS);
        if (!t) return TIFF_E_TAGMISSING;
        if (t->type != TIFF_BYTE && t->type != TIFF_SHORT && t->type != TIFF_LONG) return TIFF_E_TAGTYPE;
        if (t->count == 0) return TIFF_E_NOSTRIPOFFSETS;
        // Arrays are as long as the values kept, whatever count the entry claims.
        const size_t offsets = std::min<size_t>(t->count, t->values.size() / TypeSize(t->type));
        if (offsets == 0) return TIFF_E_TAGTYPE;
        d->stripOffsets.resize(offsets);
        for (DWORD i = 0; i < offsets; ++i) {
            r = TagValue(TAG_STRIPOFFSETS, i, &d->stripOffsets[i]);
            if (r < 0) return r;
        }
        if (const Tag* c = FindTag(TAG_STRIPBYTECOUNTS)) {
            const int size = TypeSize(c->type);
            const size_t counts = size && c->type != TIFF_ASCII && c->type != TIFF_RATIONAL
                                      ? std::min<size_t>(c->count, c->values.size() / size)
                                      : 0;
            d->stripByteCounts.resize(counts);
            for (DWORD i = 0; i < counts; ++i)
                if (TagValue(TAG_STRIPBYTECOUNTS, i, &d->stripByteCounts[i]) < 0) d->stripByteCounts[i] = 0;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Information and whole-image reads

long TiffFile::getInfo(const char* fileName) {
    std::memset(&m_info, 0, sizeof(m_info));
    if (!fileName || !*fileName) return E_INVALIDARG;
    struct stat st;
    if (::stat(fileName, &st) != 0) return IMG_E_FILENOTFOUND;
    {
        CFileBasic f;
        long r = f.Open(fileName, 1);
        if (r < 0) return r;
        BYTE h[8];
        long got = 0;
        while (got < 8) {
            long n = f.Read(h + got, 8 - got);
            if (n <= 0) break;
            got += n;
        }
        if (got < 8) return IMG_E_READ;
        if (!((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M'))) return IMG_E_NOTTIFF;
    }
    tiff_stats_info stats;
    long r = tiff_info(fileName, &stats);
    if (r < 0) return r;
    m_info.height = stats.height;
    m_info.width = stats.width;
    m_info.pitch = stats.width;
    m_info.bitsPerPixel = stats.bitsPerPixel;
    m_info.palette = nullptr;
    return r;
}

long TiffFile::tiff_info(const char* fileName, tiff_stats_info* stats) {
    if (!stats) return TIFF_E_NOSTATS;
    long r = TOpenFile(fileName, nullptr, 1);
    if (r < 0) return r;
    r = tiff_readtags(&m_desc, false);
    if (r >= 0) {
        *stats = tiff_stats_info();
        stats->width = m_desc.width;
        stats->height = m_desc.height;
        stats->bitsPerPixel = static_cast<WORD>(m_desc.bitsPerPixel);
        stats->photometric = static_cast<WORD>(m_desc.photometric);
    }
    TCloseFile();
    return r;
}

long TiffFile::CheckImageSize(const Desc& d) const {
    if (d.width == 0 || d.height == 0) return TIFF_E_STRIP;
    if (d.width > kStripBufferMax) return TIFF_E_NOSTRIPBUFFER;
    const uint64_t rowBytes = (static_cast<uint64_t>(d.width) * d.bitsPerPixel + 7) / 8;
    const uint64_t data = rowBytes * d.height;
    bool fits = true;
    switch (d.compression) {
    case 1: fits = data <= m_fileSize; break;
    case 2: fits = d.height <= m_fileSize; break;  // every row starts on a new byte
    case 5: fits = data <= m_fileSize * kLzwRatio; break;
    case 32773: fits = data <= m_fileSize * kPackBitsRatio; break;
    default: return TIFF_E_COMPRESSION;
    }
    if (!fits) return IMG_E_READ;
    return static_cast<uint64_t>(d.width) * d.height > kMaxPixels ? E_OUTOFMEMORY : 0;
}

long TiffFile::readImage(const char* fileName) {
    long r = getInfo(fileName);
    if (r < 0) return r;
    r = CheckImageSize(m_desc);
    if (r < 0) {
        std::memset(&m_info, 0, sizeof(m_info));
        return r;
    }
    const uint64_t size = static_cast<uint64_t>(m_info.width) * m_info.height;
    BYTE* pixels = static_cast<BYTE*>(std::malloc(size));
    if (!pixels) {
        std::memset(&m_info, 0, sizeof(m_info));
        return E_OUTOFMEMORY;
    }
    m_info.pixels = pixels;
    m_info.dataSize = static_cast<DWORD>(size);
    tiff_open_info req;
    req.srcRight = req.dstRight = static_cast<LONG>(m_info.width);
    req.srcBottom = req.dstBottom = static_cast<LONG>(m_info.height);
    r = read_tiff(fileName, &req);
    if (r < 0) {
        std::free(pixels);
        std::memset(&m_info, 0, sizeof(m_info));
    }
    return r;
}

long TiffFile::read_tiff(const char* fileName, const tiff_open_info* request) {
    if (!request) return TIFF_E_NOREADREQUEST;
    long r = TOpenFile(fileName, nullptr, 1);
    if (r < 0) return r;
    r = tiff_readtags(&m_desc, true);
    if (r >= 0) r = ReadTiff(request);
    TCloseFile();
    return r;
}

long TiffFile::ReadTiff(const tiff_open_info* req) {
    if (!req) return TIFF_E_NOREADREQUEST;
    if (!m_info.pixels) return TIFF_E_NOIMAGE;
    const Desc& d = m_desc;
    if (d.planar != 1) return TIFF_E_PLANAR;
    const DWORD bpp = d.bitsPerPixel;
    if (!((bpp >= 1 && bpp <= 8) || bpp == 24)) return TIFF_E_BITDEPTH;
    if (d.compression == 2 && bpp != 1) return TIFF_E_BITDEPTH;
    if (d.compression == 5 && d.predictor != 1 && d.predictor != 2) return TIFF_E_PREDICTOR;
    long r = CheckImageSize(d);
    if (r < 0) return r;

    // Clip the source to the file's image and the destination to the object's image.
    const int64_t sl = std::max<int64_t>(req->srcLeft, 0), st = std::max<int64_t>(req->srcTop, 0);
    const int64_t sr = std::min<int64_t>(req->srcRight, d.width), sb = std::min<int64_t>(req->srcBottom, d.height);
    const int64_t dl = std::max<int64_t>(req->dstLeft, 0), dt = std::max<int64_t>(req->dstTop, 0);
    const int64_t dr = std::min<int64_t>(req->dstRight, m_info.width);
    const int64_t db = std::min<int64_t>(req->dstBottom, m_info.height);
    const int64_t cw = std::min(sr - sl, dr - dl), ch = std::min(sb - st, db - dt);
    if (cw <= 0 || ch <= 0) return TIFF_E_REGION;

    // Grey map for single-sample images.
    BYTE map[256];
    bool useMap = false;
    if (d.samplesPerPixel == 1 && bpp <= 8) {
        if (d.photometric == 0) {
            for (int v = 0; v < 256; ++v) map[v] = static_cast<BYTE>(255 - v);
            useMap = true;
        } else if (d.photometric == 3 && !d.colorMap.empty()) {
            const size_t entries = size_t{1} << bpp;
            if (d.colorMap.size() < 3 * entries) return TIFF_E_TAGTYPE;
            auto intensity = [&](size_t k) {
                const uint32_t sum = static_cast<uint32_t>(d.colorMap[k]) + d.colorMap[entries + k] + d.colorMap[2 * entries + k];
                return static_cast<BYTE>((sum / 3) >> 8);
            };
            const int m = kUnpackMul[bpp];
            for (size_t k = 0; k < entries; ++k) {
                const size_t from = k * static_cast<size_t>(m);
                const size_t to = k + 1 < entries ? (k + 1) * static_cast<size_t>(m) : 256;
                for (size_t v = from; v < to && v < 256; ++v) map[v] = intensity(k);
            }
            useMap = true;
        }
    }

    // Strip buffer: rows of the file's width, at most 32000 bytes, halved while it cannot be had.
    uint64_t rows = std::min<uint64_t>(static_cast<uint64_t>(ch), kStripBufferMax / d.width);
    BYTE* strip = nullptr;
    while (rows > 0) {
        strip = static_cast<BYTE*>(std::malloc(rows * d.width));
        if (strip) break;
        rows /= 2;
    }
    if (!strip) return TIFF_E_NOSTRIPBUFFER;
    r = 0;
    for (int64_t done = 0; done < ch && r >= 0;) {
        const DWORD n = static_cast<DWORD>(std::min<int64_t>(static_cast<int64_t>(rows), ch - done));
        r = TReadImage(strip, static_cast<DWORD>(st + done), n);
        if (r < 0) break;
        for (DWORD i = 0; i < n; ++i) {
            BYTE* src = strip + static_cast<uint64_t>(i) * d.width + sl;
            BYTE* dst = m_info.pixels + static_cast<uint64_t>(dt + done + i) * m_info.pitch + dl;
            if (useMap)
                for (int64_t x = 0; x < cw; ++x) dst[x] = map[src[x]];
            else
                std::memcpy(dst, src, static_cast<size_t>(cw));
        }
        done += n;
    }
    std::free(strip);
    return r < 0 ? r : 0;
}

void TiffFile::ResetDecoder() {
    Reader& rd = *m_reader;
    rd.bitBuf = 0;
    rd.bitCount = 0;
    rd.ResetTable();
    rd.ended = false;
    rd.strLen = rd.strPos = 0;
}

long TiffFile::NextBits(int width, uint32_t* value) {
    Reader& rd = *m_reader;
    auto* cache = static_cast<CFileCache*>(m_file);
    while (rd.bitCount < width) {
        unsigned char c;
        // The file is always the cached file here: call it directly, not through the table.
        if (cache->CFileCache::NextChar(&c) < 0) return IMG_E_READ;
        rd.bitBuf = (rd.bitBuf << 8) | c;
        rd.bitCount += 8;
    }
    rd.bitCount -= width;
    *value = (rd.bitBuf >> rd.bitCount) & ((1u << width) - 1u);
    rd.bitBuf &= (1u << rd.bitCount) - 1u;
    return 0;
}

long TiffFile::TReadImage(BYTE* buffer, DWORD firstRow, DWORD rows) {
    if (!buffer) return TIFF_E_NOBUFFER;
    if (!m_reader || !m_file) return E_UNEXPECTED;
    const Desc& d = m_desc;
    if (d.planar != 1) return TIFF_E_PLANAR;
    if (static_cast<uint64_t>(firstRow) + rows > d.height || d.rowsPerStrip == 0) return TIFF_E_STRIP;
    const DWORD bpp = d.bitsPerPixel;
    if (!((bpp >= 1 && bpp <= 8) || bpp == 24)) return TIFF_E_BITDEPTH;
    const size_t rowBytes = static_cast<size_t>((static_cast<uint64_t>(d.width) * bpp + 7) / 8);
    Reader& rd = *m_reader;
    try {
        if (rd.inRow.size() < rowBytes) rd.inRow.resize(rowBytes);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    BYTE* in = rd.inRow.data();
    for (DWORD row = firstRow; row < firstRow + rows; ++row) {
        const DWORD strip = row / d.rowsPerStrip;
        if (strip >= d.stripOffsets.size()) return TIFF_E_STRIP;
        if (static_cast<long>(strip) != rd.strip || row < rd.nextRow) {
            if (TSeek(d.stripOffsets[strip]) < 0) return IMG_E_READ;
            ResetDecoder();
            rd.strip = static_cast<long>(strip);
            rd.nextRow = strip * d.rowsPerStrip;
        }
        while (rd.nextRow <= row) {
            long r = ReadRow(in, rowBytes);
            if (r < 0) {
                rd.strip = -1;  // the stream is out of step; a later request starts the strip again
                return r;
            }
            if (rd.nextRow == row) {
                if (d.compression == 5 && d.predictor == 2) {
                    if (bpp == 8) {
                        for (size_t i = 1; i < rowBytes; ++i) in[i] = static_cast<BYTE>(in[i] + in[i - 1]);
                    } else if (bpp == 24) {
                        for (size_t i = 3; i < rowBytes; ++i) in[i] = static_cast<BYTE>(in[i] + in[i - 3]);
                    } else {
                        const unsigned mask = (1u << bpp) - 1u;
                        unsigned prev = GetSample(in, 0, bpp);
                        for (uint64_t x = 1; x < d.width; ++x) {
                            unsigned s = (GetSample(in, x, bpp) + prev) & mask;
                            SetSample(in, x, bpp, s);
                            prev = s;
                        }
                    }
                }
                BYTE* out = buffer + static_cast<uint64_t>(row - firstRow) * d.width;
                if (bpp == 8) {
                    std::memcpy(out, in, d.width);
                } else if (bpp == 24) {
                    for (uint64_t x = 0; x < d.width; ++x) out[x] = in[3 * x];
                } else {
                    const int m = kUnpackMul[bpp];
                    for (uint64_t x = 0; x < d.width; ++x) out[x] = static_cast<BYTE>(GetSample(in, x, bpp) * m);
                }
            }
            ++rd.nextRow;
        }
    }
    return 0;
}

long TiffFile::ReadRow(BYTE* row, size_t rowBytes) {
    switch (m_desc.compression) {
    case 1: return ReadRawRow(row, rowBytes);
    case 2: return ReadCcittRow(row, rowBytes);
    case 5: return ReadLzwRow(row, rowBytes);
    case 32773: return ReadPackBitsRow(row, rowBytes);
    default: return TIFF_E_COMPRESSION;
    }
}

long TiffFile::ReadRawRow(BYTE* row, size_t rowBytes) {
    return m_file->Read(row, static_cast<long>(rowBytes)) == static_cast<long>(rowBytes) ? 0 : IMG_E_READ;
}

long TiffFile::ReadPackBitsRow(BYTE* row, size_t rowBytes) {
    auto* cache = static_cast<CFileCache*>(m_file);
    size_t filled = 0;
    while (filled < rowBytes) {
        unsigned char h, b;
        if (cache->NextChar(&h) < 0) return IMG_E_READ;
        if (h < 128) {
            // A literal run; bytes past the end of the row are read and dropped.
            for (int n = h + 1; n > 0; --n) {
                if (cache->NextChar(&b) < 0) return IMG_E_READ;
                if (filled < rowBytes) row[filled++] = b;
            }
        } else if (h > 128) {
            if (cache->NextChar(&b) < 0) return IMG_E_READ;
            size_t n = std::min<size_t>(257 - h, rowBytes - filled);
            std::memset(row + filled, b, n);
            filled += n;
        }
    }
    return 0;
}

long TiffFile::ReadLzwRow(BYTE* row, size_t rowBytes) {
    Reader& rd = *m_reader;
    size_t filled = 0;
    while (filled < rowBytes) {
        if (rd.strPos < rd.strLen) {
            size_t n = std::min<size_t>(static_cast<size_t>(rd.strLen - rd.strPos), rowBytes - filled);
            std::memcpy(row + filled, rd.str + rd.strPos, n);
            rd.strPos += static_cast<int>(n);
            filled += n;
            continue;
        }
        if (rd.ended) return IMG_E_READ;  // the strip ended before the row
        uint32_t code;
        long r = NextBits(rd.width, &code);
        if (r < 0) return r;
        if (code == kLzwClear) {
            rd.ResetTable();
            continue;
        }
        if (code == kLzwEoi) {
            rd.ended = true;
            continue;
        }
        if (rd.prev < 0) {
            if (code > 255) return TIFF_E_CODE;
            rd.str[0] = static_cast<BYTE>(code);
            rd.strLen = 1;
            rd.strPos = 0;
            rd.prev = static_cast<int>(code);
            continue;
        }
        if (code > static_cast<uint32_t>(rd.nextFree) || (code == static_cast<uint32_t>(rd.nextFree) && rd.nextFree >= kLzwTableSize))
            return TIFF_E_CODE;
        if (code == static_cast<uint32_t>(rd.nextFree)) {
            // The string being defined: the previous string and its own first byte.
            const Reader::Entry& p = rd.table[rd.prev];
            rd.table[rd.nextFree] = Reader::Entry{static_cast<uint16_t>(rd.prev), p.first, p.first,
                                                  static_cast<uint16_t>(p.length + 1)};
            ++rd.nextFree;
        } else if (rd.nextFree < kLzwTableSize) {
            const Reader::Entry& p = rd.table[rd.prev];
            rd.table[rd.nextFree] = Reader::Entry{static_cast<uint16_t>(rd.prev), rd.table[code].first, p.first,
                                                  static_cast<uint16_t>(p.length + 1)};
            ++rd.nextFree;
        }
        // Write the string of code, last byte first: straight into the row when it fits there,
        // else into the string buffer, from which the rest goes to the next row.
        const int len = rd.table[code].length;
        BYTE* outStr = static_cast<size_t>(len) <= rowBytes - filled ? row + filled : rd.str;
        int c = static_cast<int>(code);
        for (int i = len - 1; i >= 0; --i) {
            outStr[i] = rd.table[c].suffix;
            c = rd.table[c].prefix;
        }
        if (outStr == rd.str) {
            rd.strLen = len;
            rd.strPos = 0;
        } else {
            filled += static_cast<size_t>(len);
        }
        rd.prev = static_cast<int>(code);
        rd.width = rd.nextFree >= 2047 ? 12 : rd.nextFree >= 1023 ? 11 : rd.nextFree >= 511 ? 10 : 9;
    }
    return 0;
}

long TiffFile::ReadCcittRow(BYTE* row, size_t rowBytes) {
    Reader& rd = *m_reader;
    const uint64_t width = m_desc.width;
    // Every row starts on a byte boundary.
    rd.bitBuf = 0;
    rd.bitCount = 0;
    std::memset(row, 0, rowBytes);
    const ccitt::Tables& tables = ccitt::GetTables();
    uint64_t pos = 0;
    int color = 0;  // 0 white, 1 black
    while (pos < width) {
        uint64_t run = 0;
        for (;;) {
            int value = -1;
            unsigned code = 0;
            for (int len = 1; len <= ccitt::kMaxCodeLength; ++len) {
                uint32_t bit;
                long r = NextBits(1, &bit);
                if (r < 0) return r;
                code = (code << 1) | bit;
                value = tables.lookup[color][(1u << len) | code];
                if (value >= 0) break;
            }
            if (value < 0) return TIFF_E_CODE;
            run += static_cast<unsigned>(value);
            if (run > width - pos) return TIFF_E_CODE;
            if (value < 64) break;  // a terminating code ends the run
        }
        if (color == 1) {
            for (uint64_t x = pos; x < pos + run; ++x) row[x >> 3] |= static_cast<BYTE>(0x80u >> (x & 7));
        }
        pos += run;
        color ^= 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Writing

long TiffFile::saveImage(os_buffer* buffer, const tagBASEIMGINFO* info) {
    if (!buffer) return E_INVALIDARG;
    return saveImage(nullptr, buffer, info, 1, 1);
}

long TiffFile::saveImage(const char* fileName, const tagBASEIMGINFO* info) {
    return saveImage(fileName, nullptr, info, 1, 1);
}

long TiffFile::saveImage(const char* fileName, os_buffer* buffer, const tagBASEIMGINFO* info, int compression,
                         int predictor) {
    if (!info || (!buffer && (!fileName || !*fileName))) return E_INVALIDARG;
    if (!info->pixels) return E_INVALIDARG;
    m_info = *info;
    tiff_save_info req;
    req.left = 0;
    req.top = 0;
    req.right = static_cast<LONG>(std::min<DWORD>(info->width, 0x7FFFFFFF));
    req.bottom = static_cast<LONG>(std::min<DWORD>(info->height, 0x7FFFFFFF));
    req.bitsPerSample = static_cast<WORD>(std::min<DWORD>(info->bitsPerPixel, 0xFFFF));
    req.photometric = 1;
    req.byteOrder = 1;
    req.compression = static_cast<WORD>(compression < 0 || compression > 0xFFFF ? 0xFFFF : compression);
    req.predictor = static_cast<WORD>(predictor < 0 || predictor > 0xFFFF ? 0xFFFF : predictor);
    long r = save_tiff(buffer ? nullptr : fileName, buffer, &req);
    std::memset(&m_info, 0, sizeof(m_info));
    return r;
}

long TiffFile::save_tiff(const char* fileName, os_buffer* buffer, const tiff_save_info* request) {
    if (!request) return E_UNEXPECTED;
    TCloseFile();
    if (!m_info.pixels) return E_INVALIDARG;
    const int64_t W = m_info.width, H = m_info.height;
    tiff_save_info req = *request;
    if (!(req.left < W && req.right > 0 && req.top < H && req.bottom > 0)) return TIFF_E_REGION;
    req.left = static_cast<LONG>(std::max<int64_t>(req.left, 0));
    req.top = static_cast<LONG>(std::max<int64_t>(req.top, 0));
    req.right = static_cast<LONG>(std::min<int64_t>(req.right, W));
    req.bottom = static_cast<LONG>(std::min<int64_t>(req.bottom, H));
    if (req.left >= req.right || req.top >= req.bottom) return TIFF_E_STRIP;

    const bool toFile = fileName && *fileName;
    long r = TOpenFile(toFile ? fileName : nullptr, toFile ? nullptr : buffer, 0);
    if (r < 0) return r;
    m_bigEndian = req.byteOrder == 0;
    r = WriteTiff(&req);
    // The last bytes still sit in the file's buffer; a failure to write them is a short write.
    if (r >= 0 && toFile && m_file->Seek(0, 1) < 0) r = IMG_E_WRITE;
    TCloseFile();
    if (r < 0 && toFile) ::unlink(fileName);  // never leave a partly written file behind
    return r;
}

long TiffFile::WriteTiff(const tiff_save_info* req) {
    if (!req) return TIFF_E_NOSAVEREQUEST;
    const uint32_t w = static_cast<uint32_t>(req->right - req->left);
    const uint32_t h = static_cast<uint32_t>(req->bottom - req->top);
    const unsigned bits = req->bitsPerSample;
    if (bits > 8) return TIFF_E_BITSPERSAMPLE;
    if (bits == 0) return TIFF_E_BITDEPTH;
    if (req->predictor != 1 && req->predictor != 2) return TIFF_E_PREDICTOR;
    const uint64_t rowBytes = (static_cast<uint64_t>(w) * bits + 7) / 8;
    uint64_t rowsPerStrip = rowBytes >= 10000 ? 1 : 10000 / rowBytes;
    uint64_t rows = std::min<uint64_t>(rowsPerStrip, kStripBufferMax / w);
    BYTE* strip = nullptr;
    while (rows > 0) {
        strip = static_cast<BYTE*>(std::malloc(rows * w));
        if (strip) break;
        rows /= 2;
    }
    if (!strip) return TIFF_E_NOSTRIPBUFFER;
    rowsPerStrip = rows;

    const uint32_t rps32 = static_cast<uint32_t>(rowsPerStrip);
    const uint16_t compression = req->compression, one = 1, bps = static_cast<uint16_t>(bits),
                   predictor = req->predictor;
    PutTag(TAG_ROWSPERSTRIP, TIFF_LONG, 1, &rps32);
    PutTag(TAG_IMAGEWIDTH, TIFF_LONG, 1, &w);
    PutTag(TAG_IMAGELENGTH, TIFF_LONG, 1, &h);
    PutTag(TAG_COMPRESSION, TIFF_SHORT, 1, &compression);
    PutTag(TAG_PLANARCONFIG, TIFF_SHORT, 1, &one);
    PutTag(TAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, &one);
    PutTag(TAG_BITSPERSAMPLE, TIFF_SHORT, 1, &bps);
    PutTag(TAG_PREDICTOR, TIFF_SHORT, 1, &predictor);

    long r = 0;
    uint32_t offset = 8;
    const uint32_t fullStrips = static_cast<uint32_t>(h / rowsPerStrip);
    const uint32_t lastRows = static_cast<uint32_t>(h % rowsPerStrip);
    const uint32_t strips = fullStrips + (lastRows ? 1 : 0);
    for (uint32_t s = 0; s < strips && r >= 0; ++s) {
        const uint32_t n = s < fullStrips ? rps32 : lastRows;
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t y = static_cast<uint64_t>(req->top) + static_cast<uint64_t>(s) * rowsPerStrip + i;
            std::memcpy(strip + static_cast<uint64_t>(i) * w, m_info.pixels + y * m_info.pitch + req->left, w);
        }
        r = TWriteImageStrip(&offset, strip, s, n);
    }
    std::free(strip);
    if (r < 0) return r;
    const uint16_t photometric = req->photometric ? 1 : 0;
    const uint32_t zero = 0;
    PutTag(TAG_PHOTOMETRIC, TIFF_SHORT, 1, &photometric);
    PutTag(TAG_NEWSUBFILETYPE, TIFF_LONG, 1, &zero);
    r = TWriteTags(offset);
    if (r < 0) return r;
    return TWriteHeader(offset);
}

long TiffFile::TWriteImageStrip(uint32_t* offset, const BYTE* stripBuffer, DWORD strip, DWORD rows) {
    if (!stripBuffer) return TIFF_E_NOBUFFER;
    uint32_t rps, w, h, compression, planar, spp, bits;
    long r;
    if ((r = TagValue(TAG_ROWSPERSTRIP, 0, &rps, false)) < 0 || (r = TagValue(TAG_IMAGEWIDTH, 0, &w, false)) < 0 ||
        (r = TagValue(TAG_IMAGELENGTH, 0, &h, false)) < 0 || (r = TagValue(TAG_COMPRESSION, 0, &compression)) < 0 ||
        (r = TagValue(TAG_PLANARCONFIG, 0, &planar)) < 0 || (r = TagValue(TAG_SAMPLESPERPIXEL, 0, &spp)) < 0 ||
        (r = TagValue(TAG_BITSPERSAMPLE, 0, &bits)) < 0)
        return r;
    if (rps > h) rps = h;
    if (rps == 0 || strip >= (static_cast<uint64_t>(h) + rps - 1) / rps) return TIFF_E_STRIP;
    if (bits == 0 || bits > 8) return TIFF_E_BITDEPTH;
    if (compression != 1 && compression != 5) return TIFF_E_COMPRESSION;
    uint32_t predictor = 1;
    TagValue(TAG_PREDICTOR, 0, &predictor);
    if (TSeek(*offset) < 0) return IMG_E_WRITE;

    const size_t rowBytes = (static_cast<size_t>(w) * bits + 7) / 8;
    std::vector<BYTE> packed(rowBytes);
    std::unique_ptr<LzwEncoder> lzw;
    if (compression == 5) {
        lzw.reset(new (std::nothrow) LzwEncoder());
        if (!lzw) return E_OUTOFMEMORY;
        lzw->Start();
    }
    uint64_t written = 0;
    for (DWORD i = 0; i < rows; ++i) {
        const BYTE* src = stripBuffer + static_cast<uint64_t>(i) * w;
        if (bits == 8) {
            std::memcpy(packed.data(), src, rowBytes);
        } else {
            std::memset(packed.data(), 0, rowBytes);
            for (uint32_t x = 0; x < w; ++x) SetSample(packed.data(), x, bits, src[x] >> (8 - bits));
        }
        if (compression == 1) {
            if (m_file->Write(packed.data(), static_cast<long>(rowBytes)) != static_cast<long>(rowBytes)) {
                return IMG_E_WRITE;
            }
            written += rowBytes;
            continue;
        }
        if (predictor == 2) {
            if (bits == 8) {
                for (size_t k = rowBytes; k-- > 1;) packed[k] = static_cast<BYTE>(packed[k] - packed[k - 1]);
            } else {
                const unsigned mask = (1u << bits) - 1u;
                for (uint32_t x = w; x-- > 1;) {
                    unsigned s = (GetSample(packed.data(), x, bits) - GetSample(packed.data(), x - 1, bits)) & mask;
                    SetSample(packed.data(), x, bits, s);
                }
            }
        }
        lzw->Feed(packed.data(), rowBytes);
    }
    if (lzw) {
        lzw->Finish();
        const long n = static_cast<long>(lzw->out.size());
        r = m_file->Write(lzw->out.data(), n) == n ? 0 : IMG_E_WRITE;
        written = lzw->out.size();
        if (r < 0) return r;
    }
    if (written > 0xFFFFFFFFull - *offset) return IMG_E_WRITE;

    // Record the strip in StripOffsets and StripByteCounts.
    for (WORD tag : {TAG_STRIPOFFSETS, TAG_STRIPBYTECOUNTS}) {
        const Tag* t = FindTag(tag);
        std::vector<uint32_t> values;
        if (t) {
            values.resize(t->values.size() / 4);
            if (!values.empty()) std::memcpy(values.data(), t->values.data(), values.size() * 4);
        }
        if (values.size() < strip + 1) values.resize(strip + 1, 0);
        values[strip] = tag == TAG_STRIPOFFSETS ? *offset : static_cast<uint32_t>(written);
        PutTag(tag, TIFF_LONG, static_cast<DWORD>(values.size()), values.data());
    }
    *offset += static_cast<uint32_t>(written);
    return 0;
}

long TiffFile::TWriteTags(uint32_t offset) {
    if (TSeek(offset) < 0) return IMG_E_WRITE;
    const size_t count = m_tags.size();
    const uint64_t dirSize = 2 + 12ull * count + 4;
    uint64_t valueAt = offset + dirSize;
    std::vector<BYTE> out(dirSize, 0);
    Set16(out.data(), static_cast<uint16_t>(count), m_bigEndian);
    for (size_t i = 0; i < count; ++i) {
        const Tag& t = m_tags[i];
        BYTE* e = out.data() + 2 + 12 * i;
        Set16(e, t.tag, m_bigEndian);
        Set16(e + 2, t.type, m_bigEndian);
        Set32(e + 4, t.count, m_bigEndian);
        if (t.values.size() <= 4) {
            ValuesToFile(t.values, t.type, m_bigEndian, e + 8);
        } else {
            if (valueAt + t.values.size() > 0xFFFFFFFFull) return IMG_E_WRITE;
            Set32(e + 8, static_cast<uint32_t>(valueAt), m_bigEndian);
            const size_t at = out.size();
            out.resize(at + t.values.size());
            ValuesToFile(t.values, t.type, m_bigEndian, out.data() + at);
            valueAt += t.values.size();
        }
    }
    // The next directory offset (0) is already in place behind the entries.
    const long n = static_cast<long>(out.size());
    return m_file->Write(out.data(), n) == n ? 0 : IMG_E_WRITE;
}

long TiffFile::TWriteHeader(uint32_t directoryOffset) {
    if (TSeek(0) < 0) return TIFF_E_HEADERWRITE;
    BYTE h[8];
    h[0] = h[1] = m_bigEndian ? 'M' : 'I';
    Set16(h + 2, 42, m_bigEndian);
    Set32(h + 4, directoryOffset, m_bigEndian);
    return m_file->Write(h, 8) == 8 ? 0 : TIFF_E_HEADERWRITE;
}
