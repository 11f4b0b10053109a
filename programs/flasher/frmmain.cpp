/*
 * Builds the updater's window and keeps its camera list, file boxes and Update button in step with
 * discovered cameras, stored settings and user input. The constructor binds the rows of kSpec to
 * fields and handlers and subscribes to the coordinator; Form_Load then fills the list, passing
 * cameras already known through the same handler that takes live announcements. Handlers store
 * what the user chose and call UpdateControls, which gathers the inputs, asks DecideControls and
 * applies the answer. While m_running is set, discovery only appends to the list and a request to
 * close is refused, so the run keeps its selection and its window.
 */
#include "programs/flasher/frmmain.h"

#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/enumvariant.h"
#include "platform/com/textarray.h"
#include "platform/win/messages.h"
#include "forms/app.h"
#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"
#include "forms/formbuilder.h"
#include "forms/ftpprogress.h"
#include "forms/inputgate.h"
#include "forms/prompter.h"
#include "tamsyn/IDvDeviceCollection.h"
#include "tamsyn/tamsyn_ids.h"
#include "programs/flasher/comcamera.h"
#include "programs/flasher/dialogs.h"
#include "programs/flasher/iniutils.h"

namespace cvflasher {
namespace {

// The pane lies 4 pixels (at 96 dots per inch) below the advanced frame, and folding the frame
// moves it up by the frame's height.
constexpr int kPaneGap = 60;
constexpr nvforms::FontSpec kControlFont{.name = "MS Sans Serif", .size = 8.25};

// Indexed by FirmwarePart, as the three check box handlers do, so the order here must follow that
// enum: registry, kernel, bootloader.
const char* const kLoadValue[kFirmwarePartCount] = {"LoadRegistry", "LoadKernel", "LoadBootloader"};

std::string stdText(const QString& s) { return s.toStdString(); }
QString qText(const std::string& s) { return QString::fromStdString(s); }

// A stored box value as a whole number; anything else gives the default.
int boxValue(const std::string& stored, int defaultValue) {
    // The accepted range is that of a signed 16-bit number: "1" gives 1, while "70000" lies above
    // 32767 and gives the default.
    return nvforms::StoredWhole(stored, nvforms::StoredForm::Whole, INT16_MIN, INT16_MAX).value_or(defaultValue);
}

std::string g_commandLine;

// The getter is passed as a pointer to member, so one helper reads both the name and the IP
// address of a device.
QString textOf(IDvDevice& dev, HRESULT (IDvDevice::*get)(BSTR*)) {
    nvcom::Bstr b;
    (dev.*get)(b.put());
    return nvforms::textOf(b.get());
}

}  // namespace

// Each entry pairs a window's table with the function that makes the window. The dialogs are asked
// for by form name, as cmbDevice_Click does for the static IP dialog, not constructed there.
void RegisterFlasherForms() {
    nvforms::RegisterFormSpec("cv_flasher", frmMain::kSpec, [] { return new frmMain(); });
    nvforms::RegisterFormSpec("cv_flasher", dlgProgress::kSpec, [] { return new dlgProgress(); });
    nvforms::RegisterFormSpec("cv_flasher", StaticIpDialog::kSpec, [] { return new StaticIpDialog(); });
}

void SetProgramCommandLine(const std::string& line) { g_commandLine = line; }
const std::string& ProgramCommandLine() { return g_commandLine; }

// Rects are left, top, width and height in twips, 15 to a pixel at 96 dots per inch, and a row
// with a container is placed relative to that container. The pane's top is 1695 + 1740 + 60 =
// 3495; with its height of 2700 it ends at 6195, which leaves 120 below it in the client height of
// 6315. Changing the advanced frame's top or height means changing the pane's sum as well.
const nvforms::FormSpec frmMain::kSpec{
    .name = "frmMain",
    .caption = kProgramTitle,
    .clientWidth = 6600,
    .clientHeight = 6315,
    .font = {.name = "Microsoft Sans Serif", .size = 8.25},
    .rows = {
        {.name = "MainFrame", .kind = "Frame", .text = "Camera:", .rect = {120, 60, 6360, 1575}},
        {.name = "cmbDevice", .kind = "ComboBox", .rect = {120, 300, 3540, 315}, .container = "MainFrame",
         .style = nvforms::vbComboDropdownList, .font = kControlFont},
        {.name = "btnUpdate", .kind = "CommandButton", .text = "Update!", .rect = {3780, 270, 1080, 375},
         .container = "MainFrame", .font = kControlFont},
        {.name = "btnAdvanced", .kind = "CommandButton", .text = "Advanced <<", .rect = {4980, 270, 1260, 375},
         .container = "MainFrame", .font = kControlFont},
        {.name = "chkLoadKernel", .kind = "CheckBox", .text = "Load vxWorks Kernel File", .rect = {120, 780, 3000, 255},
         .container = "MainFrame", .font = kControlFont},
        {.name = "txtKernelFile", .kind = "TextBox", .rect = {120, 1110, 5640, 315}, .container = "MainFrame",
         .font = kControlFont},
        {.name = "btnBrowseKernel", .kind = "CommandButton", .text = "...", .rect = {5820, 1110, 420, 315},
         .container = "MainFrame", .font = kControlFont},
        {.name = "frameAdvanced", .kind = "Frame", .text = "Advanced Options", .rect = {120, 1695, 6360, 1740}},
        {.name = "chkLoadRegistry", .kind = "CheckBox", .text = "Load Registry File", .rect = {120, 300, 3000, 255},
         .container = "frameAdvanced", .font = kControlFont},
        {.name = "txtRegFile", .kind = "TextBox", .rect = {120, 600, 5640, 315}, .container = "frameAdvanced",
         .font = kControlFont},
        {.name = "btnBrowseReg", .kind = "CommandButton", .text = "...", .rect = {5820, 600, 420, 315},
         .container = "frameAdvanced", .font = kControlFont},
        {.name = "chkLoadBootloader", .kind = "CheckBox", .text = "Load Bootloader File",
         .rect = {120, 1020, 3000, 255},
         .container = "frameAdvanced", .font = kControlFont},
        {.name = "txtBootloaderFile", .kind = "TextBox", .rect = {120, 1320, 5640, 315}, .container = "frameAdvanced",
         .font = kControlFont},
        {.name = "btnBrowseBootloader", .kind = "CommandButton", .text = "...", .rect = {5820, 1320, 420, 315},
         .container = "frameAdvanced", .font = kControlFont},
        {.name = "msgs", .kind = "TerminalPane", .rect = {120, 1695 + 1740 + kPaneGap, 6360, 2700}},
    }};

frmMain::frmMain() {
    using F = frmMain;
    // Handlers and fields are tied to the rows by the names in kSpec, so a row renamed there must
    // be renamed here too. The browse buttons have a handler but no field, because nothing else in
    // the window refers to them.
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"cmbDevice", "Click", &F::cmbDevice_Click},
                           {"btnUpdate", "Click", &F::btnUpdate_Click},
                           {"btnAdvanced", "Click", &F::btnAdvanced_Click},
                           {"chkLoadKernel", "Click", &F::chkLoadKernel_Click},
                           {"btnBrowseKernel", "Click", &F::btnBrowseKernel_Click},
                           {"chkLoadRegistry", "Click", &F::chkLoadRegistry_Click},
                           {"btnBrowseReg", "Click", &F::btnBrowseReg_Click},
                           {"chkLoadBootloader", "Click", &F::chkLoadBootloader_Click},
                           {"btnBrowseBootloader", "Click", &F::btnBrowseBootloader_Click},
                           {"txtKernelFile", "Change", &F::pathTyped},
                           {"txtRegFile", "Change", &F::pathTyped},
                           {"txtBootloaderFile", "Change", &F::pathTyped},
                           {"MainFrame", &F::MainFrame},
                           {"cmbDevice", &F::cmbDevice},
                           {"btnUpdate", &F::btnUpdate},
                           {"btnAdvanced", &F::btnAdvanced},
                           {"chkLoadKernel", &F::chkLoadKernel},
                           {"txtKernelFile", &F::txtKernelFile},
                           {"frameAdvanced", &F::frameAdvanced},
                           {"chkLoadRegistry", &F::chkLoadRegistry},
                           {"txtRegFile", &F::txtRegFile},
                           {"chkLoadBootloader", &F::chkLoadBootloader},
                           {"txtBootloaderFile", &F::txtBootloaderFile},
                           {"msgs", &F::msgs},
                       });
    // A run's long messages (paths, errors) wrap in the pane rather than run out to the right.
    msgs->setWrapLines(true);

    // The rest of the window uses m_coord without a null check, so a failure to create the
    // coordinator has to be raised here. Events are subscribed before Form_Load reads the device
    // list, so a camera announced between the two is not missed.
    nvforms::CheckHResult(nvcom::createByClsid(CLSID_DvCoordinator, &m_coord));
    m_coordEvents.advise(m_coord.get(), IID__IDvCoordinatorEvents);
    connect(&m_coordEvents, &zelkit::EventAdaptor::OnDeviceDiscovered, this, &frmMain::m_coord_OnDeviceDiscovered);
    // This connection is made once for the window's life, while the progress dialog comes and
    // goes. The QPointer becomes null when the dialog is destroyed, so a late percentage is simply
    // dropped.
    connect(&m_connEvents, &zelkit::EventAdaptor::OnDataTransferPercentComplete, this, [this](int nPercent) {
        if (m_dlgProgress) m_dlgProgress->setPercent(nPercent);
    });
}

