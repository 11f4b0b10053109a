/*
 * Loads the camera's network and serial settings into a dialog and writes the changes back when OK
 * is pressed. DeviceSet queries the camera into the mirror object m_app and fills the controls
 * from it; OK copies the edits into the mirror and lets ApplySettings send them. Then the PC's
 * port values are saved and a serial link is opened again. The form can go away during a camera
 * wait or a message box, which is what the WaitGuard checks are for.
 */
#include "programs/zelkova/setup/dlgcommsetup.h"

#include <chrono>
#include <string>
#include <string_view>

#include "forms/app.h"
#include "forms/comvalue.h"
#include "forms/formbuilder.h"
#include "forms/prompter.h"
#include "kit/application.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/errorinfo.h"
#include "platform/com/variant.h"
#include "platform/win/messages.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/setupcommon_prompts.h"
#include "programs/zelkova/base/strings.h"
#include "tamsyn/tamsyn_ids.h"

namespace zelkova {

namespace {

using nvforms::ControlRow;
using nvforms::TwipsRect;

constexpr const char* kCommErrorTitle = "Communication Error";
constexpr long kCommandTimeoutMs = 10000;
constexpr const char* kOfflineCommand = "OFFLINE";
// Added to the box that tells of an "OFFLINE" the camera never answered.
constexpr const char* kOfflineUnanswered = "The settings were not sent, and the camera is told ONLINE.";
// The settings the load reads, in this order; "EIPENABLE" follows at the levels that have it.
constexpr const char* kLoadQueries[] = {"DHCP", "IP", "MACADDR", "DOMAIN", "TTY"};

// The box of a load whose query failed.
const FailureBox kLoadFailure{"Error reading TCP and serial settings from device! ", ErrorNumberForm::Decimal,
                              nvforms::vbCritical, kCommErrorTitle};

// Rows of a frame: a label and a text box on one line, inside the frame.
constexpr int kRowLeft = 120, kFieldLeft = 1560, kFieldWidth = 2595, kLabelWidth = 1395;
ControlRow label(std::string_view name, int id, int top, std::string_view frame) {
    return {.name = name, .kind = "Label", .captionId = id, .rect = {kRowLeft, top + 30, kLabelWidth, 255},
            .container = frame};
}
ControlRow textBox(std::string_view name, int top, int maxLength) {
    return {.name = name, .kind = "TextBox", .rect = {kFieldLeft, top, kFieldWidth, 315}, .container = "frameTCP",
            .maxLength = maxLength};
}

// Gives the pointer back to normal however OK ends.
class PointerBack {
public:
    PointerBack() = default;
    ~PointerBack() { nvforms::Screen::setMousePointer(nvforms::vbDefault); }
    PointerBack(const PointerBack&) = delete;
    PointerBack& operator=(const PointerBack&) = delete;
};

// Latin-1 is used both ways, one byte for one character, so a camera text that nobody edited turns
// back into the same bytes for the comparison with the mirror.
QString cameraText(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<int>(text.size())); }
std::string typedText(const nvforms::TextBox* box) { return box->Text().toLatin1().toStdString(); }

}  // namespace

