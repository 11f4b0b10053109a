// What the Symbology window asks of the main window: taking control of the focus camera before a
// write, and refreshing its toolbar when the window opens. Without a main window (a window made on
// its own) control is not taken and there is no toolbar.
#pragma once

namespace zelkova {

bool TakeControlForMainWindow();
void UpdateMainToolbar();

}  // namespace zelkova
