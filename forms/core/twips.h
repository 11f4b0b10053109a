// Window layouts are measured in twips (1/1440 inch): 15 twips to a pixel at 96 dots per inch.
// The number of twips per pixel is process-wide; the Qt side sets it from the screen once, and
// every conversion of a layout goes through here.
#pragma once

namespace nvforms {

constexpr int kTwipsPerInch = 1440;
constexpr int kDefaultTwipsPerPixel = 15;

// Twips per pixel for a screen of the given logical dots per inch (96 gives 15).
double TwipsPerPixelForDpi(double dpi);

// The process-wide scale (default 15); values of 0 or less are ignored.
double TwipsPerPixelX();
double TwipsPerPixelY();
void SetTwipsPerPixel(double x, double y);

// Twips to whole pixels (rounded to nearest) and pixels to whole twips (rounded to nearest).
int TwipsToPixelsX(double twips);
int TwipsToPixelsY(double twips);
int PixelsToTwipsX(double pixels);
int PixelsToTwipsY(double pixels);

}  // namespace nvforms
