/*
 * Shows and unloads child windows and carries their placement between runs through g_RegHelper.
 * Showing restores the placement first, and unloading saves it first. Both sides build the value
 * names from the form's own name, so a renamed form no longer finds its stored place. A store
 * failure raises while saving but is swallowed step by step while restoring.
 */
#include "programs/zelkova/base/placement.h"

#include <QPointer>

#include <functional>

#include "forms/app.h"
#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"
#include "forms/form.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/mainservices.h"
#include "programs/zelkova/base/shellrules.h"

namespace zelkova {
namespace {

using nvforms::CheckHResult;

_CRegHelper& store() {
    if (!g_RegHelper) nvforms::Raise(nvforms::kErrObjectNotSet);
    return *g_RegHelper.get();
}

void writeMetric(const std::string& name, const std::string& value) {
    CheckHResult(store().SetAppSetting(nvcom::Bstr(name), nvcom::Bstr(value), nvcom::Bstr(kWindowMetricsSection)));
}

std::string readMetric(const std::string& name, const std::string& defaultValue) {
    nvcom::Bstr value;
    CheckHResult(store().QueryAppSetting(nvcom::Bstr(name), nvcom::Bstr(defaultValue),
                                         nvcom::Bstr(kWindowMetricsSection), value.put()));
    return value.str();
}

// A stored length: the text's leading number rounded to a whole number of twips (an empty or
// non-numeric text reads 0; one beyond 32 bits raises the overflow, and its step is skipped).
int32_t readLength(const std::string& name) {
    // The default "0" makes a missing value look like "nothing stored" to the restore. A stored
    // 3000000000 exceeds INT32_MAX, so v is empty and the next line raises.
    const std::optional<int32_t> v =
        nvforms::StoredWhole(readMetric(name, "0"), nvforms::StoredForm::Leading, INT32_MIN, INT32_MAX);
    if (!v) nvforms::Raise(nvforms::kErrOverflow);
    return *v;
}

// Runs one step of the restore; a step that fails is skipped.
void step(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception&) {
    }
}

// A window whose frame the user can size: Qt's fixed size (equal minimum and maximum) stands for a
// fixed border.
bool sizable(const nvforms::Form& frm) { return frm.minimumSize() != frm.maximumSize(); }

}  // namespace

void ShowChildWindow(nvforms::Form* frm, bool bShow) {
    if (!frm) nvforms::Raise(nvforms::kErrObjectNotSet);
    if (!bShow) {
        // Saving comes first because it reads the form's state and position; if it raises, the
        // form is not unloaded.
        SaveWindowMetrics(frm);
        frm->Unload();
        return;
    }
    // The pointer turns null if the form is destroyed while it is being restored or shown, and the
    // checks below then return before frm is used again.
    const QPointer<nvforms::Form> guarded = frm;
    RestoreWindowMetrics(frm);
    if (!guarded) return;
    MainWindowServices* main = MainServices();
    frm->Show(nvforms::vbModeless, main ? &main->OwnerForm() : nullptr);
    if (!guarded) return;
    frm->raise();
    frm->activateWindow();
}

void SaveWindowMetrics(nvforms::Form* frm) {
    if (!frm) nvforms::Raise(nvforms::kErrObjectNotSet);
    const std::string name = frm->Name().toStdString();
    const int state = frm->WindowState();
    writeMetric(name + " State", std::to_string(state));
    // The state is already written here, so a minimised window changes only that value.
    if (state == nvforms::vbMinimized) return;
    writeMetric(name + " Left", std::to_string(frm->Left()));
    writeMetric(name + " Top", std::to_string(frm->Top()));
    writeMetric(name + " Width", std::to_string(frm->Width()));
    writeMetric(name + " Height", std::to_string(frm->Height()));
}

void RestoreWindowMetrics(nvforms::Form* frm) {
    if (!frm) return;
    const std::string name = frm->Name().toStdString();
    int32_t left = 0, top = 0, width = 0, height = 0;
    // Each length has its own step, so one unreadable value stays 0 and the others are still read.
    step([&] { left = readLength(name + " Left"); });
    step([&] { top = readLength(name + " Top"); });
    step([&] { width = readLength(name + " Width"); });
    step([&] { height = readLength(name + " Height"); });
    step([&] { ClampToWorkArea(left, top, width, height); });
    step([&] { frm->setWindowState(nvforms::vbNormal); });
    if (width == 0 || height == 0) return;  // nothing stored: the designed placement stays
    // Every window is moved by position alone first; only a sizable one then gets its stored size
    // too.
    step([&] { frm->Move(left, top); });
    if (sizable(*frm)) step([&] { frm->Move(left, top, width, height); });
}

void GetWorkArea(int32_t& left, int32_t& top, int32_t& width, int32_t& height) {
    int l = 0, t = 0, w = 0, h = 0;
    nvforms::Screen::GetWorkArea(l, t, w, h);
    left = l;
    top = t;
    width = w;
    height = h;
}

bool ClampToWorkArea(int32_t& left, int32_t& top, int32_t& width, int32_t& height) {
    int32_t workLeft = 0, workTop = 0, workWidth = 0, workHeight = 0;
    GetWorkArea(workLeft, workTop, workWidth, workHeight);
    return ClampToWorkArea(left, top, width, height, workWidth, workHeight);
}

void SaveOpenWindowList() {
    std::string names;
    bool first = true;
    for (const nvforms::Form* f : nvforms::Forms::loaded()) {
        // The flag, unlike a test for an empty list, keeps the separator after a nameless first
        // form. Forms A, B and C give "A;B;C".
        if (!first) names += ";";
        names += f->Name().toStdString();
        first = false;
    }
    writeMetric(kOpenWindowsValue, names);
}

std::string GetOpenWindowList() { return readMetric(kOpenWindowsValue, ""); }

}  // namespace zelkova
