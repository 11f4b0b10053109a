/*
 * Builds and runs the dialog that edits a camera's header, trailer, match text and, for each
 * result, the report text, marks and beeps. A connection reset queries the settings into the copy
 * behind m_app, and LoadControls shows that copy. A user's change goes through edit, which writes
 * one parameter of the copy and then reloads the controls from it; m_loading keeps the program's
 * own changes of the controls out of this path. The edits stay in the copy until OK or Apply hands
 * it to ApplySettings. Cameras from kOutputChannelLevel on are passed to frmOutput instead.
 */
#include "programs/zelkova/setup/basicoutput.h"

#include <cstdlib>
#include <deque>
#include <optional>

#include "forms/core/runtimeerror.h"
#include "forms/core/twips.h"
#include "forms/formbuilder.h"
#include "forms/menus.h"
#include "forms/prompter.h"
#include "kit/application.h"
#include "kit/connection.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/setup/frmoutput.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace zelkova {

namespace {

constexpr const char* kLoadError = "Error Loading Controls";
constexpr const char* kQueryErrorTitle = "Query Error";
constexpr const char* kQueryErrorLead = "Error querying camera for output settings (";
// Names, captions and BasicKeywordText share one index, so a keyword added or moved in one place
// has to be added or moved in all three.
constexpr const char* kMenuNames[kBasicKeywordCount] = {"menuData",       "menuPID",          "menuTimeStamp",
                                                        "menuDetailed",   "menuVeriGrade",    "menuVeriDetail",
                                                        "menuVeriFormatted", "menuNewLine"};
constexpr const char* kMenuCaptions[kBasicKeywordCount] = {"(DATA)",        "(PID#)",        "(TIMESTAMP)",
                                                           "(DETAILED)",    "(VERI_GRADE)",  "(VERI_DETAIL)",
                                                           "(VERI_FORMATTED)", "New line (\\0d\\0a)"};
// The captions of the result rows, in row order.
constexpr StringId kRowCaptions[kBasicRowCount] = {IDS_OUT1_DECODE_PASS, IDS_OUT1_DECODE_FAIL, IDS_OUT1_RT_ERROR,
                                                   IDS_OUT1_LOCATE_FAIL, IDS_OUT1_MATCH_PASS,  IDS_OUT1_MATCH_FAIL};
constexpr int kRowTop = 540, kRowStep = 420;

QString cameraText(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<int>(text.size())); }

// The names of the control arrays' elements live as long as the table.
std::string_view element(const char* base, int i) {
    // A deque does not move its elements when it grows at the end. In a vector, short strings
    // would move along with their characters, and the views already handed out would dangle.
    static std::deque<std::string> names;
    return names.emplace_back(std::string(base) + "(" + std::to_string(i) + ")");
}

// The page's slot of a result row: the match row sits between "Locate Fail" and "Match Pass".
int slotTop(int slot) { return kRowTop + slot * kRowStep; }
// Row 3 lies at 540 + 3 * 420 = 1800, the match row takes slot 4 at 2220, and row 4 moves on to
// slot 5 at 2640.
int rowTop(int row) { return slotTop(row < 4 ? row : row + 1); }

// Parameter i of the copy's setting of command; a missing setting or parameter is an error.
std::string param(_Application* app, const std::string& command, size_t i) {
    const std::vector<std::string> p = MirrorParams(app, command);
    // The error ends in LoadControls, which catches it and shows one message for the whole load.
    if (i >= p.size()) nvforms::Raise(nvforms::kErrSubscriptOutOfRange, "BasicOutput", "Subscript out of range");
    return p[i];
}

// LoadControls comes back here after every accepted keystroke, by way of editText and edit.
void setText(nvforms::TextBox* box, const QString& text) {
    if (box->Text() != text) box->setText(text);  // an equal text keeps the caret where the user has it
}

}  // namespace