// Both subscriptions end before the members are destroyed, so no event arrives at a window that is
// half gone.
frmMain::~frmMain() {
    m_connEvents.unadvise();
    m_coordEvents.unadvise();
}

void frmMain::chkLoadKernel_Click() {
    checkBoxClicked(chkLoadKernel, kLoadValue[static_cast<int>(FirmwarePart::Kernel)]);
}
void frmMain::chkLoadRegistry_Click() {
    checkBoxClicked(chkLoadRegistry, kLoadValue[static_cast<int>(FirmwarePart::Registry)]);
}
void frmMain::chkLoadBootloader_Click() {
    checkBoxClicked(chkLoadBootloader, kLoadValue[static_cast<int>(FirmwarePart::Bootloader)]);
}
// A path typed (or pasted) counts at once: the Update button follows it, as after a browse. The
// typed path is not stored; a run uses it as it stands.
void frmMain::pathTyped() { UpdateControls(); }

void frmMain::btnBrowseKernel_Click() { browse(txtKernelFile, "KernelFile"); }
void frmMain::btnBrowseReg_Click() { browse(txtRegFile, "RegistryFile"); }
void frmMain::btnBrowseBootloader_Click() { browse(txtBootloaderFile, "BootloaderFile"); }

// The pane's place below the advanced frame, or where the folded frame was.
void frmMain::placePane(int topTwips) {
    // Only the top changes; left, width and height come from the table each time, so repeated
    // folding cannot make the pane drift.
    nvforms::TwipsRect rect = nvforms::findRow(kSpec, "msgs")->rect;
    rect.top = topTwips;
    nvforms::PlaceTwips(msgs, rect);
}

