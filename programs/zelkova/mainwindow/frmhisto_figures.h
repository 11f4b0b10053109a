// The histogram window's figures without a window: the grey-level counts of a region of an image,
// their peaks, median, extremes and the top of the count axis, and the value labels' texts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelkova {

inline constexpr int kGreyLevels = 256;

// The rectangle the region object reports.
struct HistoRegion {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// What the image report measures over a region: the counts of its half-open rectangle, the mean
// level and the spread it reports as the standard deviation.
struct HistoStatistics {
    std::array<std::int32_t, kGreyLevels> counts{};
    double mean = 0;
    double stdDev = 0;
};

// The measurement of a region; nothing when the image could not measure it.
using HistoStatisticsSource = std::function<std::optional<HistoStatistics>(const HistoRegion&)>;

struct HistoFigures {
    std::vector<std::int32_t> histogram{0};  // 256 counts, or a single zero entry when nothing was computed
    std::int32_t highPeak = 0;
    std::int32_t lowPeak = 0;
    std::int32_t scaleMax = 0;
    std::int32_t minLevel = 0;
    std::int32_t maxLevel = 0;
    std::int32_t median = 0;
    // Of the last update only: 0 when it measured nothing.
    double mean = 0;
    double stdDev = 0;

    bool hasBars() const { return histogram.size() == kGreyLevels; }
};

// Recomputes the figures of a region. A region without width or height, or one the image could
// not measure, empties the histogram and shows no mean or spread; the other figures stay.
void UpdateHistoFigures(HistoFigures& f, const HistoRegion& region, const HistoStatisticsSource& measure);

// The value labels' texts, in the window's patterns.
struct HistoTexts {
    std::string hiPeak, lowPeak, mean, median, stdDev, minMax;
};
HistoTexts HistoFigureTexts(const HistoFigures& f);

// The count axis: the grid and its labels every tenth of the scale maximum (halves to even).
std::int32_t HistoGridStep(std::int32_t scaleMax);

}  // namespace zelkova
