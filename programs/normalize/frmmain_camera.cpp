// frmMain's camera side: choosing a camera, the support test and calibration mode in and out, the
// image records, the command-and-wait primitive with its reply lines, and the lighting hardware.
#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "forms/core/clock.h"
#include "forms/core/runtimeerror.h"
#include "forms/prompter.h"
#include "imageview/DvImageView.h"
#include "kit/connection.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/nocase.h"
#include "platform/registry/cameralogin.h"
#include "programs/normalize/appstate.h"
#include "programs/normalize/dialogs.h"
#include "programs/normalize/frmmain.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvCycleReportCollection.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/IDvImageReport.h"

namespace normalize {
namespace {

RunLimits g_limits;
// Search rectangle of calibration mode: a 240 pixel square in the middle of the image.
constexpr LONG kAreaLeft = 210, kAreaTop = 128, kAreaRight = 450, kAreaBottom = 368;

// A Boolean property of an object model interface; false when it cannot be read.
template <class I>
bool flagOf(I* object, HRESULT (I::*get)(VARIANT_BOOL*)) {
    VARIANT_BOOL v = VARIANT_FALSE;
    return object && SUCCEEDED((object->*get)(&v)) && v != VARIANT_FALSE;
}

// One command and its acknowledgement; a status other than OK comes back as S_FALSE with its error
// information ("... command error"), which is the camera refusing: an error here.
void commandSend(IDvASCIIConnection* link, const std::string& cmd) {
    const HRESULT hr = link->CommandSend(nvcom::Bstr(cmd), kCommandTimeoutMs);
    if (hr == S_FALSE) throw nvforms::RuntimeErrorFromHResult(E_FAIL);
    nvforms::CheckHResult(hr);
}

std::string loginValue(const char* name) {
    return GetAppValue("Login", name, nvreg::kDefaultToolLogin);
}

// Control that the camera no longer gives this program although its link stayed open: released or
// taken by another client (another program of this computer too, which the camera names by the
// same address), told once as control is taken again.
constexpr const char* kControlLostTitle = "Control Lost";

std::string controlLostText(const std::string& controller) {
    const std::string what = controller.empty() ? std::string("Control of the camera was released elsewhere")
                                                : "Control of the camera was taken by " + controller;
    return what + "\r\nThis program takes control again";
}

// The camera answered the command with another status than OK (commandSend's error).
bool isRefusal(const nvforms::RuntimeError& e) { return e.number() == nvforms::ErrNumberFromHResult(E_FAIL); }

std::string deviceText(IDvDevice* device, HRESULT (IDvDevice::*get)(BSTR*)) {
    nvcom::Bstr text;
    if (!device || FAILED((device->*get)(text.put()))) return {};
    return text.str();
}

// Choosing a camera or a run holds the camera: a camera chosen meanwhile waits for it.
class CameraWork {
public:
    explicit CameraWork(int& count) : m_count(count) { ++m_count; }
    ~CameraWork() { --m_count; }
    CameraWork(const CameraWork&) = delete;
    CameraWork& operator=(const CameraWork&) = delete;

private:
    int& m_count;
};

}  // namespace

void SetRunLimits(const RunLimits& limits) { g_limits = limits; }
const RunLimits& CurrentRunLimits() { return g_limits; }
void SetReplyLimitMs(int ms) { g_limits.replyMs = ms; }

// ---- commands and reply lines

bool frmMain::linkConnected() const {
    return flagOf<IDvConnection>(g_ctlDvASCIICon.get(), &IDvConnection::get_Connected);
}

bool frmMain::haveControl() const { return flagOf(m_camera.get(), &IDvDevice::get_HaveControl); }

bool frmMain::cameraIsFocus() const {
    nvcom::ComPtr<IDvDevice> focus;
    if (g_ctlDvCoord) g_ctlDvCoord->DeviceFocusGet(focus.put());
    return m_camera && nvcom::sameObject(focus.get(), m_camera.get());
}

// The object model keeps the claim until the camera's answer to a query no longer bears it out.
bool frmMain::controlConfirmed() {
    if (!haveControl()) return false;
    m_camera->RefreshInfo();
    return haveControl();
}

// Whether the camera still gives this program the control it claims: the camera's answer to a query
// decides (the object model ends a claim that the answer does not bear out), and an ended claim is
// told. A camera that does not answer leaves the claim as it was. After a refused command the claim
// is not trusted either: another program of this computer may hold control, which the camera names
// by the same address; the refusal was reported with its command.
bool frmMain::controlStillHeld() {
    const nvcom::ComPtr<IDvDevice> device = m_camera;
    const bool doubted = std::exchange(m_controlDoubted, false);
    if (!device) return false;
    if (!flagOf(device.get(), &IDvDevice::get_HaveControl) || doubted) return false;
    device->RefreshInfo();
    if (flagOf(device.get(), &IDvDevice::get_HaveControl)) return true;
    nvcom::Bstr controller;
    device->get_NameOfController(controller.put());
    nvforms::MsgBox(controlLostText(controller.str()), nvforms::vbInformation | nvforms::vbOKOnly,
                    std::string(kControlLostTitle));
    return false;
}

void frmMain::SendCommand(const std::string& cmd) {
    if (!linkConnected()) return;
    if (nvtext::equalsNoCase(cmd, "control") && controlStillHeld()) return;  // this client holds control already
    if ((g_bClosing || m_choiceCancel) && !m_leaving) throw ClosingAbort{};
    m_replies.replyOK = false;
    g_strLastCommand = cmd;
    // Sent is what the camera may hold from now on, whether it answers or not; the leaving
    // sequence's own commands are what is being put back, not what the camera was left with.
    if (!m_leaving) NoteSentSetting(m_sent, cmd);
    const nvcom::ComPtr<IDvASCIIConnection> link = g_ctlDvASCIICon;  // held while the command waits
    try {
        commandSend(link.get(), cmd);
    } catch (const nvforms::RuntimeError& e) {
        // Another camera was chosen: the camera list closed this camera's link under the command.
        if (m_choiceCancel && !m_leaving) throw ClosingAbort{};
        if (isRefusal(e) && haveControl()) m_controlDoubted = true;
        throw;
    }
    // The line holding "OK" (or a close) ends the wait as it is handled.
    if (!WaitForEvent([this] { return m_replies.replyOK; }, g_limits.replyMs))
        nvforms::Raise(nvforms::kErrAppDefined, "frmMain", "No reply from camera to " + cmd);
    if ((g_bClosing || m_choiceCancel) && !m_leaving) throw ClosingAbort{};
}

// The wrapper follows the focus: while the restore goes through a device of its own, the lines
// that end its commands' waits are that device's.
void frmMain::onReportEvent(int dispid, const QVariantList& args) {
    if (dispid != zelkit::DISPID_OnNewLine || args.isEmpty() || m_ownLink) return;
    g_ctlReportCon_OnNewLine(args.at(0).toString().toLatin1().toStdString());
}

void frmMain::g_ctlReportCon_OnNewLine(const std::string& bszLine) {
    ++m_linesSeen;
    if (HandleReplyLine(m_replies, bszLine)) tmrAfterTrigger->setEnabled(true);
}

void frmMain::tmrAfterTrigger_Timer() {
    tmrAfterTrigger->setEnabled(false);
    g_bImageDone = true;
}

std::optional<std::string> frmMain::query(const std::string& item) {
    if (m_choiceCancel) throw ClosingAbort{};
    g_strLastCommand = item;
    nvcom::Bstr reply;
    if (!g_ctlReportCon || FAILED(g_ctlReportCon->CommandQuery(nvcom::Bstr(item), reply.put()))) return std::nullopt;
    return reply.str();
}

void frmMain::switchLight(const std::string& state) {
    if (!haveControl()) return;
    g_bLightOn = nvtext::equalsNoCase(state, "on");
    if (const auto cmd = LightSwitchCommand(Module().g_nLightHardware, state, Module().LightSelected))
        SendCommand(*cmd);
}

// The light as the camera has it before calibration mode switches it on: what a stopped run puts
// back. A camera that does not say leaves it unknown.
void frmMain::askLight() {
    const auto on = LightSwitchCommand(Module().g_nLightHardware, "ON", 0);
    if (!on || !haveControl()) return;
    try {
        SendCommand(on->substr(0, on->find(' ')) + " ?");
    } catch (const nvforms::RuntimeError&) {
        m_replies.savedLight.clear();
    }
}

void frmMain::LightingSendCommand(const std::string& state) {
    try {
        switchLight(state);
    } catch (const nvforms::RuntimeError& e) {
        ReportError("LightingSendCommand", e);
        return;
    }
    Wait(kLightSwitchWaitMs);
}

void frmMain::AssignLightOutputs(IDvASCIIConnection* link) {
    if (!flagOf<IDvConnection>(link, &IDvConnection::get_Connected)) return;
    for (const std::string& cmd : AssignLightOutputCommands()) {
        if (m_choiceCancel && !m_leaving) throw ClosingAbort{};
        commandSend(link, cmd);
    }
}

// ---- camera choice and calibration mode

// The camera list has moved the focus (and closed the links of the camera that had it) before it
// tells of the choice. A choice made while a camera is being chosen or a run goes on is taken once
// that work has stopped; the camera being left is restored through a device of its own.
void frmMain::CameraDropdown1_CameraSelected(const QString& selDevice) {
    if (g_bClosing || m_closeAfterRun || m_closeAfterChoice) return;  // the list is off while closing
    m_pendingChoice = selDevice.toLatin1().toStdString();
    if (m_cameraWork > 0) {
        stopForAnotherCamera();
        return;
    }
    takePendingChoices();
}

void frmMain::stopForAnotherCamera() {
    if (m_leaving) return;  // the restore of the camera being left runs to its end first
    m_choiceCancel = true;
    m_replies.replyOK = true;  // a command waiting for its reply stops waiting
    if (!runInProgress()) return;
    m_runStoppedForChoice = true;
    m_runCancel = true;
    g_bImageDone = true;
}

void frmMain::takePendingChoices() {
    nvforms::WaitGuard guard(this);
    while (!guard.formGone() && m_pendingChoice && !g_bClosing && !m_closeAfterChoice && m_cameraWork == 0) {
        const std::string choice = *std::exchange(m_pendingChoice, std::nullopt);
        m_choiceCancel = false;
        CameraWork work(m_cameraWork);
        try {
            chooseCamera(choice);
        } catch (const ClosingAbort&) {
        } catch (const nvforms::RuntimeError& e) {
            if (!guard.formGone()) ReportError("CameraDropdown1_CameraSelected", e);
        }
    }
    if (guard.formGone()) return;
    m_choiceCancel = false;
    // A close asked while the camera was chosen runs now, on no camera's work.
    if (std::exchange(m_closeAfterChoice, false) && m_cameraWork == 0) cmdClose_Click();
}

void frmMain::chooseCamera(const std::string& selDevice) {
    // The camera in calibration mode leaves it first, with what it reported itself.
    if (m_inCalibration) LeaveCalibrationMode();
    m_inCalibration = false;
    // Yet another camera was chosen meanwhile, or the program closes.
    if (m_choiceCancel || m_pendingChoice || m_closeAfterChoice || g_bClosing) throw ClosingAbort{};
    nvforms::CheckHResult(g_ctlDvCoord->DeviceFocusSet(nvcom::Bstr(selDevice), nvcom::Bstr(""), nvcom::Bstr("")));
    m_chosenDevice = selDevice;
    nvcom::ComPtr<IDvDevice> device;
    nvforms::CheckHResult(g_ctlDvCoord->DeviceFocusGet(device.put()));
    m_camera = device;
    if (!device) {
        DvImageView1->setVisible(false);
        cmdCalibrate->setEnabled(false);
        return;
    }
    nvforms::CheckHResult(device->ConnectASCII(nvcom::Bstr(selDevice), nvcom::Bstr(selDevice)));
    g_ctlDvASCIICon = nullptr;
    nvforms::CheckHResult(device->get_ASCIIConnection(g_ctlDvASCIICon.put()));
    nvforms::CheckHResult(device->ConnectImages(nvcom::Bstr(selDevice), nvcom::Bstr(selDevice)));
    g_ctlDvImageCon = nullptr;
    m_imageLinkDropped = false;
    nvforms::CheckHResult(device->get_ImageConnection(g_ctlDvImageCon.put()));
    m_imageEvents.advise(g_ctlDvImageCon.get(), IID__IDvConnectionEvents);
    g_ctlDvImageCon->put_DropWhenBusy(VARIANT_FALSE);
    g_ctlDvImageCon->put_MaxRate(0);
    bindReportConnection();
    DvImageView1->setVisible(true);
    txtCurrentStep->setText(QStringLiteral("Testing Camera for Normalization Support"));
    TestCalibrationSupport();
}

std::string frmMain::focusNetworkName() const {
    nvcom::ComPtr<IDvDevice> device;
    if (g_ctlDvCoord) g_ctlDvCoord->DeviceFocusGet(device.put());
    nvcom::Bstr networkName;
    if (device) device->get_NetworkName(networkName.put());
    return networkName.str();
}

// The camera cannot be normalized: told in a box, NORMALIZE stays off and the focus is cleared.
void frmMain::refuseCamera(const char* step, const std::string& text, const char* title) {
    nvforms::WaitGuard guard(this);
    txtCurrentStep->setText(QString::fromLatin1(step));
    nvforms::MsgBox(text, nvforms::vbCritical | nvforms::vbOKOnly, std::string(title));
    if (guard.formGone()) return;
    cmdCalibrate->setEnabled(false);
    txtCurrentStep->SetFocus();  // the focus leaves the NORMALIZE button
    nvforms::CheckHResult(g_ctlDvCoord->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr("")));
}

