/*
 * Keeps the one ModuleState the windows share and gives them settings, window placement, waiting
 * and error reporting on top of the form runtime. Settings calls go through GetAppValue and
 * SaveAppValue, which fix the program name; the form-value and placement helpers only choose the
 * section. Nothing here copies between ModuleState and the stored settings, so code that changes a
 * field and wants it kept must save it as well.
 */
#include "programs/normalize/appstate.h"

#include <algorithm>
#include <chrono>

#include "forms/core/clock.h"
#include "forms/core/runtimeerror.h"
#include "forms/form.h"
#include "forms/app.h"
#include "forms/core/lang.h"
#include "forms/usersettings.h"
#include "platform/win/messages.h"
#include "programs/normalize/normalizelogic.h"

namespace normalize {
namespace {

ModuleState g_module;

// A form named frmMain gets the section "Window state frmMain", so renaming a form loses its
// stored position.
std::string windowStateSection(const nvforms::Form& form) { return "Window state " + form.Name().toStdString(); }

bool sizable(const nvforms::Form& form) {
    // The utility's windows have fixed borders: their sizes are neither stored nor restored.
    (void)form;
    return false;
}

// A stored position or size in twips; a text that is no whole 32-bit number keeps the current value.
int storedTwips(const std::string& section, const std::string& key, int current) {
    // The current value goes in as the default text, so a missing setting reads back as the
    // current value; value_or covers a stored text that does not parse.
    return nvforms::StoredWhole(GetAppValue(section, key, std::to_string(current)), nvforms::StoredForm::Whole,
                                INT32_MIN, INT32_MAX)
        .value_or(current);
}

}  // namespace

ModuleState& Module() { return g_module; }
// Assigns into the same object, so references obtained from Module() earlier stay valid and see
// the defaults.
void ResetModule() { g_module = ModuleState{}; }

std::string GetAppValue(const std::string& section, const std::string& key, const std::string& defaultValue) {
    return nvforms::GetSetting(kProgramName, section, key, defaultValue);
}

void SaveAppValue(const std::string& section, const std::string& key, const std::string& value) {
    nvforms::SaveSetting(kProgramName, section, key, value);
}

std::string GetObjectValue(const nvforms::Form& form, const std::string& key, const std::string& defaultValue) {
    return GetAppValue("Form value " + form.Name().toStdString(), key, defaultValue);
}

void SaveObjectValue(const nvforms::Form& form, const std::string& key, const std::string& value) {
    SaveAppValue("Form value " + form.Name().toStdString(), key, value);
}

void SaveFormPosition(nvforms::Form& form) {
    // A minimized form is put back to normal first, so Left and Top are read from the normal
    // window; the form stays restored afterwards.
    if (form.WindowState() == nvforms::vbMinimized) form.setWindowState(nvforms::vbNormal);
    const std::string section = windowStateSection(form);
    SaveAppValue(section, "Left", std::to_string(form.Left()));
    SaveAppValue(section, "Top", std::to_string(form.Top()));
    if (sizable(form)) {
        SaveAppValue(section, "Width", std::to_string(form.Width()));
        SaveAppValue(section, "Height", std::to_string(form.Height()));
    }
}

void RestoreFormPosition(nvforms::Form& form) {
    const std::string section = windowStateSection(form);
    int left = storedTwips(section, "Left", form.Left());
    int top = storedTwips(section, "Top", form.Top());
    int areaLeft = 0, areaTop = 0, screenWidth = 0, screenHeight = 0;
    nvforms::Screen::GetWorkArea(areaLeft, areaTop, screenWidth, screenHeight);
    ClampToScreen(left, top, form.Width(), form.Height(), screenWidth, screenHeight);
    form.Move(left, top);
    if (sizable(form))
        form.Move(left, top, storedTwips(section, "Width", form.Width()), storedTwips(section, "Height", form.Height()));
}

void Wait(int ms) {
    // Zero or a negative time returns at once without touching the clock.
    if (ms > 0) nvforms::clock().wait(ms);
}

bool WaitForEvent(const std::function<bool()>& done, int boundMs) {
    using Steady = std::chrono::steady_clock;
    // A negative bound counts as 0: done() is still asked once before the wait gives up.
    const auto end = Steady::now() + std::chrono::milliseconds(std::max(boundMs, 0));
    while (!done()) {
        // Rounded up, so 0.3 ms left counts as 1 and the pump gets a positive step; only when the
        // end is reached does this come to 0 or less.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Steady::now()).count();
        if (left <= 0) return false;
        // The clock sees the wait without time passing on it (a test's stepped clock acts here).
        nvforms::clock().wait(0);
        // The clock call above may have made done() true; without this second look the pump could
        // block for a further step with nothing left to wait for.
        if (done()) return true;
        // Comes back once an event ran, or after at most one step of the thread's wait pump.
        PumpWhileWaiting(static_cast<int>(std::min<std::int64_t>(left, kMaxWaitStepMs)));
    }
    return true;
}

void ReportError(const std::string& procName, const nvforms::RuntimeError& e) {
    ReportError(procName, e.number(), e.description());
}

}  // namespace normalize