// The table is built once, during static initialization. That works because element keeps its
// names in a function-local static, which exists from its first call on.
const nvforms::FormSpec BasicOutput::kSpec = [] {
    nvforms::FormSpec spec{
        .name = "BasicOutput",
        .caption = "- Configure Formatted Output & Beeps",
        // Wider than the first draft's 9000 so that "Output DATA in HEX" shows whole in the
        // Liberation face.
        .clientWidth = 9240,
        .clientHeight = 4860,
        .font = {.name = "MS Sans Serif", .size = 8.25},
        .strings = kStringTableName,
    };
    auto& r = spec.rows;
    r.push_back({.name = "Header_Label", .kind = "Label", .captionId = IDS_OUT1_HEADER, .rect = {120, 150, 720, 255}});
    r.push_back({.name = "Header", .kind = "TextBox", .rect = {900, 120, 3480, 285}});
    r.push_back({.name = "Trailer_Label", .kind = "Label", .captionId = IDS_OUT1_TRAILER, .rect = {4560, 150, 720, 255}});
    r.push_back({.name = "Trailer", .kind = "TextBox", .rect = {5340, 120, 3540, 285}});
    r.push_back({.name = "ReportFrame", .kind = "Frame", .text = "Report", .rect = {120, 540, 9000, 3720}});
    r.push_back({.name = "Send_Label", .kind = "Label", .captionId = IDS_OUT1_SEND, .rect = {120, 300, 1500, 225},
                 .container = "ReportFrame"});
    // Each pass adds one element to each of six control arrays under the same number, and that
    // number is the index the handlers receive.
    for (int i = 0; i < kBasicRowCount; ++i) {
        const int top = rowTop(i);
        r.push_back({.name = element("EnableCheck", i), .kind = "CheckBox", .captionId = kRowCaptions[i],
                     .rect = {120, top, 1500, 285}, .container = "ReportFrame"});
        r.push_back({.name = element("HeaderCheck", i), .kind = "CheckBox", .rect = {1680, top, 255, 285},
                     .container = "ReportFrame"});
        r.push_back({.name = element("TrailerCheck", i), .kind = "CheckBox", .rect = {1980, top, 255, 285},
                     .container = "ReportFrame"});
        r.push_back({.name = element("ReportEdit", i), .kind = "TextBox", .rect = {2340, top, 3060, 285},
                     .container = "ReportFrame"});
        // The button adjoins its text field: 2340 + 3060 = 5400.
        r.push_back({.name = element("btnKeyword", i), .kind = "CommandButton", .text = ">",
                     .rect = {5400, top, 255, 285}, .container = "ReportFrame",
                     .font = {.name = "Arial", .size = 9.75, .bold = true}});
        r.push_back({.name = element("BeepCombo", i), .kind = "ComboBox", .rect = {5760, top, 1140, 315},
                     .container = "ReportFrame", .style = nvforms::vbComboDropdownList});
    }
    r.push_back({.name = "MatchEnable", .kind = "CheckBox", .captionId = IDS_OUT1_MATCH, .rect = {120, slotTop(4), 1500, 285},
                 .container = "ReportFrame"});
    r.push_back({.name = "Match", .kind = "TextBox", .rect = {2340, slotTop(4), 3060, 285}, .container = "ReportFrame"});
    r.push_back({.name = "OutFormat", .kind = "CheckBox", .captionId = IDS_OUT1_HEX, .rect = {6960, slotTop(0), 1980, 285},
                 .container = "ReportFrame"});
    r.push_back({.name = "Cancel", .kind = "CommandButton", .captionId = IDS_CANCEL, .rect = {4920, 4380, 1215, 375},
                 .cancelButton = true});
    r.push_back({.name = "Apply", .kind = "CommandButton", .captionId = IDS_APPLY, .rect = {6240, 4380, 1215, 375}});
    r.push_back({.name = "OK", .kind = "CommandButton", .captionId = IDS_OK, .rect = {7560, 4380, 1215, 375},
                 .defaultButton = true});
    return spec;
}();

