// The about box: the program's title and version; it doubles as the start-up splash.
#pragma once

namespace nvforms {
class Form;
}

namespace zelkova {

// Loads a new about box (not shown yet) and gives it.
nvforms::Form* LoadAboutBox();

}  // namespace zelkova
