// BasicInterface: a click on the camera toolbar (a camera button makes its camera the focus, the
// "control" button takes or gives up programming control, "addcamera" adds a camera), the version
// check before a camera gets the focus, taking control with the control password check, and what
// the window does when the focus or the control status changes.
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

#include <string>

#include "forms/app.h"
#include "forms/comvalue.h"
#include "forms/boxtext.h"
#include "forms/prompter.h"
#include "forms/toolbar.h"
#include "kit/commandoutcome.h"
#include "kit/versioncheck.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/errorinfo.h"
#include "platform/com/variant.h"
#include "platform/version/fileversion.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/askpassword.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/basicinterface_common.h"
#include "programs/zelkova/mainwindow/camerarules.h"
#include "programs/zelkova/mainwindow/frmoptions.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvDeviceCollection.h"
#include "tamsyn/IDvReportConnection.h"
#include "tamsyn/IDvStatusLine.h"
#include "tamsyn/tamsyn_enums.h"
#include "tamsyn/tamsyn_ids.h"

namespace zelkova {
namespace {

constexpr const char* kControlRefused = "The camera did not give programming control:";
constexpr const char* kTakeControlTitle = "TakeControl";
constexpr const char* kNoAnswerText = "No status from the camera";
// A serial camera that could not be connected: after the port's name.
constexpr const char* kPortNotOpened = " could not be opened; the camera was not connected.";
constexpr const char* kCameraNotAnswering =
    " did not answer its information request; the camera was not connected. Check that it is on and its cable "
    "is in, then click its button again.";

// The main program's own version, read anew for every check.
std::string ownVersion() {
    std::string version, withBuild, type, subtype;
    nvversion::GetFileVersionString(QCoreApplication::applicationFilePath().toStdString(), version, withBuild, type,
                                    subtype);
    return version;
}

std::string softwareVersionOf(IDvDevice* device) {
    nvcom::Bstr version;
    if (!device || FAILED(device->get_SoftwareVersion(version.put()))) return {};
    return version.str();
}

bool isTrue(HRESULT hr, VARIANT_BOOL value) { return SUCCEEDED(hr) && value != VARIANT_FALSE; }

void clearFocusOf(IDvCoordinator* coord) {
    if (coord) coord->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr(""));
}

// The link's code for a command it did not send while another of its word was owed an answer.
constexpr HRESULT kLinkBusy = HR(0x80040121);

// What the camera answered to a command on its link: the lines it sent back with its status line
// last, and whether that status gives what was asked (a status beginning with "OK", or none after
// the word). No status within the time-out, or a failed send, gives nothing: it is told as such.
// The outcome is the link's pairing's (the command's own status, never another command's of the
// same word that came late), and the lines are the command's own reply, kept for this call right
// after its send returns: what the command brings about on its way back (the device asks a serial
// camera for its information after "CONTROL") cannot empty them.
struct CameraAnswer {
    bool accepted = false;
    bool answered = false;  // the command's status line came
    bool sent = false;      // the command went out
    HRESULT hr = S_OK;      // the send's result
    std::string text;
};

CameraAnswer askCamera(IDvASCIIConnection* ascii, const std::string& command, long timeoutMs) {
    CameraAnswer answer;
    if (!ascii) {
        answer.text = kNoAnswerText;
        return answer;
    }
    const HRESULT hr = ascii->CommandSend(nvcom::Bstr(command), timeoutMs);
    answer.hr = hr;
    answer.sent = SUCCEEDED(hr);
    nvcom::ErrorDetails why;
    const bool described = nvcom::takeErrorInfo(&why) && !why.description.empty();
    const std::string word = command.substr(0, command.find(' '));
    bool statusCame = false;
    if (answer.sent) {
        ReplyReading reading(ascii);
        for (;;) {
            nvcom::Bstr line;
            if (FAILED(reading.Line(1, &line)) || line.length() == 0) break;
            const std::string text = line.str();
            answer.text += (answer.text.empty() ? "" : "\r\n") + text;
            if (tamsyn::IsStatusLineOf(text, word)) {
                statusCame = true;
                break;
            }
        }
    }
    // S_FALSE: the camera refused this very command; S_OK with its status line: it accepted it.
    answer.answered = hr == S_FALSE || (hr == S_OK && statusCame);
    answer.accepted = hr == S_OK && statusCame;
    if (answer.answered) return answer;
    const std::string none = FAILED(hr) && described ? why.description : std::string(kNoAnswerText);
    answer.text += (answer.text.empty() ? "" : "\r\n") + none;
    return answer;
}

}  // namespace

bool BasicInterface::connectionFlag(HRESULT (_ImageConnection::*getter)(VARIANT_BOOL*)) const {
    VARIANT_BOOL value = VARIANT_FALSE;
    if (!m_iconn) return false;
    const HRESULT hr = (m_iconn.get()->*getter)(&value);
    return isTrue(hr, value);
}

