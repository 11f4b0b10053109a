// OLE colours: 32-bit values laid out 0x00BBGGRR (0x0000FF red, 0xFF0000 blue); a value with the
// top bit set (0x800000nn) names a system colour by its index and is translated when drawn. The
// system colours here are the fixed ones of the classic palette, so a window looks the same on
// every desktop theme.
#pragma once

#include <cstdint>
#include <optional>

namespace nvforms {

using OleColor = std::uint32_t;

// The system colour indices window code names.
enum SystemColorIndex : std::uint32_t {
    kSysScrollBar = 0,
    kSysDesktop = 1,
    kSysActiveCaption = 2,
    kSysInactiveCaption = 3,
    kSysMenu = 4,
    kSysWindow = 5,
    kSysWindowFrame = 6,
    kSysMenuText = 7,
    kSysWindowText = 8,
    kSysCaptionText = 9,
    kSysActiveBorder = 10,
    kSysInactiveBorder = 11,
    kSysAppWorkspace = 12,
    kSysHighlight = 13,
    kSysHighlightText = 14,
    kSysButtonFace = 15,
    kSysButtonShadow = 16,
    kSysGrayText = 17,
    kSysButtonText = 18,
    kSysInactiveCaptionText = 19,
    kSysButtonHighlight = 20,
    kSys3DDarkShadow = 21,
    kSys3DLight = 22,
    kSysInfoText = 23,
    kSysInfoBackground = 24,
};

constexpr OleColor kSystemColorFlag = 0x80000000u;

// The OLE colour naming system colour `index` (0x8000000F for the button face).
constexpr OleColor SystemColor(std::uint32_t index) { return kSystemColorFlag | index; }
constexpr bool IsSystemColor(OleColor c) { return (c & 0xFF000000u) == kSystemColorFlag; }

// Components are taken modulo 256, as the language's RGB does with its low bytes.
constexpr OleColor RGB(int red, int green, int blue) {
    return static_cast<OleColor>(red & 0xFF) | static_cast<OleColor>(green & 0xFF) << 8 |
           static_cast<OleColor>(blue & 0xFF) << 16;
}
constexpr int RedOf(OleColor c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(OleColor c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(OleColor c) { return static_cast<int>((c >> 16) & 0xFF); }

// The 0x00BBGGRR colour an OLE colour stands for: a plain colour as it is (also with the
// palette-relative high byte 0x02), a system colour by its classic value. Nothing for a system
// index without a colour or another high byte.
std::optional<OleColor> TryTranslateColor(OleColor c);
// The same; an untranslatable value raises run-time error 380 (invalid property value), as
// setting it as a colour property would.
OleColor TranslateColor(OleColor c);

}  // namespace nvforms
