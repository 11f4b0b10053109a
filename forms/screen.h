// The screen as windows see it: the twips scale of the primary screen, and the room a window's
// title needs in a window manager's title bar.
#pragma once

class QString;

namespace nvforms {

// Sets the process-wide twips per pixel from the primary screen's logical dots per inch. Called
// once the QApplication exists (the runtime does it when it starts).
void InitScreenScale();

// The width in pixels a window needs for its title to show whole in a title bar: the title in the
// bold face title bars use, and room for the bar's icon and its buttons. A window narrower than
// this has its title cut (in the middle, by some window managers).
int TitleBarWidth(const QString& title);

}  // namespace nvforms
