// The text a message box of the Qt prompter shows for a message, for code that finds such a box
// on the screen again (to compare or renew its text).
#pragma once

#include <QString>

#include <string>

namespace nvforms {

// Its lines (CR LF as LF), and each path kept whole on its line: kWordJoiner after each "/" inside
// one, so the toolkit breaks the line between words and never after a "/".
inline constexpr char16_t kWordJoiner = u'\u2060';
QString MessageBoxText(const std::string& text);

}  // namespace nvforms