const nvforms::FormSpec dlgCommSetup::kSpec = [] {
    nvforms::FormSpec spec{
        .name = "dlgCommSetup",
        .captionId = IDS_COMM_CAPTION,
        .clientWidth = 9060,
        .clientHeight = 5895,
        .font = {.name = "MS Sans Serif", .size = 8.25},
        .strings = kStringTableName,
    };
    auto& r = spec.rows;
    r.push_back({.name = "frameTCP", .kind = "Frame", .captionId = IDS_COMM_FRAME_TCP, .rect = {120, 120, 4335, 3375}});
    r.push_back(label("lblCameraName", IDS_COMM_CAMERA_NAME, 270, "frameTCP"));
    r.push_back(textBox("txtCamName", 270, 15));
    r.push_back(label("lblMACAddress", IDS_COMM_MAC_ADDRESS, 660, "frameTCP"));
    r.push_back(textBox("txtMAC", 660, 0));
    r.push_back({.name = "optUseDHCP", .kind = "OptionButton", .captionId = IDS_COMM_USE_DHCP,
                 .rect = {kRowLeft, 1065, 4000, 255}, .container = "frameTCP"});
    r.push_back({.name = "optUseStaticIP", .kind = "OptionButton", .captionId = IDS_COMM_USE_STATIC_IP,
                 .rect = {kRowLeft, 1365, 4000, 255}, .container = "frameTCP"});
    r.push_back(label("lblDomain", IDS_COMM_DOMAIN, 1740, "frameTCP"));
    r.push_back(textBox("txtDomain", 1740, 32));
    r.push_back(label("lblAddress", IDS_COMM_IP_ADDRESS, 2130, "frameTCP"));
    r.push_back(textBox("txtIP", 2130, 15));
    r.push_back(label("lblSubnet", IDS_COMM_SUBNET, 2520, "frameTCP"));
    r.push_back(textBox("txtSubnet", 2520, 15));
    r.push_back(label("lblGateway", IDS_COMM_GATEWAY, 2910, "frameTCP"));
    r.push_back(textBox("txtGateway", 2910, 15));
    AddCommSerialRows(spec);
    r.push_back({.name = "frameMisc", .kind = "Frame", .captionId = IDS_COMM_FRAME_MISC, .rect = {120, 3600, 4335, 1695}});
    r.push_back({.name = "chkEIPEnable", .kind = "CheckBox", .captionId = IDS_COMM_EIP_ENABLE,
                 .rect = {kRowLeft, 300, 4000, 255}, .container = "frameMisc"});
    r.push_back({.name = "Label1", .kind = "Label",
                 .text = "Warning: this is an industrial protocol that should never be enabled unless connecting to "
                         "a network specifically configured for Ethernet/Industrial Protocol",
                 .rect = {kRowLeft, 660, 4095, 900}, .container = "frameMisc"});
    r.push_back({.name = "btnOK", .kind = "CommandButton", .captionId = IDS_OK, .rect = {6240, 5400, 1215, 375},
                 .defaultButton = true});
    r.push_back({.name = "btnCancel", .kind = "CommandButton", .captionId = IDS_CANCEL,
                 .rect = {7680, 5400, 1215, 375}, .cancelButton = true});
    return spec;
}();

dlgCommSetup::dlgCommSetup() {
    UseProgramStrings();
    using F = dlgCommSetup;
    // Rows with an event tie a control to its handler; rows with a member pointer store the built
    // control in that member. Both name a control of kSpec, so a row renamed there must be renamed
    // here too. The closing function uses txtMAC and Label1 and so needs the members set by then.
    nvforms::BuildForm(
        *this, kSpec,
        {
            {"btnOK", "Click", &F::btnOK_Click},
            {"btnCancel", "Click", &F::btnCancel_Click},
            {"cmbParityCAM", "Click", &F::cmbParityCAM_Click},
            {"listPorts", "Click", &F::listPorts_Click},
            {"cmbBaudRate", "Click", &F::cmbBaudRate_Click},
            {"cmbParity", "Click", &F::cmbParity_Click},
            {"cmbDataBits", "Click", &F::cmbDataBits_Click},
            {"cmbStopBits", "Click", &F::cmbStopBits_Click},
            {"cmbFlow", "Click", &F::cmbFlow_Click},
            {"frameTCP", &F::frameTCP},
            {"lblCameraName", &F::lblCameraName},
            {"txtCamName", &F::txtCamName},
            {"lblMACAddress", &F::lblMACAddress},
            {"txtMAC", &F::txtMAC},
            {"optUseDHCP", &F::optUseDHCP},
            {"optUseStaticIP", &F::optUseStaticIP},
            {"lblDomain", &F::lblDomain},
            {"txtDomain", &F::txtDomain},
            {"lblAddress", &F::lblAddress},
            {"txtIP", &F::txtIP},
            {"lblSubnet", &F::lblSubnet},
            {"txtSubnet", &F::txtSubnet},
            {"lblGateway", &F::lblGateway},
            {"txtGateway", &F::txtGateway},
            {"frameCamSerial", &F::frameCamSerial},
            {"cmbBaudRateCAM", &F::cmbBaudRateCAM},
            {"cmbParityCAM", &F::cmbParityCAM},
            {"cmbDataBitsCAM", &F::cmbDataBitsCAM},
            {"cmbStopBitsCAM", &F::cmbStopBitsCAM},
            {"cmbFlowCAM", &F::cmbFlowCAM},
            {"framePCSerial", &F::framePCSerial},
            {"listPorts", &F::listPorts},
            {"cmbBaudRate", &F::cmbBaudRate},
            {"cmbParity", &F::cmbParity},
            {"cmbDataBits", &F::cmbDataBits},
            {"cmbStopBits", &F::cmbStopBits},
            {"cmbFlow", &F::cmbFlow},
            {"frameMisc", &F::frameMisc},
            {"chkEIPEnable", &F::chkEIPEnable},
            {"Label1", &F::Label1},
            {"btnOK", &F::btnOK},
            {"btnCancel", &F::btnCancel},
        },
        [this] {
            txtMAC->setLocked(true);  // shown, never typed
            Label1->setWordWrap(true);
        });
    // The mirror has to exist before DeviceSet runs: the load's queries are answered into it, the
    // edits are copied into it, and ApplySettings sends from it.
    nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, m_app.putVoid());
}

