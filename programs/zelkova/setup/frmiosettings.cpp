/*
 * Shows the camera's trigger, I/O mode, signal duration and output polarities and lets the user
 * change them through the mirror that m_app holds. A connection reset, or another window's update
 * message, builds the mode list, queries the camera into the mirror and fills the controls from
 * it. A click or a validated text goes the other way: it sets one mirror parameter, then redraws
 * from the mirror. OK and Apply send the mirror's changes to the camera and broadcast that they
 * did. m_bUpdating is set while code fills controls, so that the handlers do not take the filling
 * for the user's edits.
 */
#include "programs/zelkova/setup/frmiosettings.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "forms/formbuilder.h"
#include "forms/prompter.h"
#include "kit/application.h"
#include "kit/connection.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/setup/frmioassign.h"
#include "programs/zelkova/setup/iorules.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace zelkova {

namespace {

using nvforms::ControlRow;

constexpr const char* kIoSettingsWindowName = "frmIOSettings";
constexpr const char* kUpdateMessage = "UPDATEIO";

// A label and a list on one row of a frame.
constexpr int kRowHeight = 420;
// The label starts 60 lower than the row, so that its text lines up with the taller box beside it:
// a row at 300 puts the label at 360 and the list at 300. A caption comes from the string table by
// id, or from the literal text when the id is 0.
ControlRow rowLabel(std::string_view name, int id, std::string_view text, int left, int top, int width,
                    std::string_view frame) {
    return {.name = name, .kind = "Label", .captionId = id, .text = text, .rect = {left, top + 60, width, 255},
            .container = frame};
}
// The dropdown-list style takes no typed text, so a handler has just a position to read, with -1
// for no selection.
ControlRow list(std::string_view name, int left, int top, int width, std::string_view frame) {
    return {.name = name, .kind = "ComboBox", .rect = {left, top, width, 315}, .container = frame,
            .style = nvforms::vbComboDropdownList};
}

QString stringText(StringId id) { return QString::fromStdString(LoadString(id)); }
// Camera text is Latin-1, one byte to a character, here and in typedText. The length is passed
// along, so a zero byte inside the text does not cut it short.
QString cameraText(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<int>(text.size())); }
std::string typedText(const nvforms::TextBox* box) { return box->Text().toLatin1().toStdString(); }

// The order of the ids fixes the positions that PolarityWord, EdgeWord and their reverse functions
// translate, so a reordered list would write the wrong word to the camera. Clearing first keeps a
// second load from doubling the entries.
void fillList(nvforms::ComboBox* box, std::initializer_list<StringId> ids) {
    box->Clear();
    for (StringId id : ids) box->AddItem(stringText(id));
}

}  // namespace