// A new kit wrapper, which binds itself to the focus device; its lines reach the line handler.
void frmMain::bindReportConnection() {
    m_reportEvents.unadvise();
    g_ctlReportCon = nullptr;
    nvforms::CheckHResult(
        nvcom::createInstance<zelkit::ReportConnection>(nullptr, _ReportConnection::IID_, g_ctlReportCon.putVoid()));
    nvforms::CheckHResult(m_reportEvents.advise(g_ctlReportCon.get(), IID___ReportConnection));
}

void frmMain::TestCalibrationSupport() {
    nvforms::WaitGuard guard(this);
    try {
        const std::int64_t linesBefore = m_linesSeen;
        const auto contrast = query("CONTRASTCAL");
        // Not a line back, not even a refusal: the camera does not answer, whatever its software.
        if ((!contrast || contrast->empty()) && m_linesSeen == linesBefore) {
            if (!guard.formGone()) refuseCamera(kNoAnswerStep, NoAnswerText(focusNetworkName()), kNoAnswerTitle);
            return;
        }
        const auto light = query("XLIGHTCHANNELS");
        if (SupportRefused(contrast, light)) {
            if (!guard.formGone())
                refuseCamera("Camera Software Version Cannot Be Normalized", RefusalText(focusNetworkName()),
                             "Newer Camera Software Needed");
            return;
        }
        enterCalibrationMode();
    } catch (const ClosingAbort&) {
    } catch (const nvforms::RuntimeError& e) {
        if (!guard.formGone()) ReportError("TestCalibrationSupport", e);
    }
}

