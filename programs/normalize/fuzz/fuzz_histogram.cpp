// The statistics of a search area's grey-level histogram, as each image record gives one: the
// input is 256 pixel counts (four bytes each, at most the image's pixels) and the dark mean of the
// image before. Whatever the image, the means are grey levels (or the dark mean kept), the spread
// is a finite number not below 0, and the plot's height is the next hundred above the peak.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "programs/normalize/normalizelogic.h"
#include "testsupport/fuzzsupport.h"

namespace {

using fuzzsupport::check;

constexpr std::int64_t kImagePixels = 660 * 494;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    normalize::GreyHistogram histo{};
    std::int64_t total = 0, peak = 0;
    for (size_t i = 0; i < histo.size() && (i + 1) * 4 <= size; ++i) {
        std::uint32_t v = 0;
        std::memcpy(&v, data + i * 4, 4);
        const std::int64_t count = std::min<std::int64_t>(v % (kImagePixels + 1), kImagePixels - total);
        histo[i] = static_cast<std::int32_t>(count);
        total += count;
        peak = std::max(peak, count);
    }
    double previous = 0;
    if (size >= 1032) {
        std::memcpy(&previous, data + 1024, sizeof previous);
        if (!std::isfinite(previous)) previous = 0;
    }
    const normalize::HistogramStats s = normalize::HistogramStatistics(histo, previous);
    check(s.darkMean == previous || (s.darkMean >= 0 && s.darkMean <= 255));
    check(s.lightMean >= 0 && s.lightMean <= 255);
    check(std::isfinite(s.lightStdDev) && s.lightStdDev >= 0 && s.lightStdDev <= 256);
    check(s.scale > peak && s.scale <= peak + 100 && s.scale % 100 == 0);
    const int step = normalize::GridStep(s.scale);
    check(step >= 0 && step <= s.scale);
    if (total == 0) check(s.darkMean == previous && s.lightMean == 0 && s.lightStdDev == 0);
    return 0;
}
