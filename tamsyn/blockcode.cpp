/*
 * Compresses 8-bit grey images, and restores them, as 8 x 8 blocks: a cosine transform, division
 * by a table that grows with the level, then a variable-length bit code. The stream is the level
 * in 8 bits followed by the coefficients of the blocks, left to right and top to bottom, each
 * block in zigzag order. Width, height and coefficient count are not in the stream, so the
 * decoding side must be given the same values. Zero runs carry on from one block into the next, so
 * blocks cannot be decoded on their own.
 */
#include "tamsyn/blockcode.h"

#include <algorithm>
#include <cmath>

namespace tamsyn {

namespace {

// Rows of c are the orthonormal cosine basis scaled by 512 and rounded, so c[0][j] is 181.
// Applying c along both axes scales a block by 512 * 512 = 2^18, which roundDown18 takes out
// again.
struct Tables {
    int c[8][8];
    uint8_t zigzag[64][2];
    Tables() {
        const double pi = std::acos(-1.0);
        for (int i = 0; i < 8; ++i) {
            const double ci = i == 0 ? std::sqrt(1.0 / 8.0) : std::sqrt(2.0 / 8.0);
            for (int j = 0; j < 8; ++j)
                c[i][j] = static_cast<int>(std::lround(512.0 * ci * std::cos((2 * j + 1) * i * pi / 16.0)));
        }
        // Diagonals of constant row + column; even ones run up and to the right, odd ones down
        // and to the left.
        int k = 0;
        for (int s = 0; s <= 14; ++s) {
            // The bounds keep both row and column within 0 to 7: for s = 9 the rows run 2 to 7 and
            // the columns 7 to 2.
            const int lo = std::max(0, s - 7), hi = std::min(s, 7);
            if (s % 2 == 0) {
                for (int r = hi; r >= lo; --r) zigzag[k][0] = uint8_t(r), zigzag[k++][1] = uint8_t(s - r);
            } else {
                for (int r = lo; r <= hi; ++r) zigzag[k][0] = uint8_t(r), zigzag[k++][1] = uint8_t(s - r);
            }
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// x / 2^18 rounded to the nearest integer, halves away from zero.
inline int64_t roundDown18(int64_t x) { return x >= 0 ? (x + 131072) >> 18 : -((131072 - x) >> 18); }

// A mask of 0x80 means that the next bit needs a fresh byte. At the end of the data the mask stays
// there, so later reads keep giving 0.
class BitReader {
public:
    BitReader(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
    // The next n bits (n <= 16), most significant first; bits past the end read as 0.
    unsigned Read(int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i) {
            if (m_mask == 0x80) {
                if (m_pos >= m_size) return v << (n - i);
                m_byte = m_data[m_pos++];
            }
            v = (v << 1) | ((m_byte & m_mask) ? 1u : 0u);
            m_mask >>= 1;
            if (m_mask == 0) m_mask = 0x80;
        }
        return v;
    }

private:
    const BYTE* m_data;
    size_t m_size;
    size_t m_pos = 0;
    unsigned m_byte = 0;
    unsigned m_mask = 0x80;
};

// Appends to the caller's vector, which must outlive the writer. A partly filled byte reaches it
// through Finish, padded with zero bits.
class BitWriter {
public:
    explicit BitWriter(std::vector<BYTE>& out) : m_out(out) {}
    void Put(unsigned value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if ((value >> i) & 1u) m_byte |= m_mask;
            m_mask >>= 1;
            if (m_mask == 0) {
                m_out.push_back(static_cast<BYTE>(m_byte));
                m_byte = 0;
                m_mask = 0x80;
            }
        }
    }
    void Finish() {
        if (m_mask != 0x80) m_out.push_back(static_cast<BYTE>(m_byte));
        m_byte = 0;
        m_mask = 0x80;
    }

private:
    std::vector<BYTE>& m_out;
    unsigned m_byte = 0;
    unsigned m_mask = 0x80;
};

class CoefficientReader {
public:
    CoefficientReader(const BYTE* data, size_t size) : m_bits(data, size) {}
    unsigned Level() { return m_bits.Read(8); }
    int Next() {
        // A zero run was read whole by an earlier call; its remaining zeros are handed out before
        // more bits are taken.
        if (m_pendingZeros > 0) {
            --m_pendingZeros;
            return 0;
        }
        const unsigned p = m_bits.Read(2);
        if (p == 0) {
            // The four bits hold the run length less one, which is just what remains after the
            // zero returned here. Past the end of the data this gives endless zeros.
            m_pendingZeros = static_cast<int>(m_bits.Read(4));
            return 0;
        }
        // Prefix 01 plus one bit gives sizes 1 and 2, 10 plus two bits gives 3 to 6, and 11 plus
        // two bits gives 7 to 10.
        const int size = p == 1 ? static_cast<int>(m_bits.Read(1)) + 1 : static_cast<int>(m_bits.Read(2)) + 4 * int(p) - 5;
        const int v = static_cast<int>(m_bits.Read(size));
        // A leading 1 bit marks a positive value. With size 3, bits 101 are 5, while 010 is 2 - 8
        // + 1 = -5.
        return (v >> (size - 1)) & 1 ? v : v - (1 << size) + 1;
    }

private:
    BitReader m_bits;
    int m_pendingZeros = 0;
};

class CoefficientWriter {
public:
    explicit CoefficientWriter(std::vector<BYTE>& out) : m_bits(out) {}
    void Level(int level) { m_bits.Put(static_cast<unsigned>(level), 8); }
    // Zeros are just counted until a nonzero value follows. Magnitudes must not exceed 1023, since
    // the size prefix has no code beyond 10 bits.
    void Put(int c) {
        if (c == 0) {
            ++m_pendingZeros;
            return;
        }
        // Runs are written in pieces of at most 16: 20 zeros become 00 1111 and 00 0011.
        while (m_pendingZeros > 0) {
            m_bits.Put(0, 2);
            if (m_pendingZeros <= 16) {
                m_bits.Put(static_cast<unsigned>(m_pendingZeros - 1), 4);
                m_pendingZeros = 0;
            } else {
                m_bits.Put(15, 4);
                m_pendingZeros -= 16;
            }
        }
        const int magnitude = c < 0 ? -c : c;
        int n = 1;
        while (magnitude > (1 << n) - 1) ++n;
        if (n <= 2) m_bits.Put(static_cast<unsigned>(n + 1), 3);
        else m_bits.Put(static_cast<unsigned>(n + 5), 4);
        // For -5, n is 3 and the bits are -5 + 8 - 1 = 2, or 010, whose leading 0 tells the reader
        // it is negative.
        m_bits.Put(static_cast<unsigned>(c > 0 ? c : c + (1 << n) - 1), n);
    }
    void Finish() { m_bits.Finish(); }

private:
    BitWriter m_bits;
    int m_pendingZeros = 0;
};

// Steps widen towards high frequencies: level 0 gives 1 everywhere, level 25 gives 26 at the first
// coefficient and 376 at the last.
void QuantTable(int level, int64_t q[8][8]) {
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) q[i][j] = 1 + int64_t(1 + i + j) * level;
}

}  // namespace

namespace blockcode {
const int (&TransformMatrix())[8][8] { return tables().c; }
const uint8_t (&Zigzag())[64][2] { return tables().zigzag; }
int Quant(int level, int row, int column) { return 1 + (1 + row + column) * level; }

std::vector<BYTE> EncodeCoefficients(int level, const std::vector<int>& coefficients) {
    std::vector<BYTE> out;
    CoefficientWriter w(out);
    w.Level(level);
    for (int c : coefficients) w.Put(c);
    // The closing 1 pushes out any zeros still pending. It is not one of the caller's
    // coefficients.
    w.Put(1);
    w.Finish();
    return out;
}

// count must match what was encoded: one more would return the closing 1. A short stream is filled
// up with zeros.
std::vector<int> DecodeCoefficients(const std::vector<BYTE>& stream, size_t count, int* level) {
    CoefficientReader r(stream.data(), stream.size());
    const unsigned l = r.Level();
    if (level) *level = static_cast<int>(l);
    std::vector<int> out;
    for (size_t i = 0; i < count; ++i) out.push_back(r.Next());
    return out;
}
}  // namespace blockcode

// destination must hold width * height bytes, rows packed without padding. A null or empty source
// reads as level 0 and all-zero coefficients, which paints the image a uniform 128.
void BlockImageDecode(const BYTE* source, size_t codedSize, int width, int height, BYTE* destination) {
    if (!destination || width <= 0 || height <= 0) return;
    if (!source) codedSize = 0;
    const Tables& t = tables();
    CoefficientReader in(source, codedSize);
    int64_t q[8][8];
    QuantTable(static_cast<int>(in.Level()), q);

    const int blockRows = (height + 7) / 8, blockCols = (width + 7) / 8;
    for (int by = 0; by < blockRows; ++by) {
        for (int bx = 0; bx < blockCols; ++bx) {
            int64_t g[8][8];
            // All 64 coefficients are read even when the block hangs over the image edge;
            // otherwise the next block would start at the wrong place in the stream.
            for (int k = 0; k < 64; ++k) {
                const int i = t.zigzag[k][0], j = t.zigzag[k][1];
                g[i][j] = int64_t(in.Next()) * q[i][j];
            }
            int64_t tmp[8][8];
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 8; ++j) {
                    int64_t s = 0;
                    for (int k = 0; k < 8; ++k) s += g[i][k] * t.c[k][j];
                    tmp[i][j] = s;
                }
            for (int i = 0; i < 8; ++i) {
                const int y = by * 8 + i;
                if (y >= height) break;
                BYTE* row = destination + int64_t(y) * width;
                for (int j = 0; j < 8; ++j) {
                    const int x = bx * 8 + j;
                    if (x >= width) break;
                    int64_t s = 0;
                    for (int k = 0; k < 8; ++k) s += int64_t(t.c[k][i]) * tmp[k][j];
                    const int64_t v = roundDown18(s) + 128;
                    row[x] = static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v));
                }
            }
        }
    }
}