void frmMain::enterCalibrationMode() {
    nvforms::WaitGuard guard(this);
    m_replies.savedTrigger.clear();
    m_replies.savedTimeout.clear();
    m_replies.savedVerify.clear();
    m_replies.savedTarget.clear();
    m_replies.savedLight.clear();
    m_sent.clear();
    m_inCalibration = true;
    m_calibratedName = focusNetworkName();
    for (const std::string& cmd : EnterCalibrationCommands()) SendCommand(cmd);
    selectHardwareOfCamera();
    askLight();
    LightingSendCommand("ON");
    if (guard.formGone()) return;
    Histogram();
    g_histoROI->put_Left(kAreaLeft);
    g_histoROI->put_Top(kAreaTop);
    g_histoROI->put_Right(kAreaRight);
    g_histoROI->put_Bottom(kAreaBottom);
    SendCommand("ONLINE");
    txtCurrentStep->setText(QStringLiteral("Center Black Square of Cal Target Under Camera"));
    nvforms::MsgBox(std::string("Please center one of the black squares on the calibration ") +
                        "\r\nstandard in the center of the camera field of view," + "\r\nthen press the Normalize button",
                    nvforms::vbInformation | nvforms::vbOKOnly, std::string("Position Calibration Standard"));
    if (guard.formGone()) return;
    cmdCalibrate->setEnabled(true);
    cmdCalibrate->SetFocus();
}

