// The application mode dialog: its table, its load, the connection's events, the refresh of every
// control and the summary, the enabling and the writing.
#include "programs/zelkova/setup/basicapplication.h"

#include <initializer_list>
#include <utility>

#include "forms/formbuilder.h"
#include "kit/application.h"
#include "kit/connection.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/setupcommon_prompts.h"
#include "programs/zelkova/base/shellrules.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/setup/basicapplication_ui.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace zelkova {

namespace {

using nvforms::ControlRow;

// The g_FirmwareLevel from which a load also asks VERIFY, the enabling asks XLIGHTCHANNELS, and
// ApplyChanges sends one more message.
constexpr int kVerifyLevel = 9;
constexpr int32_t kIsoAimDpm = 6;  // the ISO/AIM DPM verification standard

// Callers pass the same top as for the box beside the label; the label starts 60 lower, so that
// both end level. A top of 120 puts the label at 180 to 435 and its box at 120 to 435.
ControlRow label(std::string_view name, int id, int left, int top, int width, std::string_view frame = {}) {
    return {.name = name, .kind = "Label", .captionId = id, .rect = {left, top + 60, width, 255}, .container = frame};
}
ControlRow list(std::string_view name, int left, int top, int width, std::string_view frame = {}) {
    return {.name = name, .kind = "ComboBox", .rect = {left, top, width, 315}, .container = frame,
            .style = nvforms::vbComboDropdownList};
}
ControlRow box(std::string_view name, int left, int top, int width) {
    return {.name = name, .kind = "TextBox", .rect = {left, top, width, 315}};
}

// The constructor binds these rows together as "PID", and PID_Click receives the index. If
// kPidBoxes grows, names must be added here too: entries left out would be null pointers, which
// cannot become the string_view that list() takes.
constexpr const char* kPidNames[BasicApplication::kPidBoxes] = {
    "PID(0)", "PID(1)", "PID(2)",  "PID(3)",  "PID(4)",  "PID(5)",  "PID(6)", "PID(7)",
    "PID(8)", "PID(9)", "PID(10)", "PID(11)", "PID(12)", "PID(13)", "PID(14)"};

}  // namespace