// Built by a lambda run once, since some rows are computed. Each frame is pushed ahead of the
// controls that name it as their container.
const nvforms::FormSpec frmIOSettings::kSpec = [] {
    nvforms::FormSpec spec{
        .name = kIoSettingsWindowName,
        .captionId = IDS_IO_CAPTION,
        .clientWidth = 7800,
        .clientHeight = 5340,
        .font = {.name = "MS Sans Serif", .size = 8.25},
        .strings = kStringTableName,
    };
    auto& r = spec.rows;
    r.push_back(
        {.name = "TRIG_Frame", .kind = "Frame", .captionId = IDS_IO_TRIG_FRAME, .rect = {120, 120, 7560, 1335}});
    r.push_back({.name = "TRIG_Enabled", .kind = "CheckBox", .captionId = IDS_IO_TRIG_ENABLED,
                 .rect = {120, 300, 3000, 255}, .container = "TRIG_Frame"});
    r.push_back(rowLabel("TrigPolarityLabel", IDS_IO_TRIG_EDGE, "", 3360, 240, 1320, "TRIG_Frame"));
    r.push_back(list("TRIG_Polarity", 4800, 240, 2520, "TRIG_Frame"));
    r.push_back(rowLabel("UTRIG_Label", 0, "User Trigger String", 120, 780, 1800, "TRIG_Frame"));
    r.push_back({.name = "UserTrigger", .kind = "TextBox", .rect = {2040, 780, 5280, 315}, .container = "TRIG_Frame"});
    r.push_back({.name = "IO_Frame", .kind = "Frame", .captionId = IDS_IO_FRAME, .rect = {120, 1560, 7560, 855}});
    r.push_back(rowLabel("IOMode_Label", IDS_IO_MODE_LABEL, "", 120, 300, 840, "IO_Frame"));
    r.push_back(list("IOMode", 1000, 300, 3480, "IO_Frame"));
    r.push_back(rowLabel("SigDurationLabel", IDS_IO_DURATION, "", 4680, 300, 1320, "IO_Frame"));
    r.push_back({.name = "Duration", .kind = "TextBox", .rect = {6060, 300, 840, 315}, .container = "IO_Frame"});
    r.push_back(rowLabel("SigDurationUnits", IDS_IO_DURATION_UNITS, "", 6960, 300, 420, "IO_Frame"));
    r.push_back(
        {.name = "OPTOFrame", .kind = "Frame", .captionId = IDS_IO_OPTO_FRAME, .rect = {120, 2520, 3720, 1815}});
    r.push_back(rowLabel("Pass_Label", IDS_IO_PASS_LABEL, "", 120, 300, 1200, "OPTOFrame"));
    // The number in parentheses makes this an element of the Polarity control array. The elements
    // run from 1 to 3, and Polarity_Click receives that number as its index.
    r.push_back(list("Polarity(1)", 1380, 300, 2160, "OPTOFrame"));
    r.push_back(rowLabel("Fail_Label", IDS_IO_FAIL_LABEL, "", 120, 300 + kRowHeight, 1200, "OPTOFrame"));
    r.push_back(list("Polarity(2)", 1380, 300 + kRowHeight, 2160, "OPTOFrame"));
    r.push_back(rowLabel("DV_Label", IDS_IO_DV_LABEL, "", 120, 300 + 2 * kRowHeight, 1200, "OPTOFrame"));
    r.push_back(list("Polarity(3)", 1380, 300 + 2 * kRowHeight, 2160, "OPTOFrame"));
    r.push_back({.name = "RTEFrame", .kind = "Frame", .captionId = IDS_IO_RTE_FRAME, .rect = {3960, 2520, 3720, 1815}});
    r.push_back(rowLabel("Polarity_Label", IDS_IO_POLARITY_LABEL, "", 120, 300, 1000, "RTEFrame"));
    r.push_back(list("RTE_Polarity", 1200, 300, 2340, "RTEFrame"));
    // This frame covers the same area as OPTOFrame and RTEFrame together (120 to 7680 across, from
    // 2520 down), so the two sets must not be visible at once; buildModeList shows one and hides
    // the other.
    r.push_back(
        {.name = "IOAssignmentFrame", .kind = "Frame", .text = "IO Assignment", .rect = {120, 2520, 7560, 1815}});
    r.push_back({.name = "IOInstructLabel", .kind = "Label",
                 .text = "This IOMode requires the definition of the following lines to work correctly:",
                 .rect = {120, 300, 7320, 255}, .container = "IOAssignmentFrame"});
    // Seven labels 1000 apart: the last starts at 6240 and ends at 7140, inside the frame's width
    // of 7560.
    int left = 240;
    for (std::string_view name : {"PassLabel", "FailLabel", "DVLabel", "RTELabel", "GoodLabel", "FairLabel",
                                  "PoorLabel"}) {
        // The caption is a view into the name's string literal, so it stays valid in the row after
        // the loop ends.
        const std::string_view text = name.substr(0, name.size() - 5);  // "Pass" of "PassLabel"
        r.push_back({.name = name, .kind = "Label", .text = text, .rect = {left, 720, 900, 255},
                     .container = "IOAssignmentFrame"});
        left += 1000;
    }
    r.push_back({.name = "IOAssignCommand", .kind = "CommandButton", .text = "IO Assignment",
                 .rect = {5640, 1260, 1800, 375}, .container = "IOAssignmentFrame"});
    r.push_back({.name = "OK", .kind = "CommandButton", .captionId = IDS_OK, .rect = {3600, 4800, 1215, 375},
                 .defaultButton = true});
    r.push_back({.name = "Cancel", .kind = "CommandButton", .captionId = IDS_CANCEL, .rect = {4920, 4800, 1215, 375},
                 .cancelButton = true});
    r.push_back({.name = "Apply", .kind = "CommandButton", .captionId = IDS_APPLY, .rect = {6240, 4800, 1215, 375}});
    return spec;
}();