void frmMain::selectHardwareOfCamera() {
    const auto reply = query("XLIGHTCHANNELS");
    const auto type = reply ? LightHardwareOfReply(*reply) : std::nullopt;
    if (!type) nvforms::Raise(nvforms::kErrTypeMismatch);
    Module().g_nLightHardware = static_cast<std::int16_t>(*type);
    const int option = OptionOfHardware(*type);
    if (option < 0) return;
    optLightingHardwareSelected[option]->setValue(true);
    if (*type == 1 || *type == 10) AssignLightOutputs(g_ctlDvASCIICon.get());
}

void frmMain::Histogram() {
    try {
        if (g_bHistoROIKey) {
            DvImageView1->DrawObjRemove(QStringLiteral("HistoROI"));
            DvImageView1->DrawObjAdd(nvforms::ComRef(m_histoROIRef.get()),
                                     QStringLiteral("SearchArea"));
            g_bHistoROIKey = false;
            return;
        }
        DvImageView1->DrawObjRemove(QStringLiteral("SearchArea"));
        DvImageView1->DrawObjAdd(nvforms::ComRef(m_histoROIRef.get()),
                                 QStringLiteral("HistoROI"));
        nvcom::ComPtr<IDvCycleReportCollection> records;
        nvforms::ComRef held = DvImageView1->Records();
        if (held) held->QueryInterface(IDvCycleReportCollection::IID_, records.putVoid());
        LONG count = 0;
        if (records) records->get_Count(&count);
        if (count >= 1) UpdateHistogram();
        g_bHistoROIKey = true;
    } catch (const nvforms::RuntimeError& e) {
        ReportError("Histogram", e);
    }
}

