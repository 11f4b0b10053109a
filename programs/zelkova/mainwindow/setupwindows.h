// The setup windows that the main window opens by name.
#pragma once

#include <string>

namespace nvforms {
class Form;
}

namespace zelkova {

// The program's one instance of the setup window of that exact name (loaded, not shown), or null
// for a name that is no setup window.
nvforms::Form* SetupWindowByName(const std::string& name);

// Lists every setup window in the registry of window tables (the all-windows test and the
// listing build them from there).
void RegisterSetupWindows();

}  // namespace zelkova
