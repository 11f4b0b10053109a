#include "programs/flasher/frmmain.h"

#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/enumvariant.h"
#include "forms/app.h"
#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"
#include "forms/core/twips.h"
#include "forms/fontmap.h"
#include "forms/prompter.h"
#include "tamsyn/IDvDeviceCollection.h"
#include "tamsyn/tamsyn_ids.h"
#include "programs/flasher/comcamera.h"
#include "programs/flasher/dialogs.h"
#include "programs/flasher/iniutils.h"

namespace cvflasher {
namespace {

// Layout in twips.
constexpr int kMargin = 120;
constexpr int kFrameWidth = 6360;
constexpr int kMainFrameTop = 60;
constexpr int kMainFrameHeight = 1575;
constexpr int kAdvancedTop = kMainFrameTop + kMainFrameHeight + 60;
constexpr int kAdvancedHeight = 1740;
constexpr int kPaneHeight = 2700;
constexpr int kPaneGapPixels = 4;
constexpr int kPathWidth = 5640;
constexpr int kBrowseLeft = 5820;
constexpr int kBrowseWidth = 420;
constexpr int kBoxWidth = 3000;
constexpr double kControlFontPoints = 8.25;

const char* const kLoadValue[kFirmwarePartCount] = {"LoadRegistry", "LoadKernel", "LoadBootloader"};

std::string stdText(const QString& s) { return s.toStdString(); }
QString qText(const std::string& s) { return QString::fromStdString(s); }

// A stored box value as a whole number; anything else gives the default.
int boxValue(const std::string& stored, int defaultValue) {
    return nvforms::TryCInt(std::string_view(stored)).value_or(static_cast<std::int16_t>(defaultValue));
}

std::string g_commandLine;

QString textOf(IDvDevice& dev, HRESULT (IDvDevice::*get)(BSTR*)) {
    nvcom::Bstr b;
    (dev.*get)(b.put());
    return nvforms::textOf(b.get());
}

}  // namespace

void SetProgramCommandLine(const std::string& line) { g_commandLine = line; }
const std::string& ProgramCommandLine() { return g_commandLine; }

frmMain::frmMain() {
    setCaption(QString::fromUtf8(kProgramTitle));
    setFont(nvforms::MapFont(QStringLiteral("Microsoft Sans Serif"), kControlFontPoints));
    buildMainFrame();
    buildAdvancedFrame();
    msgs = new nvforms::TerminalPane(clientArea());
    msgs->setObjectName(QStringLiteral("msgs"));
    const int paneTop = kAdvancedTop + kAdvancedHeight + nvforms::PixelsToTwipsY(kPaneGapPixels);
    placePane(paneTop);
    setClientSize(kMargin + kFrameWidth + kMargin, paneTop + kPaneHeight + kMargin);

    nvforms::CheckHResult(nvcom::createByClsid(CLSID_DvCoordinator, &m_coord));
    m_coordEvents.advise(m_coord.get(), IID__IDvCoordinatorEvents);
    connect(&m_coordEvents, &zelkit::EventAdaptor::OnDeviceDiscovered, this, &frmMain::m_coord_OnDeviceDiscovered);
    connect(&m_connEvents, &zelkit::EventAdaptor::OnDataTransferPercentComplete, this, [this](int nPercent) {
        if (m_dlgProgress) m_dlgProgress->setPercent(nPercent);
    });
}

frmMain::~frmMain() {
    m_connEvents.unadvise();
    m_coordEvents.unadvise();
}

void frmMain::buildMainFrame() {
    const QString font = QStringLiteral("MS Sans Serif");
    MainFrame = new nvforms::Frame(this, QStringLiteral("MainFrame"), QStringLiteral("Camera:"));
    MainFrame->Move(kMargin, kMainFrameTop, kFrameWidth, kMainFrameHeight);
    cmbDevice = new nvforms::ComboBox(MainFrame, QStringLiteral("cmbDevice"), nvforms::vbComboDropdownList);
    cmbDevice->Move(kMargin, 300, 3540, 315);
    btnUpdate = new nvforms::CommandButton(MainFrame, QStringLiteral("btnUpdate"), QStringLiteral("Update!"));
    btnUpdate->Move(3780, 270, 1080, 375);
    btnAdvanced = new nvforms::CommandButton(MainFrame, QStringLiteral("btnAdvanced"), QStringLiteral("Advanced <<"));
    btnAdvanced->Move(4980, 270, 1260, 375);
    chkLoadKernel = new nvforms::CheckBox(MainFrame, QStringLiteral("chkLoadKernel"),
                                          QStringLiteral("Load vxWorks Kernel File"));
    chkLoadKernel->Move(kMargin, 780, kBoxWidth, 255);
    txtKernelFile = new nvforms::TextBox(MainFrame, QStringLiteral("txtKernelFile"));
    txtKernelFile->Move(kMargin, 1110, kPathWidth, 315);
    btnBrowseKernel = new nvforms::CommandButton(MainFrame, QStringLiteral("btnBrowseKernel"), QStringLiteral("..."));
    btnBrowseKernel->Move(kBrowseLeft, 1110, kBrowseWidth, 315);
    for (nvforms::Control* c : std::initializer_list<nvforms::Control*>{
             cmbDevice, btnUpdate, btnAdvanced, chkLoadKernel, txtKernelFile, btnBrowseKernel})
        c->setFontByName(font, kControlFontPoints);

    connect(cmbDevice, &nvforms::ComboBox::Click, this, &frmMain::cmbDevice_Click);
    connect(btnUpdate, &nvforms::CommandButton::Click, this, &frmMain::btnUpdate_Click);
    connect(btnAdvanced, &nvforms::CommandButton::Click, this, &frmMain::btnAdvanced_Click);
    connect(chkLoadKernel, &nvforms::CheckBox::Click, this,
            [this] { checkBoxClicked(chkLoadKernel, kLoadValue[static_cast<int>(FirmwarePart::Kernel)]); });
    connect(btnBrowseKernel, &nvforms::CommandButton::Click, this, [this] { browse(txtKernelFile, "KernelFile"); });
}

void frmMain::buildAdvancedFrame() {
    const QString font = QStringLiteral("MS Sans Serif");
    frameAdvanced = new nvforms::Frame(this, QStringLiteral("frameAdvanced"), QStringLiteral("Advanced Options"));
    frameAdvanced->Move(kMargin, kAdvancedTop, kFrameWidth, kAdvancedHeight);
    chkLoadRegistry = new nvforms::CheckBox(frameAdvanced, QStringLiteral("chkLoadRegistry"),
                                            QStringLiteral("Load Registry File"));
    chkLoadRegistry->Move(kMargin, 300, kBoxWidth, 255);
    txtRegFile = new nvforms::TextBox(frameAdvanced, QStringLiteral("txtRegFile"));
    txtRegFile->Move(kMargin, 600, kPathWidth, 315);
    btnBrowseReg = new nvforms::CommandButton(frameAdvanced, QStringLiteral("btnBrowseReg"), QStringLiteral("..."));
    btnBrowseReg->Move(kBrowseLeft, 600, kBrowseWidth, 315);
    chkLoadBootloader = new nvforms::CheckBox(frameAdvanced, QStringLiteral("chkLoadBootloader"),
                                              QStringLiteral("Load Bootloader File"));
    chkLoadBootloader->Move(kMargin, 1020, kBoxWidth, 255);
    txtBootloaderFile = new nvforms::TextBox(frameAdvanced, QStringLiteral("txtBootloaderFile"));
    txtBootloaderFile->Move(kMargin, 1320, kPathWidth, 315);
    btnBrowseBootloader =
        new nvforms::CommandButton(frameAdvanced, QStringLiteral("btnBrowseBootloader"), QStringLiteral("..."));
    btnBrowseBootloader->Move(kBrowseLeft, 1320, kBrowseWidth, 315);
    for (nvforms::Control* c : std::initializer_list<nvforms::Control*>{
             chkLoadRegistry, txtRegFile, btnBrowseReg, chkLoadBootloader, txtBootloaderFile, btnBrowseBootloader})
        c->setFontByName(font, kControlFontPoints);

    connect(chkLoadRegistry, &nvforms::CheckBox::Click, this,
            [this] { checkBoxClicked(chkLoadRegistry, kLoadValue[static_cast<int>(FirmwarePart::Registry)]); });
    connect(chkLoadBootloader, &nvforms::CheckBox::Click, this,
            [this] { checkBoxClicked(chkLoadBootloader, kLoadValue[static_cast<int>(FirmwarePart::Bootloader)]); });
    connect(btnBrowseReg, &nvforms::CommandButton::Click, this, [this] { browse(txtRegFile, "RegistryFile"); });
    connect(btnBrowseBootloader, &nvforms::CommandButton::Click, this,
            [this] { browse(txtBootloaderFile, "BootloaderFile"); });
}

void frmMain::placePane(int topTwips) {
    msgs->setGeometry(nvforms::TwipsToPixelsX(kMargin), nvforms::TwipsToPixelsY(topTwips),
                      nvforms::TwipsToPixelsX(kFrameWidth), nvforms::TwipsToPixelsY(kPaneHeight));
}

void frmMain::Form_Load() {
    cmbDevice->AddItem(QString::fromLatin1(kStaticEntry));
    addSerialPorts();
    nvforms::CheckHResult(m_coord->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr("")));
    nvcom::ComPtr<IDvDeviceCollection> devices;
    if (SUCCEEDED(m_coord->get_Devices(devices.put())) && devices) {
        LONG count = 0;
        devices->get_Count(&count);
        for (LONG i = 1; i <= count; ++i) {
            nvcom::ComPtr<IDvDevice> dev;
            if (SUCCEEDED(devices->get_Item(nvcom::Variant(i), dev.put())) && dev)
                m_coord_OnDeviceDiscovered(nvforms::ComRef(dev.get()));
        }
    }
    if (cmbDevice->ListIndex() < 0) selectStoredCamera();