void frmMain::ShowSearchArea(bool bShow) {
    if (bShow)
        DvImageView1->DrawObjAdd(nvforms::ComRef(m_histoROIRef.get()),
                                 QStringLiteral("SearchArea"));
    else
        DvImageView1->DrawObjRemove(QStringLiteral("SearchArea"));
}

// Every leaving command is tried, also after one the camera refused (not after the link failed).
// When something the camera keeps was not restored, a box says what the camera still holds and
// waits for the user, who may try again; a failure that left nothing behind goes to the error
// window.
void frmMain::LeaveCalibrationMode() {
    nvforms::WaitGuard guard(this);
    const std::vector<std::string> startUnknown = m_startUnknown;
    // The link the camera was put into calibration mode on, while it is still there and the
    // camera has the focus; otherwise (the camera list moved the focus, or the link is gone) a
    // device of the camera's own.
    if (!cameraIsFocus() || !linkConnected()) useOwnDevice();
    std::vector<std::string> unread;
    for (;;) {
        // A trigger or read time-out the camera never reported is not saved over its own.
        const std::vector<LeaveStep> steps =
            LeaveCalibrationSteps(m_replies, m_restore, startUnknown.empty(), m_sent, &unread);
        const LeaveOutcome outcome = leaveOnce(steps);
        if (guard.formGone()) return;
        if (!outcome.Undone()) {
            if (!outcome.failed.empty()) ReportError("LeaveCalibrationMode", outcome.number, outcome.error);
            break;
        }
        const int answer = closeBox(NotRestoredText(m_calibratedName, outcome, steps, m_sent),
                                    nvforms::vbRetryCancel | nvforms::vbCritical, std::string(kNotRestoredTitle));
        if (guard.formGone() || answer != nvforms::vbRetry) break;
        if (outcome.linkLost) reopenLink();
    }
    if (guard.formGone()) return;
    dropOwnDevice();
    m_inCalibration = false;
    m_restore = {};
    m_startUnknown.clear();
    m_restoreTaken = false;
    if (!startUnknown.empty() && !guard.formGone())
        closeBox(UnknownStartText(m_calibratedName, startUnknown), nvforms::vbOKOnly | nvforms::vbExclamation,
                 std::string(kUnknownStartTitle));
    if (!unread.empty() && !guard.formGone())
        closeBox(UnreadStartText(m_calibratedName, unread), nvforms::vbOKOnly | nvforms::vbExclamation,
                 std::string(kUnknownStartTitle));
}