// Defined here because the header only forward declares _Application, and releasing m_app needs
// the whole type.
dlgCommSetup::~dlgCommSetup() = default;

// Created at the first call and kept for the dialog's life. The result is null when the creation
// failed, so a caller tests it before use.
IDvCoordinator* dlgCommSetup::coordinator() {
    if (!m_coord) nvcom::createByClsid(CLSID_DvCoordinator, &m_coord);
    return m_coord.get();
}

// Drops what was kept of an earlier device before asking the new one. A null device therefore
// leaves no link and no control: the camera queries are skipped, the camera frames go off and only
// the PC's ports are filled.
void dlgCommSetup::DeviceSet(IDvDevice* device) {
    m_device = device;
    m_conn = nullptr;
    m_haveControl = false;
    if (device) {
        device->get_ASCIIConnection(m_conn.put());
        VARIANT_BOOL control = VARIANT_FALSE;
        if (SUCCEEDED(device->get_HaveControl(&control))) m_haveControl = control != VARIANT_FALSE;
    }
    nvforms::WaitGuard guard(this);
    if (m_conn) {
        // The fill functions read the mirror, so they run only after the queries have succeeded; a
        // failed load has already shown its box.
        if (!queryCamera() || guard.formGone()) return;
        fillNetwork();
        fillCameraSerial();
    }
    // Comes after fillNetwork, which looks at whether chkEIPEnable is enabled: turning the frame
    // off first could make that box look like one the camera does not support. Without control the
    // values are shown but cannot be edited.
    enableCameraFrames(m_conn && m_haveControl);
    fillPcPorts();
}

// The load's queries; a failure shows its box and unloads the dialog.
bool dlgCommSetup::queryCamera() {
    try {
        // QueryRequired raises when a query fails, so the first failure ends the load and the
        // remaining commands are not sent.
        for (const char* command : kLoadQueries) QueryRequired(m_app.get(), m_conn.get(), command);
        // At levels 1 and 2 the disabled box also records that "EIPENABLE" was not queried;
        // fillNetwork and copyNetwork test it before they touch the setting.
        if (g_FirmwareLevel == 1 || g_FirmwareLevel == 2) chkEIPEnable->setEnabled(false);
        else QueryRequired(m_app.get(), m_conn.get(), "EIPENABLE");
    } catch (const nvforms::RuntimeError& e) {
        // This box has a guard of its own, because the form may be closed while the box is open;
        // Unload is then left out.
        nvforms::WaitGuard guard(this);
        ShowFailureBox(kLoadFailure, e);
        if (!guard.formGone()) Unload();
        return false;
    }
    return true;
}

void dlgCommSetup::fillNetwork() {
    // One "IP" line carries four values: the camera name at 0, the address at 1, the subnet mask
    // at 2 and the gateway at 3. The edits copied back use the same positions.
    const std::vector<std::string> ip = MirrorParams(m_app.get(), "IP");
    txtCamName->setText(cameraText(ParamOr(ip, 0)));
    txtMAC->setText(cameraText(ParamOr(MirrorParams(m_app.get(), "MACADDR"), 0)));
    txtDomain->setText(cameraText(ParamOr(MirrorParams(m_app.get(), "DOMAIN"), 0)));
    if (ParamOr(MirrorParams(m_app.get(), "DHCP"), 0) == "Y") optUseDHCP->setValue(true);
    else optUseStaticIP->setValue(true);
    txtIP->setText(cameraText(ParamOr(ip, 1)));
    txtSubnet->setText(cameraText(ParamOr(ip, 2)));
    txtGateway->setText(cameraText(ParamOr(ip, 3)));
    if (chkEIPEnable->isEnabled())
        chkEIPEnable->setValue(ParamOr(MirrorParams(m_app.get(), "EIPENABLE"), 0) == "Y" ? 1 : 0);
}

