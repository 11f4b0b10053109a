// The row codecs of the TIFF files: the decoder that turns the bytes of a strip into packed rows
// (uncompressed, CCITT modified Huffman, LZW, PackBits), the LZW encoder of the writer, and the
// packed-sample helpers both sides use. Internal to the image files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "local/talfile.h"
#include "platform/wintypes.h"

namespace imgfile2 {

constexpr int kLzwClear = 256, kLzwEoi = 257, kLzwFirst = 258, kLzwTableSize = 4096;

// Multiplier that spreads a sample of n bits over 0..255 (n = 1..7; 8 keeps the byte).
constexpr int kUnpackMul[9] = {0, 255, 85, 36, 17, 8, 4, 2, 1};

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

// Horizontal differencing of one packed row of `width` samples of `bits` bits each (8 and 24
// bits per pixel work bytewise): Difference before LZW encoding, Accumulate after decoding.
void DifferenceRow(BYTE* row, size_t rowBytes, uint64_t width, unsigned bits);
void AccumulateRow(BYTE* row, size_t rowBytes, uint64_t width, unsigned bits);

// Decodes the strips of one image row by row. The file stands at a strip's first byte when
// StartStrip is called; every row read then continues where the last one stopped. The bit codes
// (LZW, CCITT) are read from the strip's bytes in memory, fetched in large pieces (the strip's
// byte count at first) and never past the end of the file.
class TiffRowDecoder {
public:
    TiffRowDecoder(CFileCache* file, DWORD compression, uint64_t width, uint64_t fileSize);

    // byteCount: the strip's size as the file gives it (0 when unknown), the first piece fetched.
    void StartStrip(long strip, DWORD firstRow, uint64_t byteCount = 0);
    // Decodes the next row of the strip (rowBytes bytes of packed samples). A failure leaves the
    // decoder out of step: strip() is -1 until the next StartStrip.
    long ReadRow(BYTE* row, size_t rowBytes);

    long strip() const { return m_strip; }
    DWORD nextRow() const { return m_nextRow; }
    // A buffer of one packed row, kept between requests.
    long RowBuffer(size_t rowBytes, BYTE** row);

private:
    // One string of the LZW table. Its first bytes stand in `head` as they go to memory, so a
    // string of up to 8 bytes is written with one store; longer ones add the rest by walking
    // back through the prefixes.
    struct alignas(16) LzwEntry {
        uint64_t head;    // the first min(length, 8) bytes in memory order, zero after them
        uint16_t prefix;  // the string without its last byte
        uint16_t length;
        uint8_t last;     // the last byte
    };

    long DecodeRow(BYTE* row, size_t rowBytes);
    long ReadRawRow(BYTE* row, size_t rowBytes);
    long ReadPackBitsRow(BYTE* row, size_t rowBytes);
    long ReadLzwRow(BYTE* row, size_t rowBytes);
    long ReadCcittRow(BYTE* row, size_t rowBytes);
    long ReadCcittRun(int color, uint64_t room, uint64_t* run);
    long NextBits(int width, uint32_t* value);
    void TopUpBits(uint64_t* bits, int* count, int width);
    bool RefillLzwBits(uint64_t& bits, int& count, const BYTE*& in, size_t& pos, size_t& end, int width);
    bool FetchInput();
    void ResetLzwTable();
    void WriteLzwString(uint32_t code, BYTE* out) const;
    size_t PutLzwString(uint32_t code, BYTE* out, size_t room);

    CFileCache* m_file;
    DWORD m_compression;
    uint64_t m_width;
    uint64_t m_fileSize;
    DWORD m_nextRow = 0;  // row the decoder delivers next
    long m_strip = -1;    // strip it is in (-1: none yet)
    // Input bits not yet used: the top m_bitCount bits. The bits below them may already hold
    // the next input byte's first bits (the LZW loop loads whole words).
    uint64_t m_bitBuf = 0;
    int m_bitCount = 0;
    std::vector<BYTE> m_in;  // strip bytes fetched and not yet moved into m_bitBuf
    size_t m_inPos = 0, m_inEnd = 0;
    size_t m_fetch = 0;  // bytes the next fetch asks for

    LzwEntry m_table[kLzwTableSize];
    int m_nextFree = kLzwFirst;
    int m_codeWidth = 9;
    int m_prev = -1;
    bool m_ended = false;  // end of information seen
    BYTE m_str[kLzwTableSize];  // the part of a string that did not fit in its row
    int m_strLen = 0, m_strPos = 0;

    std::vector<BYTE> m_inRow;
};

// TIFF 6.0 LZW encoder: codes packed from the most significant bit; the strings of the table
// are found by hashing (string code, next byte). One encoder may code any number of strips, one
// after the other (Start ... Finish each).
class LzwEncoder {
public:
    LzwEncoder() {}  // the table is filled by Start, never zeroed before it
    void Start();
    void Feed(const BYTE* data, size_t n);
    void Finish();
    // The strip's code bytes, from Finish until the next Start.
    const BYTE* data() const { return m_out.get(); }
    size_t size() const { return m_outLen; }

private:
    // Open addressing over twice the table's codes, so a probe sequence stays short. A slot holds
    // its string's key (string code << 8 | next byte, 20 bits) above its code (12 bits), so one
    // load answers a probe; no key reaches 0xFFFFF (string codes end at 4094), so all ones marks
    // a free slot.
    static constexpr int kHashBits = 13;
    static constexpr unsigned kHashSize = 1u << kHashBits;
    static constexpr uint32_t kFree = 0xFFFFFFFFu;
    static constexpr int kCodeBits = 12;
    // Multiplicative hashing: neighbouring keys (the codes of one stretch of the table followed by
    // one byte) land far apart, so runs of used slots stay short.
    static unsigned SlotOf(uint32_t key) { return (key * 2654435761u) >> (32 - kHashBits); }
    void ResetTable();
    // Room for `more` bytes of output behind what is there.
    void Reserve(size_t more);

    uint32_t m_slots[kHashSize];
    int m_nextFree = kLzwFirst;
    int m_width = 9;
    int m_cur = -1;
    // Bits not yet stored: the low m_accBits bits of m_acc (the bits above them are stale).
    uint64_t m_acc = 0;
    int m_accBits = 0;
    std::unique_ptr<BYTE[]> m_out;  // m_outCap bytes, m_outLen of them the output so far
    size_t m_outCap = 0, m_outLen = 0;
};

}  // namespace imgfile2