BasicOutput::BasicOutput() {
    UseProgramStrings();
    using B = BasicOutput;
    // Handlers and members are tied to controls by name, so these strings have to agree with
    // kSpec. An array is bound once under its base name: "EnableCheck" covers "EnableCheck(0)" and
    // those after it.
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"EnableCheck", "Click", &B::EnableCheck_Click},
                           {"HeaderCheck", "Click", &B::HeaderCheck_Click},
                           {"TrailerCheck", "Click", &B::TrailerCheck_Click},
                           {"ReportEdit", "Change", &B::ReportEdit_Change},
                           {"BeepCombo", "Click", &B::BeepCombo_Click},
                           {"btnKeyword", "Click", &B::btnKeyword_Click},
                           {"Header", "Change", &B::Header_Change},
                           {"Trailer", "Change", &B::Trailer_Change},
                           {"MatchEnable", "Click", &B::MatchEnable_Click},
                           {"Match", "Change", &B::Match_Change},
                           {"OutFormat", "Click", &B::OutFormat_Click},
                           {"OK", "Click", &B::OK_Click},
                           {"Apply", "Click", &B::Apply_Click},
                           {"Cancel", "Click", &B::Cancel_Click},
                           {"Header_Label", &B::Header_Label},
                           {"Header", &B::Header},
                           {"Trailer_Label", &B::Trailer_Label},
                           {"Trailer", &B::Trailer},
                           {"ReportFrame", &B::ReportFrame},
                           {"Send_Label", &B::Send_Label},
                           {"EnableCheck", &B::EnableCheck},
                           {"HeaderCheck", &B::HeaderCheck},
                           {"TrailerCheck", &B::TrailerCheck},
                           {"ReportEdit", &B::ReportEdit},
                           {"btnKeyword", &B::btnKeyword},
                           {"BeepCombo", &B::BeepCombo},
                           {"MatchEnable", &B::MatchEnable},
                           {"Match", &B::Match},
                           {"OutFormat", &B::OutFormat},
                           {"Cancel", &B::Cancel},
                           {"Apply", &B::Apply},
                           {"OK", &B::OK},
                       });
    // The keyword menu is hidden in the bar; the keyword buttons pop it up.
    menuKeyword = nvforms::AddMenu(this, nullptr, "menuKeyword", "keyword");
    menuKeyword->setVisible(false);
    for (int k = 0; k < kBasicKeywordCount; ++k) {
        nvforms::Menu* item = nvforms::AddMenu(this, menuKeyword, kMenuNames[k], kMenuCaptions[k]);
        // k is captured by value, because the click comes long after the loop has ended.
        connect(item, &nvforms::Menu::Click, this, [this, k] { menuKeyword_Click(k); });
    }
    nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, m_app.putVoid());
}

BasicOutput::~BasicOutput() = default;

void BasicOutput::Form_Load() {
    // The captions come first, since the beep lists below are filled from m_beepTexts.
    LoadCaptions();
    m_loading = false;
    if (SUCCEEDED(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_,
                                                                   m_conn.putVoid()))) {
        // The unique connection keeps a second load from having each event delivered twice.
        connect(&m_connEvents, &zelkit::EventAdaptor::event, this, &BasicOutput::onConnectionEvent,
                Qt::UniqueConnection);
        // A connection whose events cannot be received is dropped. isConnected and haveControl
        // then answer false, so the window opens with its fields disabled.
        if (FAILED(m_connEvents.advise(m_conn.get(), IID___CommandConnection))) m_conn = nullptr;
    }
    m_loading = true;  // filling the lists is no edit
    // The lists have to be filled before the first load: loadRow checks the beep count against
    // ListCount, and with an empty list even 0 would be refused.
    for (nvforms::ComboBox* combo : BeepCombo)
        for (const QString& text : m_beepTexts) combo->AddItem(text);
    m_loading = false;
    // The first load borrows the reset handler, so the window does not have to wait for an event
    // to show the camera's settings.
    m_conn_OnConnectionReset();
}