void frmMain::Form_Load() {
    cmbDevice->AddItem(QString::fromLatin1(kStaticEntry));
    addSerialPorts();
    nvforms::CheckHResult(m_coord->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr("")));
    nvcom::ComPtr<IDvDeviceCollection> devices;
    if (SUCCEEDED(m_coord->get_Devices(devices.put())) && devices) {
        LONG count = 0;
        devices->get_Count(&count);
        // The collection counts from 1, hence the loop's bounds. A device that cannot be read is
        // skipped and the rest are still listed.
        for (LONG i = 1; i <= count; ++i) {
            nvcom::ComPtr<IDvDevice> dev;
            if (SUCCEEDED(devices->get_Item(nvcom::Variant(i), dev.put())) && dev)
                m_coord_OnDeviceDiscovered(nvforms::ComRef(dev.get()));
        }
    }
    // The loop above may already have selected the camera used last. Only when it did not are the
    // other entries, such as serial ports and static addresses, compared with the stored name.
    if (cmbDevice->ListIndex() < 0) selectStoredCamera();

    // The registry box starts cleared in every session, whatever was stored under LoadRegistry.
    // The kernel and bootloader boxes come back as stored and start ticked when nothing usable is
    // stored.
    setBox(chkLoadRegistry, 0);
    txtRegFile->setText(qText(GetFlasherSetting("RegistryFile", "")));
    setBox(chkLoadKernel, boxValue(GetFlasherSetting("LoadKernel", "1"), 1));
    txtKernelFile->setText(qText(GetFlasherSetting("KernelFile", "")));
    setBox(chkLoadBootloader, boxValue(GetFlasherSetting("LoadBootloader", "1"), 1));
    txtBootloaderFile->setText(qText(GetFlasherSetting("BootloaderFile", "")));

    // This pass sees the final selection, boxes and paths together, so the window is shown with
    // its buttons already decided.
    UpdateControls();
    // The files of a network camera's update travel by FTP: their progress window opens over
    // this window, where the run is followed, not in a corner of the screen.
    nvforms::SetFtpProgressOwner(this);
    // A close during a run is answered at once (Form_QueryUnload), not after the run.
    nvforms::SetTakesCloseWhileBusy(this);
    Show();
    repaint();
    // The program then runs ProcessCommandLine, once the window's events run.
}

