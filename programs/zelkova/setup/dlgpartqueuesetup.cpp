/*
 * Builds and runs the dialog that edits a camera's part queue and its saving over FTP. DeviceSet
 * takes the device, queries its settings into the mirror held by m_app, and fills the controls
 * from there. Setting a control runs the same reactions as a user's choice, so the fill order
 * matters and m_changed is cleared only at the end of a load. The reactions enable controls and
 * refresh dependent values. OK gathers the controls into a QueueForm, has it checked as a whole,
 * and either refuses with a box or puts the edits into the mirror and applies them. Since boxes
 * and camera queries can outlast the form, a WaitGuard is asked before controls are touched again.
 */
#include "programs/zelkova/setup/dlgpartqueuesetup.h"

#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forms/app.h"
#include "forms/formbuilder.h"
#include "forms/prompter.h"
#include "kit/application.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/setupcommon_prompts.h"
#include "programs/zelkova/base/strings.h"

namespace zelkova {

namespace {

using nvforms::ControlRow;

// Rows of the dialog: a label on the left, its list or box beside it.
constexpr int kLabelLeft = 120, kLabelWidth = 2160, kFieldLeft = 2400, kFieldWidth = 3135;
// Row 0 starts at 120 and row 11, the buttons, at 120 + 11 * 420 = 4740.
constexpr int kTop = 120, kStep = 420;
int rowTop(int row) { return kTop + row * kStep; }

ControlRow label(std::string_view name, StringId id, int row) {
    // The label is 45 lower than its field, so that its text lines up with the text in the
    // 315-high box.
    return {.name = name, .kind = "Label", .captionId = id, .rect = {kLabelLeft, rowTop(row) + 45, kLabelWidth, 255}};
}
ControlRow field(std::string_view name, bool isList, int row) {
    // The drop-down style allows no typed text, so a list's value is fully given by its index.
    if (isList)
        return {.name = name, .kind = "ComboBox", .rect = {kFieldLeft, rowTop(row), kFieldWidth, 315},
                .style = nvforms::vbComboDropdownList};
    return {.name = name, .kind = "TextBox", .rect = {kFieldLeft, rowTop(row), kFieldWidth, 315}};
}

// The dialog's rows from the top: the label, its caption, and the list or text box beside it.
struct QueueRow {
    std::string_view label;
    StringId caption;
    std::string_view field;
    bool isList;
};
// A row's position here is its place on the form. The ten entries fill rows 0 to 9; the capacity
// label and the buttons sit at fixed rows 10 and 11, so a new entry means moving those and the
// form's height too.
constexpr QueueRow kRows[] = {
    {"lblOnOff", IDS_PQ_ON_OFF, "cmbOnOff", true},
    {"lblQualifier", IDS_PQ_QUALIFIER, "cmbQualify", true},
    {"lblSpecificFailure", IDS_PQ_SPECIFIC_FAILURE, "cmbQualFail", true},
    {"lblMaxRecords", IDS_PQ_MAX_RECORDS, "txtSize", false},
    {"lblSaveMethod", IDS_PQ_SAVE_METHOD, "cmbSaveMethod", true},
    {"lblHost", IDS_PQ_HOST, "txtHost", false},
    {"lblSavePath", IDS_PQ_PATH, "txtPath", false},
    {"lblSaveResults", IDS_PQ_SAVE_RESULTS, "cmbSaveResults", true},
    {"lblSaveImgs", IDS_PQ_SAVE_IMAGES, "cmbSaveImg", true},
    {"lblMaxFTPRecords", IDS_PQ_MAX_FTP_RECORDS, "txtFTPSize", false},
};

QString text(StringId id) { return QString::fromStdString(LoadString(id)); }
// Latin-1 in both directions: camera bytes shown through cameraText come back from here as the
// same bytes.
std::string typed(const nvforms::TextBox* box) { return box->Text().toLatin1().toStdString(); }
QString cameraText(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<int>(s.size())); }

void fillList(nvforms::ComboBox* box, std::initializer_list<StringId> items) {
    box->Clear();
    for (StringId id : items) box->AddItem(text(id));
}
// Items are added in table order, so an index in the box is also an index into the table;
// fillQueue selects by QueueWordIndex on the same table.
void fillList(nvforms::ComboBox* box, std::span<const QueueListEntry> items) {
    box->Clear();
    for (const QueueListEntry& e : items) box->AddItem(text(e.text));
}

}  // namespace