    setBox(chkLoadRegistry, 0);
    txtRegFile->setText(qText(GetFlasherSetting("RegistryFile", "")));
    setBox(chkLoadKernel, boxValue(GetFlasherSetting("LoadKernel", "1"), 1));
    txtKernelFile->setText(qText(GetFlasherSetting("KernelFile", "")));
    setBox(chkLoadBootloader, boxValue(GetFlasherSetting("LoadBootloader", "1"), 1));
    txtBootloaderFile->setText(qText(GetFlasherSetting("BootloaderFile", "")));

    UpdateControls();
    Show();
    repaint();
    // The program then runs ProcessCommandLine, once the window's events run.
}

void frmMain::addSerialPorts() {
    LONG count = 0;
    if (FAILED(m_coord->get_DetectedSerialPortCount(&count)) || count < 1) return;
    SAFEARRAY* ports = nullptr;
    if (FAILED(m_coord->get_DetectedSerialPorts(&ports)) || !ports) return;
    const nvcom::Variant holder = nvcom::Variant::fromArray(ports, VT_BSTR);
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(ports, 1, &lower);
    SafeArrayGetUBound(ports, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
        BSTR name = nullptr;
        if (SUCCEEDED(SafeArrayGetElement(ports, &i, &name))) cmbDevice->AddItem(nvforms::textOf(name));
        SysFreeString(name);
    }
}

