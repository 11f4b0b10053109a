/*
 * Builds the photometry window and turns its control events into camera settings. An edit goes
 * into the window's mirror of the settings and from there to the camera through ApplyChanges or
 * writeNow; ShowSettings fills the controls from the same mirror. m_bUpdating marks changes the
 * window makes to its own controls, so that the handlers do not take them for edits, and
 * m_bSettingsRead holds writes back until a read has succeeded. Exposure and gain share one path
 * that works on an Axis. Connection resets and the update timer lead to a new read, while arriving
 * image records refresh the photometry line and the remembered automatic values.
 */
#include "programs/zelkova/setup/basicphotometry.h"

#include "forms/formbuilder.h"
#include "forms/keyevents.h"
#include "forms/prompter.h"
#include "forms/slider.h"
#include "forms/timer.h"
#include "kit/connection.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/mainservices.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/setup/photometryrules.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvImageReport.h"

namespace zelkova {
namespace {

using nvforms::ControlRow;

constexpr nvforms::FontSpec kFormFont{.name = "MS Sans Serif", .size = 8.25};
constexpr unsigned kWarningColour = 0x000000C0;  // dark red

// A row with a container is placed relative to that container: PreprocMethod at top 315 with
// height 315 ends at 630, inside the 855 high PreprocessFrame. The timer has no rectangle and
// starts disabled with interval 0; ScheduleUpdate gives it its interval.
nvforms::FormSpec makeSpec() {
    std::vector<ControlRow> rows = {
        {.name = "Auto", .kind = "OptionButton", .captionId = IDS_PHOTO_AUTO, .rect = {240, 120, 2295, 255}},
        {.name = "Manual", .kind = "OptionButton", .captionId = IDS_PHOTO_MANUAL, .rect = {2640, 120, 2295, 255}},
        {.name = "Exposure", .kind = "Slider", .rect = {1200, 540, 2655, 435}},
        {.name = "ExposureText", .kind = "TextBox", .rect = {3960, 570, 975, 315}},
        {.name = "ExposureLabel", .kind = "Label", .captionId = IDS_PHOTO_EXPOSURE, .rect = {240, 600, 915, 255}},
        {.name = "Gain", .kind = "Slider", .rect = {1200, 1080, 2655, 435}},
        {.name = "GainText", .kind = "TextBox", .rect = {3960, 1110, 975, 315}},
        {.name = "GainLabel", .kind = "Label", .captionId = IDS_PHOTO_GAIN, .rect = {240, 1140, 915, 255}},
        {.name = "PreprocessFrame", .kind = "Frame", .captionId = IDS_PHOTO_PREPROCESS, .rect = {120, 1680, 4815, 855}},
        {.name = "PreprocMethodLabel", .kind = "Label", .captionId = IDS_PHOTO_METHOD, .rect = {120, 375, 735, 255},
         .container = "PreprocessFrame"},
        {.name = "PreprocMethod", .kind = "ComboBox", .rect = {900, 315, 1335, 315}, .container = "PreprocessFrame",
         .style = nvforms::vbComboDropdownList},
        {.name = "PreprocIterLabel", .kind = "Label", .captionId = IDS_PHOTO_ITERATIONS,
         .rect = {2520, 375, 915, 255}, .container = "PreprocessFrame"},
        {.name = "PreprocIter", .kind = "ComboBox", .rect = {3480, 315, 1095, 315}, .container = "PreprocessFrame",
         .style = nvforms::vbComboDropdownList},
        {.name = "NegativeImage", .kind = "CheckBox", .text = "Negative Image", .rect = {240, 2640, 2295, 255}},
        {.name = "lblCalibrationWarning", .kind = "Label", .captionId = IDS_PHOTO_CAL_WARNING,
         .rect = {120, 3000, 4815, 435}, .visible = false, .foreColor = kWarningColour},
        {.name = "PhotoInfo", .kind = "Label", .rect = {120, 3540, 4815, 255}},
        {.name = "UpdateTimer", .kind = "Timer", .hasRect = false, .enabled = false, .interval = 0},
    };
    return {.name = "BasicPhotometry",
            .captionId = IDS_PHOTO_CAPTION,
            .caption = "- Photometry",
            .clientWidth = 5055,
            .clientHeight = 3915,
            .font = kFormFont,
            .strings = kStringTableName,
            .rows = std::move(rows)};
}

// A missing argument gives an empty text, so an event that arrives with fewer arguments than
// expected matches none of the messages compared later.
QString textArg(const QVariantList& args, int i) { return i < args.size() ? args.at(i).toString() : QString(); }

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

const nvforms::FormSpec BasicPhotometry::kSpec = makeSpec();

BasicPhotometry::BasicPhotometry() {
    UseProgramStrings();
    using F = BasicPhotometry;
    // Entries with two parts bind a control of the spec to its member pointer, entries with three
    // parts connect an event to its handler. The names must match the row names in makeSpec. The
    // closing lambda already uses a bound pointer, so it depends on the binding being done by
    // then.
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"Auto", &F::Auto},
                           {"Manual", &F::Manual},
                           {"Exposure", &F::Exposure},
                           {"ExposureText", &F::ExposureText},
                           {"ExposureLabel", &F::ExposureLabel},
                           {"Gain", &F::Gain},
                           {"GainText", &F::GainText},
                           {"GainLabel", &F::GainLabel},
                           {"PreprocessFrame", &F::PreprocessFrame},
                           {"PreprocMethodLabel", &F::PreprocMethodLabel},
                           {"PreprocMethod", &F::PreprocMethod},
                           {"PreprocIterLabel", &F::PreprocIterLabel},
                           {"PreprocIter", &F::PreprocIter},
                           {"NegativeImage", &F::NegativeImage},
                           {"lblCalibrationWarning", &F::lblCalibrationWarning},
                           {"PhotoInfo", &F::PhotoInfo},
                           {"UpdateTimer", &F::UpdateTimer},
                           {"Auto", "Click", &F::Auto_Click},
                           {"Manual", "Click", &F::Manual_Click},
                           {"Exposure", "Change", &F::Exposure_Change},
                           {"Gain", "Change", &F::Gain_Change},
                           {"ExposureText", "KeyPress", &F::ExposureText_KeyPress},
                           {"GainText", "KeyPress", &F::GainText_KeyPress},
                           {"ExposureText", "Validate", &F::ExposureText_Validate},
                           {"GainText", "Validate", &F::GainText_Validate},
                           {"PreprocMethod", "Click", &F::PreprocMethod_Click},
                           {"PreprocIter", "Click", &F::PreprocIter_Click},
                           {"NegativeImage", "Click", &F::NegativeImage_Click},
                           {"UpdateTimer", "Timer", &F::UpdateTimer_Timer},
                       },
                       [this] { lblCalibrationWarning->setWordWrap(true); });
    // Connecting here delivers nothing yet: the adaptor is attached to a connection only in
    // Form_Load.
    connect(&m_connEvents, &zelkit::EventAdaptor::event, this, &BasicPhotometry::onConnEvent);
}