frmIOSettings::frmIOSettings() {
    UseProgramStrings();
    using F = frmIOSettings;
    // Ties the handlers and the member pointers to the controls by name; a name that differs from
    // its row in kSpec would not find its control. Polarity is given by its base name and stands
    // for the whole array.
    nvforms::BuildForm(
        *this, kSpec,
        {
            {"TRIG_Enabled", "Click", &F::TRIG_Enabled_Click},
            {"TRIG_Polarity", "Click", &F::TRIG_Polarity_Click},
            {"UserTrigger", "Change", &F::UserTrigger_Change},
            {"UserTrigger", "Validate", &F::UserTrigger_Validate},
            {"IOMode", "Click", &F::IOMode_Click},
            {"Duration", "Change", &F::Duration_Change},
            {"Duration", "Validate", &F::Duration_Validate},
            {"Polarity", "Click", &F::Polarity_Click},
            {"RTE_Polarity", "Click", &F::RTE_Polarity_Click},
            {"IOAssignCommand", "Click", &F::IOAssignCommand_Click},
            {"OK", "Click", &F::OK_Click},
            {"Cancel", "Click", &F::Cancel_Click},
            {"Apply", "Click", &F::Apply_Click},
            {"TRIG_Frame", &F::TRIG_Frame},
            {"TRIG_Enabled", &F::TRIG_Enabled},
            {"TrigPolarityLabel", &F::TrigPolarityLabel},
            {"TRIG_Polarity", &F::TRIG_Polarity},
            {"UTRIG_Label", &F::UTRIG_Label},
            {"UserTrigger", &F::UserTrigger},
            {"IO_Frame", &F::IO_Frame},
            {"IOMode_Label", &F::IOMode_Label},
            {"IOMode", &F::IOMode},
            {"SigDurationLabel", &F::SigDurationLabel},
            {"Duration", &F::Duration},
            {"SigDurationUnits", &F::SigDurationUnits},
            {"OPTOFrame", &F::OPTOFrame},
            {"Pass_Label", &F::Pass_Label},
            {"Fail_Label", &F::Fail_Label},
            {"DV_Label", &F::DV_Label},
            {"Polarity", &F::Polarity},
            {"RTEFrame", &F::RTEFrame},
            {"Polarity_Label", &F::Polarity_Label},
            {"RTE_Polarity", &F::RTE_Polarity},
            {"IOAssignmentFrame", &F::IOAssignmentFrame},
            {"IOInstructLabel", &F::IOInstructLabel},
            {"PassLabel", &F::PassLabel},
            {"FailLabel", &F::FailLabel},
            {"DVLabel", &F::DVLabel},
            {"RTELabel", &F::RTELabel},
            {"GoodLabel", &F::GoodLabel},
            {"FairLabel", &F::FairLabel},
            {"PoorLabel", &F::PoorLabel},
            {"IOAssignCommand", &F::IOAssignCommand},
            {"OK", &F::OK},
            {"Cancel", &F::Cancel},
            {"Apply", &F::Apply},
        },
        [this] {
            // Copies the label pointers, so it has to run once the members are bound. The order
            // must match the flags LineLabelsOfMode gives, because showLineLabels pairs the two by
            // position.
            nvforms::Label* labels[kLineLabelCount] = {PassLabel, FailLabel, DVLabel, RTELabel,
                                                       GoodLabel, FairLabel, PoorLabel};
            std::copy(std::begin(labels), std::end(labels), std::begin(m_lineLabels));
        });
    nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, m_app.putVoid());
}