void frmMain::selectStoredCamera() {
    const std::string stored = GetFlasherSetting("LastCameraUsed", "");
    for (int i = 0; i < cmbDevice->ListCount(); ++i) {
        if (EntryMatchesStoredName(stdText(cmbDevice->List(i)), stored)) {
            cmbDevice->setListIndex(i);
            return;
        }
    }
    // A static address used last comes back as its entry, so the next run aims at it again.
    if (IsValidIP(stored)) AddStaticEntry(qText(stored));
}

void frmMain::Form_QueryUnload(int& Cancel, int UnloadMode) {
    (void)UnloadMode;
    // The run holds the camera offline and its links open: it must reach its own clean-up.
    if (m_running) {
        WarnPrint(QStringLiteral("Update running, please wait for it to finish."));
        Cancel = 1;
    }
}

void frmMain::Form_Unload(int& Cancel) {
    (void)Cancel;
    nvcom::ComPtr<IDvDevice> dev;
    if (SUCCEEDED(m_coord->DeviceFocusGet(dev.put())) && dev) dev->DisconnectAll();
    m_coord->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr(""));
}

void frmMain::MsgPrint(const QString& sMsg, std::uint32_t col) {
    msgs->AppendLine(sMsg, col);
    repaint();
}

EntryAddress frmMain::GetSelectedAddress() const { return AddressOfEntry(stdText(cmbDevice->Text())); }

bool frmMain::IsSelectedCamera(const QString& name) const {
    if (cmbDevice->ListIndex() < 0 || name.isEmpty()) return false;
    return NameOfEntry(stdText(cmbDevice->Text())) == stdText(name);
}