void frmMain::addSerialPorts() {
    LONG count = 0;
    // Serial ports are optional: on a failure or a count of zero the list goes without them and
    // loading continues.
    if (FAILED(m_coord->get_DetectedSerialPortCount(&count)) || count < 1) return;
    SAFEARRAY* ports = nullptr;
    if (FAILED(m_coord->get_DetectedSerialPorts(&ports))) return;
    for (const std::string& name : nvcom::takeStrings(ports)) cmbDevice->AddItem(QString::fromLatin1(name.c_str()));
}

// The first matching entry wins. With no match and no valid IP address stored, nothing is selected
// and UpdateControls sees no camera.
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

// The run holds the camera offline and its links open: it must reach its own clean-up. A request
// to end the program from outside (a logout, Ctrl-C) is told the same, and the program ends after
// the run; a second one stops a transfer still under way, and the run tries to set the camera on
// line again before the program ends. Flashing, once begun, is never cut.
void frmMain::Form_QueryUnload(int& Cancel, int UnloadMode) {
    if (!m_running) return;
    Cancel = 1;
    // The test short-circuits: a close by the user never raises the counter, so only requests of
    // the task manager kind count. The first of these makes it 1 and gets the same warning as a
    // user's close; from the second on, control passes to the checks below.
    if (UnloadMode != nvforms::vbAppTaskManager || ++m_endRequestsInRun == 1) {
        WarnPrint(QStringLiteral("Update running, please wait for it to finish."));
        return;
    }
    if (m_sending && !m_transferStoppedForEnd) {
        // What becomes of the camera is said once it was tried, at the end of the run.
        WarnPrint(QStringLiteral("The program is being ended: the transfer stops."));
        // Set before the wait is told to stop, so that endingProgram() already answers true when
        // the run comes out of its interrupted transfer. It also makes further requests silent,
        // since neither branch is taken once it is set.
        m_transferStoppedForEnd = true;
        SetWaitStopRequested(true);
    } else if (!m_transferStoppedForEnd) {
        WarnPrint(QStringLiteral("The flash update cannot be stopped, please wait for it to finish."));
    }
}

