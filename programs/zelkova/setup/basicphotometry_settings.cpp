// The photometry window's camera traffic: the read of every setting it shows, filling the
// controls from the window's mirror, the writes, and giving up the verification calibration.
#include <string>

#include "forms/core/runtimeerror.h"
#include "forms/prompter.h"
#include "forms/slider.h"
#include "kit/application.h"
#include "kit/commandoutcome.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/setupcommon_prompts.h"
#include "programs/zelkova/base/shellrules.h"
#include "programs/zelkova/setup/basicphotometry.h"
#include "programs/zelkova/setup/photometryrules.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace zelkova {
namespace {

using nvforms::CheckHResult;

constexpr const char* kConfirmText =
    "Changing the Exposure or the Gain will reset the calibration.\r\nDo you wish to proceed?";
constexpr const char* kConfirmTitle = "Confirm Calibration Cancellation";
constexpr const char* kSendFailedText = "Error sending command to camera!";
constexpr const char* kSendFailedTitle = "Communication Error";

// A Boolean property read through its getter; false when the object is missing or the read fails.
// The getter runs before the value is looked at (as two arguments of one call the order of the two
// would be the compiler's choice).
template <class T, class Getter>
bool flagOf(T* object, Getter get) {
    VARIANT_BOOL v = VARIANT_FALSE;
    return object && SUCCEEDED((object->*get)(&v)) && v != VARIANT_FALSE;
}

}  // namespace

bool BasicPhotometry::isConnected() const { return flagOf(m_conn.get(), &_ImageConnection::get_IsConnected); }

bool BasicPhotometry::haveControl() const { return flagOf(m_conn.get(), &_ImageConnection::get_HaveControl); }

bool BasicPhotometry::isSerial() const { return flagOf(m_conn.get(), &_ImageConnection::get_IsSerial); }

nvcom::ComPtr<IDvASCIIConnection> BasicPhotometry::asciiConnection() const {
    nvcom::ComPtr<IDvASCIIConnection> conn;
    if (m_conn) m_conn->get_ASCIIConnection(conn.put());
    return conn;
}

bool BasicPhotometry::asciiConnected() const {
    const nvcom::ComPtr<IDvASCIIConnection> conn = asciiConnection();
    return flagOf(conn.get(), &IDvASCIIConnection::get_Connected);
}

std::optional<std::string> BasicPhotometry::param(const std::string& command, size_t index) const {
    const std::vector<std::string> params = MirrorParams(m_app.get(), command);
    if (index >= params.size()) return std::nullopt;
    return params[index];
}

void BasicPhotometry::setParam(const std::string& command, int index, const std::string& value) {
    SetMirrorParam(m_app.get(), command, index, value);
}

// Nothing is read or written unless every setting the window shows was read.
bool BasicPhotometry::canWrite() const { return m_bSettingsRead && m_app && haveControl(); }

void BasicPhotometry::ApplyChanges() {
    if (canWrite() && asciiConnected()) writeNow();
}

// Each edit is written at once: a refused one shows the camera's value again.
void BasicPhotometry::writeNow() {
    nvforms::WaitGuard guard(this);
    const bool written = ApplySettings(asciiConnection().get(), m_app.get(), Unwritten::ReadBack);
    if (!written && !guard.formGone()) ShowSettings();
}

// Each query is silent: a setting the camera does not give ends the read with nothing refreshed.
// A camera that sends nothing back at all ends it too, and is told in a box.
bool BasicPhotometry::readSettings() {
    const bool wasRead = m_bSettingsRead;
    m_bReadRefusedBusy = false;
    m_bSettingsRead = false;
    // The settings travel on the command channel; the image channel may still be opening.
    if (!isConnected() && !asciiConnected()) return true;
    try {
        const nvcom::ComPtr<IDvASCIIConnection> conn = asciiConnection();
        if (!m_app) CheckHResult(nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, m_app.putVoid()));
        if (!conn) return false;
        nvforms::WaitGuard guard(this);
        const auto asked = [&](const char* command) {
            return QuerySetting(m_app.get(), conn.get(), command) && !guard.formGone();
        };
        std::vector<const char*> commands = {"PHOTOEX", "MORPH", "ILLUM"};
        if (g_FirmwareLevel >= 5) commands.push_back("NEGATIVE");
        for (const char* command : commands)
            if (!asked(command)) return false;
        if (g_FirmwareLevel >= 9) {
            if (!asked("VERIFY")) return false;
            g_VerifyType = GetVerifyTypeCode(param("VERIFY", 0).value_or(""));
            g_VerificationOn = g_VerifyType != 0;
            if (!asked("CALIBRATED")) return false;
            const std::optional<bool> calibrated = ReadBooleanSetting(param("CALIBRATED", 0).value_or(""));
            if (!calibrated) return false;
            g_Calibrated = *calibrated;
        }
        lblCalibrationWarning->setVisible(CalibrationWarningShown(g_FirmwareLevel, g_Calibrated, g_VerifyType));
    } catch (const nvforms::RuntimeError& e) {
        // A query the busy link did not send is no answer of the camera: the window keeps what it
        // showed, and its caller reads again later.
        if (IsLinkBusy(e)) {
            m_bReadRefusedBusy = true;
            m_bSettingsRead = wasRead;
        } else if (IsNoAnswer(e)) {
            ShowNoAnswerBox(e);
        }
        return false;
    }
    m_bSettingsRead = true;
    return true;
}