void BasicInterface::CamToolbar_ButtonClick(nvforms::Button* Button) {
    if (m_bUpdatingToolbar || !Button) return;
    if (Button->Key() == QLatin1String("addcamera")) {
        openAddCamera();
    } else if (Button->Key() == QLatin1String("control")) {
        if (connectionFlag(&_ImageConnection::get_HaveControl))
            CloseDialogsAndRelease();
        else
            TakeControl();
        if (nvcom::ComPtr<IDvDevice> device = connectionDevice()) device->RefreshInfo();
        // The click pressed the button; it stays pressed only while control is held (the refresh
        // shows a granted control), never after a refusal or a "No".
        if (!connectionFlag(&_ImageConnection::get_HaveControl) && Button->Value() == nvforms::tbrPressed &&
            Button->Image().key() != QLatin1String("havecontrol"))
            Button->setValue(nvforms::tbrUnpressed);
        // A Release the link did not send leaves control held: the button stays as it was.
        else if (connectionFlag(&_ImageConnection::get_HaveControl) && Button->Value() == nvforms::tbrUnpressed &&
                 Button->Image().key() == QLatin1String("havecontrol"))
            Button->setValue(nvforms::tbrPressed);
    } else {
        cameraButtonClicked(Button);
    }
    UpdateToolbar();
}

void BasicInterface::cameraButtonClicked(nvforms::Button* Button) {
    const int position = Button->Index();
    for (int i = 1; i <= m_camButtonCount; ++i)
        if (i != position) cameraButton(i)->setValue(nvforms::tbrUnpressed);
    const QString name = Button->Caption();
    if (Button->Value() == nvforms::tbrPressed) {
        releaseForFocusChange();
        // The hourglass ends at the next refresh tick.
        nvforms::Screen::setMousePointer(nvforms::vbHourglass);
        nvforms::DoEvents();
        if (IsSerialCameraName(name.toStdString()) && !ProbeSerialPort(name)) {
            nvforms::MsgBox(name.toStdString() + " " + LoadString(IDS_PORT_IN_USE));
            Button->setValue(nvforms::tbrUnpressed);
        } else {
            ConnectToCamera(name);
        }
        return;
    }
    releaseForFocusChange();
    if (Button->Tag() == QLatin1String(kGuestTag)) removeCameraButton(position);
}

// Control given up on purpose is no lost control: the "control" button goes back to its free state
// here, so the refresh does not report a dropped connection for it.
void BasicInterface::releaseForFocusChange() {
    CloseDialogsAndRelease();
    if (CamToolbar->Buttons(QStringLiteral("control"))->Value() == nvforms::tbrPressed) resetControlButton();
    clearFocusOf(m_coord.get());
}

bool BasicInterface::versionAllowed(IDvDevice* device) {
    return zelkit::CheckCameraVersion(softwareVersionOf(device), ownVersion());
}

// A serial camera is asked for its version through a device of its own, which frees the port
// again; a network camera through its discovered device(s); an address never discovered is taken
// as it is.
bool BasicInterface::serialCameraAllowed(const QString& name, std::string* failure) {
    nvcom::ComPtr<IDvDevice> device;
    if (FAILED(nvcom::createByClsid(CLSID_DvDevice, &device)) || !device) return false;
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    bool allowed = false;
    const std::string port = name.toStdString();
    if (FAILED(device->put_Name(nvcom::Bstr(port))) || FAILED(device->get_ASCIIConnection(ascii.put())) || !ascii ||
        FAILED(ascii->Connect(nvcom::Bstr(port)))) {
        if (failure) *failure = port + kPortNotOpened;
    } else if (FAILED(device->RefreshInfo())) {
        if (failure) *failure = port + kCameraNotAnswering;
    } else {
        allowed = versionAllowed(device.get());
    }
    device->DisconnectAll();
    return allowed;
}

bool BasicInterface::networkCameraAllowed(const QString& name) {
    nvcom::ComPtr<IDvDeviceCollection> devices;
    bool named = false;
    if (m_coord && SUCCEEDED(m_coord->get_Devices(devices.put())) && devices) {
        LONG count = 0;
        devices->get_Count(&count);
        for (LONG i = 1; i <= count; ++i) {
            nvcom::ComPtr<IDvDevice> device;
            nvcom::Bstr deviceName;
            if (FAILED(devices->get_Item(nvcom::Variant(i), device.put())) || !device ||
                FAILED(device->get_Name(deviceName.put())) || nvforms::textOf(deviceName.get()) != name)
                continue;
            named = true;
            if (versionAllowed(device.get())) return true;
        }
    }
    return !named && IsDottedIPAddress(name.toStdString());
}