// Built once, when the program's static data is set up. The client area works out as 2400 + 3135 +
// 120 = 5655 wide and 4740 + 375 + 120 = 5235 high.
const nvforms::FormSpec dlgPartQueueSetup::kSpec = [] {
    nvforms::FormSpec spec{
        .name = "dlgPartQueueSetup",
        .captionId = IDS_PQ_CAPTION,
        .clientWidth = kFieldLeft + kFieldWidth + 120,
        .clientHeight = rowTop(11) + 375 + 120,
        .font = {.name = "MS Sans Serif", .size = 8.25},
        .strings = kStringTableName,
    };
    auto& r = spec.rows;
    for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i) {
        r.push_back(label(kRows[i].label, kRows[i].caption, i));
        r.push_back(field(kRows[i].field, kRows[i].isList, i));
    }
    // Has no caption of its own: cmbSaveImg_Click writes the text.
    r.push_back({.name = "capacityLabel", .kind = "Label", .rect = {kFieldLeft, rowTop(10) + 45, kFieldWidth, 255}});
    // The buttons are placed from the right edge of the fields: OK spans 2985 to 4200 and Cancel
    // 4320 to 5535, with 120 between them.
    r.push_back({.name = "btnOK", .kind = "CommandButton", .captionId = IDS_OK,
                 .rect = {kFieldLeft + kFieldWidth - 2550, rowTop(11), 1215, 375}, .defaultButton = true});
    r.push_back({.name = "btnCancel", .kind = "CommandButton", .captionId = IDS_CANCEL,
                 .rect = {kFieldLeft + kFieldWidth - 1215, rowTop(11), 1215, 375}, .cancelButton = true});
    return spec;
}();

dlgPartQueueSetup::dlgPartQueueSetup() {
    UseProgramStrings();
    using F = dlgPartQueueSetup;
    // Handlers and member pointers are tied to controls by name, so each name here must match a
    // row of kSpec. The four text boxes share one Change handler, as all they do is mark the form
    // as changed.
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"cmbOnOff", "Click", &F::cmbOnOff_Click},
                           {"cmbQualify", "Click", &F::cmbQualify_Click},
                           {"cmbQualFail", "Click", &F::cmbQualFail_Click},
                           {"txtSize", "Change", &F::text_Change},
                           {"cmbSaveMethod", "Click", &F::cmbSaveMethod_Click},
                           {"txtHost", "Change", &F::text_Change},
                           {"txtPath", "Change", &F::text_Change},
                           {"cmbSaveResults", "Click", &F::cmbSaveResults_Click},
                           {"cmbSaveImg", "Click", &F::cmbSaveImg_Click},
                           {"txtFTPSize", "Change", &F::text_Change},
                           {"btnOK", "Click", &F::btnOK_Click},
                           {"btnCancel", "Click", &F::btnCancel_Click},
                           {"lblOnOff", &F::lblOnOff},
                           {"cmbOnOff", &F::cmbOnOff},
                           {"lblQualifier", &F::lblQualifier},
                           {"cmbQualify", &F::cmbQualify},
                           {"lblSpecificFailure", &F::lblSpecificFailure},
                           {"cmbQualFail", &F::cmbQualFail},
                           {"lblMaxRecords", &F::lblMaxRecords},
                           {"txtSize", &F::txtSize},
                           {"lblSaveMethod", &F::lblSaveMethod},
                           {"cmbSaveMethod", &F::cmbSaveMethod},
                           {"lblHost", &F::lblHost},
                           {"txtHost", &F::txtHost},
                           {"lblSavePath", &F::lblSavePath},
                           {"txtPath", &F::txtPath},
                           {"lblSaveResults", &F::lblSaveResults},
                           {"cmbSaveResults", &F::cmbSaveResults},
                           {"lblSaveImgs", &F::lblSaveImgs},
                           {"cmbSaveImg", &F::cmbSaveImg},
                           {"lblMaxFTPRecords", &F::lblMaxFTPRecords},
                           {"txtFTPSize", &F::txtFTPSize},
                           {"capacityLabel", &F::capacityLabel},
                           {"btnOK", &F::btnOK},
                           {"btnCancel", &F::btnCancel},
                       });
    // This object holds the mirror: queries put the camera's replies into it, the fills read them
    // from it, and OK writes its edits there before they are applied.
    nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, m_app.putVoid());
}

