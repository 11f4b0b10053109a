#include "programs/zelkova/base/applysettings.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "forms/core/runtimeerror.h"
#include "forms/prompter.h"
#include "kit/application.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/variant.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/mainservices.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/shellrules.h"

namespace zelkova {
namespace {

using nvforms::CheckHResult;

// True while an ApplySettings call writes; calls made meanwhile only merge into the program-wide
// mirror, and the running call's next pass sends what they brought.
bool g_applyRunning = false;

bool hasChanges(_Application* app) {
    VARIANT_BOOL changed = VARIANT_FALSE;
    CheckHResult(app->Changed(&changed));
    return changed != VARIANT_FALSE;
}

nvcom::ComPtr<_Application> newMirror() {
    nvcom::ComPtr<_Application> app;
    CheckHResult(nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, app.putVoid()));
    return app;
}

_Application& programMirror() {
    if (!g_AppSettings) g_AppSettings = newMirror();
    return *g_AppSettings.get();
}

// Copies the changed settings of `from` into `into` (clearing their marks in `from`).
void mergeChanges(_Application& into, _Application* from) {
    if (from && hasChanges(from)) CheckHResult(into.CopyChangedSettingsFrom(from));
}

void showWriteError(const nvforms::RuntimeError& e) {
    nvforms::MsgBox(e.description(), nvforms::vbExclamation, std::string(kWriteErrorTitle));
}

// Writes the program-wide mirror until nothing changed is left, or raises the first failure.
// Another pass follows when a nested call merged while a write waited (a setting whose newer value
// came while its acknowledgement was awaited stays changed for that pass).
void writeProgramMirror(IDvASCIIConnection* conn) {
    for (;;) {
        const nvcom::ComPtr<_Application> mirror = g_AppSettings;  // held while the write pumps
        if (!mirror) return;  // the program let go of its state while an earlier pass waited
        CheckHResult(mirror->WriteSettings(conn));
        if (mirror != g_AppSettings || !hasChanges(mirror.get())) return;
    }
}

class RunningWrite {
public:
    RunningWrite() { g_applyRunning = true; }
    ~RunningWrite() { g_applyRunning = false; }
    RunningWrite(const RunningWrite&) = delete;
    RunningWrite& operator=(const RunningWrite&) = delete;
};

}  // namespace

void ApplySettings(IDvASCIIConnection* conn, _Application* app) {
    if (g_applyRunning) {
        try {
            mergeChanges(programMirror(), app);
        } catch (const nvforms::RuntimeError& e) {
            showWriteError(e);
        }
        return;
    }
    std::optional<nvforms::RuntimeError> failure;
    {
        RunningWrite running;
        try {
            mergeChanges(programMirror(), app);
            if (!hasChanges(&programMirror())) return;
        } catch (const nvforms::RuntimeError& e) {
            failure = e;
        }
        if (!failure) {
            const SerialHookSuspension polling;
            try {
                writeProgramMirror(conn);
            } catch (const nvforms::RuntimeError& e) {
                failure = e;
            }
        }
    }
    // Shown once the write is over, so a call made while the box is up writes on its own.
    if (failure) showWriteError(*failure);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec) && !ec;
}

bool IsTifImageFormat() {
    if (!g_RegHelper) return IsTifImageFormat(std::string("TIF"));
    nvcom::Bstr format;
    CheckHResult(g_RegHelper->QueryAppSetting(nvcom::Bstr("ImageSaveFormat"), nvcom::Bstr("TIF"),
                                              nvcom::Bstr("General"), format.put()));
    return IsTifImageFormat(format.str());
}

std::string GetBarcodeTypeName(IDvASCIIConnection* conn) {
    constexpr const char* kCommand = "BARCODE ENABLE";
    nvcom::ComPtr<_Application> app;
    CheckHResult(nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, app.putVoid()));
    CheckHResult(app->Query(conn, nvcom::Bstr(kCommand)));
    const std::string parameter = SettingParam(app.get(), kCommand, 0);
    return BarcodeTypeNameOfMask(parameter);
}

}  // namespace zelkova