void BasicOutput::Form_Unload(int& Cancel) {
    // The events are cut off before the connection is released, so none arrives while the window
    // is being taken down.
    m_connEvents.unadvise();
    m_conn = nullptr;
    SetupWindow::Form_Unload(Cancel);
}

void BasicOutput::LoadCaptions() {
    // The four string ids have to follow one another. The position in the list is also the beep
    // count that is stored, so the texts must stay in the order 0 to 3.
    for (int i = 0; i < 4; ++i)
        m_beepTexts[i] = QString::fromStdString(LoadString(static_cast<StringId>(IDS_OUT1_BEEPS_0 + i)));
}

// A change of control only enables or disables; it does not query again, so edits not yet written
// stay as they are.
void BasicOutput::onConnectionEvent(int dispid, const QVariantList&) {
    if (dispid == zelkit::DISPID_OnConnectionReset) m_conn_OnConnectionReset();
    else if (dispid == zelkit::DISPID_OnControlStatusChanged) EnableControls(haveControl());
}

bool BasicOutput::isConnected() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    // No connection, a failed call and a plain "no" all give false, so callers need no error path
    // of their own.
    return m_conn && SUCCEEDED(m_conn->get_IsConnected(&v)) && v != VARIANT_FALSE;
}

bool BasicOutput::haveControl() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_conn && SUCCEEDED(m_conn->get_HaveControl(&v)) && v != VARIANT_FALSE;
}

nvcom::ComPtr<IDvASCIIConnection> BasicOutput::asciiConnection() const {
    // The result is null when there is no connection.
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    if (m_conn) m_conn->get_ASCIIConnection(ascii.put());
    return ascii;
}

bool BasicOutput::changed() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return SUCCEEDED(m_app->Changed(&v)) && v != VARIANT_FALSE;
}

void BasicOutput::m_conn_OnConnectionReset() {
    // The other window is opened before this one unloads, and the return keeps the rest from
    // working on a closed form. Form_Load comes this way too.
    if (g_FirmwareLevel >= kOutputChannelLevel) {
        ShowChildWindow(nvforms::Forms::get<frmOutput>("frmOutput"), true);
        Unload();
        return;
    }
    // This comes before the connection test, so a reset that leaves no camera still disables the
    // fields.
    EnableControls(haveControl());
    if (!isConnected()) return;
    // Another camera's unsaved edits must not reach this one.
    VARIANT cleared;
    m_app->Clear(&cleared);
    const nvcom::ComPtr<IDvASCIIConnection> ascii = asciiConnection();
    nvforms::WaitGuard guard(this);
    try {
        for (const std::string& command : BasicOutputQueries()) {
            // A query that fails throws out of the loop, so LoadControls runs only after all of
            // them have succeeded. The form can close during any query, hence the test in each
            // pass.
            QueryRequired(m_app.get(), ascii.get(), command);
            if (guard.formGone()) return;
        }
    } catch (const nvforms::RuntimeError& e) {
        // A form closed during the query gets no message. Otherwise the controls keep what they
        // showed before.
        if (!guard.formGone())
            nvforms::MsgBox(kQueryErrorLead + e.description() + ")", nvforms::vbExclamation, std::string(kQueryErrorTitle));
        return;
    }
    LoadControls();
}

// Called right after an edit, so a change is known to exist and only control of the camera is
// asked, unlike in EnableControls.
void BasicOutput::EnableButtons() {
    const bool on = haveControl();
    Apply->setEnabled(on);
    OK->setEnabled(on);
}

