// The application mode dialog's handlers outside the retry area: the mode presets with their
// confirmation, trigger, edge, illumination with the GPIO_OUT1 check, target laser, the typed
// time-outs and the buttons.
#include "forms/prompter.h"
#include "kit/application.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/setup/basicapplication.h"
#include "programs/zelkova/setup/basicapplication_ui.h"

namespace zelkova {

namespace {

// The other setup windows this one reaches, by their registered names (they live in a library
// beside this one's).
constexpr const char* kIOSettingsName = "frmIOSettings";
constexpr const char* kIOAssignName = "frmIOAssign";
constexpr const char* kGpio1TagBox = "TagNameCombo(3)";
constexpr const char* kNothingAssigned = "\"\"";

}  // namespace

// A parameter of the copy; a setting the camera did not answer, or an index beyond its line, is left.
void BasicApplication::setParam(const char* command, int index, const std::string& value) {
    try {
        SetMirrorParam(m_app.get(), command, index, value);
    } catch (const nvforms::RuntimeError&) {
    }
}

// The copy changed: the whole window shows it, and the buttons follow control and the change.
void BasicApplication::MarkChanged() {
    enableWriting();
    ShowSettings();
}

// OK and Apply while typing; writing needs control, so without it they stay off.
void BasicApplication::enableWriting() {
    const bool h = haveControl();
    Apply->setEnabled(h);
    OK->setEnabled(h);
}

void BasicApplication::AppMode_Click() {
    if (m_bUpdating || !m_conn) return;
    const std::string chosen = controlText(AppMode->Text());
    if (chosen == m_sModeShown) return;
    if (!isConnected()) {
        m_sModeShown = chosen;
        return;
    }
    const std::string retry = ParamOr(params("RETRYEX"), 0);
    const std::optional<ModeValues> values = ValuesOfMode(chosen);
    if (!values) {
        m_sModeShown = chosen;
        return;
    }
    const std::vector<std::string> lines = ModeChangeLines(chosen, {m_sTrig, m_sPhoto, m_sRetry, m_sIllum});
    if (!lines.empty()) {
        std::string text = std::string(kConfirmLead) + "\r\n";
        for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
        nvforms::WaitGuard guard(this);
        const int answer = nvforms::MsgBox(text, nvforms::vbOKCancel | nvforms::vbQuestion, std::string(kConfirmTitle));
        if (guard.formGone()) return;
        if (answer != nvforms::vbOK) {
            AppMode->setText(cameraText(m_sModeShown));
            return;
        }
    }
    setParam("TRIG", 0, values->trig);
    setParam("PHOTOEX", 0, values->photo);
    setParam("ILLUM", 0, values->illum);
    if (ModeWritesRetry(chosen, retry)) setParam("RETRYEX", 0, values->retry);
    MarkChanged();
    m_sModeShown = controlText(AppMode->Text());
}

void BasicApplication::TRIG_Enabled_Click() {
    if (m_bUpdating) return;
    setParam("TRIG", 0, TRIG_Enabled->Value() == nvforms::vbChecked ? "T" : "C");
    MarkChanged();
}

void BasicApplication::TRIG_Polarity_Click() {
    if (m_bUpdating) return;
    static constexpr const char* kEdges[] = {"P", "N", "B"};
    const int i = TRIG_Polarity->ListIndex();
    if (i >= 0 && i < 3) setParam("TE", 0, kEdges[i]);
    MarkChanged();
}

// The lighting choice a list shows, found by its text.
const LightingChoice* BasicApplication::chosenLighting(const nvforms::ComboBox* box) const {
    static const std::vector<LightingChoice> all = LightingChoicesForLevel(kExtendedLightingLevel);
    const QString text = box->Text();
    for (const LightingChoice& choice : all)
        if (text == stringText(static_cast<StringId>(choice.textId))) return &choice;
    return nullptr;
}

void BasicApplication::Lighting_Click() {
    if (m_bUpdating) return;
    const LightingChoice* choice = chosenLighting(Lighting);
    nvforms::WaitGuard guard(this);
    if (choice && (!choice->external || !ExternalLightingChecked(g_FirmwareLevel) || ExternalLightingAllowed())) {
        if (guard.formGone()) return;
        setParam("ILLUM", 0, choice->word);
    }
    // A refused choice returns at once to what the copy holds.
    if (!guard.formGone()) MarkChanged();
}

// External lighting and another use of GPIO_OUT1 exclude each other: the camera's assignment and
// the I/O assignment editor's tag box for the line (loaded hidden when it is not) must be empty.
bool BasicApplication::ExternalLightingAllowed() {
    nvforms::WaitGuard guard(this);
    bool allowed = true;
    const bool answered = query("IOASSIGN GPIO_OUT1");
    if (guard.formGone() || !answered) return false;
    if (ParamOr(params("IOASSIGN GPIO_OUT1"), 0) != kNothingAssigned) allowed = false;
    nvforms::Form* editor = nvforms::Forms::get(QString::fromLatin1(kIOAssignName));
    if (guard.formGone()) return false;
    const auto* tagBox = editor ? editor->findChild<nvforms::ComboBox*>(QString::fromLatin1(kGpio1TagBox)) : nullptr;
    if (!tagBox || tagBox->ListIndex() != 0) allowed = false;
    if (!allowed) nvforms::MsgBox(kExternalRefused, nvforms::vbOKOnly);
    return allowed;
}

void BasicApplication::Target_Click() {
    if (m_bUpdating || m_bLoading) return;
    static constexpr const char* kTargets[] = {"OFF", "ON", "T"};
    const int i = Target->ListIndex();
    if (i >= 0 && i < 3) setParam("TARGET", 0, kTargets[i]);
    MarkChanged();
}

void BasicApplication::Timeout_Change() {
    if (m_bUpdating) return;
    enableWriting();
}

void BasicApplication::TimeoutEdit_Validate(bool& Cancel) {
    (void)Cancel;
    typedTimeout(TimeoutEdit, "TIMEOUT READ", kReadTimeoutTop);
}

void BasicApplication::DwellEdit_Validate(bool& Cancel) {
    (void)Cancel;
    typedTimeout(DwellEdit, "DWELLTIME", kDwellTop);
}

// A typed number is clamped silently; a text that is no number changes nothing.
void BasicApplication::typedTimeout(nvforms::TextBox* box, const char* command, long long top) {
    if (m_bUpdating) return;
    const std::optional<long long> value = ClampedTimeout(controlText(box->Text()), top);
    if (!value) return;
    const std::string text = std::to_string(*value);
    box->setText(cameraText(text));
    setParam(command, 0, text);
    m_bCopyOnly = true;
    MarkChanged();
    m_bCopyOnly = false;
}

void BasicApplication::AdvancedIO_Click() {
    nvforms::Form* settings = nvforms::Forms::get(QString::fromLatin1(kIOSettingsName));
    if (settings) ShowChildWindow(settings, true);
}

void BasicApplication::OK_Click() {
    nvforms::WaitGuard guard(this);
    const bool written = ApplyChanges();
    if (written && !guard.formGone()) Unload();
}

void BasicApplication::Cancel_Click() { Unload(); }

void BasicApplication::Apply_Click() { ApplyChanges(); }

}  // namespace zelkova
