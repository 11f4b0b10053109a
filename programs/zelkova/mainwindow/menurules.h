// What the main window's menus decide without a window: the padding of the view toolbar's
// captions and which output settings window suits a camera's software version.
#pragma once

#include <string>
#include <string_view>

namespace zelkova {

// text padded with blanks to width characters, centred: n = (width - length) / 2, halves rounded
// to even, blanks on each side, then one more at the end while still short. A text as long as
// width or longer stays as it is. Lengths count characters, not bytes of UTF-8.
std::string CenterText(std::string_view text, int width);

// The output settings window for a camera software version "major.minor[...]".
enum class OutputWindow { None, Basic, Current };
// 1.0.x (major 1, minor below 1) has the old window; every other version the current one; a
// version with fewer than two parts, or whose first two parts are not whole numbers, none.
OutputWindow OutputWindowFor(std::string_view softwareVersion);

}  // namespace zelkova
