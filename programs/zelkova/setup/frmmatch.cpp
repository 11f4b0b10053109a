/*
 * Runs the match settings window on a private copy of the focused camera's settings: m_app is the
 * mirror that the controls show and edit. A connection reset empties the mirror, queries the
 * camera, fills the controls while m_loading is set, and then shows and enables them by which
 * queries were answered. The Validate and Click handlers store accepted values in the mirror and
 * set m_edited, which together with control of the camera enables OK and Apply. Those two hand the
 * mirror to ApplySettings, while Cancel only unloads. Queries, message boxes and writes can
 * outlast the form, so a WaitGuard is asked before members are touched again.
 */
#include "programs/zelkova/setup/frmmatch.h"

#include <deque>
#include <initializer_list>

#include "forms/core/olecolor.h"
#include "forms/formbuilder.h"
#include "forms/prompter.h"
#include "kit/application.h"
#include "kit/connection.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/setupcommon_prompts.h"
#include "programs/zelkova/base/strings.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace zelkova {

namespace {

using nvforms::ControlRow;

constexpr const char* kMatchWindowName = "frmMatch";
// Parameter 0 is the letter of the match mode, and parameter i + 1 belongs to m_ed(i): 1 is the
// match string, 2 the start count, 3 the increment, 4 and 5 the first and last character
// positions.
constexpr const char* kMatchEx = "MATCHEX";
constexpr const char* kListEnable = "MATCH_LIST_ENABLE";
// Pale yellow, shown behind an m_ed box only while it has the focus.
constexpr unsigned kEditingBack = nvforms::RGB(255, 255, 192);

// Latin-1 turns each byte into one character, and the explicit size keeps the length independent
// of a zero byte.
QString cameraText(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<int>(text.size())); }
// Serves the number boxes; free text goes through acceptedText instead, which can refuse it.
std::string typedText(const nvforms::TextBox* box) { return box->Text().toLatin1().toStdString(); }
// A grayed box counts as not checked, so callers that must tell "unknown" from "off" compare with
// vbGrayed themselves.
bool checked(const nvforms::CheckBox* box) { return box->Value() == nvforms::vbChecked; }

// Names of array elements made once for the table, which keeps views of them.
std::string_view keep(std::string text) {
    // A deque does not move its existing elements when it grows at the end, so views handed out
    // earlier stay valid. A vector would move its strings on growth and leave the views of short
    // names dangling.
    static std::deque<std::string> names;
    return names.emplace_back(std::move(text));
}
// Builds the name of a control array element: "m_ed" and 3 give "m_ed(3)".
std::string_view element(const char* name, int index) { return keep(std::string(name) + "(" + std::to_string(index) + ")"); }

// The label sits 45 lower than a box given the same top, so a row can pass one value for both:
// with top 660 the label starts at 705 and the box at 660.
ControlRow label(std::string_view name, std::string_view text, int left, int top, int width, std::string_view frame) {
    return {.name = name, .kind = "Label", .text = text, .rect = {left, top + 45, width, 255}, .container = frame};
}
ControlRow box(std::string_view name, int left, int top, int width, std::string_view frame, int maxLength = 0) {
    ControlRow row{.name = name, .kind = "TextBox", .rect = {left, top, width, 315}, .container = frame};
    // Zero means no limit was asked for, and the row then keeps its own default.
    if (maxLength > 0) row.maxLength = maxLength;
    return row;
}

// The fifteen list entries, 1-8 on the left and 9-15 on the right, each after its number.
void addListRows(std::vector<ControlRow>& r) {
    // Entry i = 9 goes to the right column, second row: left 3360, top 150 + 1 * 330 = 480, with
    // its box at left 3780. Its label is labelText(10) with the text "10", one above the box's
    // index, because labelText(0) is the "Match String" label.
    for (int i = 0; i < kMatchListEntries; ++i) {
        const int left = i < 8 ? 120 : 3360;
        const int top = 150 + (i % 8) * 330;
        r.push_back(label(element("labelText", i + 1), keep(std::to_string(i + 1)), left, top, 360, "MatchListFrame"));
        r.push_back(box(element("ml_ed", i), left + 420, top, 2700, "MatchListFrame"));
    }
    r.push_back({.name = "labelNote", .kind = "Label", .text = "Note: Wildcard characters are * and ?",
                 .rect = {120, 2820, 5000, 255}, .container = "MatchListFrame"});
}

}  // namespace

