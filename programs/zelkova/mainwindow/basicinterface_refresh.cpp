// BasicInterface: the periodic refresh. The toolbars are derived from the facts on every tick (the
// loaded windows, the connection, who controls each known camera, the focus) and only what differs
// is written; the buttons' pictures are the refresh's memory of the state it showed last. The same
// tick puts the focused camera's name in front of every window's own title.
#include <QVariant>

#include <optional>
#include <string>

#include "forms/app.h"
#include "forms/core/twips.h"
#include "forms/form.h"
#include "forms/lists.h"
#include "forms/prompter.h"
#include "forms/screen.h"
#include "forms/toolbar.h"
#include "imageview/DvImageView.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/controls/zkstatusbar.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/basicinterface_common.h"
#include "programs/zelkova/mainwindow/camerarules.h"

namespace zelkova {
namespace {

constexpr const char* kDesignTitleProperty = "zelkovaDesignTitle";
constexpr unsigned kTakenTextColor = 0;
constexpr unsigned kTakenBackColor = 0x8080FF;
// Control that ended while this program's command link stayed open: another client took it, or
// took it and released it again (a program of this computer as well, which the camera names by
// the same address).
constexpr const char* kControlLostTitle = "Control Lost";
constexpr const char* kControlReleasedElsewhere =
    "Control of the camera was released elsewhere\r\nTake Control again to change its settings";
constexpr const char* kControlTakenElsewhere = "Control of the camera was taken by ";

struct ViewButton {
    const char* key;
    const char* window;
};
constexpr ViewButton kViewButtonWindows[] = {{"terminal", "BasicTerminal"}, {"reports", "BasicReport"},
                                       {"filmstrip", "FilmstripRecorder"}, {"tune", "BasicTune"},
                                       {"chart", "BasicChart"}, {"network", "NetworkOverview"}};

bool windowLoaded(const char* name) {
    for (const nvforms::Form* f : nvforms::Forms::loaded())
        if (f->Name() == QLatin1String(name)) return true;
    return false;
}

QString deviceName(IDvDevice* device) {
    nvcom::Bstr name;
    if (!device || FAILED(device->get_Name(name.put()))) return {};
    return QString::fromStdString(name.str());
}

std::string controllerOf(IDvDevice* device) {
    nvcom::Bstr name;
    if (!device || FAILED(device->get_NameOfController(name.put()))) return {};
    return name.str();
}

bool deviceHasControl(IDvDevice* device) {
    VARIANT_BOOL held = VARIANT_FALSE;
    return device && SUCCEEDED(device->get_HaveControl(&held)) && held != VARIANT_FALSE;
}

// Writes a button's picture and tool tip only when its picture is not already the one given.
bool writePicture(nvforms::Button* b, const char* picture, const QString& toolTip) {
    if (b->Image().key() == QLatin1String(picture)) return false;
    b->setImage(QString::fromLatin1(picture));
    b->setToolTipText(toolTip);
    return true;
}

void setValueIfDiffers(nvforms::Button* b, int value) {
    if (b->Value() != value) b->setValue(value);
}

// The flag that makes toolbar clicks wait is down again however the refresh ends.
struct UpdatingFlag {
    explicit UpdatingFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~UpdatingFlag() { m_flag = false; }
    bool& m_flag;
};

}  // namespace

void BasicInterface::UpdateTimer_Timer() {
    // The refresh lets messages run, and a close may unload the window meanwhile.
    nvforms::WaitGuard guard(this);
    UpdateToolbar();
    if (guard.formGone()) return;
    UpdateWindowCaptions();
    nvforms::Screen::setMousePointer(nvforms::vbDefault);
}

void BasicInterface::SetButtonValue(nvforms::Toolbar* toolbar, const QString& key, int value) {
    if (nvforms::Button* b = toolbar->Buttons(key)) setValueIfDiffers(b, value);
}

void BasicInterface::ShowSetupButtons(bool bVisible) {
    for (const char* key : {"photometry", "learn", "roi"})
        if (nvforms::Button* b = ControlToolbar->Buttons(QString::fromLatin1(key)); b && b->Visible() != bVisible)
            b->setVisible(bVisible);
    // What the setup buttons do when clicked comes with the control toolbar.
}

void BasicInterface::UpdateToolbar() {
    if (m_bUpdatingToolbar) return;  // a refresh that lets messages run is not entered again
    nvforms::WaitGuard guard(this);  // a close may unload the window while messages run
    UpdatingFlag updating(m_bUpdatingToolbar);
    updateViewButtons();
    updateControlToolbar();
    const std::optional<ControlLostBox> lost = updateControlButton();
    if (!g_ReportsRequested && !m_bSendingImageFiles) ZkStatusBar1->ShowProgress(false);

    // From here on a vanished device or button only ends this run; the next tick derives again.
    nvcom::ComPtr<IDvDevice> focus;
    if (m_coord) m_coord->DeviceFocusGet(focus.put());
    const QString focusName = deviceName(focus.get());
    if (!focus) {
        for (int i = 1; i <= m_camButtonCount; ++i) setValueIfDiffers(cameraButton(i), nvforms::tbrUnpressed);
        // No camera, no control: a control button still pressed from a camera whose link was
        // given up has nothing left to tell.
        if (CamToolbar->Buttons(QStringLiteral("control"))->Value() == nvforms::tbrPressed) resetControlButton();
    }
    nvforms::DoEvents();
    if (guard.formGone()) return;
    removeGuestButtons(focus ? focusName : QString());
    bool focusHasButton = false;
    QString programmedBy;
    for (int i = 1; i <= m_camButtonCount; ++i) {
        nvforms::Button* b = cameraButton(i);
        if (!b) break;
        updateCameraButton(b, focus.get(), focusName, &programmedBy);
        if (b->Caption() == focusName) focusHasButton = true;
    }
    m_programmedByMsg = programmedBy;
    if (!focusName.isEmpty() && !focusHasButton) AddGuestCameraButton(focusName);
    if (!lost) return;
    // The user reads the box against windows that already show the camera released.
    UpdateWindowCaptions();
    nvforms::DoEvents();
    if (guard.formGone()) return;
    nvforms::MsgBox(lost->text, lost->style, lost->title);
}

void BasicInterface::updateViewButtons() {
    for (const ViewButton& v : kViewButtonWindows)
        SetButtonValue(ViewToolbar, QString::fromLatin1(v.key), windowLoaded(v.window) ? 1 : 0);
    if (ControlToolbar->isHidden()) return;
    SetButtonValue(ControlToolbar, QStringLiteral("photometry"), windowLoaded("BasicPhotometry") ? 1 : 0);
    SetButtonValue(ControlToolbar, QStringLiteral("learn"), windowLoaded("Learn") ? 1 : 0);
    SetButtonValue(ControlToolbar, QStringLiteral("roi"), m_SearchArea ? 1 : 0);
}

void BasicInterface::updateControlToolbar() {
    const bool have = connectionFlag(&_ImageConnection::get_HaveControl);
    const bool serial = connectionFlag(&_ImageConnection::get_IsSerial);
    if (!have && !serial) {
        if (!ControlToolbar->isHidden()) {
            ControlToolbar->setVisible(false);
            Form_Resize();
        }
        return;
    }
    ShowSetupButtons(have);
    if (!ControlToolbar->isHidden()) return;
    // The lists stand over their serial-only placeholders: they go with them, or they would cover
    // the network buttons that take the placeholders' room.
    for (QWidget* list : {static_cast<QWidget*>(Compression), static_cast<QWidget*>(ReportFilter)}) {
        list->setEnabled(serial);
        list->setVisible(serial);
    }
    for (int i = 1; i <= ControlToolbar->Buttons().Count(); ++i) {
        nvforms::Button* b = ControlToolbar->Buttons(i);
        if (b->Tag() == QLatin1String("serial")) b->setVisible(serial);
        if (b->Tag() == QLatin1String("network")) b->setVisible(!serial);
    }
    ControlToolbar->setVisible(true);
    ControlToolbar->update();
    Form_Resize();
}

std::optional<BasicInterface::ControlLostBox> BasicInterface::updateControlButton() {
    nvforms::Button* control = CamToolbar->Buttons(QStringLiteral("control"));
    const bool connected = connectionFlag(&_ImageConnection::get_IsConnected);
    bool have = connectionFlag(&_ImageConnection::get_HaveControl);
    std::string controller = controllerOf(connectionDevice().get());
    std::optional<ControlLostBox> lost;
    if (connected && have && claimEndedElsewhere(&controller)) {
        have = false;
        if (control->Image().key() != QLatin1String("control")) {
            resetControlButton();
            const std::string text = controller.empty()
                                         ? std::string(kControlReleasedElsewhere)
                                         : kControlTakenElsewhere + ShownController(controller);
            lost = ControlLostBox{text, nvforms::vbOKOnly | nvforms::vbExclamation, kControlLostTitle};
        }
    }
    if (!connected || (!have && !controller.empty())) {
        if (control->Enabled()) control->setEnabled(false);
        return lost;
    }
    if (!control->Enabled()) control->setEnabled(true);
    if (have && !controller.empty()) {
        if (control->Image().key() == QLatin1String("havecontrol")) return lost;
        control->setValue(nvforms::tbrPressed);
        control->setImage(QStringLiteral("havecontrol"));
        control->setCaption(QStringLiteral("Release"));
        control->setToolTipText(QStringLiteral("Release Programming Control of Camera"));
        return lost;
    }
    if (control->Image().key() == QLatin1String("control")) return lost;
    const bool wasPressed = control->Value() == nvforms::tbrPressed;
    resetControlButton();
    if (!wasPressed) return lost;
    return ControlLostBox{"Connection Dropped Unexpectedly\r\nCamera was reconnected but control was lost",
                          nvforms::vbOKOnly | nvforms::vbCritical, "Connection Error"};
}

// The camera's announcement names another controller than the one last checked while this program
// claims control of a network camera: the camera's answer to a query decides (the object model
// drops a claim that the answer does not bear out). True when the claim ended that way; controller
// is then what the camera names now. A serial camera's line is checked by the polling instead.
bool BasicInterface::claimEndedElsewhere(std::string* controller) {
    if (*controller == m_checkedController || connectionFlag(&_ImageConnection::get_IsSerial)) return false;
    nvcom::ComPtr<IDvDevice> device = connectionDevice();
    if (!device) return false;
    device->RefreshInfo();
    *controller = controllerOf(device.get());
    m_checkedController = *controller;
    return !connectionFlag(&_ImageConnection::get_HaveControl);
}

void BasicInterface::resetControlButton() {
    nvforms::Button* control = CamToolbar->Buttons(QStringLiteral("control"));
    control->setValue(nvforms::tbrUnpressed);
    control->setImage(QStringLiteral("control"));
    control->setCaption(QStringLiteral("Take Control"));
    control->setToolTipText(QStringLiteral("Take Programming Control of Camera"));
}

// A guest button stays only while its camera has the focus. A removal shifts the next button into
// the place looked at; the next run sees it.
void BasicInterface::removeGuestButtons(const QString& focusName) {
    const int count = m_camButtonCount;
    for (int i = 1; i <= count; ++i) {
        nvforms::Button* b = cameraButton(i);
        if (!b) break;
        if (b->Tag() == QLatin1String(kGuestTag) && (focusName.isEmpty() || b->Caption() != focusName)) {
            CamToolbar->Buttons().Remove(i);
            --m_camButtonCount;
        }
    }
}

void BasicInterface::updateCameraButton(nvforms::Button* b, IDvDevice* focus, const QString& focusName,
                                        QString* programmedBy) {
    const QString caption = b->Caption();
    const CameraPictures pictures = PicturesFor(caption.toStdString());
    nvcom::ComPtr<IDvDevice> dev = findDevice(caption);
    if (!dev && focus && caption == focusName) dev = focus;
    if (!dev) {
        if (writePicture(b, pictures.disconnected, QString())) b->setValue(nvforms::tbrUnpressed);
        return;
    }
    const QString name = deviceName(dev.get());
    setValueIfDiffers(b, !focusName.isEmpty() && name == focusName ? nvforms::tbrPressed : nvforms::tbrUnpressed);
    const QString controller = QString::fromStdString(ShownController(controllerOf(dev.get())));
    const bool pressed = b->Value() == nvforms::tbrPressed;
    if (controller.isEmpty()) {
        // This program still claims control of a camera that now names nobody (its announcement
        // came while this run let messages run): the control button's refresh asks the camera
        // first, on the next run.
        if (deviceHasControl(dev.get())) return;
        const char* picture = !b->Enabled() ? pictures.disconnected : pictures.connected;
        if (writePicture(b, picture, name) && b->Enabled() && pressed) {
            // The focused camera shows no control (any more): setup dialogs close with it. A
            // pressed control button is left to its own refresh, which tells the user once that
            // control was lost (a link that dropped may only now be back, while this run let
            // messages run).
            if (CamToolbar->Buttons(QStringLiteral("control"))->Value() != nvforms::tbrPressed) resetControlButton();
            CloseDialogsAndRelease();
        }
        return;
    }
    if (deviceHasControl(dev.get())) {
        writePicture(b, pictures.control, name);
        return;
    }
    if (b->Image().key() == QLatin1String("netdisconnected")) return;
    const QString msg = QStringLiteral("Camera being programmed by ") + controller;
    if (pressed) *programmedBy = msg;
    if (pressed && ZkStatusBar1->StatusMsgText() != msg) ZkStatusBar1->SetStatusMsg(msg, kTakenTextColor, kTakenBackColor);
    if (writePicture(b, pictures.control, msg) && pressed) ImageCtl->ClearRecords();
}

void BasicInterface::UpdateWindowCaptions() {
    nvcom::ComPtr<IDvDevice> focus;
    if (m_coord) m_coord->DeviceFocusGet(focus.put());
    std::string name = focus ? deviceName(focus.get()).toStdString() : LoadString(IDS_NO_CAMERA);
    if (connectionFlag(&_ImageConnection::get_HaveControl)) name += " [CTRL]";
    for (nvforms::Form* f : nvforms::Forms::loaded()) {
        // Each window's own title is taken from its caption the first time it is seen.
        QVariant title = f->property(kDesignTitleProperty);
        if (!title.isValid()) {
            const std::optional<std::string> own = DesignTitle(f->Caption().toStdString());
            title = own ? QVariant(QString::fromStdString(*own)) : QVariant(false);
            f->setProperty(kDesignTitleProperty, title);
        }
        if (title.typeId() != QMetaType::QString) continue;
        const QString caption = QString::fromStdString(CaptionWithCamera(name, title.toString().toStdString()));
        if (f->Caption() == caption) continue;
        f->setCaption(caption);
        // A narrow window (the report's) would have the camera's name cut out of its title.
        const int titleWidth = nvforms::PixelsToTwipsX(nvforms::TitleBarWidth(caption));
        if (f != this && f->Width() < titleWidth) f->setWidth(titleWidth);
    }
}

}  // namespace zelkova
