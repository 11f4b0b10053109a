#include "programs/zelkova/base/applysettings.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "forms/core/runtimeerror.h"
#include "forms/form.h"
#include "forms/inputgate.h"
#include "forms/prompter.h"
#include "kit/application.h"
#include "kit/appsetting_interfaces.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/variant.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/mainservices.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/shellrules.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace zelkova {
namespace {

using nvforms::CheckHResult;

// A write through the program-wide mirror that runs (and waits for the camera): a call made
// meanwhile from an event handled in its wait puts its changes into the same mirror, so the
// running write sends them, each setting with its newest value, and tells of a failure.
struct Running;
Running* g_running = nullptr;

// A changed setting a call brought, with the mirror it came from and what becomes of it unwritten.
struct Brought {
    nvcom::ComPtr<_Application> owner;
    std::string command;
    Unwritten unwritten;
};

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

// Every setting of a mirror, in order.
std::vector<nvcom::ComPtr<_AppSetting>> settingsOf(_Application* app) {
    std::vector<nvcom::ComPtr<_AppSetting>> out;
    nvcom::Variant all;
    if (!app || FAILED(app->get_Settings(&all)) || !(all.vt & VT_ARRAY) || !all.parray) return out;
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(all.parray, 1, &lo);
    SafeArrayGetUBound(all.parray, 1, &hi);
    for (LONG i = lo; i <= hi; ++i) {
        IDispatch* item = nullptr;
        SafeArrayGetElement(all.parray, &i, &item);
        if (nvcom::ComPtr<_AppSetting> s = nvcom::ComPtr<IDispatch>::attach(item).as<_AppSetting>()) out.push_back(s);
    }
    return out;
}

bool isChanged(_AppSetting* s) {
    VARIANT_BOOL v = VARIANT_FALSE;
    return SUCCEEDED(s->get_Changed(&v)) && v != VARIANT_FALSE;
}

std::string commandPartOf(_AppSetting* s) {
    nvcom::Bstr b;
    s->get_CommandPart(b.put());
    return b.str();
}

// The changed settings of app, as a call brings them.
std::vector<Brought> changesOf(_Application* app, Unwritten unwritten) {
    std::vector<Brought> out;
    for (const auto& s : settingsOf(app))
        if (isChanged(s.get())) out.push_back({nvcom::ComPtr<_Application>(app), commandPartOf(s.get()), unwritten});
    return out;
}

// Copies the changed settings of `from` into `into` (clearing their marks in `from`).
void mergeChanges(_Application& into, _Application* from) {
    if (from && hasChanges(from)) CheckHResult(into.CopyChangedSettingsFrom(from));
}

nvcom::ComPtr<_AppSetting> settingIn(_Application* app, const std::string& command) {
    VARIANT_BOOL held = VARIANT_FALSE;
    if (!app || FAILED(app->HasBeenQueried(nvcom::Bstr(command), &held)) || held == VARIANT_FALSE) return {};
    nvcom::ComPtr<_AppSetting> s;
    if (FAILED(app->setting(nvcom::Bstr(command), VARIANT_FALSE, s.put()))) return {};
    return s;
}

// A setting brought by a call that the failed write did not reach, back in its caller's mirror.
void giveBack(const Brought& b, bool refused, _Application* program) {
    const nvcom::ComPtr<_AppSetting> mine = settingIn(b.owner.get(), b.command);
    if (!mine) return;
    if (b.unwritten == Unwritten::KeepForRetry) {
        mine->put_Changed(VARIANT_TRUE);
        return;
    }
    const nvcom::ComPtr<_AppSetting> read = refused ? settingIn(program, b.command) : nullptr;
    nvcom::Bstr line;
    if (read && SUCCEEDED(read->get_CommandString(line.put())))
        b.owner->PokeSettingString(nvcom::Bstr(b.command), line.get(), VARIANT_FALSE);
    else
        mine->put_Changed(VARIANT_FALSE);
}

// After a failed write of `program` (the program-wide mirror, or a nested call's own): it keeps
// no changed setting (another window's call must not send them), the caller's mirror gets its
// settings back, and the box's text names what was not sent after the refusal, the lines the
// caller's later steps would have sent among them. *unsentNone: nothing of the call was left unsent.
std::string settleFailure(_Application* program, const std::vector<Brought>& brought, const std::string& description,
                          const std::vector<std::string>& laterLines, bool* unsentNone) {
    std::string refused;
    if (auto* writer = dynamic_cast<zelkit::WriteRefusal*>(program)) refused = writer->RefusedSetting();
    std::vector<std::string> notSent;
    std::string lines;
    for (const auto& s : settingsOf(program)) {
        if (!isChanged(s.get())) continue;
        notSent.push_back(commandPartOf(s.get()));
        nvcom::Bstr line;
        if (SUCCEEDED(s->get_CommandString(line.put()))) lines += line.str() + "\r\n";
        s->put_Changed(VARIANT_FALSE);
    }
    for (const Brought& b : brought) {
        const bool wasRefused = b.command == refused;
        if (wasRefused || std::find(notSent.begin(), notSent.end(), b.command) != notSent.end())
            giveBack(b, wasRefused, program);
    }
    for (const std::string& line : laterLines) lines += line + "\r\n";
    *unsentNone = lines.empty();
    if (lines.empty()) return description;
    std::string text = description;
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    return text + kNotSentText + "\r\n" + lines;
}

// The window a failed write's box belongs to. Input held while the write waited (an Esc, a click
// on the close box) may close the dialog that wrote right after its box came; a box kept above a
// window that goes is moved to another window as it goes, and the window system may show it again
// only seconds later, or not at all. The window that owns that dialog stays: the box belongs to it
// from the start. A modal dialog still owns its own boxes.
QWidget* lastingWindow() {
    QWidget* w = QApplication::activeWindow();
    if (!w || qobject_cast<QMessageBox*>(w)) w = nvforms::Forms::lastActivated();
    for (int depth = 0; w && w->parentWidget() && depth < 16; ++depth) w = w->parentWidget()->window();
    return w;
}

void showWriteError(const std::string& text) {
    const nvforms::BoxOwner owner(lastingWindow());
    nvforms::MsgBox(text, nvforms::vbExclamation, std::string(kWriteErrorTitle));
}

bool linkConnected(IDvASCIIConnection* conn) {
    VARIANT_BOOL connected = VARIANT_FALSE;
    return conn && SUCCEEDED(conn->get_Connected(&connected)) && connected != VARIANT_FALSE;
}

// The object model's failures of a link that is gone, as against a camera's refusal.
constexpr std::uint32_t kNotConnected = 0x80040120u;
constexpr std::uint32_t kSocketClosed = 0x80040C70u;
constexpr std::uint32_t kSocketError = 0x80040C73u;
constexpr std::uint32_t kTransportNotConnected = 0x80040D41u;
constexpr std::uint32_t kTransportWriteFailed = 0x80040D44u;
constexpr std::uint32_t kTransportClosed = 0x80040D45u;

bool linkLost(HRESULT hr) {
    const auto code = static_cast<std::uint32_t>(hr);
    for (const std::uint32_t gone : {kNotConnected, kSocketClosed, kSocketError, kTransportNotConnected,
                                     kTransportWriteFailed, kTransportClosed})
        if (code == gone) return true;
    return false;
}

// A refused or failed write: the box's text, and whether the user was already told (the link
// dropped during the write, which its own box reported; a second box would name no setting).
struct WriteFailure {
    std::string text;
    bool told = false;
};

// Writes mirror's changed settings with serial polling suspended. The mirror is held while the
// write pumps: the program may let go of its own meanwhile.
std::optional<WriteFailure> writeMirror(IDvASCIIConnection* conn, nvcom::ComPtr<_Application> mirror,
                                        const std::vector<Brought>& brought,
                                        const std::vector<std::string>& laterLines) {
    const SerialHookSuspension polling;
    try {
        CheckHResult(mirror->WriteSettings(conn));
    } catch (const nvforms::RuntimeError& e) {
        bool unsentNone = false;
        WriteFailure failure{settleFailure(mirror.get(), brought, e.description(), laterLines, &unsentNone)};
        failure.told = unsentNone && (linkLost(e.hresult()) || !linkConnected(conn));
        return failure;
    }
    return std::nullopt;
}

struct Running {
    IDvASCIIConnection* conn = nullptr;
    std::vector<Brought> brought;
    explicit Running(IDvASCIIConnection* c) : conn(c) { g_running = this; }
    ~Running() { g_running = nullptr; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

// Passes over the program-wide mirror at most: each sends what changed while the one before it
// waited (a newer value of a setting already sent, or a setting another call brought).
constexpr int kMaxWritePasses = 8;

// The changes of app in a mirror of their own (app's marks taken); null when app has none.
nvcom::ComPtr<_Application> ownMirror(_Application* app) {
    if (!app || !hasChanges(app)) return {};
    nvcom::ComPtr<_Application> mine = newMirror();
    mergeChanges(*mine.get(), app);
    return mine;
}

std::optional<WriteFailure> joinRunningWrite(IDvASCIIConnection* conn, _Application* app, Unwritten unwritten,
                                             const std::vector<std::string>& laterLines) {
    try {
        std::vector<Brought> brought = changesOf(app, unwritten);
        if (g_running->conn == conn) {
            mergeChanges(programMirror(), app);
            g_running->brought.insert(g_running->brought.end(), brought.begin(), brought.end());
            return std::nullopt;
        }
        // Another camera's link: its settings are not the program-wide mirror's camera's.
        const nvcom::ComPtr<_Application> mine = ownMirror(app);
        if (!mine) return std::nullopt;
        return writeMirror(conn, mine, brought, laterLines);
    } catch (const nvforms::RuntimeError& e) {
        return WriteFailure{e.description()};
    }
}

// The last failed write told, and how many inputs the user had made when its box came. Input held
// while that write waited (an Enter on the dialog's OK, a click on its Apply) reaches the dialog
// as the box comes or once it was answered; a write of the same mirror asked for by that input
// would repeat the one that just failed before the user saw why, and stack a second box on the
// first. The mirror is only compared, never used.
struct ToldFailure {
    const _Application* app = nullptr;
    std::uint64_t inputsMade = 0;
};
ToldFailure g_told;

// Whether this call comes of input made before the failure of app's last write was told.
bool askedBeforeItsFailureWasSeen(const _Application* app) {
    const std::uint64_t handled = nvforms::HandledInputMark();
    return app && app == g_told.app && handled != 0 && handled <= g_told.inputsMade;
}

}  // namespace

bool ApplySettings(IDvASCIIConnection* conn, _Application* app, Unwritten unwritten,
                   const std::vector<std::string>& laterLines) {
    // Nothing is written, and the dialog keeps its edits, until the failure's box was answered.
    if (askedBeforeItsFailureWasSeen(app)) return false;
    std::optional<WriteFailure> failure;
    if (g_running) {
        failure = joinRunningWrite(conn, app, unwritten, laterLines);
    } else {
        Running running(conn);
        try {
            running.brought = changesOf(app, unwritten);
            mergeChanges(programMirror(), app);
            for (int pass = 0; !failure && pass < kMaxWritePasses && hasChanges(&programMirror()); ++pass)
                failure = writeMirror(conn, g_AppSettings, running.brought, laterLines);
        } catch (const nvforms::RuntimeError& e) {
            failure = WriteFailure{e.description()};
        }
    }
    if (failure && !failure->told) {
        g_told = {app, nvforms::UserInputsMade()};
        showWriteError(failure->text);
    }
    return !failure;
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