// Each frame's row stands before the rows that name it as container, and those rows are placed
// from the frame's corner: RetryLighting at 120, 280 in a frame at 1440, 4800 lies at 1560, 5080
// on the form.
const nvforms::FormSpec BasicApplication::kSpec = [] {
    nvforms::FormSpec spec{
        .name = kAppWindowName,
        .captionId = IDS_APP_CAPTION,
        .clientWidth = 8640,
        .clientHeight = 6660,
        .font = {.name = "MS Sans Serif", .size = 8.25},
        .strings = kStringTableName,
    };
    auto& r = spec.rows;
    r.push_back(label("App_Label", IDS_APP_LABEL, 120, 120, 1200));
    r.push_back(list("AppMode", 1440, 120, 2880));
    // Has no caption id because its text is the summary, which ShowSettings and showLoadStopped
    // put together at run time.
    r.push_back({.name = "AppInfo", .kind = "Label", .rect = {4560, 120, 3960, 2760}});
    r.push_back({.name = "TRIG_Frame", .kind = "Frame", .captionId = IDS_APP_TRIG_FRAME, .rect = {120, 600, 4200, 1095}});
    r.push_back({.name = "TRIG_Enabled", .kind = "CheckBox", .captionId = IDS_APP_TRIG_ENABLED,
                 .rect = {120, 280, 3840, 255}, .container = "TRIG_Frame"});
    r.push_back(label("TrigPolarityLabel", IDS_APP_TRIG_EDGE, 120, 640, 1320, "TRIG_Frame"));
    r.push_back(list("TRIG_Polarity", 1560, 640, 2400, "TRIG_Frame"));
    r.push_back({.name = "AdvancedIO", .kind = "CommandButton", .captionId = IDS_APP_ADVANCED_IO,
                 .rect = {2640, 1800, 1680, 375}});
    r.push_back(label("Lighting_Label", IDS_APP_LIGHTING_LABEL, 120, 2280, 1200));
    r.push_back(list("Lighting", 1440, 2280, 2880));
    r.push_back(label("Target_Label", IDS_APP_TARGET_LABEL, 120, 2700, 1200));
    r.push_back(list("Target", 1440, 2700, 2880));
    r.push_back(label("TimeoutLabel", IDS_APP_TIMEOUT_LABEL, 120, 3120, 1200));
    r.push_back(box("TimeoutEdit", 1440, 3120, 960));
    r.push_back(label("Label1", IDS_APP_MSEC, 2520, 3120, 600));
    r.push_back(label("DwellLabel", IDS_APP_DWELL_LABEL, 120, 3540, 1200));
    r.push_back(box("DwellEdit", 1440, 3540, 960));
    r.push_back(label("Label2", IDS_APP_MSEC, 2520, 3540, 600));
    // the retry area: the mode, then one of the time box, the count list and the wait check box,
    // then the parameter set boxes (rows of five) or the light retry frame in the same place
    r.push_back(label("Retry_Label", IDS_APP_RETRY_LABEL, 120, 4080, 1200));
    r.push_back(list("RetryMode", 1440, 4080, 2880));
    r.push_back(box("RetryTime", 4560, 4080, 960));
    r.push_back(list("RetryCount", 4560, 4080, 960));
    r.push_back(label("RetryUnits", 0, 5640, 4080, 2880));
    // The wait check box, the parameter set boxes and the light retry frame show only for the retry
    // mode that uses them: until the camera's retry setting is read (and when it cannot be), none
    // of them, so the frame never lies over the boxes.
    r.push_back({.name = "InfiniteISWT", .kind = "CheckBox", .captionId = IDS_APP_INFINITE_ISWT,
                 .rect = {4560, 4500, 2400, 255}, .visible = false});
    r.push_back(label("PID_Label", IDS_APP_PID_LABEL, 120, 4860, 1200));
    r.back().visible = false;  // the caption of the parameter set boxes shows with them
    for (int i = 0; i < kPidBoxes; ++i) {
        // Box 7 falls in column 2 of row 1, at left 3360 and top 5260. The third row ends at 5975,
        // just above the buttons at 6120.
        r.push_back(list(kPidNames[i], 1440 + (i % 5) * 960, 4860 + (i / 5) * 400, 840));
        r.back().visible = false;
    }
    r.push_back({.name = "RetryLightFrame", .kind = "Frame", .rect = {1440, 4800, 4680, 735}, .visible = false});
    r.push_back(list("RetryLighting", 120, 280, 2880, "RetryLightFrame"));
    r.push_back(list("RetryLightPID", 3120, 280, 1440, "RetryLightFrame"));
    r.push_back({.name = "OK", .kind = "CommandButton", .captionId = IDS_OK, .rect = {4440, 6120, 1260, 375},
                 .defaultButton = true});
    r.push_back({.name = "Cancel", .kind = "CommandButton", .captionId = IDS_CANCEL, .rect = {5820, 6120, 1260, 375},
                 .cancelButton = true});
    r.push_back({.name = "Apply", .kind = "CommandButton", .captionId = IDS_APPLY, .rect = {7200, 6120, 1260, 375}});
    return spec;
}();