void frmMain::Form_Unload(int& Cancel) {
    (void)Cancel;
    // Results are not checked here, so a camera that fails to disconnect does not keep the window
    // from closing.
    nvcom::ComPtr<IDvDevice> dev;
    if (SUCCEEDED(m_coord->DeviceFocusGet(dev.put())) && dev) dev->DisconnectAll();
    m_coord->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr(""));
}

void frmMain::MsgPrint(const QString& sMsg, std::uint32_t col) {
    // The line is painted at once, because a run can keep the window's events waiting. The colour
    // also carries meaning: only text in kErrColour is copied to standard error, so an error
    // printed in another colour would not reach it.
    msgs->AppendLine(sMsg, col);
    repaint();
    // The window of an unattended run closes soon after it: why it failed stays on standard error.
    if (m_errorsToStderr && col == kErrColour) toStderr(sMsg.toStdString());
}

EntryAddress frmMain::GetSelectedAddress() const { return AddressOfEntry(stdText(cmbDevice->Text())); }

// Only the name part of the entry is compared, not the address. An empty name matches nothing, so
// an unnamed device is never taken for the selected one.
bool frmMain::IsSelectedCamera(const QString& name) const {
    if (cmbDevice->ListIndex() < 0 || name.isEmpty()) return false;
    return NameOfEntry(stdText(cmbDevice->Text())) == stdText(name);
}

void frmMain::m_coord_OnDeviceDiscovered(const nvforms::ComRef& device) {
    nvcom::ComPtr<IDvDevice> dev = device.as<IDvDevice>();
    if (!dev) return;
    const QString name = textOf(*dev.get(), &IDvDevice::get_Name);
    // Entries have the form "name : address". GetSelectedAddress and IsSelectedCamera take the
    // parts back out of this text, so the separator must stay as their parsers expect it.
    cmbDevice->AddItem(name + QStringLiteral(" : ") + textOf(*dev.get(), &IDvDevice::get_IPAddress));
    // A run owns the selection and the focus device until its clean-up.
    if (m_running) {
        // The camera is already in the list; only the enabling rule is put off, since it would ask
        // the coordinator about a camera while the run is using it.
        m_controlsPending = true;
        return;
    }
    const std::string announced = stdText(name);
    // An announcement never takes the selection away from another entry. With none selected, the
    // camera is chosen if it was used last or if the command line waits for it; the check for an
    // empty m_awaitedCamera keeps an unnamed device from matching when nothing is awaited.
    if (cmbDevice->ListIndex() < 0 && (announced == GetFlasherSetting("LastCameraUsed", "") ||
                                       (!m_awaitedCamera.empty() && announced == m_awaitedCamera)))
        cmbDevice->setListIndex(cmbDevice->NewIndex());
    UpdateControls();
}

void frmMain::cmbDevice_Click() {
    // The window is still hidden while Form_Load restores the selection, so that selection neither
    // rewrites LastCameraUsed nor opens the static IP dialog.
    if (!isVisible() || cmbDevice->ListIndex() < 0) return;
    const std::string entry = stdText(cmbDevice->Text());
    if (entry != kStaticEntry) {
        storeSetting("LastCameraUsed", StoredNameOfEntry(entry));
        UpdateControls();
        return;
    }
    auto* dialog = nvforms::Forms::get<StaticIpDialog>(QString::fromLatin1(kStaticIpFormName));
    dialog->setAddressTaker([this](const QString& ip) { AddStaticEntry(ip); });
    // The guard must exist before the modal dialog opens: events run meanwhile, and this window
    // may be destroyed under the call. Once formGone() is true, no member may be touched.
    nvforms::WaitGuard guard(this);
    dialog->Show(nvforms::vbModal, this);
    if (guard.formGone()) return;  // the window was closed while the dialog was up
    // If the dialog gave an address, AddStaticEntry has selected a new entry whose text is longer
    // than the bare static one, and the controls follow it. After a cancel the bare entry is still
    // selected and nothing is recalculated.
    if (stdText(cmbDevice->Text()) != kStaticEntry) UpdateControls();
}

