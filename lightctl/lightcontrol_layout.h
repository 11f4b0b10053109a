// Where the light control's parts stand, in twips.
#pragma once

namespace lightctl::layout {

constexpr int kDesignWidth = 2925;
constexpr int kDesignHeight = 6825;

constexpr int kFirstRowTop = 720;
constexpr int kRowPitch = 540;
// The top of row r, and the control's height when r rows are shown.
constexpr int RowTop(int r) { return kFirstRowTop + kRowPitch * r; }

constexpr int kBoxLeft = 120;
constexpr int kBoxWidth = 1215;
constexpr int kBoxHeight = 375;
constexpr int kOptionLeft = 2280;
constexpr int kOptionWidth = 495;
constexpr int kOptionRise = 60;  // an option button stands this far above its box
constexpr int kArrowWidth = 300;
constexpr int kArrowHeight = 375;
constexpr int kUpLeft = 1440;
constexpr int kDownLeft = 1740;

constexpr int kCaptionLeft = 120;
constexpr int kCaptionTop = 240;
constexpr int kCaptionWidth = 2415;
constexpr int kCaptionHeight = 240;
constexpr int kColumnLabelTop = 480;
constexpr int kColumnLabelHeight = 210;
constexpr int kAvailableLeft = 120;
constexpr int kAvailableWidth = 1215;
constexpr int kSelectedLeft = 2160;
constexpr int kSelectedWidth = 735;

// Widths of a sized control: with the selection and the arrows, with the arrows only, with neither.
constexpr int kWideWidth = 2910;
constexpr int kReorderWidth = 2205;
constexpr int kNarrowWidth = 1455;

constexpr short kAllLightsMask = 1023;

}  // namespace lightctl::layout