BasicApplication::BasicApplication() {
    UseProgramStrings();
    using F = BasicApplication;
    // Both time boxes share one Change handler, which only turns the buttons on while the user
    // types; their separate Validate handlers clamp the number and put it in the mirror.
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"AppMode", "Click", &F::AppMode_Click},
                           {"TRIG_Enabled", "Click", &F::TRIG_Enabled_Click},
                           {"TRIG_Polarity", "Click", &F::TRIG_Polarity_Click},
                           {"AdvancedIO", "Click", &F::AdvancedIO_Click},
                           {"Lighting", "Click", &F::Lighting_Click},
                           {"Target", "Click", &F::Target_Click},
                           {"TimeoutEdit", "Change", &F::Timeout_Change},
                           {"TimeoutEdit", "Validate", &F::TimeoutEdit_Validate},
                           {"DwellEdit", "Change", &F::Timeout_Change},
                           {"DwellEdit", "Validate", &F::DwellEdit_Validate},
                           {"RetryMode", "Click", &F::RetryMode_Click},
                           {"RetryTime", "Change", &F::RetryTime_Change},
                           {"RetryTime", "Validate", &F::RetryTime_Validate},
                           {"RetryCount", "Click", &F::RetryCount_Click},
                           {"InfiniteISWT", "Click", &F::InfiniteISWT_Click},
                           {"PID", "Click", &F::PID_Click},
                           {"RetryLighting", "Click", &F::RetryLighting_Click},
                           {"RetryLightPID", "Click", &F::RetryLightPID_Click},
                           {"OK", "Click", &F::OK_Click},
                           {"Cancel", "Click", &F::Cancel_Click},
                           {"Apply", "Click", &F::Apply_Click},
                           {"App_Label", &F::App_Label},
                           {"AppMode", &F::AppMode},
                           {"AppInfo", &F::AppInfo},
                           {"TRIG_Frame", &F::TRIG_Frame},
                           {"TRIG_Enabled", &F::TRIG_Enabled},
                           {"TrigPolarityLabel", &F::TrigPolarityLabel},
                           {"TRIG_Polarity", &F::TRIG_Polarity},
                           {"AdvancedIO", &F::AdvancedIO},
                           {"Lighting_Label", &F::Lighting_Label},
                           {"Lighting", &F::Lighting},
                           {"Target_Label", &F::Target_Label},
                           {"Target", &F::Target},
                           {"TimeoutLabel", &F::TimeoutLabel},
                           {"TimeoutEdit", &F::TimeoutEdit},
                           {"DwellLabel", &F::DwellLabel},
                           {"DwellEdit", &F::DwellEdit},
                           {"Label1", &F::Label1},
                           {"Label2", &F::Label2},
                           {"Retry_Label", &F::Retry_Label},
                           {"RetryMode", &F::RetryMode},
                           {"RetryTime", &F::RetryTime},
                           {"RetryCount", &F::RetryCount},
                           {"RetryUnits", &F::RetryUnits},
                           {"InfiniteISWT", &F::InfiniteISWT},
                           {"PID_Label", &F::PID_Label},
                           {"PID", &F::PID},
                           {"RetryLightFrame", &F::RetryLightFrame},
                           {"RetryLighting", &F::RetryLighting},
                           {"RetryLightPID", &F::RetryLightPID},
                           {"OK", &F::OK},
                           {"Cancel", &F::Cancel},
                           {"Apply", &F::Apply},
                       });
    // The mirror is made once with the window, not at each load. query fills it, params reads it,
    // the handlers edit it and ApplyChanges writes it to the camera.
    nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, m_app.putVoid());
}

// Defaulted here and not in the header because the ComPtr members release interfaces that the
// header only forward declares.
BasicApplication::~BasicApplication() = default;

// ---- load and unload

void BasicApplication::LoadCaptions() {
    // The captions come with the table (its string ids); the lists are filled here.
    fillList(AppMode, {IDS_APPMODE_DEMO, IDS_APPMODE_MOTION, IDS_APPMODE_STOP_AND_SCAN, IDS_APPMODE_SUPERMARKET});
    fillLighting(Lighting);
    fillLighting(RetryLighting);
    // The order is fixed by index: showTrigger and TRIG_Polarity_Click take entries 0, 1 and 2 as
    // "P", "N" and "B".
    fillList(TRIG_Polarity, {IDS_APP_EDGE_RISING, IDS_APP_EDGE_FALLING, IDS_APP_EDGE_BOTH});
    // Entries 0, 1 and 2 stand for "OFF", "ON" and "T" in ShowSettings and Target_Click, so the
    // order must change in all three places or in none.
    fillList(Target, {IDS_LIST_OFF, IDS_LIST_ON, IDS_TARGET_STROBE});
}

// The choices depend on the firmware level, so the same index need not exist for every camera.
// chosenLighting therefore finds the user's choice by its text, and showIllumination checks the
// index against the list's length.
void BasicApplication::fillLighting(nvforms::ComboBox* box) {
    box->Clear();
    for (const LightingChoice& choice : LightingChoicesForLevel(g_FirmwareLevel))
        box->AddItem(stringText(static_cast<StringId>(choice.textId)));
}