size_t BlockImageEncode(int level, const BYTE* source, int width, int height, std::vector<BYTE>& output,
                        size_t* written) {
    output.clear();
    // Any level out of range, negative ones included, becomes 25, the coarsest.
    if (level < 0 || level > 25) level = 25;
    const Tables& t = tables();
    int64_t q[8][8];
    QuantTable(level, q);
    CoefficientWriter out(output);
    out.Level(level);
    if (source && width > 0 && height > 0) {
        const int blockRows = (height + 7) / 8, blockCols = (width + 7) / 8;
        for (int by = 0; by < blockRows; ++by) {
            for (int bx = 0; bx < blockCols; ++bx) {
                int p[8][8];
                for (int i = 0; i < 8; ++i) {
                    // Blocks reaching past the image repeat its last row and column; the decoder
                    // drops those pixels. At width 10 the second block takes columns 8 and 9, then
                    // 9 six more times.
                    const int y = std::min(by * 8 + i, height - 1);
                    for (int j = 0; j < 8; ++j) {
                        const int x = std::min(bx * 8 + j, width - 1);
                        p[i][j] = int(source[int64_t(y) * width + x]) - 128;
                    }
                }
                int64_t tmp[8][8];
                for (int i = 0; i < 8; ++i)
                    for (int j = 0; j < 8; ++j) {
                        int64_t s = 0;
                        for (int k = 0; k < 8; ++k) s += int64_t(p[i][k]) * t.c[j][k];
                        tmp[i][j] = s;
                    }
                int64_t f[8][8];
                for (int i = 0; i < 8; ++i)
                    for (int j = 0; j < 8; ++j) {
                        int64_t s = 0;
                        for (int k = 0; k < 8; ++k) s += int64_t(t.c[i][k]) * tmp[k][j];
                        f[i][j] = roundDown18(s);
                    }
                for (int k = 0; k < 64; ++k) {
                    const int i = t.zigzag[k][0], j = t.zigzag[k][1];
                    // At level 25 the first step is 26, so -25 becomes 0 and -60 becomes -2, which
                    // decodes to -52.
                    const int64_t v = f[i][j] / q[i][j];  // truncated toward zero
                    // An all-black block at level 0 has a first coefficient of -1024, one beyond
                    // what the code can carry.
                    out.Put(static_cast<int>(std::clamp<int64_t>(v, -1023, 1023)));
                }
            }
        }
    }
    out.Put(1);
    // The last partial byte must be written out before the size is taken.
    out.Finish();
    if (written) *written = output.size();
    return output.size();
}

}  // namespace tamsyn
