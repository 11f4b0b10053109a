#include "programs/zelkova/mainwindow/monitorstubs.h"

#include "forms/formbuilder.h"
#include "programs/zelkova/mainwindow/filmstrip.h"

namespace zelkova {
namespace {

const nvforms::FormSpec kMonitorSpecs[] = {
    {.name = "BasicTerminal", .caption = "- BasicTerminal"},
    {.name = "BasicReport", .caption = "- BasicReport"},
    {.name = "BasicChart", .caption = "- BasicChart"},
    {.name = "NetworkOverview", .caption = "- NetworkOverview"},
};

// The monitor windows that come with a window of their own: the name and what registers the
// window's table and its one instance.
struct OwnWindow {
    const char* name;
    void (*registerWindow)();
};
const OwnWindow kOwnWindows[] = {
    {kFilmstripName, RegisterFilmstripRecorder},
};

const OwnWindow* ownWindowOf(const QString& name) {
    for (const OwnWindow& w : kOwnWindows)
        if (name == QLatin1String(w.name)) return &w;
    return nullptr;
}

const nvforms::FormSpec* specOf(const QString& name) {
    for (const nvforms::FormSpec& spec : kMonitorSpecs)
        if (name == QLatin1String(spec.name.data(), static_cast<qsizetype>(spec.name.size()))) return &spec;
    return nullptr;
}

}  // namespace

MonitorWindow::MonitorWindow(const nvforms::FormSpec& spec) { nvforms::BuildForm(*this, spec); }

bool IsMonitorStubName(const QString& name) { return specOf(name) != nullptr || ownWindowOf(name) != nullptr; }

nvforms::Form* LoadMonitorWindow(const QString& name) {
    if (const OwnWindow* own = ownWindowOf(name)) {
        own->registerWindow();
        return nvforms::Forms::get(name);
    }
    const nvforms::FormSpec* spec = specOf(name);
    if (!spec) return nullptr;
    // A window registered under the name already (by the window itself, or by a test) is kept.
    if (!nvforms::Forms::IsRegistered(name)) nvforms::Forms::Register(name, [spec] { return new MonitorWindow(*spec); });
    return nvforms::Forms::get(name);
}

void RegisterMonitorForms() {
    for (const nvforms::FormSpec& spec : kMonitorSpecs)
        nvforms::RegisterFormSpec("zelkova", spec, [&spec] { return new MonitorWindow(spec); });
    for (const OwnWindow& w : kOwnWindows) w.registerWindow();
}

}  // namespace zelkova
