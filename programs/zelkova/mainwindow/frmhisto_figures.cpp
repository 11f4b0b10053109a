/*
 * Works out what the histogram window shows from one measurement, without needing a window.
 * UpdateHistoFigures first clears the old result, then measures, and only a successful measurement
 * reaches findLevels, which gets the peaks, extremes, median and scale in one pass over the
 * counts.
 */
#include "programs/zelkova/mainwindow/frmhisto_figures.h"

#include "forms/core/format.h"
#include "forms/core/lang.h"

namespace zelkova {
namespace {

void findLevels(HistoFigures& f, const HistoStatistics& s, const HistoRegion& r) {
    // The pixel count in double, so half of an odd count keeps its half.
    const double pixels = static_cast<double>(r.right - r.left) * static_cast<double>(r.bottom - r.top);
    f.minLevel = -1;
    f.maxLevel = -1;
    f.highPeak = 0;
    f.lowPeak = 255;  // never above 255, whatever the counts
    f.median = -1;
    std::int64_t total = 0;
    for (int i = 0; i < kGreyLevels; ++i) {
        const std::int32_t count = s.counts[i];
        if (count >= 1 && f.minLevel == -1) f.minLevel = i;
        if (s.counts[kGreyLevels - 1 - i] >= 1 && f.maxLevel == -1) f.maxLevel = kGreyLevels - 1 - i;
        total += count;
        // The median is the first level where the running total passes half the pixels: of 5
        // pixels, half is 2.5, so the level holding the third is taken.
        if (pixels / 2 < static_cast<double>(total) && f.median == -1) f.median = i;
        if (count > f.highPeak) f.highPeak = count;
        if (count < f.lowPeak && count > 0) f.lowPeak = count;
    }
    // The next hundred strictly above the peak: 250 gives 300, and 300 gives 400.
    f.scaleMax = f.highPeak + 100 - (f.highPeak % 100);
}

}  // namespace

void UpdateHistoFigures(HistoFigures& f, const HistoRegion& region, const HistoStatisticsSource& measure) {
    // One entry makes hasBars false, which stops the painting. The peaks, median, minLevel and
    // scaleMax keep their earlier values if nothing is measured.
    f.histogram.assign(1, 0);
    f.maxLevel = 0;
    f.mean = 0;
    f.stdDev = 0;
    if (region.left == region.right || region.top == region.bottom || !measure) return;
    const std::optional<HistoStatistics> s = measure(region);
    if (!s) return;
    f.histogram.assign(s->counts.begin(), s->counts.end());
    f.mean = s->mean;
    f.stdDev = s->stdDev;
    findLevels(f, *s, region);
}

HistoTexts HistoFigureTexts(const HistoFigures& f) {
    return {
        .hiPeak = nvforms::Format(f.highPeak, "000000"),
        .lowPeak = nvforms::Format(f.lowPeak, "000000"),
        .mean = nvforms::Format(f.mean, "####.000"),
        .median = nvforms::Format(f.median, "000"),
        .stdDev = nvforms::Format(f.stdDev, "####.000"),
        .minMax = nvforms::Format(f.minLevel, "000") + " / " + nvforms::Format(f.maxLevel, "000"),
    };
}

std::int32_t HistoGridStep(std::int32_t scaleMax) {
    return static_cast<std::int32_t>(nvforms::RoundHalfEven(scaleMax / 10.0));
}

}  // namespace zelkova
