// TIFF files: opening the file or buffer, the header and the tag list (read and written), the
// description of the image from its tags, and the information read. Image reads are in
// tiffread.cpp, writes in tiffwrite.cpp, the row codecs in tiffcodec.cpp.
#include "imgfile2/tifffile.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "imgfile2/tiffcodec.h"
#include "imgfile2/tiffformat.h"

using namespace imgfile2;

namespace {

// Reads a TIFF's header and first directory into m_tags, turns those tags into a description of
// the image, and builds the same structures as bytes for writing. TOpenFile sets up m_file, and
// for reading it goes on through TReadHeader, which settles m_bigEndian, to TReadTags;
// tiff_readtags then works from m_tags. On the writing side, PutTag fills m_tags, and BuildTags
// and BuildHeader turn the tags and directory offset into file bytes. Tag values stay in host
// order in memory and change order only on the way in or out. File positions go through TSeek,
// which adds m_baseOffset.
uint16_t GetOrdered16(const BYTE* p, bool big) {
    return big ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t GetOrdered32(const BYTE* p, bool big) {
    // The casts come before the shifts because a BYTE promotes to signed int, and a first byte of
    // 0x80 or more shifted by 24 would run into the sign bit.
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
            uint16_t x = GetOrdered16(&v[i], big);
            std::memcpy(&v[i], &x, 2);
        }
    } else if (type == TIFF_LONG || type == TIFF_RATIONAL) {
        // A RATIONAL is two 32-bit numbers, so it is converted in 4-byte steps; reversing all 8
        // bytes would swap numerator and denominator.
        for (size_t i = 0; i + 4 <= v.size(); i += 4) {
            uint32_t x = GetOrdered32(&v[i], big);
            std::memcpy(&v[i], &x, 4);
        }
    }
    (void)size;
}

// Leaves v untouched and writes v.size() bytes to out, so the caller must provide that much room.
// Types without multi-byte numbers are copied as they stand.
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

}  // namespace

// ---------------------------------------------------------------------------------------------
// Files and the tag list

TiffFile::TiffFile() = default;

TiffFile::~TiffFile() { TCloseFile(); }

// A nonzero readMode opens fileName and ignores buffer. Otherwise a non-empty fileName is created,
// and buffer is used only without one. Whatever was open before is closed and its tags dropped, so
// PutTag calls belong after this one.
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
        // An empty file would otherwise ask for a cache of 0 bytes.
        if (cacheSize < 1) cacheSize = 1;
        auto* cache = new (std::nothrow) CFileCache(cacheSize);
        if (!cache) return E_OUTOFMEMORY;
        // Stored before Open is tried, so that TCloseFile can release the object on failure; the
        // other two branches do the same.
        m_file = cache;
        long r = cache->Open(fileName, 1);
        if (r < 0) {
            TCloseFile();
            return r;
        }
        r = TReadHeader();
        if (r < 0) TCloseFile();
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
    // The image starts where the buffer stands now, not necessarily at its beginning. Offsets
    // stored in the TIFF stay relative to this point, and TSeek adds it back.
    m_baseOffset = buffer->tell();
    long r = mem->Create(buffer);
    if (r < 0) TCloseFile();
    return r;
}

// Can be called repeatedly, since both pointers are nulled after deletion; TOpenFile relies on
// this when nothing is open yet. Pointers obtained from FindTag are dead afterwards, while m_desc
// is left alone.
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

// Returns 0 or -1, never the new position, and callers turn -1 into their own error code. The sum
// is checked against LONG_MAX because the file takes a long, which is only 32 bits wide on some
// platforms.
long TiffFile::TSeek(uint64_t offset) {
    if (!m_file) return -1;
    uint64_t at = m_baseOffset + offset;
    if (at > static_cast<uint64_t>(LONG_MAX)) return -1;
    return m_file->Seek(static_cast<long>(at), 0) < 0 ? -1 : 0;
}

