// What every setup window of the main program shares: it is built from its table, and when it
// unloads it keeps its placement for the next opening (the program's placement helper, installed
// once at start; a window never restores its own placement, whoever opens it does).
#pragma once

#include <functional>

#include "forms/core/formspec.h"
#include "forms/form.h"

namespace zelkova {

// Writes a window's placement as it stands (the start-up module's SaveWindowMetrics). Until one
// is installed an unloading window keeps nothing, as a window made by a test does.
using PlacementSaver = std::function<void(nvforms::Form&)>;
// Installs saver (empty: none); gives the one installed before.
PlacementSaver SetPlacementSaver(PlacementSaver saver);

class SetupWindow : public nvforms::Form {
    Q_OBJECT
public:
    // Built from spec, with nothing bound by name.
    explicit SetupWindow(const nvforms::FormSpec& spec);

protected:
    // For a window that builds itself with its own list of bound names.
    SetupWindow() = default;
    void Form_Unload(int& Cancel) override;
};

}  // namespace zelkova
