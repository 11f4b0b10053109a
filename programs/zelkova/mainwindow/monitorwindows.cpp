/*
 * Finds a monitor window by name: a known name has the window tables and instances registered
 * before the form is fetched, while an unknown name returns null and registers nothing.
 */
#include "programs/zelkova/mainwindow/monitorwindows.h"

#include "forms/form.h"
#include "programs/zelkova/mainwindow/filmstrip.h"
#include "programs/zelkova/mainwindow/monitors.h"

namespace zelkova {

bool IsMonitorWindow(const QString& name) { return IsMonitorName(name) || name == QLatin1String(kFilmstripName); }

nvforms::Form* LoadMonitorWindow(const QString& name) {
    if (!IsMonitorWindow(name)) return nullptr;
    RegisterMonitorForms();
    return nvforms::Forms::get(name);
}

void RegisterMonitorForms() {
    RegisterMonitorWindows();
    RegisterFilmstripRecorder();
}

}  // namespace zelkova