dlgPartQueueSetup::~dlgPartQueueSetup() = default;

// ---- load

void dlgPartQueueSetup::DeviceSet(IDvDevice* device) {
    m_device = device;
    // Dropped first, so that a null device, or one that gives no connection, does not leave the
    // previous camera's connection in use.
    m_conn = nullptr;
    if (device) device->get_ASCIIConnection(m_conn.put());
    nvforms::WaitGuard guard(this);
    // The lists need their items before the fills below can select any.
    LoadCaptions();
    if (!m_conn) {
        nvforms::MsgBox(LoadString(IDS_SETUP_NO_CONNECTION), nvforms::vbCritical, LoadString(IDS_SETUP_UNEXPECTED_TITLE));
        if (!guard.formGone()) Unload();
        return;
    }
    cmbOnOff->setEnabled(haveControl());
    // On false, queryQueue has already shown its box and dealt with closing the dialog.
    if (!queryQueue() || guard.formGone()) return;
    fillQueue();
    if (guard.formGone()) return;
    // Runs after fillQueue because both set the save images list: when a host is configured, the
    // FTP setting's answer is the one that stays.
    fillFtp();
    if (guard.formGone()) return;
    // Has to come after the fills. Their reactions can enable the saving controls and the FTP
    // record limit, and this pass shuts whatever the final state does not allow.
    UpdateControlStates();
    // The fills marked the form as changed through the reactions. Without this reset, OK on an
    // untouched dialog would write the settings again.
    m_changed = false;
}

void dlgPartQueueSetup::LoadCaptions() {
    // The item order must agree with the index constants used to select and test them, such as
    // kOnIndex and kOffIndex; the same goes for the save method and Yes/No lists.
    fillList(cmbOnOff, {IDS_LIST_ON, IDS_LIST_OFF});
    fillList(cmbQualify, QualifierEntries());
    fillList(cmbQualFail, SpecificFailureEntries());
    fillList(cmbSaveMethod, {IDS_PQ_SAVE_IN_CAMERA, IDS_PQ_SAVE_FTP});
    fillList(cmbSaveResults, {IDS_LIST_YES, IDS_LIST_NO});
    fillList(cmbSaveImg, {IDS_LIST_YES, IDS_LIST_NO});
}

// The two settings the dialog cannot do without; a failure (or a reply short of a parameter)
// shows its box and unloads the dialog.
bool dlgPartQueueSetup::queryQueue() {
    // An incomplete reply is raised inside the try block, so it takes the same path as a failed
    // query: one box, then unload.
    try {
        QueryRequired(m_app.get(), m_conn.get(), kPartQueue);
        QueryRequired(m_app.get(), m_conn.get(), kPartQueueFail);
        const std::vector<std::string> partq = MirrorParams(m_app.get(), kPartQueue);
        const std::vector<std::string> partqfail = MirrorParams(m_app.get(), kPartQueueFail);
        // A reply short of a parameter is told as a failed query of its setting.
        if (const char* incomplete = IncompleteQueueSetting(partq, partqfail))
            nvforms::Raise(nvforms::kErrAppDefined, kQueryFailedSource, kQueryFailedText + std::string(incomplete));
    } catch (const nvforms::RuntimeError& e) {
        nvforms::WaitGuard guard(this);
        const FailureBox box{LoadString(IDS_SETUP_READ_ERROR) + " ", ErrorNumberForm::Hex, nvforms::vbCritical,
                             LoadString(IDS_SETUP_COMM_ERROR_TITLE)};
        ShowFailureBox(box, e);
        if (!guard.formGone()) Unload();
        return false;
    }
    return true;
}

