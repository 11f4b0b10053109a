// The 8x8 block image code: token bits, flat blocks, short streams and round trips.
#include "sim/blockcode.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace camsim;

TEST(CamsimBlockCode, OneZeroByteDecodesToFlatGrey) {
    const uint8_t stream[] = {0};
    std::vector<uint8_t> img = blockImageDecode(stream, 1, 16, 8);
    ASSERT_EQ(img.size(), 128u);
    for (uint8_t p : img) EXPECT_EQ(p, 128);
}

TEST(CamsimBlockCode, FlatBlockStream) {
    // level 0, 64 zero coefficients as four runs of 16 (00 1111), then the flushing 1 (010 1)
    std::vector<uint8_t> flat(64, 128);
    std::vector<uint8_t> s = blockImageEncode(0, flat.data(), 8, 8);
    EXPECT_EQ(s, (std::vector<uint8_t>{0x00, 0x3C, 0xF3, 0xCF, 0x50}));
}

TEST(CamsimBlockCode, DcTokensReadBack) {
    // DC 5 is 1000 101, DC -5 is 1000 010; a DC of +-5 moves the whole block by one grey level
    const uint8_t plus5[] = {0x00, 0x8A};
    const uint8_t minus5[] = {0x00, 0x84};
    for (uint8_t p : blockImageDecode(plus5, 2, 8, 8)) EXPECT_EQ(p, 129);
    for (uint8_t p : blockImageDecode(minus5, 2, 8, 8)) EXPECT_EQ(p, 127);
}

TEST(CamsimBlockCode, RoundTripAndEdgeBlocks) {
    // level 0 is near lossless; level 25 keeps the picture but loses detail
    struct Case { int w, h, level, maxError, maxMeanError; };
    const Case cases[] = {{64, 48, 0, 2, 1}, {660, 494, 0, 2, 1}, {37, 11, 0, 2, 1}, {64, 48, 25, 255, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " level " + std::to_string(c.level));
        std::vector<uint8_t> img(size_t(c.w) * size_t(c.h));
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) img[size_t(y) * size_t(c.w) + size_t(x)] = uint8_t(40 + (x * 3 + y * 2) % 150);
        std::vector<uint8_t> s = blockImageEncode(c.level, img.data(), c.w, c.h);
        EXPECT_EQ(s[0], c.level);
        std::vector<uint8_t> back = blockImageDecode(s.data(), s.size(), c.w, c.h);
        ASSERT_EQ(back.size(), img.size());
        int worst = 0;
        double sum = 0;
        for (size_t i = 0; i < img.size(); ++i) {
            int e = std::abs(int(back[i]) - int(img[i]));
            worst = std::max(worst, e);
            sum += e;
        }
        EXPECT_LE(worst, c.maxError);
        EXPECT_LE(sum / double(img.size()), c.maxMeanError);
        // a stream cut short still decodes, the rest as flat blocks
        std::vector<uint8_t> cut = blockImageDecode(s.data(), s.size() / 3, c.w, c.h);
        EXPECT_EQ(cut.size(), img.size());
    }
}
