// What every window of the utility shares: the light choice and the hardware type, the settings of
// the runtime's per-user settings area under the program's name, the wait that lets events run,
// the window placement, and the error report.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace nvforms {
class Form;
class RuntimeError;
}  // namespace nvforms

namespace normalize {

struct ModuleState {
    std::int32_t LightSelected = 0;
    std::int16_t LightsEnabled = 1023;
    std::array<std::int16_t, 10> LightOrder{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    bool LogResults = false;
    std::int16_t g_nLightHardware = 0;
};
ModuleState& Module();
// Back to a fresh start (tests start the program more than once in one process).
void ResetModule();

std::string GetAppValue(const std::string& section, const std::string& key, const std::string& defaultValue);
void SaveAppValue(const std::string& section, const std::string& key, const std::string& value);
// "Form value " + the window's name.
std::string GetObjectValue(const nvforms::Form& form, const std::string& key, const std::string& defaultValue);
void SaveObjectValue(const nvforms::Form& form, const std::string& key, const std::string& value);

void SaveFormPosition(nvforms::Form& form);
void RestoreFormPosition(nvforms::Form& form);

// Returns once ms have passed on the runtime's clock, events running meanwhile.
void Wait(int ms);

// Lets the events run until done() holds, or until boundMs have passed in real time (the window's
// clock may be a stepped one): it looks at done() again as soon as an event ran (a line, a record,
// a click), not after a fixed step. True when done() holds.
bool WaitForEvent(const std::function<bool()>& done, int boundMs);

// Appends the report to the error window and shows it, owned by the main window.
void ReportError(const std::string& procName, long number, const std::string& description);
void ReportError(const std::string& procName, const nvforms::RuntimeError& e);

}  // namespace normalize
