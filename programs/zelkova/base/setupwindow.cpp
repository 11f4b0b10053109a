/*
 * Builds a setup window from its spec and, on unload, passes it to the one placement saver shared
 * by the whole process.
 */
#include "programs/zelkova/base/setupwindow.h"

#include "forms/formbuilder.h"

namespace zelkova {
namespace {

PlacementSaver& installedSaver() {
    static PlacementSaver saver;
    return saver;
}

}  // namespace

PlacementSaver SetPlacementSaver(PlacementSaver saver) {
    PlacementSaver before = std::move(installedSaver());
    installedSaver() = std::move(saver);
    return before;
}

SetupWindow::SetupWindow(const nvforms::FormSpec& spec) { nvforms::BuildForm(*this, spec); }

void SetupWindow::Form_Unload(int& Cancel) {
    (void)Cancel;
    // An empty std::function tests false; calling it would throw.
    if (const PlacementSaver& save = installedSaver()) save(*this);
}

}  // namespace zelkova
