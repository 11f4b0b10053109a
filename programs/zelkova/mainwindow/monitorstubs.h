// The monitor windows the main window opens and reopens by name (terminal, report, chart,
// filmstrip recorder, network overview): those built already come from their own files
// (monitors.h); the others so far as their name and caption.
#pragma once

#include <QString>

#include "forms/core/formspec.h"
#include "forms/form.h"

namespace zelkova {

class MonitorWindow final : public nvforms::Form {
    Q_OBJECT
public:
    explicit MonitorWindow(const nvforms::FormSpec& spec);
};

// Whether the name is one of these windows, built or not yet.
bool IsMonitorStubName(const QString& name);
// The program's one instance of the window of that name (loaded, not shown); null for another name.
nvforms::Form* LoadMonitorWindow(const QString& name);
// Their tables in the registry of window tables.
void RegisterMonitorForms();

}  // namespace zelkova