void frmMain::m_coord_OnDeviceDiscovered(const nvforms::ComRef& device) {
    nvcom::ComPtr<IDvDevice> dev = device.as<IDvDevice>();
    if (!dev) return;
    const QString name = textOf(*dev.get(), &IDvDevice::get_Name);
    cmbDevice->AddItem(name + QStringLiteral(" : ") + textOf(*dev.get(), &IDvDevice::get_IPAddress));
    // A run owns the selection and the focus device until its clean-up.
    if (m_running) {
        m_controlsPending = true;
        return;
    }
    const std::string announced = stdText(name);
    if (cmbDevice->ListIndex() < 0 && (announced == GetFlasherSetting("LastCameraUsed", "") ||
                                       (!m_awaitedCamera.empty() && announced == m_awaitedCamera)))
        cmbDevice->setListIndex(cmbDevice->NewIndex());
    UpdateControls();
}

void frmMain::cmbDevice_Click() {
    if (!isVisible() || cmbDevice->ListIndex() < 0) return;
    const std::string entry = stdText(cmbDevice->Text());
    if (entry != kStaticEntry) {
        storeSetting("LastCameraUsed", StoredNameOfEntry(entry));
        UpdateControls();
        return;
    }
    auto* dialog = nvforms::Forms::get<StaticIpDialog>(QString::fromLatin1(kStaticIpFormName));
    dialog->setAddressTaker([this](const QString& ip) { AddStaticEntry(ip); });
    dialog->Show(nvforms::vbModal, this);
    if (stdText(cmbDevice->Text()) != kStaticEntry) UpdateControls();
}

void frmMain::AddStaticEntry(const QString& ip) {
    cmbDevice->AddItem(QString::fromLatin1(kStaticEntry) + QStringLiteral(" : ") + ip);
    cmbDevice->setListIndex(cmbDevice->NewIndex());
}

void frmMain::UpdateControls() {
    if (m_bUpdatingControls) return;
    m_bUpdatingControls = true;
    ControlsInput in;
    in.cameraSelected = cmbDevice->ListCount() > 0 && cmbDevice->ListIndex() >= 0;
    if (in.cameraSelected) in.version = VersionOfCamera(*m_coord.get(), GetSelectedAddress().address);
    const nvforms::CheckBox* boxes[kFirmwarePartCount] = {chkLoadRegistry, chkLoadKernel, chkLoadBootloader};
    const nvforms::TextBox* paths[kFirmwarePartCount] = {txtRegFile, txtKernelFile, txtBootloaderFile};
    for (int i = 0; i < kFirmwarePartCount; ++i) {
        in.load[i] = boxes[i]->Value();
        in.usable[i] = CheckFirmwareFile(stdText(paths[i]->Text())) == FileCheck::Usable;
    }
    const ControlsDecision d = DecideControls(in);
    chkLoadBootloader->setEnabled(d.bootloaderEnabled);
    if (d.clearBootloader) setBox(chkLoadBootloader, 0);
    btnUpdate->setEnabled(d.updateEnabled);
    m_bUpdatingControls = false;
}

void frmMain::setBox(nvforms::CheckBox* box, int value) {
    if (box->Value() != value) box->setValue(value);
}

void frmMain::checkBoxClicked(nvforms::CheckBox* box, const char* valueName) {
    storeSetting(valueName, std::to_string(box->Value()));
    UpdateControls();
}

void frmMain::storeSetting(const char* valueName, const std::string& value) {
    try {
        SaveFlasherSetting(valueName, value);
    } catch (const nvforms::RuntimeError& e) {
        ErrPrint(qText(e.description()));
    }
}

void frmMain::browse(nvforms::TextBox* box, const char* valueName) {
    nvforms::FileRequest request;
    request.title = "Select Binary Image File";
    request.filter = "Binary Files (*.bin)|*.bin";
    request.fileName = stdText(box->Text());
    const nvforms::FileAnswer answer = nvforms::ShowOpen(request);
    if (answer.status != nvforms::PromptStatus::Accepted) return;
    box->setText(qText(answer.fileName));
    try {
        SaveFlasherSetting(valueName, answer.fileName);
    } catch (const nvforms::RuntimeError&) {
        return;
    }
    UpdateControls();
}

void frmMain::btnAdvanced_Click() {
    const int frameTop = frameAdvanced->Top();
    const int frameHeight = frameAdvanced->Height();
    if (frameAdvanced->Visible()) {
        frameAdvanced->setVisible(false);
        placePane(frameTop);
        setHeight(Height() - frameHeight);
        btnAdvanced->setCaption(QStringLiteral("Advanced >>"));
    } else {
        frameAdvanced->setVisible(true);
        placePane(frameTop + frameHeight + nvforms::PixelsToTwipsY(kPaneGapPixels));
        setHeight(Height() + frameHeight);
        btnAdvanced->setCaption(QStringLiteral("Advanced <<"));
    }
}

}  // namespace cvflasher