frmIOSettings::~frmIOSettings() = default;

std::string frmIOSettings::StripQuotes(const std::string& text) const { return zelkova::StripQuotes(text); }

void frmIOSettings::Form_Load() {
    // Without the object model's server the window has no camera: it shows what it has and sends nothing.
    if (SUCCEEDED(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_,
                                                                   m_conn.putVoid()))) {
        // The form can be loaded again after an unload while the adaptor lives on; the unique
        // connection keeps a second load from handling each event twice.
        connect(&m_connEvents, &zelkit::EventAdaptor::event, this, &frmIOSettings::onConnectionEvent,
                Qt::UniqueConnection);
        // A connection whose events cannot be received is dropped, and the window then behaves as
        // if there were no camera: isConnected and haveControl both give false.
        if (FAILED(m_connEvents.advise(m_conn.get(), IID___CommandConnection))) m_conn = nullptr;
    }
    m_bUpdating = true;
    for (int i = 1; i <= 3; ++i) fillList(Polarity[i], {IDS_IO_NORMALLY_OPEN, IDS_IO_NORMALLY_CLOSED});
    fillList(RTE_Polarity, {IDS_IO_HIGH, IDS_IO_LOW});
    fillList(TRIG_Polarity, {IDS_IO_EDGE_RISING, IDS_IO_EDGE_FALLING, IDS_IO_EDGE_BOTH});
    m_bUpdating = false;
    m_conn_OnConnectionReset();
}

// Events are stopped before the connection is released, so that none is handled halfway through.
// The connection belongs to one load of the form, whereas m_app is made in the constructor and
// stays.
void frmIOSettings::Form_Unload(int& Cancel) {
    m_connEvents.unadvise();
    m_conn = nullptr;
    SetupWindow::Form_Unload(Cancel);
}

// ---- connection

void frmIOSettings::onConnectionEvent(int dispid, const QVariantList& args) {
    switch (dispid) {
    case zelkit::DISPID_OnConnectionReset: m_conn_OnConnectionReset(); break;
    case zelkit::DISPID_OnControlStatusChanged: m_conn_OnControlStatusChanged(); break;
    case zelkit::DISPID_OnBroadcastMessage:
        // An argument missing from the list reads as empty text, which matches no update message.
        m_conn_OnBroadcastMessage(args.value(0).toString(), args.value(1).toString());
        break;
    default: break;
    }
}

// A missing connection or a failed call counts as not connected. The value is compared with
// VARIANT_FALSE because a true VARIANT_BOOL is -1, not 1.
bool frmIOSettings::isConnected() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_conn && SUCCEEDED(m_conn->get_IsConnected(&v)) && v != VARIANT_FALSE;
}

bool frmIOSettings::haveControl() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_conn && SUCCEEDED(m_conn->get_HaveControl(&v)) && v != VARIANT_FALSE;
}

// Gives an empty pointer when there is no connection; otherwise the returned pointer holds its own
// reference.
nvcom::ComPtr<IDvASCIIConnection> frmIOSettings::asciiConnection() const {
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    if (m_conn) m_conn->get_ASCIIConnection(ascii.put());
    return ascii;
}

// Runs on load, on a connection reset and on another window's update message. The mode list comes
// first, because the showing that follows selects modes by their position in it. The queries may
// wait long enough for the form to be unloaded, hence the check before its controls are touched
// again.
void frmIOSettings::m_conn_OnConnectionReset() {
    nvforms::WaitGuard guard(this);
    // The focused camera may be of another level than the one the list was built for.
    buildModeList();
    EnableControls(haveControl());
    if (!isConnected()) return;
    QueryIOSettings();
    if (guard.formGone()) return;
    // QueryIOSettings returns without showing anything when a query fails, so this call puts up
    // whatever the mirror does hold. After a success it is a second pass, which lets
    // showModeControls follow the mode that the first pass selected.
    ShowIOSettings();
    EnableControls(haveControl());  // a setting the camera did not give keeps its control disabled
}