// Each selection and text set here runs its reaction, as a user's would.
void dlgPartQueueSetup::fillQueue() {
    nvforms::WaitGuard guard(this);
    const std::vector<std::string> partq = MirrorParams(m_app.get(), kPartQueue);
    // The mode word carries two controls: "N" is off with images No, "R" is on with images No, and
    // any other word is on with images Yes.
    const std::string mode = ParamOr(partq, 0);
    if (mode != "N") {
        cmbOnOff->setListIndex(kOnIndex);
        if (guard.formGone()) return;
        // Set after the on/off choice, whose reaction selects Yes when no image choice exists yet.
        // For mode "R" the list can thus go to Yes first and is put to No here; in the other order
        // the reaction would find a choice and keep it, but its enabling would still depend on the
        // on/off state.
        cmbSaveImg->setListIndex(mode == "R" ? kNoIndex : kYesIndex);
    } else {
        cmbOnOff->setListIndex(kOffIndex);
        if (guard.formGone()) return;
        cmbSaveImg->setListIndex(kNoIndex);
    }
    if (guard.formGone()) return;
    cmbQualify->setListIndex(QueueWordIndex(QualifierEntries(), ParamOr(partq, 1)));
    txtSize->setText(cameraText(ParamOr(partq, 2)));
    const std::string failure = ParamOr(MirrorParams(m_app.get(), kPartQueueFail), 0);
    cmbQualFail->setListIndex(QueueWordIndex(SpecificFailureEntries(), failure));
}

void dlgPartQueueSetup::fillFtp() {
    nvforms::WaitGuard guard(this);
    const int level = g_FirmwareLevel;
    // The setting's name depends on the firmware level, so the same level must be used for the
    // query, the completeness check and the record limit.
    const char* ftp = FtpSettingFor(level);
    bool answered = true;
    try {
        QueryRequired(m_app.get(), m_conn.get(), ftp);
    } catch (const nvforms::RuntimeError&) {
        // Unlike the queue settings, a failure here shows no box and keeps the dialog open; only
        // the saving part is given up.
        answered = false;
    }
    if (guard.formGone()) return;
    const std::vector<std::string> params = MirrorParams(m_app.get(), ftp);
    // The completeness check comes before the direct indexing below, which would otherwise read
    // past the end of a short reply.
    if (!answered || !FtpReplyComplete(params, level)) {
        ftpUnreadable();
        return;
    }
    const std::string host = Unquote(params[0]);
    // The save method is not read as such but follows from the host: no host means the parts stay
    // in camera memory.
    if (host.empty()) {
        cmbSaveMethod->setListIndex(kCameraMemoryIndex);
        if (guard.formGone()) return;
        txtHost->setText(QString());
        txtPath->setText(QString());
        if (HasFtpRecordLimit(level)) txtFTPSize->setText(QStringLiteral("0"));
        return;
    }
    // Selected before the texts and choices, because its reaction enables the controls and fills
    // them from the mirror; the values set below are then final.
    cmbSaveMethod->setListIndex(kFtpIndex);
    if (guard.formGone()) return;
    txtHost->setText(cameraText(host));
    txtPath->setText(cameraText(Unquote(params[1])));
    cmbSaveResults->setListIndex(params[2] == "Y" ? kYesIndex : kNoIndex);
    // Replaces the choice fillQueue made from the mode. With mode "R" the list stood at No; a "Y"
    // in the FTP setting turns it to Yes.
    cmbSaveImg->setListIndex(params[3] == "Y" ? kYesIndex : kNoIndex);
    if (guard.formGone()) return;
    // The fifth parameter is read only at levels that have the record limit.
    if (HasFtpRecordLimit(level)) txtFTPSize->setText(cameraText(params[4]));
}