// Frames disabled take every control inside them along.
void dlgCommSetup::enableCameraFrames(bool on) {
    frameTCP->setEnabled(on);
    frameCamSerial->setEnabled(on);
    frameMisc->setEnabled(on);
}

void dlgCommSetup::btnCancel_Click() { Unload(); }

// Control may have been given up since DeviceSet: what the camera is sent needs it now.
bool dlgCommSetup::cameraStillControlled() const {
    if (!m_conn || !m_haveControl || !m_device) return false;
    VARIANT_BOOL control = VARIANT_FALSE;
    return SUCCEEDED(m_device->get_HaveControl(&control)) && control != VARIANT_FALSE;
}

// Copies the changed network values into the mirror; false (after the refusal's box) when a
// check refuses one, the values before it staying copied.
bool dlgCommSetup::copyNetwork() {
    // The last field starts as nullopt and gets a value only when the box is enabled, so a camera
    // without "EIPENABLE" gets no edit for it.
    NetworkForm form{typedText(txtCamName), typedText(txtDomain), optUseDHCP->Value(), typedText(txtIP),
                     typedText(txtSubnet), typedText(txtGateway), std::nullopt};
    if (chkEIPEnable->isEnabled()) form.eipChecked = chkEIPEnable->Value() == 1;
    const NetworkMirror mirror{MirrorParams(m_app.get(), "IP"), ParamOr(MirrorParams(m_app.get(), "DHCP"), 0),
                               ParamOr(MirrorParams(m_app.get(), "DOMAIN"), 0),
                               ParamOr(MirrorParams(m_app.get(), "EIPENABLE"), 0)};
    const NetworkCheck check = CheckNetworkEdits(form, mirror);
    // The edits found before a refusal are in the mirror by the time its box shows. The next OK
    // then sees no difference in them, so m_networkChanged, which is not cleared here, is what
    // still brings the reboot message.
    for (const ParamEdit& edit : check.edits) {
        SetMirrorParam(m_app.get(), edit.command, edit.index, edit.value);
        m_networkChanged = true;
    }
    if (!check.refusal) return true;
    // PointerBack acts only when OK returns, which is after the box closes, so the hourglass is
    // taken off by hand first.
    nvforms::Screen::setMousePointer(nvforms::vbDefault);
    nvforms::MsgBox(check.refusal->text, nvforms::vbCritical, check.refusal->title);
    return false;
}

void dlgCommSetup::copyCameraSerial() {
    // The fields are filled by position: baud rate, parity, data bits, stop bits, flow. A list
    // with nothing selected gives -1, for which CameraSerialEdits keeps the mirror's value.
    const SerialLists lists{cmbBaudRateCAM->ListIndex(), cmbParityCAM->ListIndex(), cmbDataBitsCAM->ListIndex(),
                            cmbStopBitsCAM->ListIndex(), cmbFlowCAM->ListIndex()};
    for (const ParamEdit& edit : CameraSerialEdits(MirrorParams(m_app.get(), "TTY"), lists))
        SetMirrorParam(m_app.get(), edit.command, edit.index, edit.value);
}

// Whether the camera is reached through one of the PC's detected serial ports; raises when the
// coordinator cannot say.
bool dlgCommSetup::onDetectedSerialPort() {
    IDvCoordinator* coord = coordinator();
    if (!coord) nvforms::Raise(nvforms::kErrObjectNotSet);
    nvcom::Bstr name;
    nvforms::CheckHResult(m_conn->get_Name(name.put()));
    VARIANT_BOOL detected = VARIANT_FALSE;
    nvforms::CheckHResult(coord->IsDetectedSerialPort(name.get(), &detected));
    return detected != VARIANT_FALSE;
}

// "OFFLINE" on a serial link, then the changed settings; false (after its box) when the camera
// refused or did not answer "OFFLINE" or refused a setting. After a refused setting a serial camera
// is put back online (the dialog stays open, and its next OK takes it offline again).
bool dlgCommSetup::sendToCamera(bool serial) {
    // A serial camera must have accepted "OFFLINE" before a setting goes out. On success it is
    // left offline: OK saves the PC's ports first, and reopenSerialLink sends "ONLINE" after
    // reconnecting.
    if (serial && !takeOffline()) return false;
    if (ApplySettings(m_conn.get(), m_app.get())) return true;  // shows its own box for a refused write
    nvforms::Screen::setMousePointer(nvforms::vbDefault);
    if (serial) putOnline();
    return false;
}