void frmIOSettings::m_conn_OnControlStatusChanged() { EnableControls(haveControl()); }

void frmIOSettings::m_conn_OnBroadcastMessage(const QString& sender, const QString& message) {
    // This dialog's own broadcast from ApplyIOSettings is skipped by its sender name; otherwise
    // each write would query the whole set of settings again.
    if (sender != QLatin1String(kIoSettingsWindowName) && message == QLatin1String(kUpdateMessage)) m_conn_OnConnectionReset();
}

// ---- showing

// The modes of the level now current, and the polarity frames or the assignment frame; the
// selected position is kept while the list still has it.
void frmIOSettings::buildModeList() {
    const int level = g_FirmwareLevel;
    const bool assignable = level >= kAssignableLinesLevel;
    // The former state is put back at the end rather than cleared, so that an update already under
    // way in a caller stays marked.
    const bool wasUpdating = m_bUpdating;
    m_bUpdating = true;
    // The list is rebuilt the first time (m_builtLevel below 0) and when the level crosses
    // kAssignableLinesLevel in either direction. A change of level that stays on one side keeps
    // the list and its selection.
    if (m_builtLevel < 0 || (m_builtLevel >= kAssignableLinesLevel) != assignable) {
        const int before = IOMode->ListIndex();
        m_IOModes = IOModesForLevel(level);
        IOMode->Clear();
        for (const IOModeEntry& mode : m_IOModes)
            IOMode->AddItem(stringText(static_cast<StringId>(mode.descriptionId)));
        // With position 5 selected before and four modes in the new list, the selection falls back
        // to 0; so does an earlier -1.
        IOMode->setListIndex(before >= 0 && before < IOMode->ListCount() ? before : 0);
        IOAssignmentFrame->setVisible(assignable);
        OPTOFrame->setVisible(!assignable);
        RTEFrame->setVisible(!assignable);
    }
    m_builtLevel = level;
    m_bUpdating = wasUpdating;
}

// A control whose setting the camera did not give (its query failed) shows it as unknown and stays
// disabled, so no edit of it is taken that could not be written.
void frmIOSettings::EnableControls(bool bEnable) {
    for (QWidget* w : std::initializer_list<QWidget*>{TRIG_Frame, IO_Frame, IOMode_Label, SigDurationLabel,
                                                      SigDurationUnits, OPTOFrame, Pass_Label, Fail_Label, DV_Label,
                                                      RTEFrame, Polarity_Label})
        w->setEnabled(bEnable);
    // Pairs each control with the command whose first parameter it shows. A new control must be
    // listed here, or it stays usable when its setting was not read.
    const std::pair<QWidget*, const char*> edits[] = {
        {TRIG_Enabled, "TRIG"},         {TRIG_Polarity, "TE"},          {UserTrigger, "TRIG U"},
        {IOMode, "IO_MODE"},            {Polarity[1], "SIGOUT PASS"},   {Polarity[2], "SIGOUT FAIL"},
        {Polarity[3], "SIGOUT DV"},     {RTE_Polarity, "SIGOUT RTE"},
    };
    for (const auto& [control, command] : edits) control->setEnabled(bEnable && known(command, 0));
    // IO_MODE carries the mode at index 0 and the duration at index 1. A reply with one parameter
    // therefore enables the mode list and leaves the duration disabled.
    Duration->setEnabled(bEnable && known("IO_MODE", 1));
    // Whether anything is unwritten is asked of the application object and not kept in the dialog,
    // so the buttons come back correctly after a reset or a change of control.
    const bool writable = bEnable && changed();
    Apply->setEnabled(writable);
    OK->setEnabled(writable);
}

