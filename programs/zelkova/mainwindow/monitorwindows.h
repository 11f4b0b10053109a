// The monitor windows the main window opens and reopens by name: the terminal, the camera report,
// the chart, the network overview and the filmstrip recorder.
#pragma once

#include <QString>

namespace nvforms {
class Form;
}

namespace zelkova {

// Whether the name is one of these windows.
bool IsMonitorWindow(const QString& name);
// The program's one instance of the window of that name (loaded, not shown); null for another name.
nvforms::Form* LoadMonitorWindow(const QString& name);
// Their tables in the registry of window tables, and their instances by name.
void RegisterMonitorForms();

}  // namespace zelkova
