// The screen as windows see it: the twips scale of the primary screen.
#pragma once

namespace nvforms {

// Sets the process-wide twips per pixel from the primary screen's logical dots per inch. Called
// once the QApplication exists (the runtime does it when it starts).
void InitScreenScale();

}  // namespace nvforms