// The lambda runs once, during static initialization. The deque in keep is a function-local
// static, so it exists when the first name is stored; being complete before kSpec is, it is also
// destroyed after it, and the views in the rows never outlive their text.
const nvforms::FormSpec frmMatch::kSpec = [] {
    nvforms::FormSpec spec{
        .name = kMatchWindowName,
        .caption = "Match Mode Setup",
        .clientWidth = 7200,
        .clientHeight = 6900,
        .font = {.name = "MS Sans Serif", .size = 8.25},
        .strings = kStringTableName,
    };
    auto& r = spec.rows;
    r.push_back({.name = "frameTextMatching", .kind = "Frame", .text = "Text Matching", .rect = {120, 120, 6960, 4620}});
    r.push_back({.name = "enableTextMatching", .kind = "CheckBox", .text = "EnableText Matching",
                 .rect = {240, 300, 3000, 255}, .container = "frameTextMatching"});
    r.push_back(label(element("labelText", 0), "Match String", 240, 660, 1200, "frameTextMatching"));
    r.push_back(box(element("m_ed", 0), 1500, 660, 5220, "frameTextMatching"));
    r.push_back({.name = "MatchListCheck", .kind = "CheckBox", .text = " Enable MatchList", .rect = {240, 1080, 2400, 255},
                 .container = "frameTextMatching"});
    r.push_back({.name = "MatchListFrame", .kind = "Frame", .rect = {120, 1380, 6720, 3120},
                 .container = "frameTextMatching"});
    addListRows(r);
    r.push_back({.name = "frameSerialMatching", .kind = "Frame", .text = "Serial Number Matching",
                 .rect = {120, 4860, 6960, 1440}});
    r.push_back({.name = "enableSerialMatching", .kind = "CheckBox", .text = "Enable Serial Number Matching",
                 .rect = {240, 300, 3600, 255}, .container = "frameSerialMatching"});
    r.push_back(label(element("labelSerial", 0), "Start Count", 240, 620, 1000, "frameSerialMatching"));
    r.push_back(box(element("m_ed", 1), 1320, 620, 1400, "frameSerialMatching", 11));
    r.push_back(label(element("labelSerial", 1), "Increment", 3000, 620, 900, "frameSerialMatching"));
    r.push_back(box(element("m_ed", 2), 3960, 620, 900, "frameSerialMatching", 5));
    r.push_back(label(element("labelSerial", 4), "Character Positions:", 240, 1000, 1560, "frameSerialMatching"));
    r.push_back(label(element("labelSerial", 2), "First", 1860, 1000, 420, "frameSerialMatching"));
    r.push_back(box(element("m_ed", 3), 2340, 1000, 900, "frameSerialMatching", 5));
    r.push_back(label(element("labelSerial", 3), "Last", 3480, 1000, 420, "frameSerialMatching"));
    r.push_back(box(element("m_ed", 4), 3960, 1000, 900, "frameSerialMatching", 5));
    r.push_back({.name = "btnCancel", .kind = "CommandButton", .captionId = IDS_CANCEL, .rect = {3120, 6420, 1215, 375},
                 .cancelButton = true});
    // Apply and OK start disabled, and showButtons enables them after the first edit.
    r.push_back({.name = "btnApply", .kind = "CommandButton", .captionId = IDS_APPLY, .rect = {4440, 6420, 1215, 375},
                 .enabled = false});
    r.push_back({.name = "btnOK", .kind = "CommandButton", .captionId = IDS_OK, .rect = {5760, 6420, 1215, 375},
                 .enabled = false, .defaultButton = true});
    return spec;
}();