// The entry has the same "name : address" form as a discovered camera, with the static label as
// its name. The bare static entry stays in the list, so another address can be given later.
void frmMain::AddStaticEntry(const QString& ip) {
    cmbDevice->AddItem(QString::fromLatin1(kStaticEntry) + QStringLiteral(" : ") + ip);
    cmbDevice->setListIndex(cmbDevice->NewIndex());
}

void frmMain::UpdateControls() {
    // Applying the decision can change a box, and a click handler that answers such a change calls
    // this method again. The flag makes that inner call return at once, so the outer pass finishes
    // with one consistent decision.
    if (m_bUpdatingControls) return;
    m_bUpdatingControls = true;
    ControlsInput in;
    in.cameraSelected = cmbDevice->ListCount() > 0 && cmbDevice->ListIndex() >= 0;
    if (in.cameraSelected) in.version = VersionOfCamera(*m_coord.get(), GetSelectedAddress().address);
    // Both arrays must keep the order of FirmwarePart, because index i fills load[i] and usable[i]
    // for the same part. A file is checked whether or not its box is ticked; weighing the two
    // together is left to DecideControls.
    const nvforms::CheckBox* boxes[kFirmwarePartCount] = {chkLoadRegistry, chkLoadKernel, chkLoadBootloader};
    const nvforms::TextBox* paths[kFirmwarePartCount] = {txtRegFile, txtKernelFile, txtBootloaderFile};
    for (int i = 0; i < kFirmwarePartCount; ++i) {
        in.load[i] = boxes[i]->Value();
        in.usable[i] = CheckFirmwareFile(stdText(paths[i]->Text())) == FileCheck::Usable;
    }
    const ControlsDecision d = DecideControls(in);
    chkLoadBootloader->setEnabled(d.bootloaderEnabled);
    // The box is cleared while m_bUpdatingControls is still set, and the Update button is then set
    // from the same decision rather than from a new one.
    if (d.clearBootloader) setBox(chkLoadBootloader, 0);
    btnUpdate->setEnabled(d.updateEnabled);
    m_bUpdatingControls = false;
}

void frmMain::setBox(nvforms::CheckBox* box, int value) {
    // A value already in place is not assigned again, so a box that does not change sets off no
    // handling of a change.
    if (box->Value() != value) box->setValue(value);
}

void frmMain::checkBoxClicked(nvforms::CheckBox* box, const char* valueName) {
    // The choice is stored before the controls are recalculated. storeSetting turns a failed write
    // into a red line in the log, so UpdateControls still runs.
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
    // Any answer other than Accepted leaves both the path in the box and the stored one as they
    // were.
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
    // Top and height are read before anything moves. Folding takes the pane from 3495 to the
    // frame's top of 1695 and shortens the window by 1740, so the margin under the pane goes from
    // 120 to 180 twips. Unfolding computes 1695 + 1740 + 60 = 3495 and adds the 1740 back, which
    // restores the layout of kSpec exactly.
    const int frameTop = frameAdvanced->Top();
    const int frameHeight = frameAdvanced->Height();
    if (frameAdvanced->Visible()) {
        frameAdvanced->setVisible(false);
        placePane(frameTop);
        setHeight(Height() - frameHeight);
        btnAdvanced->setCaption(QStringLiteral("Advanced >>"));
    } else {
        frameAdvanced->setVisible(true);
        placePane(frameTop + frameHeight + kPaneGap);
        setHeight(Height() + frameHeight);
        btnAdvanced->setCaption(QStringLiteral("Advanced <<"));
    }
}

}  // namespace cvflasher