void BasicPhotometry::ShowSettings() {
    m_bUpdating = true;
    showSettingsSteps();
    m_bUpdating = false;
}

void BasicPhotometry::showSettingsSteps() {
    EnableControls();
    if (!m_bSettingsRead || !haveControl() || g_UsingImageFiles) return;
    // A missing illumination or mode leaves the range and the mode as they are.
    if (const std::optional<int> max = ExposureMaxForIllumination(param("ILLUM", 0))) {
        Exposure->setMax(*max);
        Exposure->setMin(kExposureMin);
        Exposure->setTickFrequency(TickSpacing(kExposureMin, *max));
    }
    showAxis(exposureAxis(), param("PHOTOEX", 1));
    showAxis(gainAxis(), param("PHOTOEX", 2));
    showMode(param("PHOTOEX", 0));
    m_bInExposureChange = false;
    m_bInGainChange = false;
    if (const std::optional<int> i = MorphMethodIndex(param("MORPH", 0).value_or(""))) PreprocMethod->setListIndex(*i);
    PreprocMethod_Click();
    if (const std::optional<int> i = MorphIterationsIndex(param("MORPH", 1).value_or(""))) PreprocIter->setListIndex(*i);
    if (g_FirmwareLevel >= 5) {
        const std::string negative = param("NEGATIVE", 0).value_or("");
        if (negative == "ON") NegativeImage->setValue(nvforms::vbChecked);
        else if (negative == "OFF") NegativeImage->setValue(nvforms::vbUnchecked);
    }
}

void BasicPhotometry::showAxis(const Axis& a, const std::optional<std::string>& value) {
    const std::optional<std::int32_t> v = ParseTypedWhole(value.value_or(""));
    if (!v) return;
    a.slider->setValue(*v);
    a.text->setText(QString::number(a.slider->Value()));
    a.value = a.slider->Value();
    a.shown = a.slider->Value();
}

void BasicPhotometry::showMode(const std::optional<std::string>& mode) {
    if (!mode) return;
    nvforms::Control* six[] = {GainLabel, ExposureLabel, GainText, ExposureText};
    if (*mode == "AUTO") {
        Auto->setValue(true);
        Manual->setValue(false);
        for (nvforms::Control* c : six) c->setEnabled(false), c->setVisible(false);
        for (nvforms::Slider* s : {Gain, Exposure}) s->setEnabled(false), s->setVisible(false);
        return;
    }
    Auto->setValue(false);
    Manual->setValue(true);
    const bool enable = g_FirmwareLevel < 9 || g_VerifyType < 6;
    for (nvforms::Control* c : six) {
        if (enable) c->setEnabled(true);
        c->setVisible(true);
    }
    for (nvforms::Slider* s : {Gain, Exposure}) {
        if (enable) s->setEnabled(true);
        s->setVisible(true);
    }
}

// One Yes covers every change until the camera has been told.
bool BasicPhotometry::ConfirmCalibrationCancel() {
    if (m_bUpdating) return true;
    if (m_bCalCancelConfirmed) return false;
    if (nvforms::MsgBox(kConfirmText, nvforms::vbYesNo | nvforms::vbQuestion, std::string(kConfirmTitle)) !=
        nvforms::vbYes)
        return false;
    m_bCalCancelConfirmed = true;
    return true;
}

// The camera's own contrast calibration line goes back to it, which voids its calibration. Only a
// line that names the setting and holds no line break is sent; it counts only when the camera
// takes it (its answer followed past the wait). A missing line, a refusal (in the camera's words)
// or a line never answered is told, the program keeps the camera calibrated, and the caller puts
// back what it was changing.
bool BasicPhotometry::CancelCalibration() {
    if (!asciiConnected() || g_FirmwareLevel < 9 || !m_bCalCancelConfirmed) return true;
    m_bCalCancelConfirmed = false;
    nvcom::Bstr item("CONTRASTCAL");
    BSTR itemRef = item.get();
    nvcom::Bstr line;
    bool done = SUCCEEDED(m_conn->CommandQuery(&itemRef, line.put())) && ContrastCalLineOk(line.str());
    std::string why;
    if (done) {
        nvcom::ComPtr<IDvASCIIConnection> ascii;
        m_conn->get_ASCIIConnection(ascii.put());
        const zelkit::CommandOutcome outcome = SendCommandFollowed(ascii.get(), line.str(), kContrastCalTimeoutMs);
        done = outcome.taken();
        if (outcome.result == zelkit::CommandResult::Refused || outcome.result == zelkit::CommandResult::Unanswered)
            why = zelkit::OutcomeText(line.str(), outcome);
    }
    if (!done) {
        nvforms::MsgBox(why.empty() ? std::string(kSendFailedText) : why, nvforms::vbCritical,
                        std::string(kSendFailedTitle));
        return false;
    }
    m_conn->BroadcastMessage(nvcom::Bstr("BasicPhotometry"), nvcom::Bstr("UNCALIBRATED"), nvcom::Bstr(""));
    g_Calibrated = false;
    return true;
}

}  // namespace zelkova
