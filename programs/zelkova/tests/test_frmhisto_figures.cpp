// The histogram window's figures and label texts from a region's measurement, without a window.
#include <gtest/gtest.h>

#include <map>

#include "programs/zelkova/mainwindow/frmhisto_figures.h"

using zelkova::HistoFigures;
using zelkova::HistoRegion;
using zelkova::HistoStatistics;

namespace {

// A measurement with the given counts per level; it notes the region it was asked for.
zelkova::HistoStatisticsSource counts(std::map<int, int> levels, double mean = 0, double stdDev = 0,
                                      HistoRegion* asked = nullptr) {
    // Everything is captured by value, so a source kept in a case table still has its levels after
    // counts() has returned. Only the pointer in asked is copied, not what it points to, so that
    // region must outlive the call that measures.
    return [=](const HistoRegion& r) -> std::optional<HistoStatistics> {
        if (asked) *asked = r;
        HistoStatistics s;
        for (const auto& [level, n] : levels) s.counts[level] = n;
        s.mean = mean;
        s.stdDev = stdDev;
        return s;
    };
}

}  // namespace

// The low peak behaves as the smallest count that isn't zero, held to at most 255: counts of 1 and
// 2 give 000001, while 300 or 10000 pixels on one level, or no pixels, give 000255. The axis tops
// out at the next full hundred above the peak, so 0 gives 100, 250 gives 300 and 300 itself moves
// on to 400. For the median of two pixels at 10 and two at 20, half is 2; the total after level 10
// is just 2, so level 20 is taken.
TEST(HistoFigures, TableOfRegions) {
    const struct {
        const char* what;
        HistoRegion region;
        zelkova::HistoStatisticsSource measure;
        zelkova::HistoTexts texts;
        std::int32_t scaleMax;
    } cases[] = {
        {"a region beyond the image counts nothing", {0, 300, 100, 400}, counts({}),
         {"000000", "000255", ".000", "-001", ".000", "-001 / -001"}, 100},
        {"a uniform 100 by 100 region at 128", {10, 20, 110, 120}, counts({{128, 10000}}, 128, 0),
         {"010000", "000255", "128.000", "128", ".000", "128 / 128"}, 10100},
        {"four pixels: the running total must pass half", {0, 0, 2, 2}, counts({{10, 2}, {20, 2}}, 15, 0.5),
         {"000002", "000002", "15.000", "020", ".500", "010 / 020"}, 100},
        {"an odd count keeps its half", {0, 0, 3, 1}, counts({{7, 1}, {9, 2}}, 8.333),
         {"000002", "000001", "8.333", "009", ".000", "007 / 009"}, 100},
        {"a peak of 250 tops the axis at 300", {0, 0, 25, 10}, counts({{0, 250}}),
         {"000250", "000250", ".000", "000", ".000", "000 / 000"}, 300},
        {"a peak of 300 tops it at 400", {0, 0, 30, 10}, counts({{255, 300}}),
         {"000300", "000255", ".000", "255", ".000", "255 / 255"}, 400},
    };
    for (const auto& c : cases) {
        HistoFigures f;
        zelkova::UpdateHistoFigures(f, c.region, c.measure);
        const zelkova::HistoTexts t = zelkova::HistoFigureTexts(f);
        EXPECT_EQ(t.hiPeak, c.texts.hiPeak) << c.what;
        EXPECT_EQ(t.lowPeak, c.texts.lowPeak) << c.what;
        EXPECT_EQ(t.mean, c.texts.mean) << c.what;
        EXPECT_EQ(t.median, c.texts.median) << c.what;
        EXPECT_EQ(t.stdDev, c.texts.stdDev) << c.what;
        EXPECT_EQ(t.minMax, c.texts.minMax) << c.what;
        EXPECT_EQ(f.scaleMax, c.scaleMax) << c.what;
        // This holds for the first case too, where no pixel was counted: a measurement that came
        // back is enough for bars, whatever its counts.
        EXPECT_TRUE(f.hasBars()) << c.what;
        EXPECT_EQ(zelkova::HistoGridStep(f.scaleMax), c.scaleMax / 10) << c.what;
    }
}

TEST(HistoFigures, TheRegionAskedIsTheObjectsRectangle) {
    HistoFigures f;
    HistoRegion asked;
    // The four edges all differ, so a swapped pair, or a width passed in place of a right edge,
    // would fail one of the checks.
    zelkova::UpdateHistoFigures(f, {5, 6, 300, 200}, counts({{1, 1}}, 0, 0, &asked));
    EXPECT_EQ(asked.left, 5);
    EXPECT_EQ(asked.top, 6);
    EXPECT_EQ(asked.right, 300);
    EXPECT_EQ(asked.bottom, 200);
}

// Without width or height nothing is measured: no bars, no mean or spread, the maximum level 0,
// the other figures as the last measurement left them.
TEST(HistoFigures, AnEmptyOrUnmeasurableRegionKeepsTheOtherFigures) {
    // The sources of the two empty rectangles would report three pixels at level 3, so a peak of
    // 000003 would show that one had been used after all.
    const struct {
        const char* what;
        HistoRegion region;
        zelkova::HistoStatisticsSource measure;
    } cases[] = {
        {"zero width", {50, 10, 50, 90}, counts({{3, 3}})},
        {"zero height", {10, 40, 90, 40}, counts({{3, 3}})},
        {"the image fails to measure", {10, 10, 90, 90}, [](const HistoRegion&) { return std::nullopt; }},
    };
    for (const auto& c : cases) {
        HistoFigures f;
        // This measurement supplies the figures that must survive, and its mean of 128 and spread
        // of 2 give the next update something to clear.
        zelkova::UpdateHistoFigures(f, {10, 20, 110, 120}, counts({{128, 10000}}, 128, 2));
        zelkova::UpdateHistoFigures(f, c.region, c.measure);
        const zelkova::HistoTexts t = zelkova::HistoFigureTexts(f);
        EXPECT_FALSE(f.hasBars()) << c.what;
        EXPECT_EQ(t.mean, ".000") << c.what;
        EXPECT_EQ(t.stdDev, ".000") << c.what;
        // The minimum stays from the first measurement while the maximum drops to 0, so the text
        // shows a minimum above its maximum.
        EXPECT_EQ(t.minMax, "128 / 000") << c.what;
        EXPECT_EQ(t.hiPeak, "010000") << c.what;
        EXPECT_EQ(t.median, "128") << c.what;
        EXPECT_EQ(f.scaleMax, 10100) << c.what;
    }
}