void frmIOSettings::QueryIOSettings() {
    if (!isConnected()) return;
    // Held for the whole loop, so the connection object outlives the waits even if the form
    // unloads and drops m_conn in between.
    const nvcom::ComPtr<IDvASCIIConnection> ascii = asciiConnection();
    nvforms::WaitGuard guard(this);
    try {
        for (const std::string& command : IOSettingsQueries(g_FirmwareLevel)) {
            // Throws when the camera does not answer, which ends the loop: the commands after the
            // failed one are not sent, and their controls depend on what the mirror already holds.
            QueryRequired(m_app.get(), ascii.get(), command);
            if (guard.formGone()) return;
        }
    } catch (const nvforms::RuntimeError& e) {
        nvforms::MsgBox(IoQueryFailedText(e.description()), nvforms::vbExclamation | nvforms::vbOKOnly,
                        std::string(kIoQueryFailedTitle));
        return;
    }
    ShowIOSettings();
}

std::vector<std::string> frmIOSettings::params(const char* command) const { return MirrorParams(m_app.get(), command); }

// An unanswered command has no parameters in the mirror, so even index 0 is unknown.
bool frmIOSettings::known(const char* command, size_t index) const { return index < params(command).size(); }

void frmIOSettings::ShowIOSettings() {
    m_bUpdating = true;
    // Works from the position selected now, before the mirror's mode is put into the list below.
    // After a click on the list that is the new mode already; after a reset it is the second pass
    // of this method that follows the camera's mode.
    showModeControls();
    showTrigger();
    const std::vector<std::string> edge = params("TE");
    // A missing edge clears the selection, while a word EdgePosition does not recognise (a result
    // below 0) leaves it as it was.
    if (edge.empty()) TRIG_Polarity->setListIndex(-1);
    else if (EdgePosition(edge[0]) >= 0) TRIG_Polarity->setListIndex(EdgePosition(edge[0]));
    if (g_FirmwareLevel < kAssignableLinesLevel) {
        ShowOutputPolarity("SIGOUT PASS", 1);
        ShowOutputPolarity("SIGOUT FAIL", 2);
        ShowOutputPolarity("SIGOUT DV", 3);
        const std::vector<std::string> rte = params("SIGOUT RTE");
        RTE_Polarity->setListIndex(rte.empty() ? -1 : PolarityPosition(rte[0]));
    }
    const std::vector<std::string> mode = params("IO_MODE");
    if (mode.empty()) {
        IOMode->setListIndex(-1);  // unknown: no mode shown as the camera's
    } else {
        const int position = IOModePosition(mode[0], g_FirmwareLevel);
        // A mode word without a place in the list leaves the selection unchanged.
        if (position >= 0 && position < IOMode->ListCount()) IOMode->setListIndex(position);
    }
    Duration->setText(mode.size() > 1 ? cameraText(mode[1]) : QString());
    // Has to follow the selection of the mode above, since the labels are chosen by the list's
    // position.
    if (g_FirmwareLevel >= kAssignableLinesLevel) showLineLabels();
    // Cleared outright, not restored as in buildModeList, so a caller that is still filling
    // controls must set the flag again after this method.
    m_bUpdating = false;
}

// What the selected mode shows: the polarity frames (below the assignable-lines level), the
// duration, and the data-valid or the fail output.
void frmIOSettings::showModeControls() {
    const int position = IOMode->ListIndex();
    if (position < 0 || position >= static_cast<int>(m_IOModes.size())) return;
    // m_IOModes was filled together with the list, so a position in one is the same mode in the
    // other.
    const IOModeEntry& mode = m_IOModes[static_cast<size_t>(position)];
    // From the assignable-lines level up, buildModeList has hidden these two frames, and showing
    // them here would cover the assignment frame. Below it, the first mode (position 0) hides them
    // too.
    if (g_FirmwareLevel < kAssignableLinesLevel) {
        OPTOFrame->setVisible(position > 0);
        RTEFrame->setVisible(position > 0);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{Duration, SigDurationLabel, SigDurationUnits})
        w->setVisible(mode.hasDuration);
    DV_Label->setVisible(mode.isDataValid);
    Polarity[3]->setVisible(mode.isDataValid);
    Fail_Label->setVisible(!mode.isDataValid);
    Polarity[2]->setVisible(!mode.isDataValid);
}

