/*
 * Turns an 8-bit image into a bit stream of quantised DCT coefficients and back. The encoder
 * writes the level in the first 8 bits, then takes the blocks row by row: transform, divide by a
 * table made from the level, emit in zigzag order as run and value tokens. The decoder rebuilds
 * that table from the level and undoes the steps in reverse. Width and height are not in the
 * stream, so both sides must be given the same ones. Zero runs may cross block borders, so blocks
 * must be decoded in order.
 */
#include "sim/blockcode.h"

#include <cmath>

namespace camsim {
namespace {

struct Tables {
    int C[8][8];
    int zig[64][2];
    Tables() {
        const double pi = std::acos(-1.0);
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) {
                double c = (i == 0) ? std::sqrt(1.0 / 8) : std::sqrt(2.0 / 8);
                // Row i is a frequency and column j a sample, scaled by 512 to stay in integers:
                // row 0 is 181 throughout, and C[1][0] is 251.
                C[i][j] = int(std::lround(512.0 * c * std::cos((2 * j + 1) * i * pi / 16.0)));
            }
        // JPEG zigzag: walk the anti-diagonals, alternating direction.
        int n = 0;
        for (int s = 0; s < 15; ++s) {
            if (s % 2 == 0) {  // up-right: row decreasing
                for (int r = (s < 8 ? s : 7); r >= 0 && s - r < 8; --r) { zig[n][0] = r; zig[n][1] = s - r; ++n; }
            } else {
                for (int r = (s < 8 ? 0 : s - 7); r < 8 && s - r >= 0; ++r) { zig[n][0] = r; zig[n][1] = s - r; ++n; }
            }
        }
    }
};
const Tables& tables() {
    static const Tables t;
    return t;
}

// Two passes with a 512-fold table scale a value by 2^18, which this removes, rounding halves away
// from zero: 131072 gives 1 and -131072 gives -1.
int64_t roundShift(int64_t x) { return x >= 0 ? (x + 131072) >> 18 : -((131072 - x) >> 18); }

struct BitWriter {
    std::vector<uint8_t> out;
    uint8_t cur = 0;
    int mask = 0x80;
    void bits(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if ((v >> i) & 1) cur = uint8_t(cur | mask);
            mask >>= 1;
            if (!mask) { out.push_back(cur); cur = 0; mask = 0x80; }
        }
    }
    // Writes the last, partly filled byte, its unused low bits zero; on a byte border there is
    // nothing to add.
    void finish() { if (mask != 0x80) out.push_back(cur); }
};

struct BitReader {
    const uint8_t* data; size_t size; size_t pos = 0; uint8_t cur = 0; int mask = 0x80;
    uint32_t bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (mask == 0x80) {
                // Past the end the missing bits read as zeros. That makes a run token of length
                // one each time, so the remaining coefficients become 0.
                if (pos >= size) return v << (n - i);
                cur = data[pos++];
            }
            v = (v << 1) | ((cur & mask) ? 1u : 0u);
            mask >>= 1;
            if (!mask) mask = 0x80;
        }
        return v;
    }
};

int bitSize(int c) {
    int a = c < 0 ? -c : c, n = 1;
    while (a > (1 << n) - 1) ++n;
    return n;
}

}  // namespace