// The FTP setting could not be read: saving cannot be configured, and OK leaves it alone.
void dlgPartQueueSetup::ftpUnreadable() {
    nvforms::WaitGuard guard(this);
    // The choices are cleared before anything is disabled: a reaction to a cleared list may enable
    // the image controls or pick a default, which the later lines then undo.
    cmbSaveMethod->setListIndex(-1);
    if (guard.formGone()) return;
    // formValues reports this disabled state along with the selection, which is how the OK check
    // can tell an unreadable setting from a chosen method.
    cmbSaveMethod->setEnabled(false);
    txtHost->setText(QString());
    txtPath->setText(QString());
    cmbSaveResults->setListIndex(-1);
    cmbSaveImg->setListIndex(-1);
    if (guard.formGone()) return;
    for (QWidget* w : std::initializer_list<QWidget*>{lblHost, txtHost, lblSavePath, txtPath, lblSaveResults,
                                                      cmbSaveResults, lblSaveImgs, cmbSaveImg, lblMaxFTPRecords})
        w->setEnabled(false);
}

// ---- enabling and reactions

bool dlgPartQueueSetup::haveControl() const {
    // No device, a failed call and a plain "no" all count as having no control. The test is
    // against VARIANT_FALSE because a COM true is -1, not 1.
    VARIANT_BOOL control = VARIANT_FALSE;
    return m_device && SUCCEEDED(m_device->get_HaveControl(&control)) && control != VARIANT_FALSE;
}

void dlgPartQueueSetup::UpdateControlStates() {
    // The decision is made from a snapshot of the controls, and this method just carries it out,
    // so it can be called again after any change.
    const QueueControlStates s = QueueControlStatesFor({.control = haveControl(),
                                                        .on = cmbOnOff->ListIndex() == kOnIndex,
                                                        .failed = cmbQualify->ListIndex() == kFailedQualifierIndex,
                                                        .ftp = cmbSaveMethod->ListIndex() == kFtpIndex,
                                                        .level = g_FirmwareLevel});
    btnOK->setEnabled(s.ok);
    cmbOnOff->setEnabled(s.onOff);
    cmbQualify->setEnabled(s.qualifier);
    txtSize->setEnabled(s.qualifier);
    cmbQualFail->setEnabled(s.specificFailure);
    lblMaxFTPRecords->setEnabled(s.ftpRecords);
    txtFTPSize->setEnabled(s.ftpRecords);
    // Works one way: saving controls are disabled here but not enabled again. Enabling them is
    // left to saveMethodReaction.
    if (s.disableSaving)
        for (QWidget* w : std::initializer_list<QWidget*>{cmbSaveMethod, txtHost, txtPath, cmbSaveResults, cmbSaveImg})
            w->setEnabled(false);
}

void dlgPartQueueSetup::enableSaving(bool on) {
    // Images and the FTP record limit are left out, because they do not follow the save method
    // alone: images also work with camera memory, and the limit depends on the firmware level.
    for (QWidget* w : std::initializer_list<QWidget*>{lblHost, txtHost, lblSavePath, txtPath, lblSaveResults,
                                                      cmbSaveResults})
        w->setEnabled(on);
}