void frmIOSettings::showTrigger() {
    const std::vector<std::string> trig = params("TRIG");
    // The grey third state stands for a setting that was not read. The visibility of the edge and
    // user trigger controls is then left as it was.
    if (trig.empty()) TRIG_Enabled->setValue(nvforms::vbGrayed);
    if (!trig.empty()) {
        const bool on = trig[0] == "T";
        TRIG_Enabled->setValue(on ? nvforms::vbChecked : nvforms::vbUnchecked);
        for (QWidget* w : std::initializer_list<QWidget*>{TRIG_Polarity, TrigPolarityLabel, UserTrigger, UTRIG_Label})
            w->setVisible(on);
    }
    const std::vector<std::string> user = params("TRIG U");
    // The mirror keeps this text in quotes, as UserTrigger_Validate writes it, and the box shows
    // it without them.
    UserTrigger->setText(user.empty() ? QString() : cameraText(zelkova::StripQuotes(user[0])));
}

void frmIOSettings::ShowOutputPolarity(const char* command, int index) {
    const std::vector<std::string> p = params(command);
    Polarity[index]->setListIndex(p.empty() ? -1 : PolarityPosition(p[0]));
}

void frmIOSettings::showLineLabels() {
    const std::vector<bool> shown = LineLabelsOfMode(IOMode->ListIndex());
    // The flags are read without a size check, so LineLabelsOfMode must give kLineLabelCount of
    // them for any position, including the -1 of an unknown mode.
    for (int i = 0; i < kLineLabelCount; ++i) m_lineLabels[i]->setVisible(shown[static_cast<size_t>(i)]);
}

// ---- edits

// A parameter of the mirror; a setting the mirror lacks (its query failed or never ran) is left,
// and false tells the handler that nothing was edited.
bool frmIOSettings::setParam(const char* command, int index, const std::string& value) {
    try {
        SetMirrorParam(m_app.get(), command, index, value);
    } catch (const nvforms::RuntimeError&) {
        return false;
    }
    return true;
}

// Without the application object, or when the call fails, this answers that nothing was changed,
// which keeps OK and Apply disabled in EnableControls.
bool frmIOSettings::changed() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_app && SUCCEEDED(m_app->Changed(&v)) && v != VARIANT_FALSE;
}

// A refresh redraws the controls from the mirror, so it must follow setParam. The Change handlers
// pass false: while the user types, the mirror still has the old value, and a redraw would wipe
// out the typing.
void frmIOSettings::MarkChanged(bool bRefresh) {
    OK->setEnabled(true);
    Apply->setEnabled(true);
    if (bRefresh) ShowIOSettings();
}

void frmIOSettings::TRIG_Enabled_Click() {
    if (m_bUpdating) return;
    // A box that is not checked, grey included, writes "C". The refresh then shows or hides the
    // edge and user trigger controls to match.
    if (setParam("TRIG", 0, TRIG_Enabled->Value() == nvforms::vbChecked ? "T" : "C")) MarkChanged(true);
}

void frmIOSettings::TRIG_Polarity_Click() {
    if (m_bUpdating) return;
    if (setParam("TE", 0, EdgeWord(TRIG_Polarity->ListIndex()))) MarkChanged(true);
}

void frmIOSettings::IOMode_Click() {
    if (m_bUpdating) return;
    const int position = IOMode->ListIndex();
    // The word is looked up in the modes of the current level, and the bounds check covers a
    // position that level does not have. Only parameter 0 is set, so the duration at index 1 is
    // kept.
    const std::vector<IOModeEntry> modes = IOModesForLevel(g_FirmwareLevel);
    if (position >= 0 && position < static_cast<int>(modes.size()) &&
        setParam("IO_MODE", 0, modes[static_cast<size_t>(position)].word))
        MarkChanged(true);
}

void frmIOSettings::Polarity_Click(int index) {
    if (m_bUpdating) return;
    // The empty entry fills index 0, which the control array does not use, so index 2 gives
    // "SIGOUT FAIL". The range check below must come before the lookup, or another index would
    // read outside the table.
    static constexpr const char* kCommands[] = {"", "SIGOUT PASS", "SIGOUT FAIL", "SIGOUT DV"};
    if (index < 1 || index > 3) return;
    if (setParam(kCommands[index], 0, PolarityWord(Polarity[index]->ListIndex()))) MarkChanged(true);
}