frmMatch::frmMatch() {
    UseProgramStrings();
    using F = frmMatch;
    // Binds handlers and members by control name. The m_ed and ml_ed entries cover whole control
    // arrays, so their handlers receive the element's index. A control renamed in kSpec must be
    // renamed here too.
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"m_ed", "GotFocus", &F::m_ed_GotFocus},
                           {"m_ed", "LostFocus", &F::m_ed_LostFocus},
                           {"m_ed", "Validate", &F::m_ed_Validate},
                           {"ml_ed", "Validate", &F::ml_ed_Validate},
                           {"enableTextMatching", "Click", &F::enableTextMatching_Click},
                           {"enableSerialMatching", "Click", &F::enableSerialMatching_Click},
                           {"MatchListCheck", "Click", &F::MatchListCheck_Click},
                           {"btnApply", "Click", &F::btnApply_Click},
                           {"btnOK", "Click", &F::btnOK_Click},
                           {"btnCancel", "Click", &F::btnCancel_Click},
                           {"frameTextMatching", &F::frameTextMatching},
                           {"enableTextMatching", &F::enableTextMatching},
                           {"labelText", &F::labelText},
                           {"m_ed", &F::m_ed},
                           {"MatchListCheck", &F::MatchListCheck},
                           {"MatchListFrame", &F::MatchListFrame},
                           {"ml_ed", &F::ml_ed},
                           {"labelNote", &F::labelNote},
                           {"frameSerialMatching", &F::frameSerialMatching},
                           {"enableSerialMatching", &F::enableSerialMatching},
                           {"labelSerial", &F::labelSerial},
                           {"btnCancel", &F::btnCancel},
                           {"btnApply", &F::btnApply},
                           {"btnOK", &F::btnOK},
                       });
}

frmMatch::~frmMatch() = default;

void frmMatch::Form_Load() {
    // Without the object model's server the window has no camera: it shows its controls as designed.
    if (SUCCEEDED(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_,
                                                                   m_conn.putVoid()))) {
        // Connected before advise, so an event that arrives as soon as the sink is attached
        // already has a receiver. UniqueConnection keeps a repeated load from handling each event
        // twice.
        connect(&m_connEvents, &zelkit::EventAdaptor::event, this, &frmMatch::onConnectionEvent, Qt::UniqueConnection);
        // Without events the window could not follow the camera, so a failed advise drops the
        // connection and isConnected answers false from then on.
        if (FAILED(m_connEvents.advise(m_conn.get(), IID___CommandConnection))) m_conn = nullptr;
    }
    // Called directly for the first read, since no event has to arrive for a connection that is
    // already up.
    m_conn_OnConnectionReset();
}

void frmMatch::Form_Unload(int& Cancel) {
    // The event sink is detached while the connection it was attached to is still held.
    m_connEvents.unadvise();
    m_conn = nullptr;
    SetupWindow::Form_Unload(Cancel);
}

// ---- connection

void frmMatch::onConnectionEvent(int dispid, const QVariantList& args) {
    (void)args;
    // A reset discards edits and reads everything again. A change of control only updates which
    // controls are enabled and shown, so edits in the mirror survive losing and regaining control.
    if (dispid == zelkit::DISPID_OnConnectionReset) m_conn_OnConnectionReset();
    if (dispid == zelkit::DISPID_OnControlStatusChanged) UpdateMatchControls();
}

bool frmMatch::isConnected() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    // A missing connection or a failed call counts as not connected. The test is against
    // VARIANT_FALSE because a true VARIANT_BOOL is -1, not 1.
    return m_conn && SUCCEEDED(m_conn->get_IsConnected(&v)) && v != VARIANT_FALSE;
}

bool frmMatch::haveControl() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_conn && SUCCEEDED(m_conn->get_HaveControl(&v)) && v != VARIANT_FALSE;
}