void dlgPartQueueSetup::saveMethodReaction() {
    nvforms::WaitGuard guard(this);
    const int level = g_FirmwareLevel;
    if (cmbSaveMethod->ListIndex() == kFtpIndex) {
        enableSaving(true);
        lblSaveImgs->setEnabled(true);
        cmbSaveImg->setEnabled(true);
        const bool limit = HasFtpRecordLimit(level);
        lblMaxFTPRecords->setEnabled(limit);
        txtFTPSize->setEnabled(limit);
        // Reads the mirror and does not ask the camera, so it gives the values last queried or
        // set.
        const std::vector<std::string> params = MirrorParams(m_app.get(), FtpSettingFor(level));
        // A default is taken only while nothing is selected, so switching the method back and
        // forth keeps the user's choice.
        if (cmbSaveResults->ListIndex() < 0) cmbSaveResults->setListIndex(ParamOr(params, 2) == "Y" ? kYesIndex : kNoIndex);
        if (guard.formGone()) return;
        if (cmbSaveImg->ListIndex() < 0) cmbSaveImg->setListIndex(ParamOr(params, 3) == "Y" ? kYesIndex : kNoIndex);
        // Selecting an image choice can run a capacity query through cmbSaveImg_Click, during
        // which the form may go away.
        if (guard.formGone()) return;
        // Brings the limit back from the mirror, since the other branch sets the box to "0".
        if (limit) txtFTPSize->setText(cameraText(ParamOr(params, 4)));
    } else {
        enableSaving(false);
        // This branch also covers no selected method. Images can still be kept in the camera then,
        // so their list follows the on/off choice.
        const bool on = cmbOnOff->ListIndex() == kOnIndex;
        lblSaveImgs->setEnabled(on);
        cmbSaveImg->setEnabled(on);
        txtFTPSize->setText(QStringLiteral("0"));
        txtFTPSize->setEnabled(false);
        lblMaxFTPRecords->setEnabled(false);
        if (cmbSaveImg->ListIndex() < 0) cmbSaveImg->setListIndex(kYesIndex);
        if (guard.formGone()) return;
    }
    m_changed = true;
}

void dlgPartQueueSetup::cmbOnOff_Click() {
    // The general states come first and the saving controls second, because the reaction is the
    // part that enables images according to the new on/off choice.
    UpdateControlStates();
    saveMethodReaction();
    m_changed = true;
}

void dlgPartQueueSetup::cmbQualify_Click() {
    // The qualifier decides whether the specific failure list applies, so the states are worked
    // out anew.
    UpdateControlStates();
    m_changed = true;
}

void dlgPartQueueSetup::cmbQualFail_Click() {
    UpdateControlStates();
    m_changed = true;
}

void dlgPartQueueSetup::cmbSaveMethod_Click() { saveMethodReaction(); }

void dlgPartQueueSetup::cmbSaveResults_Click() { m_changed = true; }

void dlgPartQueueSetup::text_Change() { m_changed = true; }

// The capacity is asked again at every choice, the ones the load makes included.
void dlgPartQueueSetup::cmbSaveImg_Click() {
    m_changed = true;
    // At levels where the capacity is not asked, the label is blanked and no query is sent.
    if (!AsksCapacity(g_FirmwareLevel)) {
        capacityLabel->setCaption(QString());
        return;
    }
    nvforms::WaitGuard guard(this);
    bool answered = true;
    try {
        QueryRequired(m_app.get(), m_conn.get(), kPartQueueCapacity);
    } catch (const nvforms::RuntimeError&) {
        answered = false;
    }
    if (guard.formGone()) return;
    const std::vector<std::string> capacity =
        answered ? MirrorParams(m_app.get(), kPartQueueCapacity) : std::vector<std::string>{};
    capacityLabel->setCaption(cameraText(CapacityText(capacity, cmbSaveImg->ListIndex() == kYesIndex)));
}

// ---- OK and Cancel

QueueForm dlgPartQueueSetup::formValues() const {
    // The controls are passed as they stand, unchecked. The camera mode is the exception: it comes
    // from the mirror, so the check can see what the camera had beside what the form asks for.
    return {.level = g_FirmwareLevel,
            .onOff = cmbOnOff->ListIndex(),
            .qualifier = cmbQualify->ListIndex(),
            .specificFailure = cmbQualFail->ListIndex(),
            .size = typed(txtSize),
            .saveMethodEnabled = cmbSaveMethod->isEnabled(),
            .saveMethod = cmbSaveMethod->ListIndex(),
            .host = typed(txtHost),
            .path = typed(txtPath),
            .saveResults = cmbSaveResults->ListIndex(),
            .saveImages = cmbSaveImg->ListIndex(),
            .ftpSize = typed(txtFTPSize),
            .cameraMode = ParamOr(MirrorParams(m_app.get(), kPartQueue), 0)};
}

