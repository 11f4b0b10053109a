// frmMain's normalization run: the NORMALIZE button, continuous mode, the camera check before a
// run, and the run's camera and view on this window (RunPort).
#include "forms/core/clock.h"
#include "forms/core/runtimeerror.h"
#include "forms/prompter.h"
#include "platform/com/bstr.h"
#include "platform/nocase.h"
#include "programs/normalize/appstate.h"
#include "programs/normalize/frmmain.h"
#include "programs/normalize/runport.h"
#include "tamsyn/IDvDevice.h"

namespace normalize {
namespace {

constexpr unsigned kCalibrateGreen = 0x00FF00;         // OLE colour, 0x00BBGGRR
constexpr unsigned kCalibrateButtonFace = 0x8000000F;

}  // namespace

// ---- the run on this window

bool frmMain::runInProgress() const { return m_core && m_core->running(); }

void frmMain::cmdCalibrate_Click() {
    if (runInProgress() || g_bClosing || m_cameraWork > 0) return;
    nvforms::WaitGuard guard(this);
    runOnce(guard);
    // A camera chosen during the run is taken now that the run has stopped.
    if (!guard.formGone()) takePendingChoices();
}

// The guard keeps the window's object until the click's handler returns, closed or not.
void frmMain::runOnce(const nvforms::WaitGuard& guard) {
    ++m_cameraWork;  // a camera chosen during the run waits for it
    struct Done {
        int& work;
        ~Done() { --work; }
    } done{m_cameraWork};
    m_runStoppedForChoice = false;
    if (!ValidCamera()) return;
    // NORMALIZE is greyed from its click on, also while the camera is asked what it has before
    // the run: a click on it made meanwhile starts nothing. The run gives it back as it ends.
    const bool normalizeWas = cmdCalibrate->isEnabled();
    cmdCalibrate->setEnabled(false);
    reopenImageLink();
    const ModuleState& m = Module();
    RunSettings settings;
    settings.hardware = m.g_nLightHardware;
    settings.optionIndex = nGetLightOptionIndex();
    settings.lightSelected = m.LightSelected;
    settings.lightsEnabled = m.LightsEnabled;
    settings.lightOrder = m.LightOrder;
    settings.logResults = m.LogResults && g_tsLog;
    m_core->setSearchImageLimit(CurrentRunLimits().searchImages);
    m_runCancel = false;
    std::vector<std::string> unknownBefore;
    const RunStart before = cameraBeforeRun(&unknownBefore);
    if (guard.formGone()) return;
    if (m_pendingChoice || m_closeAfterChoice) {
        cmdCalibrate->setEnabled(normalizeWas);
        return;
    }
    m_core->Run(settings);
    Module().LightSelected = m_core->LightSelected;
    if (guard.formGone()) return;
    // A run that stopped left a search step's exposure and gain, coarse offset and light in the
    // camera: what it had before goes back before its settings are saved (the first stopped run's
    // reading, as later runs read what an earlier one left). When the camera did not say what it
    // had, nothing can go back, and its settings are not saved over. A finished run's settings
    // stand.
    if (!m_core->stopped()) {
        m_restore = {};
        m_startUnknown.clear();
        m_restoreTaken = false;
    } else if (!m_restoreTaken) {
        m_restore = before;
        m_startUnknown = unknownBefore;
        m_restoreTaken = true;
    }
    if (m_closeAfterRun) {
        m_closeAfterRun = false;
        cmdClose_Click();  // no camera is chosen after it: the program ends
        return;
    }
    if (m_runStoppedForChoice && m_core->stopped())
        nvforms::MsgBox(StoppedForChoiceText(m_calibratedName), nvforms::vbInformation | nvforms::vbOKOnly,
                        std::string(kStoppedForChoiceTitle));
}

// What the run changes, as the camera reports it before: exposure and gain ("PHOTOEX ?") and coarse
// offset ("ADC 4 ?"), and the light the run switches as the camera reported it before calibration
// mode switched it on. What the camera did not say, or said in a form that cannot be sent back, is
// named in unknown.
RunStart frmMain::cameraBeforeRun(std::vector<std::string>* unknown) {
    const auto ask = [this](const std::string& query) {
        try {
            SendCommand(query);
        } catch (const nvforms::RuntimeError&) {
        } catch (const ClosingAbort&) {
        }
    };
    RunStart start;
    m_replies.savedPhotometry.clear();
    ask("PHOTOEX ?");
    if (IsPlainWords(m_replies.savedPhotometry)) start.photometry = m_replies.savedPhotometry;
    else unknown->push_back("exposure and gain");
    m_replies.savedOffset.clear();
    ask("ADC 4 ?");
    if (OffsetRestoreCommand(m_replies.savedOffset)) start.offset = m_replies.savedOffset;
    else unknown->push_back("coarse offset");
    // The light the run switches, as calibration mode found it before switching it on.
    if (const auto on = LightSwitchCommand(Module().g_nLightHardware, "ON", 0)) {
        const std::string word = on->substr(0, on->find(' ')) + " ";
        const std::string& light = m_replies.savedLight;
        if (LightRestoreCommand(light) && light.compare(0, word.size(), word) == 0) start.light = light;
        else unknown->push_back("light");
    }
    return start;
}

void frmMain::tmrStartNewCycle_Timer() {
    tmrStartNewCycle->setEnabled(false);
    cmdCalibrate_Click();
}

// A run needs the focus camera; without one nothing is sent.
bool frmMain::ValidCamera() {
    nvcom::ComPtr<IDvDevice> device;
    nvcom::Bstr name;
    if (g_ctlDvCoord && SUCCEEDED(g_ctlDvCoord->DeviceFocusGet(device.put())) && device)
        device->get_Name(name.put());
    if (!device || name.str().empty()) {
        nvforms::MsgBox("Please select a camera.", nvforms::vbOKOnly);
        return false;
    }
    return true;
}

// ---- the camera

void RunPort::checkCancel() {
    if (!m_form.m_runCancel) return;
    m_form.m_runCancel = false;
    throw ClosingAbort{};
}

void RunPort::Send(const std::string& cmd) {
    checkCancel();
    m_form.SendCommand(cmd);
    checkCancel();
}

ImageStats RunPort::TriggerImage() {
    m_form.m_awaitingImage = true;
    const std::int64_t before = m_form.m_measured;
    Send("VT 2");
    // The image record (or a Close) ends the wait as it is handled.
    if (!WaitForEvent([&] { return m_form.m_measured != before || m_form.m_runCancel; }, CurrentRunLimits().imageMs)) {
        m_form.m_awaitingImage = false;
        nvforms::Raise(nvforms::kErrAppDefined, "frmMain", "No image from camera after VT 2");
    }
    checkCancel();
    // The step ends as the after-trigger timer ends it, 50 ms after the record.
    Wait(kAfterTriggerMs);
    checkCancel();
    const HistogramStats& s = m_form.m_awaitedStats;
    return {s.darkMean, s.lightMean, s.lightStdDev};
}

void RunPort::SwitchLight(const std::string& state, int light) {
    checkCancel();
    Module().LightSelected = light;
    m_form.switchLight(state);
    Wait(kLightSwitchWaitMs);
    checkCancel();
}

void RunPort::Pause(int ms) {
    Wait(ms);
    checkCancel();
}

std::int64_t RunPort::NowMs() { return nvforms::clock().now(); }

// ---- the view

void RunPort::ShowStep(const std::string& text) { m_form.txtCurrentStep->setText(QString::fromStdString(text)); }

void RunPort::ShowSettings(long offset, long exposure, long gain) {
    m_form.txtCoarseOffset->setText(QString::number(offset));
    m_form.txtExposure->setText(QString::number(exposure));
    m_form.txtGain->setText(QString::number(gain));
}

void RunPort::SetButtonGreen(bool green) { m_form.cmdCalibrate->setBackColor(green ? kCalibrateGreen : kCalibrateButtonFace); }

// The lighting choice is the hardware frame and the button that opens the lights' dialog beside
// it: a run's lights cannot be changed under it.
void RunPort::SetFrameEnabled(bool enabled) {
    m_form.fraLightingOption->setEnabled(enabled);
    m_form.cmdConfigureLighting->setEnabled(enabled);
}

// While a run is in progress neither NORMALIZE nor the lighting choice can be used.
void RunPort::SetNormalizeEnabled(bool enabled) {
    m_form.cmdCalibrate->setEnabled(enabled);
    if (!enabled) SetFrameEnabled(false);
}

void RunPort::Message(const std::string& text, int style, const std::string& title) {
    if (title.empty()) nvforms::MsgBox(text, style);
    else nvforms::MsgBox(text, style, title);
}

void RunPort::ReportError(const std::string& procName, long number, const std::string& description) {
    normalize::ReportError(procName, number, description);
}

void RunPort::WriteLog(const std::string& line) {
    if (!m_form.g_tsLog) return;
    std::fputs((line + "\n").c_str(), m_form.g_tsLog.get());
    std::fflush(m_form.g_tsLog.get());
}

bool RunPort::Continuous() { return m_form.chkContinuous->Value() == nvforms::vbChecked; }

void RunPort::ArmContinuous() { m_form.tmrStartNewCycle->setEnabled(true); }

}  // namespace normalize