// Every reset starts from an empty mirror: edits not written for one camera never reach another.
void frmMatch::m_conn_OnConnectionReset() {
    // Created on the first reset and reused by later ones, which only clear it.
    if (!m_app) nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, m_app.putVoid());
    if (m_app) {
        VARIANT ignored{};
        m_app->Clear(&ignored);
    }
    // Cleared before the connection test, so OK and Apply go dark even when no camera is connected
    // any more.
    m_edited = false;
    showButtons();
    if (!isConnected()) return;
    // ReadMatchSettings has a guard of its own, but it returns nothing; this one tells whether the
    // form went away during the read.
    nvforms::WaitGuard guard(this);
    ReadMatchSettings();
    if (!guard.formGone()) UpdateMatchControls();
}

// ---- showing

// A value the camera did not give shows as an empty box (disabled by UpdateMatchControls).
void frmMatch::showParam(nvforms::TextBox* box, const std::string& command, size_t index) {
    const std::vector<std::string> params = MirrorParams(m_app.get(), command);
    // Text settings are kept in the mirror with their quotes, which Quote adds when an edit is
    // stored, so they are taken off for display.
    box->setText(index < params.size() ? cameraText(Unquote(params[index])) : QString());
}

// Whether the mirror holds parameter index of command (its query was answered).
bool frmMatch::known(const std::string& command, size_t index) const {
    return index < MirrorParams(m_app.get(), command).size();
}

void frmMatch::ReadMatchSettings() {
    if (!isConnected() || !m_app) return;
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    m_conn->get_ASCIIConnection(ascii.put());
    nvforms::WaitGuard guard(this);
    // A query answered without its setting leaves that setting unknown: its controls show empty and
    // disabled (UpdateMatchControls), so no edit of it is taken. A camera that sends nothing back
    // at all is told, and the reading stops there.
    try {
        for (const std::string& command : MatchQueries(g_FirmwareLevel)) {
            QuerySetting(m_app.get(), ascii.get(), command);
            // The guard is asked first: once the form is gone, m_app is no longer there to be
            // tested.
            if (guard.formGone() || !m_app) return;
        }
    } catch (const nvforms::RuntimeError& e) {
        if (guard.formGone()) return;
        // After the message the code goes on to fill the controls from whatever was answered
        // before the failure.
        ShowNoAnswerBox(e);
        if (guard.formGone() || !m_app) return;
    }
    // Setting values can raise the same Click events as the user does. While this flag is set the
    // handlers return at once, so filling the controls neither changes the mirror nor marks an
    // edit. No return may be added before it is cleared again.
    m_loading = true;
    const std::vector<std::string> match = MirrorParams(m_app.get(), kMatchEx);
    if (match.empty()) {
        // The third state marks the mode as unknown, which ShowTextMatching reads back from the
        // control.
        enableTextMatching->setValue(nvforms::vbGrayed);
        enableSerialMatching->setValue(nvforms::vbGrayed);
    } else if (const auto boxes = MatchModeOfLetter(match[0])) {
        enableTextMatching->setValue(boxes->text ? nvforms::vbChecked : nvforms::vbUnchecked);
        enableSerialMatching->setValue(boxes->serial ? nvforms::vbChecked : nvforms::vbUnchecked);
    }
    for (int i = 0; i < 5; ++i) showParam(m_ed[i], kMatchEx, static_cast<size_t>(i) + 1);
    if (g_FirmwareLevel >= kMatchListLevel) {
        for (int n = 1; n <= kMatchListEntries; ++n) showParam(ml_ed[n - 1], MatchListCommand(n), 0);
        const std::vector<std::string> list = MirrorParams(m_app.get(), kListEnable);
        if (list.empty()) MatchListCheck->setValue(nvforms::vbGrayed);
        else MatchListCheck->setValue(list[0] == "ON" ? nvforms::vbChecked : nvforms::vbUnchecked);
    }
    m_loading = false;
}