// Editing needs control of the camera, the header, trailer, marks and keyword buttons included.
void BasicOutput::EnableControls(bool b) {
    for (int i = 0; i < kBasicRowCount; ++i)
        for (QWidget* w : std::initializer_list<QWidget*>{ReportEdit[i], EnableCheck[i], BeepCombo[i], HeaderCheck[i],
                                                          TrailerCheck[i], btnKeyword[i]})
            w->setEnabled(b);
    for (QWidget* w : std::initializer_list<QWidget*>{OutFormat, MatchEnable, Match, Send_Label, Header, Trailer})
        w->setEnabled(b);
    // The fields need control of the camera alone; the two buttons also need a change to write.
    const bool writable = b && changed();
    Apply->setEnabled(writable);
    OK->setEnabled(writable);
}

void BasicOutput::LoadControls() {
    // Setting the controls can run their Click and Change handlers. With the flag up, edit and
    // editText return at once; without it they would write back and load again from inside this
    // load.
    m_loading = true;
    try {
        _Application* app = m_app.get();
        // Texts are kept quoted in the copy: Unquote takes the quotes off for display, and
        // editText puts them back through Quote.
        setText(Header, cameraText(Unquote(param(app, "HEADER", 0))));
        setText(Trailer, cameraText(Unquote(param(app, "TRAILER", 0))));
        for (int row = 0; row < kBasicRowCount; ++row) loadRow(row);
        setText(Match, cameraText(Unquote(param(app, "MATCHEX", 1))));
        MatchEnable->setValue(MatchOn(param(app, "MATCHEX", 0)) ? nvforms::vbChecked : nvforms::vbUnchecked);
        OutFormat->setValue(param(app, "OUTPUT FORMAT", 0) == "HEX" ? nvforms::vbChecked : nvforms::vbUnchecked);
    } catch (const nvforms::RuntimeError&) {
        // The flag has to come down on this path too, or edit would drop every later change.
        // Controls set before the error keep their new values.
        m_loading = false;
        nvforms::MsgBox(kLoadError, nvforms::vbOKOnly);
        return;
    }
    m_loading = false;
}

// The parameters of a result are 0 for enabled, 1 for the text, 2 for the header mark, 3 for the
// trailer mark and 4 for the beeps; the click and change handlers use the same numbers.
void BasicOutput::loadRow(int row) {
    const std::string c = ResultCommand(row);
    _Application* app = m_app.get();
    EnableCheck[row]->setValue(param(app, c, 0) == "Y" ? nvforms::vbChecked : nvforms::vbUnchecked);
    setText(ReportEdit[row], cameraText(Unquote(param(app, c, 1))));
    // atoi gives 0 for text that is no number, so such a value shows as the first entry. With four
    // entries, 0 to 3 pass and 4 raises, which also ends the load of the rows after this one.
    const int beeps = std::atoi(param(app, c, 4).c_str());
    if (beeps < 0 || beeps >= BeepCombo[row]->ListCount())
        nvforms::Raise(nvforms::kErrInvalidPropertyValue, "BasicOutput", "Invalid property value");
    BeepCombo[row]->setListIndex(beeps);
    HeaderCheck[row]->setValue(param(app, c, 2) == "Y" ? nvforms::vbChecked : nvforms::vbUnchecked);
    TrailerCheck[row]->setValue(param(app, c, 3) == "Y" ? nvforms::vbChecked : nvforms::vbUnchecked);
}

void BasicOutput::edit(const std::string& command, int index, const std::string& value) {
    if (m_loading) return;
    // A setting that is missing or too short is left alone: index 4 needs at least five
    // parameters.
    if (MirrorParams(m_app.get(), command).size() <= static_cast<size_t>(index)) return;
    SetMirrorParam(m_app.get(), command, index, value);
    EnableButtons();
    // The reload makes the controls show what the copy now holds, not just what was typed.
    LoadControls();
}