std::vector<uint8_t> blockImageEncode(int level, const uint8_t* px, int width, int height) {
    const Tables& t = tables();
    if (level < 0 || level > 25) level = 25;
    int q[8][8];
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) q[i][j] = 1 + (1 + i + j) * level;
    BitWriter w;
    w.bits(uint32_t(level), 8);
    int pending = 0;
    auto put = [&](int c) {
        if (c == 0) { ++pending; return; }
        // A run token is 00 and four bits of length minus one, so it covers 1 to 16 zeros; 20
        // zeros become a run of 16 and one of 4.
        while (pending > 0) {
            w.bits(0, 2);
            if (pending <= 16) { w.bits(uint32_t(pending - 1), 4); pending = 0; }
            else { w.bits(15, 4); pending -= 16; }
        }
        int n = bitSize(c);
        // The size token is 3 bits for sizes 1 and 2 (010, 011) and 4 bits for 3 to 10 (1000 to
        // 1111). No size token starts with 00, which marks a run.
        if (n <= 2) w.bits(uint32_t(n + 1), 3); else w.bits(uint32_t(n + 5), 4);
        // A negative value is shifted so that its top bit is clear: with size 3, 5 is written as
        // 101 and -5 as 010. The decoder tells the sign by that bit.
        w.bits(c > 0 ? uint32_t(c) : uint32_t(c + (1 << n) - 1), n);
    };
    const int bw = (width + 7) / 8, bh = (height + 7) / 8;
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            int64_t P[8][8], T[8][8];
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 8; ++j) {
                    int y = by * 8 + i, x = bx * 8 + j;
                    if (y >= height) y = height - 1;
                    if (x >= width) x = width - 1;
                    P[i][j] = int64_t(px[size_t(y) * size_t(width) + size_t(x)]) - 128;
                }
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 8; ++j) {
                    int64_t s = 0;
                    for (int k = 0; k < 8; ++k) s += P[i][k] * t.C[j][k];
                    T[i][j] = s;
                }
            for (int z = 0; z < 64; ++z) {
                int i = t.zig[z][0], j = t.zig[z][1];
                int64_t s = 0;
                for (int k = 0; k < 8; ++k) s += int64_t(t.C[i][k]) * T[k][j];
                int64_t f = roundShift(s) / q[i][j];
                // Ten bits are the largest size token. An all-black block at level 0 reaches -1024
                // and is cut to -1023.
                if (f > 1023) f = 1023;
                if (f < -1023) f = -1023;
                put(int(f));
            }
        }
    // Zeros are written only when a nonzero value follows, so this extra 1 pushes out the last
    // run. The decoder has all its coefficients by then and never reads it.
    put(1);
    w.finish();
    return w.out;
}

std::vector<uint8_t> blockImageDecode(const uint8_t* data, size_t size, int width, int height) {
    const Tables& t = tables();
    std::vector<uint8_t> img(size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0), 0);
    if (width <= 0 || height <= 0) return img;
    BitReader r{data, size};
    int level = int(r.bits(8));
    int64_t q[8][8];
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) q[i][j] = 1 + int64_t(1 + i + j) * level;
    int pending = 0;
    auto next = [&]() -> int64_t {
        if (pending > 0) { --pending; return 0; }
        uint32_t p = r.bits(2);
        // The zero returned now is the first of the run, so the stored length minus one is just
        // what is still pending.
        if (p == 0) { pending = int(r.bits(4)); return 0; }
        int size = (p == 1) ? int(r.bits(1)) + 1 : int(r.bits(2)) + 4 * int(p) - 5;
        uint32_t v = r.bits(size);
        if (v & (1u << (size - 1))) return int64_t(v);
        return int64_t(v) - (int64_t(1) << size) + 1;
    };
    const int bw = (width + 7) / 8, bh = (height + 7) / 8;
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            int64_t G[8][8] = {}, T[8][8];
            for (int z = 0; z < 64; ++z) {
                int i = t.zig[z][0], j = t.zig[z][1];
                G[i][j] = next() * q[i][j];
            }
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 8; ++j) {
                    int64_t s = 0;
                    for (int k = 0; k < 8; ++k) s += G[i][k] * t.C[k][j];
                    T[i][j] = s;
                }
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 8; ++j) {
                    int64_t s = 0;
                    for (int k = 0; k < 8; ++k) s += int64_t(t.C[k][i]) * T[k][j];
                    // Adds back the 128 the encoder took off; quantisation can push the sum
                    // outside a byte, hence the limits. An empty stream decodes to an even 128.
                    int64_t v = roundShift(s) + 128;
                    if (v < 0) v = 0;
                    if (v > 255) v = 255;
                    int y = by * 8 + i, x = bx * 8 + j;
                    if (y < height && x < width) img[size_t(y) * size_t(width) + size_t(x)] = uint8_t(v);
                }
        }
    return img;
}

}  // namespace camsim