void frmMatch::UpdateMatchControls() {
    showButtons();
    if (!isConnected()) return;
    // Every field follows control, the list entries too: an edit made without it could not be written.
    // A field whose value the camera did not give stays disabled: its edit could not be written.
    const bool control = haveControl();
    enableTextMatching->setEnabled(control && known(kMatchEx, 0));
    enableSerialMatching->setEnabled(control && known(kMatchEx, 0));
    MatchListCheck->setEnabled(control && known(kListEnable, 0));
    for (size_t i = 0; i < 5; ++i) m_ed[i]->setEnabled(control && known(kMatchEx, i + 1));
    for (int n = 1; n <= kMatchListEntries; ++n) ml_ed[n - 1]->setEnabled(control && known(MatchListCommand(n), 0));
    // Visibility follows the check boxes, so these calls belong after the boxes have been filled.
    ShowTextMatching(checked(enableTextMatching));
    ShowSerialMatching(checked(enableSerialMatching));
}

void frmMatch::ShowTextMatching(bool on) {
    // With the match mode unknown the match list, settings of their own, stays within reach; the
    // match string, part of the unknown setting, stays hidden.
    const bool modeUnknown = enableTextMatching->Value() == nvforms::vbGrayed;
    // A grayed box makes on false, so modeUnknown stands in for it to get the list controls; the
    // match string that comes with them is taken out again on the next line.
    TextMatchingView view = TextMatchingShown(g_FirmwareLevel, on || modeUnknown, checked(MatchListCheck));
    if (modeUnknown) view.matchString = false;
    labelText[0]->setVisible(view.matchString);
    m_ed[0]->setVisible(view.matchString);
    MatchListCheck->setVisible(view.listCheck);
    MatchListFrame->setVisible(view.listFrame);
}

void frmMatch::ShowSerialMatching(bool on) {
    for (nvforms::Label* l : labelSerial) l->setVisible(on);
    // Starts at 1 because m_ed(0) is the match string, which ShowTextMatching handles.
    for (int i = 1; i < 5; ++i) m_ed[i]->setVisible(on);
}

// ---- edits

// A parameter of the mirror; false when the mirror lacks it (its query went unanswered), so
// nothing is committed then.
bool frmMatch::setParam(const std::string& command, int index, const std::string& value) {
    // The parameter must already exist: with an empty list even index 0 fails, since 0 <= 0.
    if (static_cast<int>(MirrorParams(m_app.get(), command).size()) <= index) return false;
    SetMirrorParam(m_app.get(), command, index, value);
    return true;
}

// The box's text as the camera gets it; a text that cannot go as typed is refused, and the box
// shows the stored text again.
std::optional<std::string> frmMatch::acceptedText(nvforms::TextBox* box, const std::string& command, size_t index) {
    // An accepted text is returned without quotes; the callers add them before storing.
    std::optional<std::string> text = CameraTextOf(box->Text().toStdString());
    if (text) return text;
    // The message box waits for the user, and the form may be unloaded meanwhile.
    nvforms::WaitGuard guard(this);
    nvforms::MsgBox(kCameraTextRefused, nvforms::vbExclamation, std::string(kCameraTextRefusedTitle));
    if (!guard.formGone()) showParam(box, command, index);
    return std::nullopt;
}

void frmMatch::EnableMatchButtons() {
    // Stays set until m_conn_OnConnectionReset clears it.
    m_edited = true;
    showButtons();
}

// OK and Apply once something was edited, and only while this computer may write.
void frmMatch::showButtons() {
    const bool on = m_edited && haveControl();
    btnOK->setEnabled(on);
    btnApply->setEnabled(on);
}

void frmMatch::StoreMatchMode() {
    // One letter carries both check boxes, so a click on either rewrites parameter 0 from the
    // state of both.
    if (setParam(kMatchEx, 0, MatchModeLetter({checked(enableTextMatching), checked(enableSerialMatching)})))
        EnableMatchButtons();
    // Runs whether or not the letter was stored, so the visible fields match the boxes.
    UpdateMatchControls();
}

void frmMatch::m_ed_GotFocus(int index) { m_ed[index]->setBackColor(kEditingBack); }