// The byte order must be known before any number is read. For example, 4D 4D 00 2A 00 00 00 08
// sets m_bigEndian, passes the check for 42 and reads the directory at offset 8.
long TiffFile::TReadHeader() {
    BYTE h[8];
    if (TSeek(0) < 0 || m_file->Read(h, 8) != 8) return IMG_E_READ;
    if (h[0] == 'I' && h[1] == 'I')
        m_bigEndian = false;
    else if (h[0] == 'M' && h[1] == 'M')
        m_bigEndian = true;
    else
        return TIFF_E_NOTTIFFHEADER;
    if (GetOrdered16(h + 2, m_bigEndian) != 42) return TIFF_E_NOTTIFFHEADER;
    return TReadTags(GetOrdered32(h + 4, m_bigEndian));
}

// Keeps m_tags sorted by tag number with one entry per tag, which the binary searches need and
// which gives BuildTags the ascending order TIFF requires. A tag already present is replaced. The
// values are in host order, TypeSize(type) * count bytes long; with a null pointer the entry keeps
// its count but no bytes, and TagValue then answers TIFF_E_TAGTYPE.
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

// The pointer leads into m_tags, so it holds only until the list is next changed or cleared.
const TiffFile::Tag* TiffFile::FindTag(WORD tag) const {
    auto it = std::lower_bound(m_tags.begin(), m_tags.end(), tag, [](const Tag& a, WORD b) { return a.tag < b; });
    return it != m_tags.end() && it->tag == tag ? &*it : nullptr;
}