void frmIOSettings::RTE_Polarity_Click() {
    if (m_bUpdating) return;
    if (setParam("SIGOUT RTE", 0, PolarityWord(RTE_Polarity->ListIndex()))) MarkChanged(true);
}

// Typing just enables the buttons; the mirror gets the value in Duration_Validate.
void frmIOSettings::Duration_Change() {
    if (m_bUpdating) return;
    MarkChanged(false);
}

void frmIOSettings::Duration_Validate(bool& Cancel) {
    (void)Cancel;
    if (m_bUpdating) return;
    const std::string text = DurationText(typedText(Duration));
    // The box takes the text as DurationText returned it, before the mirror is set, so it shows
    // the same text that is stored even if setParam finds no IO_MODE to change.
    Duration->setText(cameraText(text));
    if (setParam("IO_MODE", 1, text)) MarkChanged(true);
}

void frmIOSettings::UserTrigger_Change() {
    if (m_bUpdating) return;
    MarkChanged(false);
}

// A text that would break the command line is refused: the box shows the camera's text again.
void frmIOSettings::UserTrigger_Validate(bool& Cancel) {
    (void)Cancel;
    if (m_bUpdating) return;
    // toStdString gives UTF-8, so CameraTextOf can judge the characters as typed; typedText would
    // already have lost those outside Latin-1.
    const std::optional<std::string> text = CameraTextOf(UserTrigger->Text().toStdString());
    if (!text) {
        nvforms::WaitGuard guard(this);
        nvforms::MsgBox(kCameraTextRefused, nvforms::vbExclamation, std::string(kCameraTextRefusedTitle));
        if (guard.formGone()) return;
        // Putting the old text back raises a change of the box, which UserTrigger_Change would
        // otherwise count as an edit and enable OK and Apply.
        m_bUpdating = true;
        const std::vector<std::string> user = params("TRIG U");
        UserTrigger->setText(user.empty() ? QString() : cameraText(zelkova::StripQuotes(user[0])));
        m_bUpdating = false;
        return;
    }
    if (setParam("TRIG U", 0, Quote(*text))) MarkChanged(true);
}

// The editor has a command connection and an application object of its own, so what is edited
// there does not pass through this dialog's m_app.
void frmIOSettings::IOAssignCommand_Click() { ShowChildWindow(IOAssignEditor(), true); }

// Writes the changes (only while this computer controls the camera) and tells the program; false
// when the camera refused a setting (the dialog keeps the user's edits for the next OK or Apply).
bool frmIOSettings::ApplyIOSettings() {
    // Having no control counts as success: nothing is sent, and OK can still close the window.
    if (!haveControl()) return true;
    // Read before the write, because a successful write may leave nothing marked as changed.
    const bool hadChanges = changed();
    nvforms::WaitGuard guard(this);
    const bool written = ApplySettings(asciiConnection().get(), m_app.get());
    // The form is tested first, since m_conn is a member and must not be read once the form is
    // gone. An unload during the write also leaves m_conn empty.
    if (guard.formGone() || !m_conn) return written;
    // Other windows are told after a refusal too, as the camera may have taken some of the
    // settings before the refused one.
    if (hadChanges)
        m_conn->BroadcastMessage(nvcom::Bstr(kIoSettingsWindowName), nvcom::Bstr(kUpdateMessage), nvcom::Bstr(""));
    return written;
}

void frmIOSettings::OK_Click() {
    nvforms::WaitGuard guard(this);
    const bool written = ApplyIOSettings();
    if (written && !guard.formGone()) Unload();
}

void frmIOSettings::Cancel_Click() { Unload(); }

// The result is not needed, because the window stays open whether or not the camera took the
// settings.
void frmIOSettings::Apply_Click() { ApplyIOSettings(); }

}  // namespace zelkova