// What the camera was left with is the user's to know also when the program is ended from outside
// (a stop signal, a logout): nobody answers a box then, so its text goes to standard error, and it
// is answered as its Escape answers it.
int frmMain::closeBox(const std::string& text, int style, const std::string& title) {
    if (!nvforms::PromptsEnding()) {
        const int answer = nvforms::MsgBox(text, style, title);
        // A stop signal that came while the box was up closed it unanswered: its words go where
        // they go for a box asked for once the end had begun.
        if (!nvforms::PromptsEnding()) return answer;
        tellEndedBox(text, title);
        return answer;
    }
    tellEndedBox(text, title);
    return nvforms::dismissAnswer(style);
}

void frmMain::tellEndedBox(const std::string& text, const std::string& title) {
    std::fprintf(stderr, "corvanenormalization: %s\n", EndedBoxLine(title, text).c_str());
    std::fflush(stderr);
}

LeaveOutcome frmMain::leaveOnce(const std::vector<LeaveStep>& steps) {
    m_leaving = true;
    LeaveOutcome outcome;
    for (const LeaveStep& step : steps) {
        if (step.command.empty()) {
            Wait(step.waitMs);
            continue;
        }
        try {
            // A link that is gone takes nothing (SendCommand would pass over the command), and one
            // that failed to carry a command carries none of the rest: each would wait for it.
            if (!linkConnected() || outcome.linkLost)
                nvforms::Raise(nvforms::kErrAppDefined, "frmMain", "The connection to the camera is closed");
            // Control is given back only while the camera says this program has it: a claim
            // another client ended since must not release that client's control.
            if (step.command == "RELEASE" && !controlConfirmed()) continue;
            SendCommand(step.command);
        } catch (const nvforms::RuntimeError& e) {
            if (outcome.failed.empty()) {
                outcome.error = e.description();
                outcome.number = e.number();
            }
            outcome.failed.push_back(step.command);
            if (!linkConnected() || !isRefusal(e)) outcome.linkLost = true;
        }
    }
    m_leaving = false;
    return outcome;
}

// The command link opened again for another try (a link that dropped and stayed away, or that
// carries no command), to the camera being restored: its own device's link, made anew. Control
// goes with the old link; the leaving sequence takes it again.
void frmMain::reopenLink() {
    if (!m_ownLink) {
        useOwnDevice();
        return;
    }
    const nvcom::ComPtr<IDvDevice> device = m_camera;
    if (!device) return;
    if (linkConnected()) {
        g_ctlDvASCIICon->Reconnect();
        return;
    }
    device->ConnectASCII(nvcom::Bstr(loginValue(nvreg::kCameraLoginUserValue)),
                         nvcom::Bstr(loginValue(nvreg::kCameraLoginPasswordValue)));
}