void BasicApplication::Form_Load() {
    m_bOldRetryFormat = false;
    // Target_Click ignores its events while this is set; the other flag, m_bUpdating, covers only
    // the time in which a refresh sets the controls.
    m_bLoading = true;
    m_bUpdating = false;
    LoadCaptions();
    // A first fill, so that the list is not empty without a camera. m_conn_OnConnectionReset fills
    // it again once the length of the RETRYEX line has told the layout.
    FillRetryModeList();
    RetryCount->setVisible(false);
    RetryCount->Clear();
    for (int i = 1; i <= 15; ++i) RetryCount->AddItem(QString::number(i));
    RetryTime->setVisible(false);
    RetryUnits->setVisible(false);
    AppMode->setListIndex(0);  // its handler does nothing yet: there is no connection
    // Without the object model's server the window has no camera: it shows what it has and sends nothing.
    if (SUCCEEDED(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_,
                                                                   m_conn.putVoid()))) {
        // m_connEvents outlives an unload, and Form_Unload does not undo this connection. Without
        // the unique flag, each further load would add another one and every event would be
        // handled several times.
        connect(&m_connEvents, &zelkit::EventAdaptor::event, this, &BasicApplication::onConnectionEvent,
                Qt::UniqueConnection);
        // A connection whose events cannot be received is given up, since the window could not
        // follow the camera; it then behaves as if there were none.
        if (FAILED(m_connEvents.advise(m_conn.get(), IID___CommandConnection))) m_conn = nullptr;
    }
    // The first read waits for the camera, and the form can go away during such a wait. After each
    // one the guard is asked before the window's members are touched again.
    nvforms::WaitGuard guard(this);
    m_conn_OnConnectionReset();
    if (!guard.formGone()) m_bLoading = false;
}

// The events are cut off before the connection is released, so that none reaches a window being
// unloaded. The null m_conn also makes isConnected and haveControl false and ends the message loop
// in ApplyChanges.
void BasicApplication::Form_Unload(int& Cancel) {
    m_connEvents.unadvise();
    m_conn = nullptr;
    SetupWindow::Form_Unload(Cancel);
}

// ---- connection

void BasicApplication::onConnectionEvent(int dispid, const QVariantList& args) {
    switch (dispid) {
    case zelkit::DISPID_OnConnectionReset: m_conn_OnConnectionReset(); break;
    // Gaining or losing control changes only what may be edited, so the settings are not read
    // again.
    case zelkit::DISPID_OnControlStatusChanged: UpdateEnabledState(haveControl()); break;
    case zelkit::DISPID_OnBroadcastMessage:
        // QVariantList::value gives an empty variant for a missing argument, so a short event
        // becomes empty strings that match no message.
        m_conn_OnBroadcastMessage(args.value(0).toString(), args.value(1).toString());
        break;
    default: break;
    }
}

// A missing connection, a failed call and a false answer all count as not connected. The result is
// compared with VARIANT_FALSE because a COM true is -1, not 1.
bool BasicApplication::isConnected() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_conn && SUCCEEDED(m_conn->get_IsConnected(&v)) && v != VARIANT_FALSE;
}

bool BasicApplication::haveControl() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_conn && SUCCEEDED(m_conn->get_HaveControl(&v)) && v != VARIANT_FALSE;
}

// The result is empty when there is no connection; query treats that as nothing to ask.
nvcom::ComPtr<IDvASCIIConnection> BasicApplication::asciiConnection() const {
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    if (m_conn) m_conn->get_ASCIIConnection(ascii.put());
    return ascii;
}

// The mirror's query: a missing reply leaves the setting without parameters. A camera from which
// nothing came back at all is told in a box, and false asks the caller to stop reading (the other
// queries would only wait as long again).
bool BasicApplication::query(const char* command) {
    const nvcom::ComPtr<IDvASCIIConnection> ascii = asciiConnection();
    // With nobody to ask the answer is true, not false: false is kept for a camera that fell
    // silent and would make the caller break off its load.
    if (!ascii || !m_app) return true;
    nvforms::WaitGuard guard(this);
    try {
        QuerySetting(m_app.get(), ascii.get(), command);
    } catch (const nvforms::RuntimeError& e) {
        if (!guard.formGone()) ShowNoAnswerBox(e);
        return false;
    }
    return true;
}

// Reads only the mirror and sends nothing. An empty result means that the setting has no answer,
// which is what known tests.
std::vector<std::string> BasicApplication::params(const char* command) const {
    return MirrorParams(m_app.get(), command);
}