// Form_Unload detaches the events too; this covers a window destroyed without having been
// unloaded.
BasicPhotometry::~BasicPhotometry() { m_connEvents.unadvise(); }

// The Axis holds references to the window's members, so the shared code changes m_lExposure and
// its flags through a const Axis. The last number is the position of the value in PHOTOEX: 0 is
// the mode, 1 the exposure, 2 the gain.
BasicPhotometry::Axis BasicPhotometry::exposureAxis() {
    return {Exposure, ExposureText, m_lExposure, m_lExposureShown, m_bInExposureChange, m_bForceExposure, 1};
}

BasicPhotometry::Axis BasicPhotometry::gainAxis() {
    return {Gain, GainText, m_lGain, m_lGainShown, m_bInGainChange, m_bForceGain, 2};
}

// The five method texts need consecutive string ids starting at IDS_PHOTO_NONE. Their order must
// also match kMorphMethods, because PreprocMethod_Click uses the list index for both, and entry 0
// must stay the text that means no method.
void BasicPhotometry::LoadCaptions() {
    // The captions come from the table with the window; the window keeps the texts it composes.
    for (int i = 0; i < 5; ++i) m_methodTexts[i] = LoadString(static_cast<StringId>(IDS_PHOTO_NONE + i));
    m_expText = LoadString(IDS_PHOTO_EXP_EQ);
    m_gainText = LoadString(IDS_PHOTO_GAIN_EQ);
    m_usecText = LoadString(IDS_PHOTO_USEC);
    m_dbText = LoadString(IDS_PHOTO_DB);
}