void BasicInterface::ConnectToCamera(const QString& name) {
    const bool serial = name.endsWith(QLatin1Char(':'));
    std::string failure;
    const bool allowed = serial ? serialCameraAllowed(name, &failure) : networkCameraAllowed(name);
    // A camera that could not be asked is said so; a refused version has said its own words.
    if (!failure.empty()) nvforms::MsgBox(failure, nvforms::vbOKOnly | nvforms::vbExclamation);
    if (!allowed || !m_coord) return;
    if (FAILED(m_coord->DeviceFocusSet(nvcom::Bstr(name.toStdString()), nvcom::Bstr(""), nvcom::Bstr("")))) return;
    // A serial camera always starts released.
    if (serial && m_iconn) m_iconn->CommandSend(nvcom::Bstr("RELEASE"), kCommandTimeoutMs);
}

nvcom::ComPtr<IDvDevice> BasicInterface::connectionDevice() const {
    nvcom::ComPtr<IDvDevice> device;
    if (m_iconn && SUCCEEDED(m_iconn->get_Device(device.put()))) return device;
    return {};
}

bool BasicInterface::TakeControl() {
    if (!connectionFlag(&_ImageConnection::get_IsConnected)) {
        nvforms::MsgBox(LoadString(IDS_NO_CONNECTION), nvforms::vbOKOnly | nvforms::vbExclamation,
                        std::string(kTakeControlTitle));
        return false;
    }
    if (connectionFlag(&_ImageConnection::get_HaveControl)) return true;
    std::string deviceName;
    if (nvcom::ComPtr<IDvDevice> device = connectionDevice()) {
        nvcom::Bstr n;
        if (SUCCEEDED(device->get_Name(n.put()))) deviceName = nvforms::textOf(n.get()).toStdString();
    }
    if (nvforms::MsgBox(LoadString(IDS_ASK_CONTROL) + " " + deviceName + "?", nvforms::vbYesNo) != nvforms::vbYes) {
        nvforms::MsgBox(LoadString(IDS_NEED_CONTROL));
        return false;
    }
    if (!AskControlPassword()) return false;
    // Control is only taken when the camera gives it; a refusal is said with the camera's words.
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    m_iconn->get_ASCIIConnection(ascii.put());
    const auto controlled = [&] { return connectionFlag(&_ImageConnection::get_HaveControl); };
    CameraAnswer answer = askCamera(ascii.get(), "CONTROL", kCommandTimeoutMs);
    // A "CONTROL" still owed its answer (sent earlier to a slow camera) keeps this one unsent; its
    // late grant gives control all the same, so the link is asked again until it lets this one go
    // or control came, within the link's bound for that answer.
    const long long busySince = zelkit::SteadyNowMs();
    while (!answer.sent && answer.hr == kLinkBusy && !controlled() &&
           zelkit::SteadyNowMs() - busySince < kOwedAnswerBoundMs)
        answer = askCamera(ascii.get(), "CONTROL", kCommandTimeoutMs);
    if (answer.accepted) return true;
    // A camera slower than the wait answers later: its acknowledgement, when it comes, decides
    // whether it gave control, and the window shows it then (the control status changes).
    if (answer.sent && !answer.answered) return true;
    // Control granted meanwhile (an earlier command's late answer): no box says otherwise.
    if (controlled()) return true;
    nvforms::MsgBox(std::string(kControlRefused) + "\r\n" + answer.text, nvforms::vbOKOnly | nvforms::vbExclamation,
                    std::string(kTakeControlTitle));
    return false;
}

void BasicInterface::m_coord_OnDeviceFocus(const nvforms::ComRef& objDevice) {
    nvcom::ComPtr<IDvDevice> device = objDevice.as<IDvDevice>();
    if (!device) {
        EnableCameraMenus(false);
        return;
    }
    // A camera taking the focus gets the preferred rates as if it were not controlled; control,
    // once taken, changes them through the control status.
    applyTransferRates(*device, false);
}

namespace {

// Control came after all (an earlier CONTROL's late acknowledgement): a box still up that says the
// camera did not give it is no longer true, and goes.
void closeControlRefusals() {
    const QString refused = nvforms::MessageBoxText(kControlRefused);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible() && box->windowTitle() == QLatin1String(kTakeControlTitle) &&
            box->text().startsWith(refused))
            box->done(QMessageBox::Ok);
    }
}

}  // namespace

void BasicInterface::m_iconn_OnControlStatusChanged(int newStatus) {
    (void)newStatus;
    if (connectionFlag(&_ImageConnection::get_HaveControl)) closeControlRefusals();
    g_UsingImageFiles = false;
    StopLive();
    ShowSearchArea(false);
    UpdateToolbar();
    ApplyConnectionPreferences();
}

// Live video and the search area come with the control toolbar and the overlays.

}  // namespace zelkova
