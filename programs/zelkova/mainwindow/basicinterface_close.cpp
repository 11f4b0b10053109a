// BasicInterface: the windows it reopens by name, closing the setup dialogs and giving up control,
// the close of the program, and holding serial polling off while others talk to the camera.
#include <QPointer>

#include <vector>

#include "forms/core/runtimeerror.h"
#include "forms/prompter.h"
#include "forms/timer.h"
#include "kit/userbtnsform.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/frmlog.h"
#include "programs/zelkova/mainwindow/monitorwindows.h"
#include "programs/zelkova/mainwindow/setupwindows.h"
#include "tamsyn/IDvDevice.h"

namespace zelkova {
namespace {

constexpr int kReleaseTimeoutMs = 500;

// The names the window reopens at start, each standing for the program's one instance of a window.
constexpr const char* kReopenedNames[] = {"BasicChart",    "BasicOutput",       "BeepControl",
                                          "BasicPhotometry", "BasicReport",     "BasicTerminal",
                                          "BasicTune",     "FilmstripRecorder", "NetworkOverview",
                                          "VerificationReport"};

bool reopened(const QString& name) {
    for (const char* known : kReopenedNames)
        if (name == QLatin1String(known)) return true;
    return false;
}

// The loaded windows now, guarded: unloading one may take others with it.
std::vector<QPointer<nvforms::Form>> loadedWindows() {
    std::vector<QPointer<nvforms::Form>> out;
    for (nvforms::Form* f : nvforms::Forms::loaded()) out.emplace_back(f);
    return out;
}

// A placement the store cannot take is lost; closing goes on.
void saveMetricsOf(nvforms::Form* f) {
    try {
        SaveWindowMetrics(f);
    } catch (const std::exception&) {
    }
}

}  // namespace

nvforms::Form* BasicInterface::GetWindowByName(const QString& name) const {
    if (!reopened(name)) return nullptr;
    for (nvforms::Form* f : nvforms::Forms::loaded())
        if (f->Name() == name) return f;
    if (IsMonitorWindow(name)) return LoadMonitorWindow(name);
    return SetupWindowByName(name.toStdString());
}

bool BasicInterface::IsWindowLoaded(const nvforms::Form* frm) {
    for (const nvforms::Form* f : nvforms::Forms::loaded())
        if (f == frm) return true;
    return false;
}

// The preferences window is the program's one instance and holds the preferences the window
// applies: it is put out of sight, never unloaded. A configuration load's log is no setup dialog:
// it lists what the camera refused and stays until the user closes it. Nor is the Terminal's
// user-button editor, a window the control keeps for itself for as long as it lives.
bool BasicInterface::CloseDialogsAndRelease() {
    for (const QPointer<nvforms::Form>& f : loadedWindows()) {
        if (!f) continue;
        saveMetricsOf(f);
        if (!f || f == this || IsMonitorWindowName(f->Name()) || qobject_cast<frmLog*>(f.data()) ||
            qobject_cast<zelkit::UserBtnsForm*>(f.data()))
            continue;
        if (f == m_options) f->Hide();
        else f->Unload();
    }
    releaseIfControlled();
    return true;
}

// "RELEASE" goes only while the camera, asked now, still gives this program control: a claim
// another client ended since (by taking control, or by releasing it for everyone) is dropped by
// the answer, and the control that client holds now is not given up for it.
void BasicInterface::releaseIfControlled() {
    if (!m_iconn) return;
    nvcom::ComPtr<IDvDevice> device;
    if (FAILED(m_iconn->get_Device(device.put())) || !device) return;
    auto held = [&device] {
        VARIANT_BOOL v = VARIANT_FALSE;
        return SUCCEEDED(device->get_HaveControl(&v)) && v != VARIANT_FALSE;
    };
    if (!held()) return;
    device->RefreshInfo();
    if (!held() || !m_iconn) return;
    // A "RELEASE" the link did not send leaves control with this program: the window goes on
    // showing it, and the user is told why in the link's words.
    if (SUCCEEDED(m_iconn->CommandSend(nvcom::Bstr("RELEASE"), kReleaseTimeoutMs))) return;
    nvcom::ErrorDetails why;
    if (nvcom::takeErrorInfo(&why) && !why.description.empty())
        nvforms::MsgBox(why.description, nvforms::vbOKOnly | nvforms::vbExclamation);
}

void BasicInterface::Form_QueryUnload(int& Cancel, int UnloadMode) {
    (void)Cancel, (void)UnloadMode;
    // The polling stops first: its requests would otherwise go out while the closing RELEASE
    // waits for a silent serial camera's answer, after it.
    SerialHook->setEnabled(false);
    CloseDialogsAndRelease();
    try {
        SaveOpenWindowList();
    } catch (const std::exception&) {
    }
    for (const QPointer<nvforms::Form>& f : loadedWindows()) {
        if (!f) continue;
        saveMetricsOf(f);
        if (f && f != this) f->Unload();
    }
}

void BasicInterface::Form_Unload(int& Cancel) {
    (void)Cancel;
    if (m_fHisto) m_fHisto->Unload();
    m_fHisto = nullptr;
    if (nvforms::Form* terminal = nvforms::Forms::find(QStringLiteral("BasicTerminal"))) terminal->Unload();
    if (m_splash) m_splash->Unload();
    SplashTimer->setEnabled(false);
    if (m_coord) m_coord->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr(""));
    m_lastReport.reset();
    dropPendingDisplay();
    m_iconn.reset();
    m_rconn.reset();
    m_coord.reset();
}

}  // namespace zelkova
