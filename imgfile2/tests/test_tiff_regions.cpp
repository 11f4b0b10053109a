// Reads of a region of a TIFF file into a region of an image: the decoder skips the rows before
// the region and starts each strip where the region enters it, whatever the compression.
#include "imgtest.h"

using imgtest::Image;
using testsupport::TempDir;

namespace {

// The region read of the file class, with the object's image set to the caller's buffer.
class RegionReader : public TiffFile {
public:
    long Read(const std::string& path, Image& into, const tiff_open_info& request) {
        m_info = into.info();
        const long r = read_tiff(path.c_str(), &request);
        m_info = tagBASEIMGINFO{};
        return r;
    }
};

struct RegionCase {
    const char* what;
    tiff_open_info request;
};

}  // namespace

TEST(TiffRegions, EveryRegionHoldsTheSameSourcePixelsAndNothingElseIsWritten) {
    TempDir dir;
    // 333 bytes a row: 30 rows a strip, so regions start and end inside strips.
    Image img = imgtest::Pattern(333, 97, 333, 0);
    const RegionCase cases[] = {
        {"inside one strip", {10, 3, 50, 20, 0, 0, 40, 17}},
        {"across two strips, starting mid-strip", {100, 40, 200, 70, 5, 7, 105, 37}},
        {"the last rows of the last strip", {0, 80, 333, 97, 0, 0, 333, 17}},
        {"clipped to the file and to the image", {300, 90, 10000, 10000, 1, 1, 400, 400}},
    };
    for (auto [compression, predictor] : {std::pair{1, 1}, {5, 1}, {5, 2}}) {
        const std::string path = dir.file("region.tif");
        tagBASEIMGINFO info = img.info();
        ASSERT_EQ(TiffFileWrite(path.c_str(), &info, compression, predictor), 0);
        for (const RegionCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", compression " << compression << " predictor " << predictor);
            Image dst;
            dst.width = dst.pitch = 120;
            dst.height = 50;
            dst.pixels.assign(120 * 50, 0xEE);
            RegionReader reader;
            ASSERT_EQ(reader.Read(path, dst, c.request), 0);
            const tiff_open_info& q = c.request;
            const int64_t w = std::min<int64_t>(std::min<int64_t>(q.srcRight, 333) - q.srcLeft,
                                                std::min<int64_t>(q.dstRight, 120) - q.dstLeft);
            const int64_t h = std::min<int64_t>(std::min<int64_t>(q.srcBottom, 97) - q.srcTop,
                                                std::min<int64_t>(q.dstBottom, 50) - q.dstTop);
            for (uint32_t y = 0; y < dst.height; ++y) {
                for (uint32_t x = 0; x < dst.width; ++x) {
                    const int64_t dx = int64_t(x) - q.dstLeft, dy = int64_t(y) - q.dstTop;
                    const bool inside = dx >= 0 && dy >= 0 && dx < w && dy < h;
                    const uint8_t want = inside ? img.at(uint32_t(q.srcLeft + dx), uint32_t(q.srcTop + dy)) : 0xEE;
                    ASSERT_EQ(dst.at(x, y), want) << "at " << x << "," << y;
                }
            }
        }
    }
}

TEST(TiffRegions, ARegionOutsideEitherImageIsRefused) {
    TempDir dir;
    Image img = imgtest::Pattern(40, 40);
    const std::string path = dir.file("outside.tif");
    tagBASEIMGINFO info = img.info();
    ASSERT_EQ(TiffFileWrite(path.c_str(), &info, 5, 2), 0);
    Image dst = imgtest::Pattern(10, 10);
    const std::vector<uint8_t> before = dst.pixels;
    RegionReader reader;
    EXPECT_EQ(reader.Read(path, dst, {40, 0, 50, 10, 0, 0, 10, 10}), TIFF_E_REGION);
    EXPECT_EQ(reader.Read(path, dst, {0, 0, 10, 10, 10, 0, 20, 10}), TIFF_E_REGION);
    EXPECT_EQ(dst.pixels, before);
}