void BasicOutput::editText(const std::string& command, int index, const QString& text) {
    // edit tests the flag as well, but a text set by the program must not get as far as the
    // message below.
    if (m_loading) return;
    const std::optional<std::string> typed = CameraTextOf(text.toStdString());
    if (!typed) {
        nvforms::MsgBox(kCameraTextRefused, nvforms::vbExclamation, std::string(kCameraTextRefusedTitle));
        // The copy still holds the last accepted text, so loading from it takes the refused
        // characters out of the field.
        LoadControls();
        return;
    }
    edit(command, index, Quote(*typed));
}

namespace {
std::string yesNo(const nvforms::CheckBox* box) { return box->Value() == nvforms::vbChecked ? "Y" : "N"; }
}  // namespace

void BasicOutput::EnableCheck_Click(int index) { edit(ResultCommand(index), 0, yesNo(EnableCheck[index])); }
void BasicOutput::HeaderCheck_Click(int index) { edit(ResultCommand(index), 2, yesNo(HeaderCheck[index])); }
void BasicOutput::TrailerCheck_Click(int index) { edit(ResultCommand(index), 3, yesNo(TrailerCheck[index])); }
void BasicOutput::ReportEdit_Change(int index) { editText(ResultCommand(index), 1, ReportEdit[index]->Text()); }
void BasicOutput::BeepCombo_Click(int index) {
    // The list position is stored as the count: choosing the third entry writes "2".
    edit(ResultCommand(index), 4, std::to_string(BeepCombo[index]->ListIndex()));
}
void BasicOutput::Header_Change() { editText("HEADER", 0, Header->Text()); }
void BasicOutput::Trailer_Change() { editText("TRAILER", 0, Trailer->Text()); }
void BasicOutput::MatchEnable_Click() {
    // The match setting is switched with "T" and "N", not with the "Y" and "N" of the result rows.
    edit("MATCHEX", 0, MatchEnable->Value() == nvforms::vbChecked ? "T" : "N");
}
void BasicOutput::Match_Change() { editText("MATCHEX", 1, Match->Text()); }
// LoadControls tests for "HEX" alone, so any other stored format shows as unchecked, and "RAW" is
// what clearing the box writes.
void BasicOutput::OutFormat_Click() { edit("OUTPUT FORMAT", 0, OutFormat->Value() == nvforms::vbChecked ? "HEX" : "RAW"); }

void BasicOutput::btnKeyword_Click(int index) {
    // The menu is shared by all rows and its click tells only the keyword, so the row is
    // remembered here for menuKeyword_Click.
    m_target = index;
    const QWidget* b = btnKeyword[index];
    // The button's geometry is relative to its frame, while the menu is placed in the client area,
    // and in twips; hence the mapping and then the conversion from pixels.
    const QPoint at = b->parentWidget()->mapTo(clientArea(), b->geometry().topRight());
    nvforms::PopupMenu(this, menuKeyword, nvforms::PixelsToTwipsX(at.x()), nvforms::PixelsToTwipsY(at.y()));
}

// The keyword goes at the end of the target's text; the field's change handler takes it from there.
void BasicOutput::menuKeyword_Click(int item) {
    // m_target indexes ReportEdit directly, so a value that names no row has to stop here.
    if (m_target < 0 || m_target >= kBasicRowCount) return;
    nvforms::TextBox* box = ReportEdit[m_target];
    box->setText(box->Text() + cameraText(std::string(BasicKeywordText(item))));
}

// After a refused write the window stays open with the user's edits: OK or Apply tries again.
void BasicOutput::OK_Click() {
    // The form may be gone by the time the write returns, and then it must not be unloaded again.
    nvforms::WaitGuard guard(this);
    const bool written = ApplySettings(asciiConnection().get(), m_app.get());
    if (written && !guard.formGone()) Unload();
}

// The result is not needed here, because the window stays open whether the write succeeds or not.
void BasicOutput::Apply_Click() { ApplySettings(asciiConnection().get(), m_app.get()); }

// Unloads without calling ApplySettings, so edits still in the copy are not sent.
void BasicOutput::Cancel_Click() { Unload(); }

}  // namespace zelkova