void BasicPhotometry::Form_Load() {
    LoadCaptions();
    m_bAutoValuesSeen = false;
    // Held until the end of the load, since filling the lists and setting the ranges can raise the
    // same events as a user's edit.
    m_bUpdating = true;
    m_bSettingsRead = false;
    Gain->setMax(kGainMax);
    Gain->setMin(kGainMin);
    Gain->setTickFrequency(TickSpacing(kGainMin, kGainMax));
    Exposure->setMax(kExposureMax);
    Exposure->setMin(kExposureMin);
    Exposure->setTickFrequency(TickSpacing(kExposureMin, kExposureMax));
    PreprocMethod->Clear();
    for (const std::string& method : m_methodTexts) PreprocMethod->AddItem(qs(method));
    PreprocMethod->setListIndex(0);
    PreprocIter->Clear();
    // The list texts are themselves the values written to MORPH by PreprocIter_Click, so a changed
    // text changes what the camera is sent.
    for (const char* n : {"1", "2", "3", "4", "5"}) PreprocIter->AddItem(QString::fromLatin1(n));
    PreprocIter->setListIndex(0);
    // Called for its first half only: it hides or shows the iteration controls for the selected
    // method and returns before writing, as m_bUpdating is set.
    PreprocMethod_Click();
    // Without the object model the window still opens, as with no camera connected.
    if (FAILED(nvcom::createInstance<zelkit::ImageConnection>(nullptr, _ImageConnection::IID_, m_conn.putVoid())) ||
        FAILED(m_connEvents.advise(m_conn.get(), IID___ImageConnection)))
        m_conn = nullptr;
    // The first read runs through the same path as a later reset. Without a connection
    // readSettings still returns true but leaves m_bSettingsRead false, so ShowSettings sets the
    // enabling and fills in no values.
    m_conn_OnConnectionReset();
    m_bUpdating = false;
    NegativeImage->setVisible(g_FirmwareLevel >= 5);
}

// A value typed but not taken yet is taken before the window goes; the close goes on whatever
// the validations give.
void BasicPhotometry::Form_QueryUnload(int& Cancel, int UnloadMode) {
    (void)Cancel, (void)UnloadMode;
    // With automatic photometry the boxes are hidden and hold no pending edit worth taking, so
    // nothing is validated.
    if (!Manual->Value()) return;
    bool exposureCancel = false, gainCancel = false;
    ExposureText_Validate(exposureCancel);
    GainText_Validate(gainCancel);
}

void BasicPhotometry::Form_Unload(int& Cancel) {
    SetupWindow::Form_Unload(Cancel);
    // The timer stops and the events are detached before the connection is released, so neither a
    // tick nor an event starts another read on a closing window.
    UpdateTimer->setEnabled(false);
    m_connEvents.unadvise();
    m_conn = nullptr;
}

void BasicPhotometry::onConnEvent(int dispid, const QVariantList& args) {
    // The message is the second argument of a broadcast; the first names the sender, as in the
    // window's own UNCALIBRATED broadcast. A change of control status needs no new read, as only
    // the enabling and the display of the mirror can differ.
    if (dispid == zelkit::DISPID_OnConnectionReset) m_conn_OnConnectionReset();
    else if (dispid == zelkit::DISPID_OnBroadcastMessage) m_conn_OnBroadcastMessage(textArg(args, 1));
    else if (dispid == zelkit::DISPID_OnControlStatusChanged) ShowSettings();
    else if (dispid == zelkit::DISPID_OnNewRecord)
        m_conn_OnNewRecord(args.isEmpty() ? nvforms::ComRef() : qvariant_cast<nvforms::ComRef>(args.at(0)));
}

void BasicPhotometry::m_conn_OnConnectionReset() {
    // A read that ended early refreshes nothing; the controls are disabled rather than left
    // looking usable while every handler ignores them. A read the busy link refused (a file going
    // to the camera) is tried again at the next tick, and the window stays as it was.
    if (readSettings()) ShowSettings();
    else if (m_bReadRefusedBusy) ScheduleUpdate();
    else EnableControls();
}

