// BasicInterface: the direct camera commands of the menus and the status bar: parameters saved to
// flash, defaults restored, statistics reset, the targeting laser, the beeper and the virtual
// trigger.
#include <cstddef>
#include <optional>
#include <string>

#include "forms/app.h"
#include "forms/core/runtimeerror.h"
#include "forms/menus.h"
#include "forms/prompter.h"
#include "kit/commandoutcome.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/controls/zkstatusbar.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/basicinterface_common.h"
#include "programs/zelkova/mainwindow/basicinterface_handlers.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace zelkova {
namespace {

using nvforms::CheckHResult;

constexpr long kSaveTimeoutMs = 10000;

struct RestoreRow {
    const char* entry;
    std::initializer_list<const char*> commands;
    const char* status;
    bool appMode;  // the application mode goes back too: image files no longer in use, more to re-read
};
const RestoreRow kRestoreRows[] = {
    {"RestoreAppMode", {"RESET APPMODE"}, "Application mode restored to defaults", true},
    {"RestoreDecoder", {"RESET DECODER"}, "Decoder restored to defaults", false},
    {"RestoreBoth", {"RESET DECODER", "RESET APPMODE"}, "Application mode and decoder restored to defaults", true},
};

constexpr const char* kLaserWords[] = {"OFF", "ON", "T"};

}  // namespace

void BasicInterface::wireCommands() {
    using F = BasicInterface;
    for (const RestoreRow& row : kRestoreRows)
        nvforms::ConnectGuarded(menu(row.entry), &nvforms::Menu::Click, this,
                                [this, &row] { RunHandler(row.entry, [&] { restoreDefaults(row.entry); }); });
    for (int i = 0; i < 3; ++i)
        nvforms::ConnectGuarded(menu(QStringLiteral("TargetLaser(%1)").arg(i).toLatin1().constData()),
                                &nvforms::Menu::Click, this,
                                [this, i] { RunHandler("TargetLaser_Click", [&] { TargetLaser_Click(i); }); });
    nvforms::ConnectGuarded(menu("Beeper"), &nvforms::Menu::Click, this,
                            [this] { RunHandler("Beeper_Click", [&] { Beeper_Click(0); }); });
    nvforms::ConnectGuarded(menu("Burn"), &nvforms::Menu::Click, this, &F::Burn_Click);
    nvforms::ConnectGuarded(menu("ResetStats"), &nvforms::Menu::Click, this,
                            [this] { RunHandler("ResetStats_Click", [&] { ResetStats_Click(); }); });
    nvforms::ConnectGuarded(ZkStatusBar1, &ZkStatusBar::OnButtonPress, this,
                            [this](const QString& key) { RunHandler("OnButtonPress", [&] { ZkStatusBar1_OnButtonPress(key); }); });
    nvforms::ConnectGuarded(ZkStatusBar1, &ZkStatusBar::OnSendVTrigger, this, &F::ZkStatusBar1_OnSendVTrigger);
}

void BasicInterface::broadcastOwn(const char* message) {
    CheckHResult(m_iconn->BroadcastMessage(nvcom::Bstr(kMainWindowName), nvcom::Bstr(message), nvcom::Bstr("")));
}

// A write through the connection's command link, told by what the camera made of it: its answer
// followed past the wait.
zelkit::CommandOutcome BasicInterface::writeCommand(const std::string& command, long timeoutMs) {
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    if (m_iconn) m_iconn->get_ASCIIConnection(ascii.put());
    return SendCommandFollowed(ascii.get(), command, timeoutMs);
}

// Parameters are told saved only when the camera took the save; a refusal shows the camera's
// words, and a save never answered says that the camera may still have taken it.
void BasicInterface::Burn_Click() {
    if (!TakeControl() || !connectionFlag(&_ImageConnection::get_HaveControl)) return;
    nvforms::Screen::setMousePointer(nvforms::vbHourglass);
    const zelkit::CommandOutcome outcome = writeCommand("SAVE", kSaveTimeoutMs);
    nvforms::Screen::setMousePointer(nvforms::vbDefault);
    if (!outcome.taken()) {
        const bool described = outcome.result != zelkit::CommandResult::NotSent || !outcome.words.empty();
        nvforms::MsgBox(described ? zelkit::OutcomeText("SAVE", outcome)
                                  : std::string("The camera did not save its parameters."),
                        nvforms::vbOKOnly | nvforms::vbExclamation);
        return;
    }
    nvforms::MsgBox(LoadString(IDS_PARAMETERS_SAVED), nvforms::vbOKOnly);
}

