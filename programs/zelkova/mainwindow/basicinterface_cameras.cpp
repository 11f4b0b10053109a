// BasicInterface: the camera buttons of the camera toolbar and the stored camera list: building
// them at load (taking over an older installation's list file once), adding one through the
// add-camera dialog or as a guest, removing one from its pop-up menu, and enabling a button once
// its camera is found reachable.
#include <QCoreApplication>
#include <QDir>

#include <filesystem>

#include <QPainter>
#include <QPainterPath>

#include "forms/comvalue.h"
#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"
#include "forms/core/twips.h"
#include "forms/imagelist.h"
#include "forms/menus.h"
#include "forms/prompter.h"
#include "forms/toolbar.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/serial/serialport.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/mainwindow/addcamera.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/basicinterface_common.h"
#include "programs/zelkova/mainwindow/basicinterface_pictures.h"
#include "programs/zelkova/mainwindow/camerarules.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/IDvDeviceCollection.h"

namespace zelkova {
namespace {

constexpr const char* kCamerasSection = "Cameras";
constexpr const char* kLegacyListFile = "Zelkova.INI";
constexpr int kRightButtonAlone = 2;
constexpr int kLeftButtonAlone = 1;
// A camera known only by its name is offered once it has announced itself on the network.
constexpr const char* kNotFoundYet =
    " has not been found yet: the camera has not announced itself on the network. Its button comes on "
    "when it does; click it then.";

std::string storedCameraValue(const std::string& name, const std::string& fallback) {
    nvcom::Bstr value;
    if (!g_RegHelper || FAILED(g_RegHelper->QueryAppSetting(nvcom::Bstr(name), nvcom::Bstr(fallback),
                                                             nvcom::Bstr(kCamerasSection), value.put())))
        return fallback;
    return value.str();
}

void storeCameraValue(const std::string& name, const std::string& value) {
    if (g_RegHelper) g_RegHelper->SetAppSetting(nvcom::Bstr(name), nvcom::Bstr(value), nvcom::Bstr(kCamerasSection));
}

enum class Link { Network, Serial };
enum class Reach { Disconnected, Connected, Control };

// A camera button's picture: a camera, its link below it (a network plug or a serial cable), and a
// mark of the state: a red cross when disconnected, a green dot when connected, a key in control.
QPixmap cameraPicture(Link link, Reach reach, bool disabled) {
    const QColor body = disabled ? QColor(200, 200, 200) : QColor(170, 190, 215);
    const QColor accent = disabled ? QColor(150, 150, 150) : QColor(20, 90, 190);
    return nvforms::DrawnPixmap(kLargePicturePixels, nvforms::Antialias::On, [&](QPainter& p) {
        p.scale(kLargePicturePixels / 24.0, kLargePicturePixels / 24.0);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(body);
        p.drawRoundedRect(QRectF(1, 3, 15, 10), 2, 2);
        p.setBrush(accent);
        p.drawEllipse(QPointF(8.5, 8), 3, 3);
        p.setPen(QPen(accent.darker(130), 1.5));
        if (link == Link::Network) {
            p.drawLine(QPointF(8.5, 13), QPointF(8.5, 18));
            p.drawLine(QPointF(3, 18), QPointF(14, 18));
            p.drawLine(QPointF(3, 18), QPointF(3, 21));
            p.drawLine(QPointF(14, 18), QPointF(14, 21));
        } else {
            QPainterPath cable(QPointF(8.5, 13));
            cable.cubicTo(QPointF(8.5, 20), QPointF(2, 15), QPointF(3, 22));
            p.setBrush(Qt::NoBrush);
            p.drawPath(cable);
        }
        if (disabled) return;
        switch (reach) {
            case Reach::Disconnected:
                p.setPen(QPen(QColor(200, 30, 30), 2.5));
                p.drawLine(QPointF(16, 15), QPointF(22, 21));
                p.drawLine(QPointF(22, 15), QPointF(16, 21));
                break;
            case Reach::Connected:
                p.setPen(QPen(Qt::black, 1));
                p.setBrush(QColor(40, 170, 60));
                p.drawEllipse(QPointF(19, 18), 3.5, 3.5);
                break;
            case Reach::Control:
                p.setPen(QPen(Qt::black, 1));
                p.setBrush(QColor(230, 170, 20));
                p.drawEllipse(QPointF(17, 18), 3, 3);
                p.drawRect(QRectF(19.5, 17, 4, 2));
                break;
        }
    });
}

}  // namespace

// The list file goes into the store once; the file is deleted after the store is on disk, so a
// failed delete only means the same take-over at the next start. The list is stored as far as the
// file names cameras: the entries a larger "NumCameras" would add are all empty and build no
// button, so storing (that is, removing) them would only cost time.
void TakeOverLegacyCameraList(const std::string& path) {
    const std::optional<LegacyCameraList> legacy = ReadLegacyCameraList(path);
    if (!legacy) return;
    storeCameraValue("NumCameras", std::to_string(legacy->names.size()));
    for (std::size_t i = 0; i < legacy->names.size(); ++i) storeCameraValue(std::to_string(i + 1), legacy->names[i]);
    if (g_RegHelper) g_RegHelper->FlushAllValues();
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove(path, ignored);
}

void BasicInterface::addCameraPictures() {
    struct Picture {
        const char* key;
        Link link;
        Reach reach;
    };
    constexpr Picture kPictures[] = {
        {"netdisconnected", Link::Network, Reach::Disconnected}, {"netconnected", Link::Network, Reach::Connected},
        {"netcontrol", Link::Network, Reach::Control},           {"serialdisconnected", Link::Serial, Reach::Disconnected},
        {"serialconnected", Link::Serial, Reach::Connected},     {"serialcontrol", Link::Serial, Reach::Control},
    };
    for (const Picture& pic : kPictures) {
        const QString key = QString::fromLatin1(pic.key);
        LargeButtonImages->ListImages().Add(0, key, cameraPicture(pic.link, pic.reach, false));
        LargeButtonImagesDisabled->ListImages().Add(0, key, cameraPicture(pic.link, pic.reach, true));
    }
    // The "control" button's picture while this program holds control.
    LargeButtonImages->ListImages().Add(0, QStringLiteral("havecontrol"),
                                        MainWindowPicture(QStringLiteral("control"), kLargePicturePixels));
    LargeButtonImagesDisabled->ListImages().Add(0, QStringLiteral("havecontrol"),
                                                MainWindowPicture(QStringLiteral("control"), kLargePicturePixels, true));
}

std::string BasicInterface::legacyListPath() {
    return (QCoreApplication::applicationDirPath() + QDir::separator() + QString::fromLatin1(kLegacyListFile))
        .toStdString();
}

void BasicInterface::LoadCameraList() {
    const std::string legacy = legacyListPath();
    if (FileExists(legacy)) TakeOverLegacyCameraList(legacy);
    const int count =
        BoundedCameraCount(nvforms::StoredWhole(storedCameraValue("NumCameras", "0"), nvforms::StoredForm::Leading,
                                                INT32_MIN, INT32_MAX)
                               .value_or(0));
    for (int i = 1; i <= count; ++i) {
        const QString name = QString::fromStdString(storedCameraValue(std::to_string(i), ""));
        if (name.isEmpty()) continue;
        nvforms::Button* b = insertCameraButton(name);
        b->setToolTipText(name);
        b->setEnabled(IsCameraAvailable(name));
    }
}

nvforms::Button* BasicInterface::insertCameraButton(const QString& name) {
    ++m_camButtonCount;
    return CamToolbar->Buttons().Add(m_camButtonCount, QString(), name, nvforms::tbrCheck,
                                     QString::fromLatin1(PicturesFor(name.toStdString()).disconnected));
}

nvforms::Button* BasicInterface::cameraButton(int position) const {
    if (position < 1 || position > m_camButtonCount) return nullptr;
    return CamToolbar->Buttons(position);
}

void BasicInterface::SaveCameraList() {
    std::vector<std::string> names;
    for (int i = 1; i <= m_camButtonCount; ++i)
        if (nvforms::Button* b = cameraButton(i); b && b->Tag() != QLatin1String(kGuestTag))
            names.push_back(b->Caption().toStdString());
    storeCameraValue("NumCameras", std::to_string(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) storeCameraValue(std::to_string(i + 1), names[i]);
}

void BasicInterface::AddCameraDialog_AddCamera(const QString& name) { addCameraButton(name, false); }

void BasicInterface::AddGuestCameraButton(const QString& name) { addCameraButton(name, true); }

void BasicInterface::addCameraButton(const QString& name, bool guest) {
    for (int i = 1; i <= m_camButtonCount; ++i) {
        if (cameraButton(i)->Caption() == name) {
            nvforms::MsgBox(LoadString(IDS_CAMERA_BUTTON_EXISTS));
            return;
        }
    }
    nvforms::Button* b = insertCameraButton(name);
    if (guest) b->setTag(QString::fromLatin1(kGuestTag));
    SaveCameraList();
}

void BasicInterface::removeCameraButton(int position) {
    if (!cameraButton(position)) return;
    CamToolbar->Buttons().Remove(position);
    --m_camButtonCount;
    SaveCameraList();
}

void BasicInterface::openAddCamera() {
    zelkova::AddCameraDialog* dialog = LoadAddCamera();
    AddCameraDialog = dialog;
    if (dialog) {
        nvforms::ConnectGuarded(dialog, &zelkova::AddCameraDialog::AddCamera, this,
                                &BasicInterface::AddCameraDialog_AddCamera);
        dialog->Show(nvforms::vbModal, this);
    }
    AddCameraDialog = nullptr;
}

bool BasicInterface::IsCameraAvailable(const QString& name) {
    const std::string text = name.toStdString();
    if (IsSerialCameraName(text)) return ProbeSerialPort(name);
    if (findDevice(name)) return true;
    return IsDottedIPAddress(text);
}

// Opening the port is the test: it fails for a port the machine does not have and for one that
// another program holds.
bool BasicInterface::ProbeSerialPort(const QString& name) {
    nvserial::SerialPort port;
    if (port.Open(name.toStdString()) != 0) return false;
    port.Close();
    return true;
}

nvcom::ComPtr<IDvDevice> BasicInterface::findDevice(const QString& name) const {
    nvcom::ComPtr<IDvDeviceCollection> devices;
    if (!m_coord || FAILED(m_coord->get_Devices(devices.put())) || !devices) return {};
    LONG count = 0;
    devices->get_Count(&count);
    for (LONG i = 1; i <= count; ++i) {
        nvcom::ComPtr<IDvDevice> device;
        if (FAILED(devices->get_Item(nvcom::Variant(i), device.put())) || !device) continue;
        nvcom::Bstr deviceName;
        if (SUCCEEDED(device->get_Name(deviceName.put())) && nvforms::textOf(deviceName.get()) == name) return device;
    }
    return {};
}

void BasicInterface::CamToolbar_MouseDown(int Button, int Shift, double x, double y) {
    (void)Shift;
    if (Button != kRightButtonAlone && Button != kLeftButtonAlone) return;
    for (int i = 1; i <= m_camButtonCount; ++i) {
        nvforms::Button* b = cameraButton(i);
        if (x < b->Left() || x > b->Left() + b->Width() || y < b->Top() || y > b->Top() + b->Height()) continue;
        if (Button == kLeftButtonAlone) {
            // A greyed camera button takes no click: without a word the user would wait for a
            // camera that is not coming.
            if (!b->Enabled()) tellCameraUnavailable(b->Caption());
            return;
        }
        if (b->Value() != nvforms::tbrUnpressed) return;  // the focused camera keeps its button
        m_popupButtonIndex = static_cast<std::int16_t>(i);
        showCameraPopup(x, y);
        return;
    }
}

void BasicInterface::tellCameraUnavailable(const QString& name) {
    const std::string text = name.toStdString();
    if (IsSerialCameraName(text)) nvforms::MsgBox(text + " " + LoadString(IDS_PORT_IN_USE));
    else nvforms::MsgBox(text + kNotFoundYet, nvforms::vbOKOnly | nvforms::vbInformation);
}

// The pop-up menu "Popup" is a row of the window's menus; without it nothing is shown.
void BasicInterface::showCameraPopup(double x, double y) {
    nvforms::Menu* popup = nvforms::FindMenu(this, QStringLiteral("Popup"));
    if (!popup) return;
    const QPoint origin = CamToolbar->mapTo(this, QPoint(0, 0));
    nvforms::PopupMenu(this, popup, static_cast<int>(x) + nvforms::PixelsToTwipsX(origin.x()),
                       static_cast<int>(y) + nvforms::PixelsToTwipsY(origin.y()));
}

void BasicInterface::RemoveCamButton_Click(int Index) {
    (void)Index;
    removeCameraButton(m_popupButtonIndex);
}

// A button once enabled stays so: a serial port that came free, or an address, is enabled here;
// a camera known by its device name only through discovery.
void BasicInterface::DisconnectTimer_Timer() {
    for (int i = 1; i <= m_camButtonCount; ++i) {
        nvforms::Button* b = cameraButton(i);
        if (!b || b->Enabled()) continue;
        const QString caption = b->Caption();
        if (caption.endsWith(QLatin1Char(':')) && ProbeSerialPort(caption)) {
            b->setEnabled(true);
            continue;
        }
        if (IsDottedIPAddress(caption.toStdString())) b->setEnabled(true);
    }
}

void BasicInterface::m_coord_OnDeviceDiscovered(const nvforms::ComRef& newDevice) {
    nvcom::ComPtr<IDvDevice> device = newDevice.as<IDvDevice>();
    nvcom::Bstr name;
    if (!device || FAILED(device->get_Name(name.put()))) return;
    const QString found = nvforms::textOf(name.get());
    for (int i = 1; i <= m_camButtonCount; ++i)
        if (nvforms::Button* b = cameraButton(i); b && b->Caption() == found) b->setEnabled(true);
}

}  // namespace zelkova