void BasicPhotometry::m_conn_OnBroadcastMessage(const QString& message) {
    // UNCALIBRATED is what CancelCalibration sends once the camera has taken the calibration line,
    // so hiding the warning is enough. The other two messages mean settings may have changed and
    // are followed by a delayed read.
    if (message == QLatin1String("UPDATEPHOTO") || message == QLatin1String("CALIBRATED")) ScheduleUpdate();
    else if (message == QLatin1String("UNCALIBRATED")) lblCalibrationWarning->setVisible(false);
}

void BasicPhotometry::m_conn_OnNewRecord(const nvforms::ComRef& objReport) {
    nvcom::ComPtr<IDvCycleReport> report;
    if (!objReport || FAILED(objReport->QueryInterface(IDvCycleReport::IID_, report.putVoid())) || !report) return;
    nvcom::ComPtr<IDvImageReport> image;
    if (FAILED(report->get_ReportImage(image.put())) || !image) return;
    // The getters' results are not checked; a value that cannot be read stays at its initial 0 or
    // false.
    LONG exposure = 0, gain = 0;
    VARIANT_BOOL autoUsed = VARIANT_FALSE, learned = VARIANT_FALSE;
    image->get_Exposure(&exposure);
    image->get_Gain(&gain);
    image->get_AutoPhotometryUsed(&autoUsed);
    // The camera has learnt: its settings are read again a moment later.
    if (SUCCEEDED(report->get_LearnExecuted(&learned)) && learned != VARIANT_FALSE) ScheduleUpdate();
    // Only images taken with automatic photometry update these values. Manual_Click copies them
    // into PHOTOEX, so the switch to manual starts from the last automatic exposure and gain.
    if (autoUsed != VARIANT_FALSE) {
        m_bAutoValuesSeen = true;
        m_lAutoExposure = exposure;
        m_lAutoGain = gain;
    }
    PhotoInfo->setCaption(qs(PhotoInfoText(m_expText, exposure, m_usecText, m_gainText, gain, m_dbText)));
}

// Many calls before the tick give one tick.
void BasicPhotometry::ScheduleUpdate() {
    UpdateTimer->setInterval(kUpdateDelayMs);
    UpdateTimer->setEnabled(true);
}

void BasicPhotometry::UpdateTimer_Timer() {
    if (CameraExchangePending(asciiConnection().get())) return;  // the next tick reads
    // Stopped before the read, not after it: a read refused by a busy link calls ScheduleUpdate
    // again, and stopping the timer afterwards would cancel that retry.
    UpdateTimer->setEnabled(false);
    m_conn_OnConnectionReset();
}

// Two groups are switched, photometry and preprocessing, by rules that look only at the state
// passed in. ShowSettings runs this first; showMode then adjusts the exposure and gain controls
// for the current mode, so the order of the two matters.
void BasicPhotometry::EnableControls() {
    const PhotometryEnabling e =
        EnablingFor({.level = g_FirmwareLevel,
                     .settingsRead = m_bSettingsRead,
                     .haveControl = haveControl(),
                     .usingImageFiles = g_UsingImageFiles,
                     .verifyType = g_VerifyType,
                     .verificationOn = g_VerificationOn});
    for (nvforms::Control* c : {static_cast<nvforms::Control*>(ExposureLabel), static_cast<nvforms::Control*>(GainLabel),
                                static_cast<nvforms::Control*>(Auto), static_cast<nvforms::Control*>(Manual),
                                static_cast<nvforms::Control*>(ExposureText), static_cast<nvforms::Control*>(GainText)})
        c->setEnabled(e.photometry);
    Exposure->setEnabled(e.photometry);
    Gain->setEnabled(e.photometry);
    for (nvforms::Control* c :
         {static_cast<nvforms::Control*>(PreprocessFrame), static_cast<nvforms::Control*>(PreprocMethodLabel),
          static_cast<nvforms::Control*>(PreprocMethod), static_cast<nvforms::Control*>(PreprocIter),
          static_cast<nvforms::Control*>(PreprocIterLabel), static_cast<nvforms::Control*>(NegativeImage)})
        c->setEnabled(e.preprocessing);
}

