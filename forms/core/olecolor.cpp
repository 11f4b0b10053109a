#include "forms/core/olecolor.h"

#include "forms/core/runtimeerror.h"

namespace nvforms {
namespace {

// The classic palette, by system colour index.
constexpr OleColor kClassicColors[] = {
    RGB(192, 192, 192),  // scroll bar
    RGB(0, 128, 128),    // desktop
    RGB(0, 0, 128),      // active caption
    RGB(128, 128, 128),  // inactive caption
    RGB(192, 192, 192),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(192, 192, 192),  // active border
    RGB(192, 192, 192),  // inactive border
    RGB(128, 128, 128),  // application workspace
    RGB(0, 0, 128),      // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(192, 192, 192),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(192, 192, 192),  // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(0, 0, 0),        // 3-D dark shadow
    RGB(192, 192, 192),  // 3-D light
    RGB(0, 0, 0),        // tool tip text
    RGB(255, 255, 225),  // tool tip background
};
static_assert(sizeof kClassicColors / sizeof kClassicColors[0] == kSysInfoBackground + 1);

constexpr OleColor kPaletteRelative = 0x02000000u;

}  // namespace

std::optional<OleColor> TryTranslateColor(OleColor c) {
    const OleColor high = c & 0xFF000000u;
    if (high == 0 || high == kPaletteRelative) return c & 0x00FFFFFFu;
    if (high != kSystemColorFlag) return std::nullopt;
    const OleColor index = c & 0x00FFFFFFu;
    if (index > kSysInfoBackground) return std::nullopt;
    return kClassicColors[index];
}

OleColor TranslateColor(OleColor c) {
    const auto rgb = TryTranslateColor(c);
    if (!rgb) Raise(kErrInvalidPropertyValue);
    return *rgb;
}

}  // namespace nvforms