// A device of its own for the camera held by name and address, its command link opened (a link
// that does not open is told by the first leaving command).
void frmMain::useOwnDevice() {
    const nvcom::ComPtr<IDvDevice> held = m_camera;
    std::string name = deviceText(held.get(), &IDvDevice::get_Name);
    std::string address = deviceText(held.get(), &IDvDevice::get_IPAddress);
    if (name.empty()) name = m_chosenDevice;
    if (address.empty() || address == "0.0.0.0") address = m_chosenDevice;
    dropOwnDevice();
    nvcom::ComPtr<IDvDevice> own;
    nvforms::CheckHResult(nvcom::createByClsid(CLSID_DvDevice, &own));
    own->put_Name(nvcom::Bstr(name));
    own->put_IPAddress(nvcom::Bstr(address));
    m_ownDeviceEvents.advise(own.get(), IID__IDvDeviceEvents);
    own->ConnectASCII(nvcom::Bstr(loginValue(nvreg::kCameraLoginUserValue)),
                      nvcom::Bstr(loginValue(nvreg::kCameraLoginPasswordValue)));
    g_ctlDvASCIICon = nullptr;
    own->get_ASCIIConnection(g_ctlDvASCIICon.put());
    if (g_ctlDvASCIICon) m_ownLinkEvents.advise(g_ctlDvASCIICon.get(), IID__IDvConnectionEvents);
    m_camera = own;
    m_ownLink = true;
}

void frmMain::dropOwnDevice() {
    if (!m_ownLink) return;
    m_ownLink = false;
    m_ownLinkEvents.unadvise();
    m_ownDeviceEvents.unadvise();
    if (m_camera) m_camera->DisconnectAll();
    m_camera = nullptr;
    g_ctlDvASCIICon = nullptr;
}

// A record the object model could not read ends the image link, and it stays that way: the next
// run opens it again rather than waiting for images that cannot come.
void frmMain::reopenImageLink() {
    if (!g_ctlDvImageCon) return;
    if (!m_imageLinkDropped && flagOf<IDvConnection>(g_ctlDvImageCon.get(), &IDvConnection::get_Connected)) return;
    if (SUCCEEDED(g_ctlDvImageCon->Reconnect())) m_imageLinkDropped = false;
}

// ---- image records

void frmMain::onImageEvent(const nvforms::ComRef& objReport) {
    if (g_bClosing) return;
    try {
        if (g_ctlDvImageCon) measureImage(objReport);
    } catch (const nvforms::RuntimeError& e) {
        ReportError("g_ctlDvImageCon_OnNewRecord", e);
    }
    tmrAfterTrigger->setEnabled(true);
}

void frmMain::measureImage(const nvforms::ComRef& objReport) {
    g_nHisto.fill(0);
    m_haveHistogram = true;
    DvImageView1->NewRecord(objReport);
    if (g_bFirstImage && !m_ownLink) {
        ShowSearchArea(true);
        g_ctlDvASCIICon = nullptr;
        if (const nvcom::ComPtr<IDvDevice> device = m_camera) {
            // The command link again with the program's login (never logged).
            nvforms::CheckHResult(device->ConnectASCII(nvcom::Bstr(loginValue(nvreg::kCameraLoginUserValue)),
                                                       nvcom::Bstr(loginValue(nvreg::kCameraLoginPasswordValue))));
            nvforms::CheckHResult(device->get_ASCIIConnection(g_ctlDvASCIICon.put()));
        }
        g_bFirstImage = false;
    }
    nvcom::ComPtr<IDvCycleReportCollection> records;
    nvforms::ComRef held = DvImageView1->Records();
    if (held) held->QueryInterface(IDvCycleReportCollection::IID_, records.putVoid());
    LONG count = 0;
    if (records) records->get_Count(&count);
    if (count < 1) {
        if (g_nSample > 999) g_nSample = 0;
        return;
    }
    g_nSample = NextSampleCount(g_nSample);
    measureReport(objReport);
    UpdateHistogram();
    ++m_measured;
    if (m_awaitingImage) {
        m_awaitedStats = m_stats;
        m_awaitingImage = false;
    }
}

}  // namespace normalize