void frmMatch::m_ed_LostFocus(int index) { m_ed[index]->setBackColor(nvforms::SystemColor(nvforms::kSysWindow)); }

void frmMatch::m_ed_Validate(int index, bool& Cancel) {
    (void)Cancel;  // a field is corrected, never kept
    // Only a user's edit made with control is taken. Values set during loading came from the
    // camera and need no storing.
    if (m_loading || index < 0 || index > 4 || !haveControl()) return;
    if (index == 0) {
        const std::optional<std::string> text = acceptedText(m_ed[0], kMatchEx, 1);
        if (text && setParam(kMatchEx, 1, Quote(*text))) EnableMatchButtons();
        return;
    }
    commitNumber(index);
}

void frmMatch::commitNumber(int index) {
    // Tested before the box is touched, so its text is not rewritten when there is no parameter to
    // hold it. That is also why the result of setParam below can be ignored.
    if (static_cast<int>(MirrorParams(m_app.get(), kMatchEx).size()) <= index + 1) return;
    const int32_t value = MatchNumberOrOverflow(typedText(m_ed[index]));
    // Only the two character positions depend on each other. Leaving "First" (index 3) reads
    // "Last" from m_ed(4) and stores the result as parameter 4; start count and increment (1 and
    // 2) pass 0 as the other value.
    const int other = index == 3 ? 4 : 3;
    const int32_t otherValue = index >= 3 ? MatchNumberOrOverflow(typedText(m_ed[other])) : 0;
    const std::string text = std::to_string(LimitMatchField(index, value, otherValue));
    // Shows the number actually stored, which may differ from the one typed after LimitMatchField.
    m_ed[index]->setText(cameraText(text));
    setParam(kMatchEx, index + 1, text);
    EnableMatchButtons();
}

void frmMatch::ml_ed_Validate(int index, bool& Cancel) {
    (void)Cancel;
    if (m_loading || index < 0 || index >= kMatchListEntries || !haveControl()) return;
    if (g_FirmwareLevel < kMatchListLevel) return;
    // Boxes count from 0 and the camera's entries from 1, so ml_ed(0) edits entry 1.
    const std::string command = MatchListCommand(index + 1);
    const std::optional<std::string> text = acceptedText(ml_ed[index], command, 0);
    if (text && setParam(command, 0, Quote(*text))) EnableMatchButtons();
}

void frmMatch::enableTextMatching_Click() {
    if (!m_loading) StoreMatchMode();
}

void frmMatch::enableSerialMatching_Click() {
    if (!m_loading) StoreMatchMode();
}

void frmMatch::MatchListCheck_Click() {
    if (m_loading) return;
    if (g_FirmwareLevel < kMatchListLevel || setParam(kListEnable, 0, checked(MatchListCheck) ? "ON" : "OFF"))
        EnableMatchButtons();
    UpdateMatchControls();
}

// The changed settings go to the camera; without a connection to write on, the camera's values
// are read again instead. False when the camera refused a setting: the window keeps the user's
// edits, and OK or Apply tries again.
bool frmMatch::writeSettings() {
    // Without control there is nothing to send, and true lets OK close the window.
    if (!haveControl() || !m_conn) return true;
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    if (FAILED(m_conn->get_ASCIIConnection(ascii.put())) || !ascii) {
        // The reset empties the mirror, so edits not yet sent are dropped here, and OK still
        // closes the window.
        m_conn_OnConnectionReset();
        return true;
    }
    return ApplySettings(ascii.get(), m_app.get());
}

// The result is not needed, because the window stays open either way.
void frmMatch::btnApply_Click() { writeSettings(); }

void frmMatch::btnOK_Click() {
    nvforms::WaitGuard guard(this);
    const bool written = writeSettings();
    // A refused setting keeps the window open with its edits. The guard covers a form that was
    // already unloaded while the write was waiting.
    if (written && !guard.formGone()) Unload();
}

// Edits still in the mirror are not sent, since unloading writes nothing.
void frmMatch::btnCancel_Click() { Unload(); }

}  // namespace zelkova