void dlgPartQueueSetup::refuse(QueueRefusal why, QueueField focus) {
    // The box comes before the focus, and the form may be gone once it closes. The dialog stays
    // open after a refusal, with the caret in the field to correct when there is one.
    nvforms::WaitGuard guard(this);
    const std::string validation = LoadString(IDS_SETUP_VALIDATION_TITLE);
    const std::string ftpTitle = "FTP Setup Error";
    switch (why) {
    case QueueRefusal::MaxRecords:
        nvforms::MsgBox(LoadString(IDS_PQ_ILLEGAL_MAX_RECORDS), nvforms::vbExclamation, validation);
        break;
    case QueueRefusal::MaxFtpRecords:
        nvforms::MsgBox("Illegal maximum FTP records value!", nvforms::vbExclamation, validation);
        break;
    case QueueRefusal::HostAndPathNeeded:
        nvforms::MsgBox(LoadString(IDS_PQ_HOST_PATH_NEEDED), nvforms::vbExclamation, ftpTitle);
        break;
    case QueueRefusal::NothingToSave:
        nvforms::MsgBox(LoadString(IDS_PQ_NOTHING_TO_SAVE), nvforms::vbExclamation, ftpTitle);
        break;
    case QueueRefusal::HostText:
    case QueueRefusal::PathText:
        nvforms::MsgBox(kCameraTextRefused, nvforms::vbExclamation, std::string(kCameraTextRefusedTitle));
        break;
    case QueueRefusal::None: return;
    }
    if (guard.formGone()) return;
    switch (focus) {
    case QueueField::Size: txtSize->SetFocus(); break;
    case QueueField::FtpSize: txtFTPSize->SetFocus(); break;
    case QueueField::Host: txtHost->SetFocus(); break;
    case QueueField::Path: txtPath->SetFocus(); break;
    case QueueField::None: break;
    }
}

void dlgPartQueueSetup::btnOK_Click() {
    // Without control, or with nothing changed, OK just closes: no check is made and nothing is
    // sent.
    if (!haveControl() || !m_changed) {
        Unload();
        return;
    }
    const QueueOk ok = CollectQueueOk(formValues());
    // The refusal is handled before any edit is made, so a refused form leaves the mirror as it
    // was.
    if (ok.refusal != QueueRefusal::None) {
        refuse(ok.refusal, ok.focus);
        return;
    }
    nvforms::WaitGuard guard(this);
    nvforms::Screen::setMousePointer(nvforms::vbHourglass);
    try {
        // All edits go into the mirror first, and ApplySettings then works from it, so the
        // settings are sent with the new values together.
        for (const ParamEdit& edit : ok.edits) SetMirrorParam(m_app.get(), edit.command, edit.index, edit.value);
        ApplySettings(m_conn.get(), m_app.get());  // tells of a refused write itself
    } catch (const nvforms::RuntimeError&) {
        // The pointer is restored before the box appears. The dialog stays open and still counts
        // as changed, so OK can be tried again.
        nvforms::Screen::setMousePointer(nvforms::vbDefault);
        if (!guard.formGone())
            nvforms::MsgBox(LoadString(IDS_SETUP_SEND_ERROR), nvforms::vbCritical, LoadString(IDS_SETUP_COMM_ERROR_TITLE));
        return;
    }
    if (!guard.formGone()) Unload();
    // The pointer belongs to the screen and not to this form, so it is restored even when the form
    // is already gone.
    nvforms::Screen::setMousePointer(nvforms::vbDefault);
}

// Edits reach the mirror in btnOK_Click and not before, so closing here drops them.
void dlgPartQueueSetup::btnCancel_Click() { Unload(); }

}  // namespace zelkova
