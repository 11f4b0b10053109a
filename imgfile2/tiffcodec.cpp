#include "imgfile2/tiffcodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "imgfile2/ccitt_codes.h"
#include "imgfile2/imagefile.h"
#include "imgfile2/tiffformat.h"

namespace imgfile2 {

// ---------------------------------------------------------------------------------------------
// Horizontal differencing

void DifferenceRow(BYTE* row, size_t rowBytes, uint64_t width, unsigned bits) {
    if (bits == 8) {
        for (size_t k = rowBytes; k-- > 1;) row[k] = static_cast<BYTE>(row[k] - row[k - 1]);
        return;
    }
    const unsigned mask = (1u << bits) - 1u;
    for (uint64_t x = width; x-- > 1;) {
        unsigned s = (GetSample(row, x, bits) - GetSample(row, x - 1, bits)) & mask;
        SetSample(row, x, bits, s);
    }
}

void AccumulateRow(BYTE* row, size_t rowBytes, uint64_t width, unsigned bits) {
    if (bits == 8) {
        for (size_t i = 1; i < rowBytes; ++i) row[i] = static_cast<BYTE>(row[i] + row[i - 1]);
    } else if (bits == 24) {
        for (size_t i = 3; i < rowBytes; ++i) row[i] = static_cast<BYTE>(row[i] + row[i - 3]);
    } else {
        const unsigned mask = (1u << bits) - 1u;
        unsigned prev = GetSample(row, 0, bits);
        for (uint64_t x = 1; x < width; ++x) {
            unsigned s = (GetSample(row, x, bits) + prev) & mask;
            SetSample(row, x, bits, s);
            prev = s;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Row decoder

namespace {
// Pieces of strip fetched: the first one is the strip's own byte count within these bounds.
constexpr size_t kMinFetch = 4096, kMaxFetch = 1u << 20;

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

uint64_t Load8(const BYTE* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

void Store8(BYTE* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Eight input bytes as one number, the first byte on top.
uint64_t BigEndian8(const BYTE* p) {
    const uint64_t v = Load8(p);
    if constexpr (kLittleEndian) return __builtin_bswap64(v);
    return v;
}

// A word of string bytes in memory order: its byte i, and the word with byte i set to b.
uint8_t ByteOf(uint64_t head, unsigned i) {
    return static_cast<uint8_t>(kLittleEndian ? head >> (8 * i) : head >> (56 - 8 * i));
}
uint64_t WithByte(uint64_t head, unsigned i, uint8_t b) {
    return head | (kLittleEndian ? uint64_t{b} << (8 * i) : uint64_t{b} << (56 - 8 * i));
}
}  // namespace

TiffRowDecoder::TiffRowDecoder(CFileCache* file, DWORD compression, uint64_t width, uint64_t fileSize)
    : m_file(file), m_compression(compression), m_width(width), m_fileSize(fileSize) {
    for (int i = 0; i < 256; ++i) {
        const auto b = static_cast<uint8_t>(i);
        m_table[i] = LzwEntry{WithByte(0, 0, b), 0xFFFF, 1, b};
    }
}

void TiffRowDecoder::ResetLzwTable() {
    m_nextFree = kLzwFirst;
    m_codeWidth = 9;
    m_prev = -1;
}

void TiffRowDecoder::StartStrip(long strip, DWORD firstRow, uint64_t byteCount) {
    m_strip = strip;
    m_nextRow = firstRow;
    m_bitBuf = 0;
    m_bitCount = 0;
    m_inPos = m_inEnd = 0;
    m_fetch = static_cast<size_t>(std::clamp<uint64_t>(byteCount, kMinFetch, kMaxFetch));
    ResetLzwTable();
    m_ended = false;
    m_strLen = m_strPos = 0;
}

long TiffRowDecoder::RowBuffer(size_t rowBytes, BYTE** row) {
    try {
        if (m_inRow.size() < rowBytes) m_inRow.resize(rowBytes);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    *row = m_inRow.data();
    return 0;
}

long TiffRowDecoder::ReadRow(BYTE* row, size_t rowBytes) {
    const long r = DecodeRow(row, rowBytes);
    if (r < 0) {
        m_strip = -1;  // the stream is out of step; a later request starts the strip again
        return r;
    }
    ++m_nextRow;
    return 0;
}

long TiffRowDecoder::DecodeRow(BYTE* row, size_t rowBytes) {
    switch (m_compression) {
    case kCompressionNone: return ReadRawRow(row, rowBytes);
    case kCompressionCcitt: return ReadCcittRow(row, rowBytes);
    case kCompressionLzw: return ReadLzwRow(row, rowBytes);
    case kCompressionPackBits: return ReadPackBitsRow(row, rowBytes);
    default: return TIFF_E_COMPRESSION;
    }
}

// The next piece of the strip from where the file stands; false at the end of the file.
bool TiffRowDecoder::FetchInput() {
    const long at = m_file->Tell();
    if (at < 0 || static_cast<uint64_t>(at) >= m_fileSize) return false;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(m_fetch, m_fileSize - static_cast<uint64_t>(at)));
    try {
        if (m_in.size() < n) m_in.resize(n);
    } catch (...) {
        return false;
    }
    if (m_file->Read(m_in.data(), static_cast<long>(n)) != static_cast<long>(n)) return false;
    m_inPos = 0;
    m_inEnd = n;
    m_fetch = std::max(m_fetch, kMinFetch * 16);
    return true;
}

// Tops the bit buffer up byte by byte with the bytes fetched; the next piece of the strip is
// fetched only while the buffer holds fewer than `width` bits, so a strip's last code does not
// pull in the bytes after it. Fewer bits than asked for only at the end of the file.
void TiffRowDecoder::TopUpBits(uint64_t* bits, int* count, int width) {
    while (*count <= 56) {
        if (m_inPos == m_inEnd && (*count >= width || !FetchInput())) break;
        *bits |= uint64_t{m_in[m_inPos++]} << (56 - *count);
        *count += 8;
    }
}

long TiffRowDecoder::NextBits(int width, uint32_t* value) {
    if (m_bitCount < width) {
        TopUpBits(&m_bitBuf, &m_bitCount, width);
        if (m_bitCount < width) return IMG_E_READ;
    }
    *value = static_cast<uint32_t>(m_bitBuf >> (64 - width));
    m_bitBuf <<= width;
    m_bitCount -= width;
    return 0;
}

long TiffRowDecoder::ReadRawRow(BYTE* row, size_t rowBytes) {
    return m_file->Read(row, static_cast<long>(rowBytes)) == static_cast<long>(rowBytes) ? 0 : IMG_E_READ;
}

long TiffRowDecoder::ReadPackBitsRow(BYTE* row, size_t rowBytes) {
    size_t filled = 0;
    while (filled < rowBytes) {
        unsigned char h, b;
        if (m_file->NextChar(&h) < 0) return IMG_E_READ;
        if (h < 128) {
            // A literal run; bytes past the end of the row are read and dropped.
            for (int n = h + 1; n > 0; --n) {
                if (m_file->NextChar(&b) < 0) return IMG_E_READ;
                if (filled < rowBytes) row[filled++] = b;
            }
        } else if (h > 128) {
            if (m_file->NextChar(&b) < 0) return IMG_E_READ;
            size_t n = std::min<size_t>(257 - h, rowBytes - filled);
            std::memset(row + filled, b, n);
            filled += n;
        }
    }
    return 0;
}

// The string of a code written at out, first byte first.
void TiffRowDecoder::WriteLzwString(uint32_t code, BYTE* out) const {
    const LzwEntry& e = m_table[code];
    if (e.length <= 8) {
        std::memcpy(out, &e.head, e.length);
        return;
    }
    int c = e.prefix;
    out[e.length - 1] = e.last;
    for (int i = e.length - 2; i >= 8; --i) {
        out[i] = m_table[c].last;
        c = m_table[c].prefix;
    }
    Store8(out, e.head);
}

// Tops the LZW loop's bit buffer up from the strip bytes in memory: a word at a time while 8 of
// them are left (as many whole bytes as it takes; the bits below `count` are then the next
// byte's, which the next load puts there again), else byte by byte. False when the file ends
// before `width` bits.
inline bool TiffRowDecoder::RefillLzwBits(uint64_t& bits, int& count, const BYTE*& in, size_t& pos, size_t& end,
                                          int width) {
    if (end - pos >= 8) {
        bits |= BigEndian8(in + pos) >> count;
        const int n = (64 - count) >> 3;
        pos += static_cast<size_t>(n);
        count += 8 * n;
        return true;
    }
    m_inPos = pos;
    TopUpBits(&bits, &count, width);
    in = m_in.data();
    pos = m_inPos;
    end = m_inEnd;
    return count >= width;
}

// A string into the `room` bytes left of a row; the part that does not fit waits for the next
// row. Gives the bytes put into the row.
size_t TiffRowDecoder::PutLzwString(uint32_t code, BYTE* out, size_t room) {
    const size_t length = m_table[code].length;
    if (length <= room) {
        WriteLzwString(code, out);
        return length;
    }
    WriteLzwString(code, m_str);
    std::memcpy(out, m_str, room);
    m_strLen = static_cast<int>(length);
    m_strPos = static_cast<int>(room);
    return room;
}

// The decoding loop keeps the bit buffer, the input position and the table's state in locals
// and takes its codes straight from the fetched strip bytes, a word at a time: this loop is the
// whole cost of reading an LZW file.
long TiffRowDecoder::ReadLzwRow(BYTE* row, size_t rowBytes) {
    // First the end of the last row's last string.
    size_t filled = std::min<size_t>(static_cast<size_t>(m_strLen - m_strPos), rowBytes);
    std::memcpy(row, m_str + m_strPos, filled);
    m_strPos += static_cast<int>(filled);
    if (filled < rowBytes && m_ended) return IMG_E_READ;  // the strip ended before the row
    uint64_t bits = m_bitBuf;
    int count = m_bitCount;
    int nextFree = m_nextFree, width = m_codeWidth, prev = m_prev;
    LzwEntry* const table = m_table;
    // The previous code's string: its first bytes and its length.
    uint64_t prevHead = prev >= 0 ? table[prev].head : 0;
    unsigned prevLen = prev >= 0 ? table[prev].length : 0;
    const BYTE* in = m_in.data();
    size_t pos = m_inPos, end = m_inEnd;
    long result = 0;
    while (filled < rowBytes) {
        if (count < width && !RefillLzwBits(bits, count, in, pos, end, width)) {
            result = IMG_E_READ;
            break;
        }
        const auto code = static_cast<uint32_t>(bits >> (64 - width));
        bits <<= width;
        count -= width;
        if (code == kLzwClear) {
            nextFree = kLzwFirst;
            width = 9;
            prev = -1;
            continue;
        }
        if (code == kLzwEoi) {
            m_ended = true;
            result = IMG_E_READ;
            break;
        }
        if (prev < 0) {
            if (code > 255) {
                result = TIFF_E_CODE;
                break;
            }
            row[filled++] = static_cast<BYTE>(code);
            prev = static_cast<int>(code);
            prevHead = table[code].head;
            prevLen = 1;
            continue;
        }
        const auto free = static_cast<uint32_t>(nextFree);
        if (code > free || (code == free && nextFree >= kLzwTableSize)) {
            result = TIFF_E_CODE;
            break;
        }
        // The entry this code defines: the previous string and the first byte of this one (or
        // of the previous one, when the code is the entry being defined).
        uint64_t head = table[code].head;
        unsigned len = table[code].length;
        const uint8_t first = ByteOf(code == free ? prevHead : head, 0);
        const uint64_t madeHead = prevLen < 8 ? WithByte(prevHead, prevLen, first) : prevHead;
        if (code == free) {
            head = madeHead;
            len = prevLen + 1;
        }
        if (nextFree < kLzwTableSize) {
            LzwEntry& e = table[nextFree];
            e.head = madeHead;
            e.prefix = static_cast<uint16_t>(prev);
            e.length = static_cast<uint16_t>(prevLen + 1);
            e.last = first;
            ++nextFree;
            if (nextFree >= (1 << width) - 1 && width < 12) ++width;
        }
        // A short string goes into the row with one store while 8 bytes of the row are left.
        if (len <= 8 && rowBytes - filled >= 8) {
            Store8(row + filled, head);
            filled += len;
        } else {
            filled += PutLzwString(code, row + filled, rowBytes - filled);
        }
        prev = static_cast<int>(code);
        prevHead = head;
        prevLen = len;
    }
    m_inPos = pos;
    m_bitBuf = bits;
    m_bitCount = count;
    m_nextFree = nextFree;
    m_codeWidth = width;
    m_prev = prev;
    return result;
}

// One run of a colour (0 white, 1 black): make-up codes add up until a terminating code ends it.
// The run never reaches past `room` pixels.
long TiffRowDecoder::ReadCcittRun(int color, uint64_t room, uint64_t* run) {
    const ccitt::Tables& tables = ccitt::GetTables();
    *run = 0;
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
        *run += static_cast<unsigned>(value);
        if (*run > room) return TIFF_E_CODE;
        if (value < 64) return 0;  // a terminating code ends the run
    }
}

long TiffRowDecoder::ReadCcittRow(BYTE* row, size_t rowBytes) {
    // Every row starts on a byte boundary: the rest of the byte being read is dropped.
    m_bitBuf <<= m_bitCount & 7;
    m_bitCount &= ~7;
    std::memset(row, 0, rowBytes);
    uint64_t pos = 0;
    int color = 0;  // 0 white, 1 black
    while (pos < m_width) {
        uint64_t run = 0;
        long r = ReadCcittRun(color, m_width - pos, &run);
        if (r < 0) return r;
        if (color == 1) {
            for (uint64_t x = pos; x < pos + run; ++x) row[x >> 3] |= static_cast<BYTE>(0x80u >> (x & 7));
        }
        pos += run;
        color ^= 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// LZW encoder

namespace {

// Stores v at p, most significant byte first.
inline void StoreBigEndian32(BYTE* p, uint32_t v) {
    p[0] = static_cast<BYTE>(v >> 24);
    p[1] = static_cast<BYTE>(v >> 16);
    p[2] = static_cast<BYTE>(v >> 8);
    p[3] = static_cast<BYTE>(v);
}

}  // namespace

void LzwEncoder::ResetTable() {
    std::fill(std::begin(m_slots), std::end(m_slots), kFree);
    m_nextFree = kLzwFirst;
    m_width = 9;
}

void LzwEncoder::Reserve(size_t more) {
    if (m_outCap - m_outLen >= more) return;
    const size_t cap = std::max({m_outCap * 2, m_outLen + more, size_t{16384}});
    std::unique_ptr<BYTE[]> grown(new BYTE[cap]);
    if (m_outLen > 0) std::memcpy(grown.get(), m_out.get(), m_outLen);
    m_out = std::move(grown);
    m_outCap = cap;
}

void LzwEncoder::Start() {
    m_outLen = 0;
    m_cur = -1;
    ResetTable();
    // The clear code opens the strip.
    m_acc = kLzwClear;
    m_accBits = m_width;
}

// The loop keeps everything it changes in locals; a code goes into the bit accumulator, which
// stores 32 bits at a time once it holds that many.
void LzwEncoder::Feed(const BYTE* data, size_t n) {
    if (n == 0) return;
    // At most one code per byte (12 bits each), a clear code with every 3837 of them, and the
    // accumulator's bytes.
    Reserve(n * 2 + 16);
    size_t i = 0;
    uint32_t cur = m_cur < 0 ? data[i++] : static_cast<uint32_t>(m_cur);
    uint32_t nextFree = static_cast<uint32_t>(m_nextFree);
    int width = m_width;
    uint64_t acc = m_acc;
    int accBits = m_accBits;
    BYTE* out = m_out.get() + m_outLen;
    uint32_t* const slots = m_slots;
    auto emit = [&](uint32_t code, int bits) {
        acc = (acc << bits) | code;
        accBits += bits;
        if (accBits >= 32) {
            accBits -= 32;
            StoreBigEndian32(out, static_cast<uint32_t>(acc >> accBits));
            out += 4;
        }
    };
    for (; i < n; ++i) {
        const uint32_t b = data[i];
        const uint32_t key = (cur << 8) | b;
        unsigned slot = SlotOf(key);
        uint32_t entry = slots[slot];
        for (;;) {
            if ((entry >> kCodeBits) == key) break;
            if (entry == kFree) break;
            slot = (slot + 1) & (kHashSize - 1);
            entry = slots[slot];
        }
        if (entry != kFree) {
            cur = entry & ((1u << kCodeBits) - 1);
            continue;
        }
        // The current string followed by b is new: its code goes out and the string joins the
        // table, which starts again when it is full.
        emit(cur, width);
        slots[slot] = (key << kCodeBits) | nextFree;
        ++nextFree;
        if (nextFree > 4094) {
            emit(kLzwClear, 12);
            std::fill(slots, slots + kHashSize, kFree);
            nextFree = kLzwFirst;
            width = 9;
        } else if (nextFree == (1u << width)) {
            ++width;
        }
        cur = b;
    }
    m_cur = static_cast<int>(cur);
    m_nextFree = static_cast<int>(nextFree);
    m_width = width;
    m_acc = acc;
    m_accBits = accBits;
    m_outLen = static_cast<size_t>(out - m_out.get());
}

void LzwEncoder::Finish() {
    Reserve(16);
    BYTE* out = m_out.get() + m_outLen;
    auto put = [&](uint32_t code, int bits) {
        m_acc = (m_acc << bits) | code;
        m_accBits += bits;
        while (m_accBits >= 8) {
            m_accBits -= 8;
            *out++ = static_cast<BYTE>(m_acc >> m_accBits);
        }
    };
    put(0, 0);  // the whole bytes the accumulator holds
    if (m_cur >= 0) {
        put(static_cast<uint32_t>(m_cur), m_width);
        // A reader adds a table entry for this last code before it reads the end code, so the
        // end code goes at the width that entry brings.
        const int after = m_nextFree + 1;
        m_width = after < 512 ? 9 : after < 1024 ? 10 : after < 2048 ? 11 : 12;
        m_cur = -1;
    }
    put(kLzwEoi, m_width);
    if (m_accBits > 0) *out++ = static_cast<BYTE>(m_acc << (8 - m_accBits));
    m_outLen = static_cast<size_t>(out - m_out.get());
    m_acc = 0;
    m_accBits = 0;
}

}  // namespace imgfile2