long TiffFile::TagValue(WORD tag, DWORD index, uint32_t* value, bool allowByte) const {
    const Tag* t = FindTag(tag);
    if (!t) return TIFF_E_TAGMISSING;
    const size_t size = static_cast<size_t>(TypeSize(t->type));
    // The index is tested against both the claimed count and the bytes really kept, as the two can
    // differ. Element 2 of a SHORT tag needs (2 + 1) * 2 = 6 bytes. Unknown types have size 0 and
    // end here too.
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

// An absent tag counts as success and leaves *value alone, so callers put the default there first.
// A tag that is present but unreadable is still an error.
long TiffFile::OptionalTagValue(WORD tag, DWORD* value) const {
    if (!FindTag(tag)) return 0;
    uint32_t v = 0;
    const long r = TagValue(tag, 0, &v);
    if (r < 0) return r;
    *value = v;
    return 0;
}

// Reads the one directory at dir and does not follow the offset of a next one. Entries may come in
// any order: each is inserted at its sorted place, and a repeated tag replaces the earlier one.
long TiffFile::TReadTags(uint64_t dir) {
    BYTE b[12];
    if (TSeek(dir) < 0 || m_file->Read(b, 2) != 2) return TIFF_E_DIRECTORY;
    const unsigned count = GetOrdered16(b, m_bigEndian);
    // Value blocks together can never be larger than the file; more means they overlap.
    uint64_t kept = 0;
    for (unsigned i = 0; i < count; ++i) {
        // Every entry is sought afresh, because fetching the values of the previous one may have
        // moved the file position.
        if (TSeek(dir + 2 + 12ull * i) < 0 || m_file->Read(b, 12) != 12) return TIFF_E_DIRECTORY;
        Tag t;
        t.tag = GetOrdered16(b, m_bigEndian);
        t.type = GetOrdered16(b + 2, m_bigEndian);
        t.count = GetOrdered32(b + 4, m_bigEndian);
        const uint64_t size = static_cast<uint64_t>(TypeSize(t.type)) * t.count;
        if (size == 0) {
            // Types this reader does not know keep no values.
        } else if (size <= 4) {
            // Up to 4 bytes of values stand in the entry itself, from the left of the field: two
            // SHORTs fit, three (6 bytes) are stored elsewhere and the field holds their offset.
            t.values.assign(b + 8, b + 8 + size);
        } else {
            const uint64_t at = GetOrdered32(b + 8, m_bigEndian);
            kept += size;
            // Checked before the resize, so a huge claimed count cannot cause an allocation larger
            // than the file. The running total limits many entries that point at the same block.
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

// ---------------------------------------------------------------------------------------------
// The description of the image

long TiffFile::tiff_readtags(Desc* d, bool needStrips) {
    *d = Desc();
    uint32_t v = 0;
    // Width and height are the two tags that must be present here. On any failure d stays partly
    // filled and should not be used.
    long r = TagValue(TAG_IMAGEWIDTH, 0, &v, false);
    if (r < 0) return r;
    d->width = v;
    r = TagValue(TAG_IMAGELENGTH, 0, &v, false);
    if (r < 0) return r;
    d->height = v;
    // Without the rows-per-strip tag the whole image is one strip.
    d->rowsPerStrip = d->height;
    if (FindTag(TAG_ROWSPERSTRIP)) {
        r = TagValue(TAG_ROWSPERSTRIP, 0, &v, false);
        if (r < 0) return r;
        // No strip can be longer than the image; 0 rows would be no strip at all, read as one.
        if (v != 0 && v < d->height) d->rowsPerStrip = v;
    }
    if ((r = ReadSampleTags(d)) < 0 || (r = OptionalTagValue(TAG_PLANARCONFIG, &d->planar)) < 0 ||
        (r = OptionalTagValue(TAG_COMPRESSION, &d->compression)) < 0)
        return r;
    if (d->compression != kCompressionNone && d->compression != kCompressionCcitt &&
        d->compression != kCompressionLzw && d->compression != kCompressionPackBits)
        return TIFF_E_COMPRESSION;
    if ((r = OptionalTagValue(TAG_PREDICTOR, &d->predictor)) < 0) return r;
    // The default follows the depth: 0 for 1-bit samples, 1 for the rest. It needs
    // firstBitsPerSample, so ReadSampleTags has to run first.
    d->photometric = d->firstBitsPerSample == 1 ? 0 : 1;
    if ((r = OptionalTagValue(TAG_PHOTOMETRIC, &d->photometric)) < 0) return r;
    if (const Tag* t = FindTag(TAG_COLORMAP)) {
        if (t->type != TIFF_SHORT) return TIFF_E_TAGTYPE;
        // Sized from the bytes kept, not from the count the entry claims, so the copy below stays
        // inside both buffers.
        d->colorMap.resize(t->values.size() / 2);
        if (!t->values.empty()) std::memcpy(d->colorMap.data(), t->values.data(), d->colorMap.size() * 2);
    }
    return needStrips ? ReadStripTags(d) : 0;
}

// Adds up the bits of one pixel. Three samples with the values 8, 8, 8 give 24; three samples with
// the single value 8 give 8 + 2 * 8 = 24 as well.
long TiffFile::ReadSampleTags(Desc* d) {
    uint32_t v = 0;
    long r = 0;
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
        // Values beyond the number of samples are ignored: four values for three samples count
        // only the first three.
        const uint64_t given = std::min<uint64_t>(t->count, spp);
        bits = 0;
        for (uint64_t i = 0; i < given; ++i) {
            r = TagValue(TAG_BITSPERSAMPLE, static_cast<DWORD>(i), &v);
            if (r < 0) return r;
            bits += v;
        }
        bits += (spp - given) * d->firstBitsPerSample;  // missing values repeat the first
    }
    // The sum is kept in 64 bits and capped here, so that tiff_info can narrow it to a WORD
    // without wrapping a huge depth into a small, plausible one.
    d->bitsPerPixel = bits > 0xFFFF ? 0xFFFF : static_cast<DWORD>(bits);
    return 0;
}

long TiffFile::ReadStripTags(Desc* d) {
    const Tag* t = FindTag(TAG_STRIPOFFSETS);
    if (!t) return TIFF_E_TAGMISSING;
    // Rejecting other types first also guarantees that the division by TypeSize below has a
    // nonzero divisor.
    if (t->type != TIFF_BYTE && t->type != TIFF_SHORT && t->type != TIFF_LONG) return TIFF_E_TAGTYPE;
    if (t->count == 0) return TIFF_E_NOSTRIPOFFSETS;
    // Arrays are as long as the values kept, whatever count the entry claims.
    const size_t offsets = std::min<size_t>(t->count, t->values.size() / TypeSize(t->type));
    if (offsets == 0) return TIFF_E_TAGTYPE;
    d->stripOffsets.resize(offsets);
    for (DWORD i = 0; i < offsets; ++i) {
        const long r = TagValue(TAG_STRIPOFFSETS, i, &d->stripOffsets[i]);
        if (r < 0) return r;
    }
    // Byte counts are optional, and a missing or unreadable one is no error: unreadable entries
    // become 0, which StartStrip takes as unknown. The array can be shorter than stripOffsets, so
    // check its size before indexing it by strip.
    if (const Tag* c = FindTag(TAG_STRIPBYTECOUNTS)) {
        const int size = TypeSize(c->type);
        const size_t counts = size && c->type != TIFF_ASCII && c->type != TIFF_RATIONAL
                                  ? std::min<size_t>(c->count, c->values.size() / size)
                                  : 0;
        d->stripByteCounts.resize(counts);
        for (DWORD i = 0; i < counts; ++i)
            if (TagValue(TAG_STRIPBYTECOUNTS, i, &d->stripByteCounts[i]) < 0) d->stripByteCounts[i] = 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Information

long TiffFile::getInfo(const char* fileName) {
    std::memset(&m_info, 0, sizeof(m_info));
    if (!fileName || !*fileName) return E_INVALIDARG;
    struct stat st;
    if (::stat(fileName, &st) != 0) return IMG_E_FILENOTFOUND;
    {
        // This first look at the byte-order mark lets a file of another kind be reported as
        // IMG_E_NOTTIFF, apart from the errors of a damaged TIFF. The block ends f's life before
        // tiff_info opens the same file again.
        CFileBasic f;
        long r = f.Open(fileName, 1);
        if (r < 0) return r;
        BYTE h[8];
        long got = 0;
        // A read may return fewer bytes than asked for, so it is repeated until 8 are there or
        // nothing more comes.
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

// Opens, describes and closes in one call, so anything this object had open, including its tags,
// is gone afterwards. *stats is written only on success. The strip arrays are not read, so an
// image with bad strip tags can still be described.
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

// ---------------------------------------------------------------------------------------------
// Writing the tag list and the header

long TiffFile::TWriteTags(uint32_t offset) {
    if (TSeek(offset) < 0) return IMG_E_WRITE;
    std::vector<BYTE> out;
    // The directory and its value blocks are built in memory first, so a failure there writes
    // nothing and success needs a single write.
    const long r = BuildTags(offset, &out);
    if (r < 0) return r;
    const long n = static_cast<long>(out.size());
    return m_file->Write(out.data(), n) == n ? 0 : IMG_E_WRITE;
}

// Lays out the entry count, 12 bytes per tag, the 4-byte next offset, then the value blocks in tag
// order. With 10 tags at offset 8 the directory takes 2 + 120 + 4 = 126 bytes, and the first block
// lands at 134. valueAt stays equal to offset + out.size().
long TiffFile::BuildTags(uint32_t offset, std::vector<BYTE>* directory) const {
    const size_t count = m_tags.size();
    const uint64_t dirSize = 2 + 12ull * count + 4;
    uint64_t valueAt = offset + dirSize;
    std::vector<BYTE>& out = *directory;
    out.assign(dirSize, 0);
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
            // TIFF offsets have 32 bits, so a block that would end beyond that range fails the
            // build.
            if (valueAt + t.values.size() > 0xFFFFFFFFull) return IMG_E_WRITE;
            Set32(e + 8, static_cast<uint32_t>(valueAt), m_bigEndian);
            const size_t at = out.size();
            // Growing the vector may move its storage and leave e dangling, so the entry is
            // completed before this and e is computed anew on each pass.
            out.resize(at + t.values.size());
            ValuesToFile(t.values, t.type, m_bigEndian, out.data() + at);
            valueAt += t.values.size();
        }
    }
    // The next directory offset (0) is already in place behind the entries.
    return 0;
}

// Seeks to the start itself, so it can be called after the directory has been written and its
// offset is known.
long TiffFile::TWriteHeader(uint32_t directoryOffset) {
    if (TSeek(0) < 0) return TIFF_E_HEADERWRITE;
    BYTE h[8];
    BuildHeader(directoryOffset, h);
    return m_file->Write(h, 8) == 8 ? 0 : TIFF_E_HEADERWRITE;
}

// Fills exactly 8 bytes. Little-endian with the directory at 8 gives 49 49 2A 00 08 00 00 00.
void TiffFile::BuildHeader(uint32_t directoryOffset, BYTE* header) const {
    header[0] = header[1] = m_bigEndian ? 'M' : 'I';
    Set16(header + 2, 42, m_bigEndian);
    Set32(header + 4, directoryOffset, m_bigEndian);
}
