#include "programs/zelkova/setup/frmpidcopy.h"

#include <QTimer>

#include <string>
#include <vector>

#include "forms/formbuilder.h"
#include "forms/prompter.h"
#include "kit/commandoutcome.h"
#include "kit/connection.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/win/messages.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/setupcommon_prompts.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/setup/frmpidcopy_rules.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace zelkova {

namespace {

QString captionText(StringId id) { return QString::fromStdString(LoadString(id)); }

}  // namespace

const nvforms::FormSpec frmPIDCopy::kSpec{
    .name = "frmPIDCopy",
    .captionId = IDS_PIDCOPY_CAPTION,
    .clientWidth = 4560,
    .clientHeight = 1320,
    .font = {.name = "MS Sans Serif", .size = 8.25},
    .strings = kStringTableName,
    .rows =
        {
            {.name = "lblCaption", .kind = "Label", .captionId = IDS_PIDCOPY_TO_PID, .rect = {120, 180, 2895, 255}},
            {.name = "PID", .kind = "ComboBox", .rect = {3120, 120, 1320, 315}, .style = nvforms::vbComboDropdownList},
            {.name = "OK", .kind = "CommandButton", .captionId = IDS_OK, .rect = {1920, 780, 1215, 375},
             .enabled = false, .defaultButton = true},
            {.name = "Cancel", .kind = "CommandButton", .captionId = IDS_CANCEL, .rect = {3240, 780, 1215, 375},
             .cancelButton = true},
        },
};

frmPIDCopy::frmPIDCopy() {
    UseProgramStrings();
    using F = frmPIDCopy;
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"PID", "Click", &F::PID_Click},
                           {"OK", "Click", &F::OK_Click},
                           {"Cancel", "Click", &F::Cancel_Click},
                           {"lblCaption", &F::lblCaption},
                           {"PID", &F::PID},
                           {"OK", &F::OK},
                           {"Cancel", &F::Cancel},
                       });
}

frmPIDCopy::~frmPIDCopy() = default;

void frmPIDCopy::Form_Load() {
    // The wrapper follows the focused camera from now on; without one (no object model to bind
    // to) the window acts as with no camera connected.
    if (FAILED(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_,
                                                                 m_conn.putVoid())))
        m_conn = nullptr;
}

void frmPIDCopy::Form_Unload(int& Cancel) {
    m_conn = nullptr;
    SetupWindow::Form_Unload(Cancel);
}

bool frmPIDCopy::isConnected() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_conn && SUCCEEDED(m_conn->get_IsConnected(&v)) && v != VARIANT_FALSE;
}

bool frmPIDCopy::haveControl() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_conn && SUCCEEDED(m_conn->get_HaveControl(&v)) && v != VARIANT_FALSE;
}

void frmPIDCopy::showSendError() {
    nvforms::MsgBox(LoadString(IDS_SETUP_SEND_ERROR), nvforms::vbCritical, LoadString(IDS_SETUP_COMM_ERROR_TITLE));
}

void frmPIDCopy::SetDirection(bool toPID) {
    m_toPID = toPID;
    lblCaption->setCaption(captionText(toPID ? IDS_PIDCOPY_TO_PID : IDS_PIDCOPY_FROM_PID));
    PID->Clear();
    std::vector<int16_t> stored;
    bool complete = true;
    if (!toPID && isConnected()) {
        nvcom::ComPtr<IDvASCIIConnection> ascii;
        m_conn->get_ASCIIConnection(ascii.put());
        nvforms::WaitGuard guard(this);
        try {
            stored = ReadPidList(ascii.get(), &complete);
        } catch (const nvforms::RuntimeError&) {
            showSendError();
        }
        if (guard.formGone()) return;
    }
    for (const std::string& entry : PidEntries(toPID, stored)) PID->AddItem(QString::fromStdString(entry));
    if (PID->ListCount() > 0) PID->setListIndex(0);
    OK->setEnabled(PID->ListIndex() >= 0);
    // The sets that came are offered; the user is told that more may be stored once the window is
    // up: a box raised before would be left under the modal window that opens right after it.
    m_tellIncomplete = !complete;
}

void frmPIDCopy::Form_Activate() {
    if (!m_tellIncomplete) return;
    m_tellIncomplete = false;
    // From the window's own event loop, so the box belongs to the window that is up.
    QTimer::singleShot(0, this, [] { nvforms::MsgBox(kPidListIncomplete, nvforms::vbExclamation); });
}

void frmPIDCopy::PID_Click() { OK->setEnabled(PID->ListIndex() >= 0); }

void frmPIDCopy::OK_Click() {
    if (!isConnected()) {
        Unload();
        return;
    }
    if (!haveControl()) {
        nvforms::MsgBox(LoadString(IDS_NEED_CONTROL));
        return;
    }
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    m_conn->get_ASCIIConnection(ascii.put());
    // The other windows are told of a copy the camera took though this window went meanwhile.
    const nvcom::ComPtr<_CommandConnection> conn = m_conn;
    const std::string command = PidCopyCommand(m_toPID, PID->Text().toStdString());
    nvforms::WaitGuard guard(this);
    // Out on the line but not answered within its wait: a slow camera's answer still tells.
    const zelkit::CommandOutcome outcome = SendCommandFollowed(ascii.get(), command, kPidCopyTimeoutMs);
    if (outcome.result == zelkit::CommandResult::NotSent) {
        if (!guard.formGone()) showSendError();
        return;
    }
    // A refusal is told in the camera's words; nothing changed, so nobody reads again.
    if (outcome.result == zelkit::CommandResult::Refused) {
        if (!guard.formGone()) ShowCommandOutcomeBox(command, outcome);
        return;
    }
    // Taken, or perhaps taken: the other windows read again what the copy may have changed.
    conn->BroadcastMessage(nvcom::Bstr(kPidCopySender), nvcom::Bstr(kPidCopyMessage), nvcom::Bstr(""));
    if (outcome.result == zelkit::CommandResult::Unanswered) {
        // The window stays for another try: a copy sent again does what the first one would have.
        ShowCommandOutcomeBox(command, outcome, kPidCopyUnanswered);
        return;
    }
    if (!guard.formGone()) Unload();
}

void frmPIDCopy::Cancel_Click() { Unload(); }

}  // namespace zelkova