void BasicInterface::restoreDefaults(const char* entry) {
    if (!TakeControl() || !connectionFlag(&_ImageConnection::get_HaveControl)) return;
    for (const RestoreRow& row : kRestoreRows) {
        if (std::string(row.entry) != entry) continue;
        // Each command the camera did not take is told as the camera answered it (or did not);
        // the status bar says defaults were restored only when the camera took every one.
        std::string notTaken;
        size_t taken = 0, mayHaveTaken = 0;
        for (const char* command : row.commands) {
            const zelkit::CommandOutcome outcome = writeCommand(command, kCommandTimeoutMs);
            if (outcome.taken()) {
                ++taken;
                ++mayHaveTaken;
                continue;
            }
            if (outcome.result == zelkit::CommandResult::Unanswered) ++mayHaveTaken;
            notTaken += (notTaken.empty() ? "" : "\r\n") + zelkit::OutcomeText(command, outcome);
        }
        if (!notTaken.empty()) nvforms::MsgBox(notTaken, nvforms::vbOKOnly | nvforms::vbExclamation);
        // Windows read again what a restore the camera may have done changed.
        if (mayHaveTaken == 0) return;
        if (taken == row.commands.size()) ZkStatusBar1->SetStatusMsg(QString::fromLatin1(row.status));
        if (row.appMode) {
            g_UsingImageFiles = false;
            broadcastOwn("UPDATEPHOTO");
            broadcastOwn("UPDATEIO");
        }
        broadcastOwn("UNLEARN");
    }
}

void BasicInterface::ResetStats_Click() {
    if (!TakeControl()) return;
    if (nvforms::MsgBox(LoadString(IDS_ASK_RESET_STATS), nvforms::vbYesNo) != nvforms::vbYes) return;
    const zelkit::CommandOutcome outcome = writeCommand("STATS RESET", kCommandTimeoutMs);
    if (!outcome.taken())
        nvforms::MsgBox(zelkit::OutcomeText("STATS RESET", outcome), nvforms::vbOKOnly | nvforms::vbExclamation);
}

// The camera's value of word as this camera last confirmed it: asked again when no query of this
// camera gave it since the reset, or a write of it was tried since. A camera that does not answer
// is told in the reset's query box, and nothing follows.
std::optional<std::string> BasicInterface::confirmedParam(const char* word) {
    if (!m_confirmedWords.count(word)) {
        try {
            queryWord(word);
        } catch (const nvforms::RuntimeError&) {
            nvforms::MsgBox(LoadString(IDS_QUERY_FAILURE), nvforms::vbOKOnly | nvforms::vbExclamation,
                            LoadString(IDS_QUERY_FAILURE_TITLE));
            return std::nullopt;
        }
    }
    return SettingParam(appSettings(), word, 0);
}

// The menu entries and the status bar show what the camera answers after the write, so a refused
// write leaves them, and the next step, where the camera is.
void BasicInterface::TargetLaser_Click(int Index) {
    if (!TakeControl()) return;
    if (Index >= 0 && Index <= 2) {
        m_confirmedWords.erase("TARGET");
        SetMirrorParam(appSettings(), "TARGET", 0, kLaserWords[Index]);
    }
    applyPendingSettings();
    UpdateTargetLaserState();
}

// The beeper turns over from the camera's confirmed setting, not from the entry's check, which a
// refused write or another camera's reset may have left behind.
void BasicInterface::Beeper_Click(int) {
    if (!TakeControl()) return;
    const std::optional<std::string> now = confirmedParam("BEEP");
    if (!now) return;
    const bool on = QString::fromStdString(*now).toUpper() != QLatin1String("Y");
    menu("Beeper")->setChecked(on);
    m_confirmedWords.erase("BEEP");
    SetMirrorParam(appSettings(), "BEEP", 0, on ? "Y" : "N");
    applyPendingSettings();
    ZkStatusBar1->SetButtonState(QStringLiteral("beep"), on);
    try {
        UpdateBeeperState();
    } catch (const nvforms::RuntimeError&) {
        // Left unconfirmed: the next press asks the camera first.
    }
    broadcastOwn("UPDATEBEEP");
}

// The laser button steps Off, On, 2 Second Strobe, Off, from the camera's confirmed setting.
void BasicInterface::ZkStatusBar1_OnButtonPress(const QString& key) {
    if (key == QLatin1String("laser")) {
        if (!connectionFlag(&_ImageConnection::get_IsConnected)) return;
        const std::optional<std::string> now = confirmedParam("TARGET");
        if (!now) return;
        const std::string& s = *now;
        if (s == "OFF") TargetLaser_Click(1);
        else if (s == "ON") TargetLaser_Click(2);
        else if (s == "T") TargetLaser_Click(0);
        broadcastOwn("UPDATELASER");
    } else if (key == QLatin1String("beep")) {
        Beeper_Click(0);
        broadcastOwn("UPDATEBEEP");
    }
}

// The user trigger text goes as a line of its own: a carriage return ends whatever the camera
// holds of a line, then the text with its own line end. The object model writes a line that
// begins with a control byte as it stands and waits for no reply, and the wrapper refuses a text
// with control bytes in it, so this line goes to the command link directly.
void BasicInterface::ZkStatusBar1_OnSendVTrigger() {
    if (m_strUserTrigger.empty()) {
        if (m_iconn) m_iconn->CommandSend(nvcom::Bstr("VT 2"), kCommandTimeoutMs);
        return;
    }
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    if (m_iconn && SUCCEEDED(m_iconn->get_ASCIIConnection(ascii.put())) && ascii)
        ascii->CommandSend(nvcom::Bstr("\r" + m_strUserTrigger + "\r"), kCommandTimeoutMs);
}

}  // namespace zelkova