// ---- handlers ----

// The option buttons show the mode the window's mirror holds again, without acting.
void BasicPhotometry::restoreMode() {
    // Setting an option button can raise its Click, which returns at once while this flag is set.
    // Clearing it afterwards is right because both callers return early when it was already set.
    m_bUpdating = true;
    if (param("PHOTOEX", 0) == std::optional<std::string>("AUTO")) Auto->setValue(true);
    else Manual->setValue(true);
    m_bUpdating = false;
}

void BasicPhotometry::Auto_Click() {
    if (m_bUpdating || !m_bSettingsRead) return;
    if (!canWrite()) return restoreMode();
    if (g_FirmwareLevel >= 9) {
        const bool asked = lblCalibrationWarning->Visible();
        // ConfirmCalibrationCancel returns false both for a No and for a Yes given earlier, so the
        // flag is tested after the call to tell them apart. With an earlier Yes the call gives
        // false, the flag is true, and refused ends up false without a second question.
        const bool refused = asked && !ConfirmCalibrationCancel() && !m_bCalCancelConfirmed;
        if (refused || !CancelCalibration()) return restoreMode();
    }
    // The mirror changes only after the calibration question is settled, so restoreMode can still
    // find the old mode there. ShowSettings then hides the exposure and gain controls before the
    // write goes out.
    setParam("PHOTOEX", 0, "AUTO");
    ShowSettings();
    ApplyChanges();
}

void BasicPhotometry::Manual_Click() {
    if (m_bUpdating || !m_bSettingsRead) return;
    if (!canWrite()) return restoreMode();
    setParam("PHOTOEX", 0, "MANUAL");
    // Manual photometry starts from what automatic photometry chose last.
    if (m_bAutoValuesSeen) {
        // Set before ShowSettings, which moves the sliders and boxes to these values from the
        // mirror.
        setParam("PHOTOEX", 1, std::to_string(m_lAutoExposure));
        setParam("PHOTOEX", 2, std::to_string(m_lAutoGain));
    }
    ShowSettings();
    ApplyChanges();
}

void BasicPhotometry::Exposure_Change() { axisChanged(exposureAxis()); }
void BasicPhotometry::Gain_Change() { axisChanged(gainAxis()); }

// A value the window sets itself (a refresh, a maximum cutting the value) is no edit.
void BasicPhotometry::axisChanged(const Axis& a) {
    if (a.inChange || m_bUpdating) return;
    // The flag stays set while the change is taken, so a slider moved back inside takeAxisChange
    // does not start a second change through its own event.
    a.inChange = true;
    takeAxisChange(a);
    a.inChange = false;
}

void BasicPhotometry::takeAxisChange(const Axis& a) {
    if (!m_bSettingsRead) return;
    const std::int32_t v = a.slider->Value();
    // A Change event that brings the value already taken is dropped, unless validateTyped forces
    // it through.
    if (v == a.value && !a.force) return;
    if (!canWrite()) return;
    if (g_FirmwareLevel >= 9) {
        const bool asked = lblCalibrationWarning->Visible();
        const bool refused = asked && !ConfirmCalibrationCancel() && !m_bCalCancelConfirmed;
        if (refused || !CancelCalibration()) {
            // After a refusal all three return to the value last filled in from the mirror.
            // Resetting a.value as well keeps the comparison above in step with the slider.
            a.slider->setValue(a.shown);
            a.text->setText(QString::number(a.shown));
            a.value = a.shown;
            return;
        }
    }
    a.text->setText(QString::number(v));
    setParam("PHOTOEX", a.param, std::to_string(v));
    a.value = v;
    // On a serial camera the value stays in the mirror and goes out with a later write, for
    // example one started by a preprocessing change.
    if (!isSerial()) ApplyChanges();
}

// Enter in a box takes the typed value as leaving the box does (the window has no button that
// Enter would press).
void BasicPhotometry::ExposureText_KeyPress(int& KeyAscii) {
    if (KeyAscii == nvforms::vbKeyReturn) return enterTyped(KeyAscii, &BasicPhotometry::ExposureText_Validate);
    DigitsOnly(KeyAscii);
}
void BasicPhotometry::GainText_KeyPress(int& KeyAscii) {
    if (KeyAscii == nvforms::vbKeyReturn) return enterTyped(KeyAscii, &BasicPhotometry::GainText_Validate);
    DigitsOnly(KeyAscii);
}

