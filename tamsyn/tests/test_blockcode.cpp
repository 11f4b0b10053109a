// The 8x8 block image code: its tables, its tokens bit by bit, streams against the camera
// simulator's independent codec in both directions, and damaged or short streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sim/blockcode.h"
#include "tamsyn/blockcode.h"

using namespace tamsyn;

namespace {

std::string bitsOf(const std::vector<BYTE>& bytes) {
    std::string s;
    for (BYTE b : bytes)
        for (int i = 7; i >= 0; --i) s.push_back((b >> i) & 1 ? '1' : '0');
    return s;
}

std::vector<BYTE> bytesOf(const std::string& bits) {
    std::vector<BYTE> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') out[i / 8] |= BYTE(0x80 >> (i % 8));
    return out;
}

std::vector<BYTE> testImage(int w, int h, unsigned seed) {
    std::vector<BYTE> img(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // smooth shapes with some edges and noise, like a printed code under a lamp
            int v = 40 + (x * 3 + y * 2) % 180;
            if (((x / 9) + (y / 7)) % 3 == 0) v = 230;
            v += int((seed = seed * 1103515245u + 12345u) >> 28) - 8;
            img[size_t(y) * w + x] = BYTE(std::clamp(v, 0, 255));
        }
    return img;
}

TEST(BlockCodeTables, TransformZigzagAndQuantisation) {
    const auto& c = blockcode::TransformMatrix();
    const int row1[8] = {251, 213, 142, 50, -50, -142, -213, -251};
    const int row2[8] = {237, 98, -98, -237, -237, -98, 98, 237};
    const int row4[8] = {181, -181, -181, 181, 181, -181, -181, 181};
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(c[0][j], 181);
        EXPECT_EQ(c[1][j], row1[j]);
        EXPECT_EQ(c[2][j], row2[j]);
        EXPECT_EQ(c[4][j], row4[j]);
    }
    const auto& z = blockcode::Zigzag();
    const int first[8][2] = {{0, 0}, {0, 1}, {1, 0}, {2, 0}, {1, 1}, {0, 2}, {0, 3}, {1, 2}};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(z[k][0], first[k][0]) << k;
        EXPECT_EQ(z[k][1], first[k][1]) << k;
    }
    EXPECT_EQ(z[63][0], 7);
    EXPECT_EQ(z[63][1], 7);
    bool seen[8][8] = {};
    for (int k = 0; k < 64; ++k) seen[z[k][0]][z[k][1]] = true;
    for (auto& r : seen)
        for (bool s : r) EXPECT_TRUE(s);
    EXPECT_EQ(blockcode::Quant(25, 0, 0), 26);
    EXPECT_EQ(blockcode::Quant(25, 7, 7), 376);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(blockcode::Quant(0, i, 7 - i), 1);
}

TEST(BlockCodeTokens, WrittenBitByBitAndReadBack) {
    struct Case {
        std::vector<int> coefficients;
        std::string tokens;  // the bits after the level, before the closing coefficient
    };
    const std::string zeros16 = "001111";
    const Case cases[] = {
        {{3}, "01111"},
        {{-3}, "01100"},
        {{5}, "1000101"},
        {{-5}, "1000010"},
        {{1}, "0101"},
        {{-1}, "0100"},
        {{1023}, "1111" "1111111111"},
        {{-1023}, "1111" "0000000000"},
        {{0, 7}, "000000" "1000111"},
        {std::vector<int>(16, 0), zeros16},
        {std::vector<int>(20, 0), zeros16 + "000011"},
        {std::vector<int>(32, 0), zeros16 + zeros16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tokens);
        const std::vector<BYTE> stream = blockcode::EncodeCoefficients(7, c.coefficients);
        const std::string bits = bitsOf(stream);
        EXPECT_EQ(bits.substr(0, 8), "00000111");
        EXPECT_EQ(bits.substr(8, c.tokens.size()), c.tokens);
        EXPECT_EQ(bits.substr(8 + c.tokens.size(), 4), "0101");  // the closing coefficient 1
        EXPECT_EQ(stream.size(), (8 + c.tokens.size() + 4 + 7) / 8);
        int level = -1;
        std::vector<int> back = blockcode::DecodeCoefficients(stream, c.coefficients.size() + 1, &level);
        EXPECT_EQ(level, 7);
        std::vector<int> expect = c.coefficients;
        expect.push_back(1);
        EXPECT_EQ(back, expect);
    }
}

TEST(BlockCodeDecode, ShortAndOddStreams) {
    // one byte 0: level 0 and nothing else, so every block is flat grey
    const BYTE zero = 0;
    std::vector<BYTE> img(16 * 8, 1);
    BlockImageDecode(&zero, 1, 16, 8, img.data());
    for (BYTE p : img) EXPECT_EQ(p, 128);

    // a level above 25 is used as it is: level 200, DC coefficient 1 gives 201 x 181 x 181 / 2^18
    std::vector<BYTE> high = bytesOf("11001000" "0101");
    BlockImageDecode(high.data(), high.size(), 8, 8, img.data());
    for (int i = 0; i < 64; ++i) EXPECT_EQ(img[i], 153);

    // an empty stream, and no source at all, decode as flat grey without reading anything
    std::fill(img.begin(), img.end(), 7);
    BlockImageDecode(nullptr, 100, 16, 8, img.data());
    for (BYTE p : img) EXPECT_EQ(p, 128);
}

