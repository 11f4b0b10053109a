/*
 * Converts between twips and whole pixels with one process-wide scale for each axis. Every
 * conversion reads the scale afresh, so a change applies to later calls and not to results already
 * stored.
 */
#include "forms/core/twips.h"

#include <atomic>
#include <cmath>

namespace nvforms {
namespace {
std::atomic<double> g_twipsX{kDefaultTwipsPerPixel};
std::atomic<double> g_twipsY{kDefaultTwipsPerPixel};

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundWhole(double v) { return static_cast<int>(std::lround(v)); }
}  // namespace

double TwipsPerPixelForDpi(double dpi) {
    return dpi > 0 ? kTwipsPerInch / dpi : kDefaultTwipsPerPixel;
}

double TwipsPerPixelX() { return g_twipsX.load(); }
double TwipsPerPixelY() { return g_twipsY.load(); }

void SetTwipsPerPixel(double x, double y) {
    if (x > 0) g_twipsX.store(x);
    if (y > 0) g_twipsY.store(y);
}

int TwipsToPixelsX(double twips) { return roundWhole(twips / TwipsPerPixelX()); }
int TwipsToPixelsY(double twips) { return roundWhole(twips / TwipsPerPixelY()); }
int PixelsToTwipsX(double pixels) { return roundWhole(pixels * TwipsPerPixelX()); }
int PixelsToTwipsY(double pixels) { return roundWhole(pixels * TwipsPerPixelY()); }

}  // namespace nvforms