// "OFFLINE", its answer followed past its wait: a slow camera that takes it late is offline, and
// the settings go. One that never answers may be offline all the same: it is told so and put back
// online, and nothing else is sent.
bool dlgCommSetup::takeOffline() {
    // Started before the send, so the time told in the box covers the command's own wait and the
    // following after it: 10000 ms plus, say, 4000 ms gives 14000.
    const auto start = std::chrono::steady_clock::now();
    // An error other than a missing answer leaves this value as it is and ends in the refusal's
    // box. Only a missing answer is followed, and the callback can break that off when the wait is
    // to stop.
    LateAnswer late = LateAnswer::Refused;
    try {
        SendCameraCommand(m_conn.get(), kOfflineCommand, kCommandTimeoutMs);
        return true;
    } catch (const nvforms::RuntimeError& e) {
        if (IsNoAnswer(e)) late = FollowLateAnswer(m_conn.get(), kOfflineCommand, [] { return WaitStopRequested(); });
    }
    if (late == LateAnswer::Accepted) return true;
    nvforms::Screen::setMousePointer(nvforms::vbDefault);
    if (late == LateAnswer::Refused) {
        nvforms::MsgBox("Error sending command to camera!", nvforms::vbCritical, kCommErrorTitle);
        return false;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    nvforms::MsgBox(UnansweredCommandText(kOfflineCommand, static_cast<long>(waited.count())) + " " + kOfflineUnanswered,
                    nvforms::vbExclamation, kCommErrorTitle);
    putOnline();
    return false;
}

// "ONLINE" after settings that were not all sent; a failure leaves nothing more to do.
void dlgCommSetup::putOnline() {
    try {
        SendCameraCommand(m_conn.get(), "ONLINE", kCommandTimeoutMs);
    } catch (const nvforms::RuntimeError&) {
    }
}

// The serial link opened again with the ports just saved, and the camera back online; each of the
// three may fail without stopping OK.
bool dlgCommSetup::reopenSerialLink() {
    if (FAILED(m_conn->Reconnect())) {
        // The failed call's error details are taken and dropped, so they do not linger on the
        // thread and turn up with a later failure.
        nvcom::ErrorDetails ignored;
        nvcom::takeErrorInfo(&ignored);
    }
    // Each command has its own try, so a refused "CONTROL" does not hold back "ONLINE", which a
    // camera taken offline by sendToCamera still needs.
    for (const char* command : {"CONTROL", "ONLINE"}) {
        try {
            SendCameraCommand(m_conn.get(), command, kCommandTimeoutMs);
        } catch (const nvforms::RuntimeError&) {
        }
    }
    return true;
}

// The order matters: the camera gets its settings over the link as it stands, then the PC's port
// values are saved, and only then is a serial link reopened, so that it can use them. Without a
// controlled camera only the ports are saved. A refusal before savePorts keeps the dialog open
// with the ports unsaved.
void dlgCommSetup::btnOK_Click() {
    nvforms::WaitGuard guard(this);
    const PointerBack pointerBack;
    nvforms::Screen::setMousePointer(nvforms::vbHourglass);
    const bool toCamera = cameraStillControlled();
    if (toCamera) {
        if (!copyNetwork()) return;
        copyCameraSerial();
        bool serial = false;
        // Settled before anything is sent: when the coordinator cannot say, OK stops without
        // taking the camera offline or sending it a setting.
        try {
            serial = onDetectedSerialPort();
        } catch (const nvforms::RuntimeError&) {
            nvforms::Screen::setMousePointer(nvforms::vbDefault);
            nvforms::MsgBox("Error sending command to camera!", nvforms::vbCritical, kCommErrorTitle);
            return;
        }
        if (!sendToCamera(serial) || guard.formGone()) return;
    }
    savePorts();
    if (guard.formGone()) return;
    if (toCamera) {
        bool serial = false;
        try {
            serial = onDetectedSerialPort();
        } catch (const nvforms::RuntimeError&) {
            nvforms::Screen::setMousePointer(nvforms::vbDefault);
            nvforms::MsgBox("Error sending command to camera!", nvforms::vbCritical, kCommErrorTitle);
            return;
        }
        // Only a serial link depends on the port values just saved; a network link stays open, and
        // its camera was not taken offline.
        if (serial) reopenSerialLink();
    }
    if (toCamera && m_networkChanged && !guard.formGone())
        nvforms::MsgBox("Please reboot the camera for the settings to take effect", nvforms::vbInformation,
                        std::string("Configuration Changed"));
    if (!guard.formGone()) Unload();
}

}  // namespace zelkova