// Reads everything again, in stages: trigger, edge and retry first, because the retry line decides
// how the retry lists are filled, then the other settings, then the verification type, and last
// the display. Form_Load calls it directly for the first read.
void BasicApplication::m_conn_OnConnectionReset() {
    nvforms::WaitGuard guard(this);
    // Runs before the connection test, so that a window without a camera still gets its controls
    // disabled.
    UpdateEnabledState(haveControl());
    if (!isConnected() || guard.formGone()) return;
    // A camera that stops answering ends the load: what it did not give stays unknown.
    const auto ask = [&](const char* command) {
        // A false result has two causes: the form went away, or the camera fell silent. Only in
        // the second case is there still a window on which to show what was read.
        if (query(command)) return !guard.formGone();
        if (!guard.formGone()) showLoadStopped();
        return false;
    };
    for (const char* command : {"TRIG", "TE", "RETRYEX"})
        if (!ask(command)) return;
    // The number of parameters tells the old line format from the new one. Both results have to be
    // stored before the lists are filled and before showRetry runs.
    const RetryLayout layout = LayoutOfRetryLine(params("RETRYEX").size(), m_nRetryLightParam);
    m_bOldRetryFormat = layout.oldFormat;
    m_nRetryLightParam = static_cast<int16_t>(layout.lightParam);
    FillRetryModeList();
    for (const char* command :
         {"PHOTOEX", "TARGET", "ILLUM", "OKDEC", "DECFL", "MATCH", "TIMEOUT READ", "DWELLTIME"})
        if (!ask(command)) return;
    FillPidLists();
    if (guard.formGone()) return;
    // Has to come before ShowSettings, whose enabling step compares g_VerifyType with kIsoAimDpm.
    if (g_FirmwareLevel >= kVerifyLevel) {
        if (!ask("VERIFY")) return;
        g_VerifyType = GetVerifyTypeCode(ParamOr(params("VERIFY"), 0));
    }
    ShowSettings();
}

void BasicApplication::showLoadStopped() {
    // Setting a control from code can raise the same events as a user's click or typing. While
    // this flag is set the handlers return at once, so that showing a value is not taken for an
    // edit.
    m_bUpdating = true;
    // The trigger comes first in the load: what of it was read is shown as a full load shows it.
    std::string summary;
    // Needed only for the call; the result is dropped because the trigger alone does not settle
    // the mode.
    std::string mode;
    showTrigger(summary, mode);
    AppInfo->setCaption(cameraText(summary));
    // Settings without an answer show the grayed state, no selection or an empty box. If a load
    // stops at RETRYEX and the mirror holds nothing from earlier, trigger and edge keep their
    // values while mode, lighting, target and both times show as unknown.
    if (!known("TRIG")) TRIG_Enabled->setValue(nvforms::vbGrayed);
    if (!known("TE")) TRIG_Polarity->setListIndex(-1);
    if (!modeKnown()) {
        AppMode->setListIndex(-1);
        m_sModeShown.clear();
    }
    if (!known("ILLUM")) Lighting->setListIndex(-1);
    if (!known("TARGET")) Target->setListIndex(-1);
    if (!known("TIMEOUT READ")) TimeoutEdit->setText(QString());
    if (!known("DWELLTIME")) DwellEdit->setText(QString());
    m_bUpdating = false;
    // Calls the enabling directly because UpdateEnabledState could query XLIGHTCHANNELS and wait
    // again for a camera that has just stopped answering.
    enableControls(haveControl());
}

void BasicApplication::m_conn_OnBroadcastMessage(const QString& sender, const QString& message) {
    // ApplyChanges broadcasts under this name; without the test the window's own UPDATEIO would
    // start a full reload.
    if (sender == QLatin1String(kAppWindowName)) return;
    // These two messages can touch several settings, so everything is read again; the messages
    // below need one query each.
    if (message == QLatin1String("UPDATEIO") || message == QLatin1String("UPDATEAPPMODE")) {
        m_conn_OnConnectionReset();
        return;
    }
    if (!isConnected()) return;
    nvforms::WaitGuard guard(this);
    if (message == QLatin1String("UPDATELASER")) {
        if (!query("TARGET")) return;
    } else if (message == QLatin1String("UPDATETIMEOUT")) {
        if (!query("TIMEOUT READ")) return;
    } else if (message == QLatin1String("UPDATERETRY")) {
        if (!query("RETRYEX")) return;
        // The set lists are refilled before ShowSettings, so that the retry area is shown from
        // fresh lists.
        if (!guard.formGone()) FillPidLists();
    } else {
        return;
    }
    if (!guard.formGone()) ShowSettings();
}

// ---- showing

