#include "programs/zelkova/mainwindow/monitorstubs.h"

#include "forms/formbuilder.h"
#include "programs/zelkova/mainwindow/monitors.h"

namespace zelkova {
namespace {

const nvforms::FormSpec kMonitorSpecs[] = {
    {.name = "FilmstripRecorder", .caption = "- FilmstripRecorder"},
};

const nvforms::FormSpec* specOf(const QString& name) {
    for (const nvforms::FormSpec& spec : kMonitorSpecs)
        if (name == QLatin1String(spec.name.data(), static_cast<qsizetype>(spec.name.size()))) return &spec;
    return nullptr;
}

}  // namespace

MonitorWindow::MonitorWindow(const nvforms::FormSpec& spec) { nvforms::BuildForm(*this, spec); }

bool IsMonitorStubName(const QString& name) { return specOf(name) != nullptr || IsMonitorName(name); }

nvforms::Form* LoadMonitorWindow(const QString& name) {
    if (IsMonitorName(name)) {
        RegisterMonitorWindows();
        return nvforms::Forms::get(name);
    }
    const nvforms::FormSpec* spec = specOf(name);
    if (!spec) return nullptr;
    // A window registered under the name already (by the window itself, or by a test) is kept.
    if (!nvforms::Forms::IsRegistered(name)) nvforms::Forms::Register(name, [spec] { return new MonitorWindow(*spec); });
    return nvforms::Forms::get(name);
}

void RegisterMonitorForms() {
    RegisterMonitorWindows();
    for (const nvforms::FormSpec& spec : kMonitorSpecs)
        nvforms::RegisterFormSpec("zelkova", spec, [&spec] { return new MonitorWindow(spec); });
}

}  // namespace zelkova