void BasicPhotometry::enterTyped(int& KeyAscii, void (BasicPhotometry::*validate)(bool&)) {
    // Zeroing the key swallows Enter, so the box does not receive it as a character.
    KeyAscii = 0;
    bool cancel = false;  // a text that is no number stays as typed, the focus in its box
    (this->*validate)(cancel);
}

// Filters single keys only; the whole text is still parsed in validateTyped before it is used.
void BasicPhotometry::DigitsOnly(int& KeyAscii) {
    if (DigitKeyAllowed(KeyAscii)) return;
    KeyAscii = 0;
    nvforms::Beep();
}

void BasicPhotometry::ExposureText_Validate(bool& Cancel) { validateTyped(exposureAxis(), Cancel); }
void BasicPhotometry::GainText_Validate(bool& Cancel) { validateTyped(gainAxis(), Cancel); }

void BasicPhotometry::validateTyped(const Axis& a, bool& Cancel) {
    // A text that does not parse sets Cancel and leaves the value, the slider and the camera as
    // they were.
    const std::optional<std::int32_t> typed = ParseTypedWhole(a.text->Text().toStdString());
    if (!typed) {
        Cancel = true;
        return;
    }
    // Leaving a box without changing its number ends here, with no question and no write.
    if (*typed == a.value) return;
    // Asked before the slider moves, so a No only has to put the text back. A Yes stays in
    // m_bCalCancelConfirmed, and takeAxisChange then goes on to CancelCalibration without asking
    // again.
    if (g_FirmwareLevel >= 9 && lblCalibrationWarning->Visible() && !ConfirmCalibrationCancel() &&
        !m_bCalCancelConfirmed) {
        a.text->setText(QString::number(a.shown));
        return;
    }
    // The limits are read from the slider, not from the constants, because the exposure maximum
    // follows the camera's illumination setting.
    const std::int32_t v = ClampToRange(*typed, a.slider->Min(), a.slider->Max());
    a.text->setText(QString::number(v));
    // The slider follows without a change of its own; the handler then runs once, forced.
    a.inChange = true;
    a.slider->setValue(v);
    a.inChange = false;
    // Clamping can land on the current value. With a maximum of 1000 and a value of 1000, a typed
    // 5000 differs from the value, is cut to 1000 and then equals it; without force takeAxisChange
    // would drop it.
    a.force = true;
    axisChanged(a);
    a.inChange = false;
    a.force = false;
}

void BasicPhotometry::PreprocMethod_Click() {
    // The visibility part runs even while the window is updating, since Form_Load and ShowSettings
    // call this handler for exactly that. Only the part after the next check counts as an edit.
    const bool methodChosen = PreprocMethod->Text().toStdString() != m_methodTexts[0];
    PreprocIter->setVisible(methodChosen);
    PreprocIterLabel->setVisible(methodChosen);
    if (m_bUpdating || !canWrite()) return;
    const int index = PreprocMethod->ListIndex();
    // The index is checked because a list with no selection gives -1. The method and, where
    // needed, an iteration count of 1 both go into the mirror before the single write, so the
    // camera gets them together.
    if (index >= 0 && index < 5) setParam("MORPH", 0, kMorphMethods[index]);
    if (IterationsNeedReset(param("MORPH", 1).value_or(""))) setParam("MORPH", 1, "1");
    writeNow();
}

void BasicPhotometry::PreprocIter_Click() {
    if (m_bUpdating || !canWrite()) return;
    setParam("MORPH", 1, PreprocIter->Text().toStdString());
    writeNow();
}

// Setting the box from the camera is no edit, so it writes nothing.
void BasicPhotometry::NegativeImage_Click() {
    if (m_bUpdating || !canWrite()) return;
    const int state = NegativeImage->Value();
    // The grayed state stands for neither ON nor OFF, so there is nothing to send.
    if (state == nvforms::vbGrayed) return;
    setParam("NEGATIVE", 0, state == nvforms::vbChecked ? "ON" : "OFF");
    writeNow();
}

}  // namespace zelkova