void BasicApplication::ShowSettings() {
    // Keeps a refresh from starting inside another one, for instance from an event handled while
    // the enabling step at the end waits for the camera.
    if (m_bUpdating) return;
    m_bUpdating = true;
    std::string summary;
    // The mode is worked out in steps. The start is demo; a "T" trigger makes it motion; AUTO
    // photometry turns motion into stop and scan; a SUPERMARKET retry overrides the trigger. So T
    // with AUTO gives stop and scan, but T with SUPERMARKET and AUTO stays supermarket, since the
    // photometry step changes only motion.
    std::string mode = kModeDemo;
    const std::vector<std::string> timeout = params("TIMEOUT READ");
    if (!timeout.empty()) TimeoutEdit->setText(cameraText(timeout[0]));
    const std::vector<std::string> dwell = params("DWELLTIME");
    if (!dwell.empty()) DwellEdit->setText(cameraText(dwell[0]));
    showTrigger(summary, mode);
    const std::vector<std::string> retry = params("RETRYEX");
    // This word and those for trigger, photometry and illumination are kept in members because
    // AppMode_Click compares them with a new mode's values to list what would change.
    m_sRetry = ParamOr(retry, 0);
    showRetry(summary);
    if (m_sRetry == "SUPERMARKET") mode = kModeSupermarket;
    showIllumination(summary);
    const std::vector<std::string> photo = params("PHOTOEX");
    m_sPhoto = ParamOr(photo, 0);
    if (!photo.empty()) {
        if (m_sPhoto == "AUTO") {
            summary += LoadString(IDS_SUM_AUTO_PHOTOMETRY) + "\r\n";
            if (mode == kModeMotion) mode = kModeStopAndScan;
        } else {
            summary += LoadString(IDS_SUM_MANUAL_PHOTOMETRY) + "\r\n";
        }
    }
    const std::string target = ParamOr(params("TARGET"), 0);
    // A missing or unfamiliar word leaves the selection as it is.
    if (target == "ON") Target->setListIndex(1);
    else if (target == "OFF") Target->setListIndex(0);
    else if (target == "T") Target->setListIndex(2);
    AppInfo->setCaption(cameraText(summary));
    if (!modeKnown()) {
        AppMode->setListIndex(-1);  // unknown: no mode shown as the camera's
        m_sModeShown.clear();
    } else if (AppMode->setText(cameraText(mode))) {
        // Recorded only when the list accepted the text. AppMode_Click uses it to ignore a
        // repeated choice and to restore the list when the user declines the change.
        m_sModeShown = mode;
    }
    UpdateEnabledState(haveControl());
    m_bUpdating = false;
}

// Shared by the full refresh and the stopped load. It appends to the summary and changes the mode
// only for a triggered camera; without a TRIG answer both stay as passed in.
void BasicApplication::showTrigger(std::string& summary, std::string& mode) {
    const std::vector<std::string> trig = params("TRIG");
    m_sTrig = ParamOr(trig, 0);
    if (!trig.empty()) {
        // Any word other than "T" counts as continuous, which also hides the edge list and its
        // label.
        const bool triggered = m_sTrig == "T";
        summary += LoadString(triggered ? IDS_SUM_TRIGGERED : IDS_SUM_CONTINUOUS) + "\r\n";
        TRIG_Enabled->setValue(triggered ? nvforms::vbChecked : nvforms::vbUnchecked);
        TRIG_Polarity->setVisible(triggered);
        TrigPolarityLabel->setVisible(triggered);
        if (triggered) mode = kModeMotion;
    }
    const std::string edge = ParamOr(params("TE"), 0);
    if (edge == "P") TRIG_Polarity->setListIndex(0);
    else if (edge == "N") TRIG_Polarity->setListIndex(1);
    else if (edge == "B") TRIG_Polarity->setListIndex(2);
}

void BasicApplication::showIllumination(std::string& summary) {
    const std::vector<std::string> illum = params("ILLUM");
    m_sIllum = ParamOr(illum, 0);
    const std::optional<WordFace> face = IlluminationFace(m_sIllum);
    if (!face) return;
    // The list may be shorter than the entry number for this firmware level; then the selection
    // stays, but the summary still names the illumination.
    if (face->entry < Lighting->ListCount()) Lighting->setListIndex(face->entry);
    summary += LoadString(static_cast<StringId>(face->summaryId)) + "\r\n";
}

// ---- enabling and writing