TEST(BlockCodeDecode, StopsAtTheEndOfItsBytes) {
    // A stream cut short: the missing coefficients read as zeros; the decoder never reads past
    // the bytes it was given (the copy ends exactly there, so a sanitizer build would see it).
    const int w = 660, h = 494;
    const std::vector<BYTE> src = testImage(w, h, 5);
    std::vector<BYTE> stream;
    BlockImageEncode(3, src.data(), w, h, stream);
    std::vector<BYTE> full(size_t(w) * h), cut(size_t(w) * h);
    BlockImageDecode(stream.data(), stream.size(), w, h, full.data());
    for (size_t keep : {size_t(1), size_t(2), stream.size() / 3, stream.size() - 1}) {
        SCOPED_TRACE(keep);
        std::vector<BYTE> part(stream.begin(), stream.begin() + long(keep));
        BlockImageDecode(part.data(), part.size(), w, h, cut.data());
        if (keep <= stream.size() / 3) {
            // the last block row lies beyond the cut, so it is flat
            for (int x = 0; x < 8; ++x) EXPECT_EQ(cut[size_t(h - 1) * w + x], 128);
        } else {
            // what the bytes held decodes as in the whole stream
            EXPECT_TRUE(std::equal(full.begin(), full.begin() + 8 * w, cut.begin()));
        }
    }
    // garbage decodes to something, within the image
    std::vector<BYTE> noise(5000);
    unsigned s = 9;
    for (BYTE& b : noise) b = BYTE((s = s * 1664525u + 1013904223u) >> 24);
    BlockImageDecode(noise.data(), noise.size(), 33, 17, cut.data());
}

TEST(BlockCodeRoundTrip, AgainstTheSimulatorsCodec) {
    // The simulator encodes as a camera does; both decoders must give the same pixels, and the
    // simulator must read our stream as we do.
    struct Case {
        int w, h, level;
    };
    const Case cases[] = {{8, 8, 0}, {16, 8, 0}, {37, 21, 5}, {640, 480, 12}, {660, 494, 25}, {336, 256, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " level " + std::to_string(c.level));
        const std::vector<BYTE> src = testImage(c.w, c.h, unsigned(c.w * 31 + c.h));
        const std::vector<uint8_t> simStream = camsim::blockImageEncode(c.level, src.data(), c.w, c.h);
        std::vector<BYTE> ours(size_t(c.w) * c.h);
        BlockImageDecode(simStream.data(), simStream.size(), c.w, c.h, ours.data());
        EXPECT_EQ(ours, camsim::blockImageDecode(simStream.data(), simStream.size(), c.w, c.h));

        std::vector<BYTE> stream;
        size_t written = 0;
        const size_t returned = BlockImageEncode(c.level, src.data(), c.w, c.h, stream, &written);
        EXPECT_EQ(returned, stream.size());
        EXPECT_EQ(written, stream.size());
        EXPECT_EQ(stream, simStream);
        BlockImageDecode(stream.data(), stream.size(), c.w, c.h, ours.data());
        EXPECT_EQ(ours, camsim::blockImageDecode(stream.data(), stream.size(), c.w, c.h));
        // and the pixels stay near the original; nearly exact at level 0
        int worst = 0;
        long total = 0;
        for (size_t i = 0; i < src.size(); ++i) {
            const int d = std::abs(int(src[i]) - int(ours[i]));
            worst = std::max(worst, d);
            total += d;
        }
        if (c.level == 0) {
            EXPECT_LE(worst, 2);
        }
        EXPECT_LE(total / long(src.size()), 4 + c.level);
    }
}

TEST(BlockCodeEncode, LevelsOutOfRangeAndBlackBlocks) {
    const std::vector<BYTE> black(64, 0);
    std::vector<BYTE> stream;
    BlockImageEncode(-1, black.data(), 8, 8, stream);
    EXPECT_EQ(stream[0], 25);
    BlockImageEncode(26, black.data(), 8, 8, stream);
    EXPECT_EQ(stream[0], 25);
    // level 0: the DC quotient of a black block is -1024, beyond the tokens; it is clamped
    BlockImageEncode(0, black.data(), 8, 8, stream);
    int level = -1;
    EXPECT_EQ(blockcode::DecodeCoefficients(stream, 1, &level), std::vector<int>{-1023});
    std::vector<BYTE> back(64, 99);
    BlockImageDecode(stream.data(), stream.size(), 8, 8, back.data());
    for (BYTE p : back) EXPECT_LE(p, 1);
}

}  // namespace