void BasicApplication::UpdateEnabledState(bool bHaveControl) {
    // The channel count decides whether Lighting may be used, so it is asked again before each
    // enabling. During a focus change m_bCopyOnly prevents that, and the count last read is used.
    if (g_FirmwareLevel >= kVerifyLevel && isConnected() && !m_bCopyOnly) {
        nvforms::WaitGuard guard(this);
        query("XLIGHTCHANNELS");
        if (guard.formGone()) return;
    }
    enableControls(bHaveControl);
}

// Three rights, each narrower than the last: h is control of the camera, a also excludes the
// ISO/AIM DPM type, b also requires no external light channels. At level 9 with control, another
// type and 2 channels, mode and retry can be edited but Lighting cannot. Below level 9 all three
// equal h.
void BasicApplication::enableControls(bool bHaveControl) {
    const bool h = bHaveControl;
    bool a = h;
    bool b = a;
    if (g_FirmwareLevel >= kVerifyLevel) {
        a = h && g_VerifyType != kIsoAimDpm;
        b = a && ReadWhole(ParamOr(params("XLIGHTCHANNELS"), 0)) <= 0;
    }
    for (QWidget* w : std::initializer_list<QWidget*>{App_Label, Retry_Label, RetryUnits}) w->setEnabled(a);
    AppMode->setEnabled(a && modeKnown());
    for (QWidget* w : std::initializer_list<QWidget*>{RetryMode, RetryTime, RetryCount})
        w->setEnabled(a && known("RETRYEX"));
    Lighting_Label->setEnabled(b);
    Lighting->setEnabled(b && known("ILLUM"));
    for (QWidget* w : std::initializer_list<QWidget*>{AppInfo, TRIG_Frame, TrigPolarityLabel, AdvancedIO, TimeoutLabel,
                                                     DwellLabel})
        w->setEnabled(h);
    const std::pair<QWidget*, const char*> edits[] = {
        {Target, "TARGET"}, {TRIG_Enabled, "TRIG"}, {TimeoutEdit, "TIMEOUT READ"}, {DwellEdit, "DWELLTIME"}};
    for (const auto& [control, command] : edits) control->setEnabled(h && known(command));
    TRIG_Polarity->setEnabled(known("TE"));
    // Counts only changes already in the mirror. For text still being typed, enableWriting turns
    // the buttons on instead.
    const bool writable = h && changed();
    Apply->setEnabled(writable);
    OK->setEnabled(writable);
}

bool BasicApplication::known(const char* command) const { return !params(command).empty(); }

// A mode sets trigger, photometry, illumination and retry together: it is known with all four.
bool BasicApplication::modeKnown() const {
    return known("TRIG") && known("PHOTOEX") && known("ILLUM") && known("RETRYEX");
}

// A missing mirror or a failed call counts as unchanged, so the buttons stay off and ApplyChanges
// sends no messages.
bool BasicApplication::changed() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_app && SUCCEEDED(m_app->Changed(&v)) && v != VARIANT_FALSE;
}

// Writes the changes (only while this computer controls the camera) and tells the program; false
// when the camera refused a setting (the window keeps the user's edits for the next OK or Apply).
bool BasicApplication::ApplyChanges() {
    // Without control nothing is written, yet the result is true, so that OK still closes the
    // window.
    if (!haveControl()) return true;
    // Asked before the write, because afterwards the mirror may no longer report the changes that
    // the messages depend on.
    const bool hadChanges = changed();
    nvforms::WaitGuard guard(this);
    const bool written = ApplySettings(asciiConnection().get(), m_app.get());
    // A refused setting does not hold the messages back; only the result tells the caller about
    // it.
    if (guard.formGone() || !m_conn || !hadChanges) return written;
    std::vector<const char*> messages = {"UPDATEPHOTO", "UPDATEIO", "UPDATETIMEOUT", "UPDATELASER"};
    if (g_FirmwareLevel >= kVerifyLevel) messages.push_back("UPDATEDROPWHENBUSY");
    for (const char* message : messages) {
        m_conn->BroadcastMessage(nvcom::Bstr(kAppWindowName), nvcom::Bstr(message), nvcom::Bstr(""));
        // Handling a broadcast can close this window, and Form_Unload then clears m_conn, so both
        // are checked before the next message.
        if (guard.formGone() || !m_conn) return written;
    }
    return written;
}

}  // namespace zelkova
