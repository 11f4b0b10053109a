// frmMain's side of a run: the Update button, the unattended run of the command line, and what the
// run asks of the window (its log, its busy state, the progress dialog, the confirmation).
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "forms/app.h"
#include "forms/core/clock.h"
#include "forms/form.h"
#include "forms/prompter.h"
#include "local/ftptransfer.h"
#include "programs/flasher/comcamera.h"
#include "programs/flasher/dialogs.h"
#include "programs/flasher/frmmain.h"
#include "programs/flasher/iniutils.h"
#include "platform/win/messages.h"

namespace cvflasher {
namespace {

// A pass looks for the camera and then waits 250 ms, so the 10 seconds allow about 40 looks, at 0,
// 250 and so on up to 9750 ms.
constexpr int kAnnounceWaitMs = 10000;
constexpr int kAnnouncePassMs = 250;
constexpr int kQuitDelayMs = 3000;

QString toQString(const std::string& s) { return QString::fromStdString(s); }

// The factory is built at the first call, so it can be set from anywhere, even before main. While
// it is empty, makeCamera builds a ComFlashCamera.
CameraFactory& cameraFactory() {
    static CameraFactory factory;
    return factory;
}

std::unique_ptr<FlashCamera> makeCamera(IDvCoordinator* coord) {
    if (const CameraFactory& factory = cameraFactory()) return factory(coord);
    return std::make_unique<ComFlashCamera>(coord);
}

}  // namespace

// Takes effect at the next press of Update, since makeCamera reads the factory once per run. An
// empty factory brings ComFlashCamera back.
void SetCameraFactory(CameraFactory factory) { cameraFactory() = std::move(factory); }

// Runs the whole update before it returns. RunUpdate calls back into this window, and pump runs
// events meanwhile, so a second press can arrive here during a run; m_running turns it away.
void frmMain::btnUpdate_Click() {
    if (m_running) return;
    RunRequest request;
    request.entry = cmbDevice->Text().toStdString();
    // Both arrays follow the numeric order of FirmwarePart, as does the one in ProcessCommandLine,
    // which is indexed by the part itself. A changed order would send a file as the wrong part.
    const nvforms::CheckBox* boxes[kFirmwarePartCount] = {chkLoadRegistry, chkLoadKernel, chkLoadBootloader};
    const nvforms::TextBox* paths[kFirmwarePartCount] = {txtRegFile, txtKernelFile, txtBootloaderFile};
    for (int i = 0; i < kFirmwarePartCount; ++i) {
        request.load[i] = boxes[i]->Value() == nvforms::vbChecked;
        request.paths[i] = paths[i]->Text().toStdString();
    }
    request.user = GetFlasherSetting(kLoginUserValue, kDefaultLogin);
    request.password = GetFlasherSetting(kLoginPasswordValue, kDefaultLogin);
    // True only while ProcessCommandLine makes the call, so a run from the button still asks.
    request.confirmed = m_unattended;

    m_camera = makeCamera(m_coord.get());
    m_running = true;
    m_endRequestsInRun = 0;
    // Each run overwrites the status of the one before it, so the program ends with the last run's
    // outcome.
    SetProgramExitStatus(RunUpdate(*m_camera, *this, request) ? kExitDone : kExitFailed);
    m_running = false;
    // The flag is read and cleared in one step, and the stop request is withdrawn with it; left
    // standing, it would carry over into the next run's transfers.
    if (std::exchange(m_transferStoppedForEnd, false)) SetWaitStopRequested(false);
    m_camera.reset();
    // Done after m_running is false. The flag is cleared before the call, so a request made during
    // UpdateControls is kept.
    if (m_controlsPending) {
        m_controlsPending = false;
        UpdateControls();
    }
}

void frmMain::ProcessCommandLine() {
    const CommandLine options = ParseCommandLine(ProgramCommandLine());
    if (options.empty) return;
    std::string name = GetFlasherSetting("LastCameraUsed", "");
    nvforms::CheckBox* boxes[kFirmwarePartCount] = {chkLoadRegistry, chkLoadKernel, chkLoadBootloader};
    // Options are applied in their order, so the last one for a part wins. The loop that sets
    // bootloaderAsked follows the same rule.
    for (const BoxOption& option : options.boxes) setBox(boxes[static_cast<int>(option.part)], option.value);
    if (options.camera) name = *options.camera;
    const QString camera = toQString(name);

    // Index -1 stands for "not found yet" from here on, so another camera's selection must not
    // survive.
    if (!IsSelectedCamera(camera)) cmbDevice->setListIndex(-1);
    // The wait for the camera runs other events, a close of the window among them: the window stays
    // until this returns, and nothing more is done with it then.
    nvforms::WaitGuard guard(this);
    nvforms::Screen::setMousePointer(nvforms::vbHourglass);
    // A camera of that name that announces itself during the wait is selected as it is listed.
    m_awaitedCamera = name;
    if (cmbDevice->ListIndex() < 0 && !name.empty()) {
        StatusPrint(QStringLiteral("Waiting for camera ") + camera + QStringLiteral(" to announce itself..."));
        // The camera may be listed without being selected; then no wait is needed.
        for (int i = 0; i < cmbDevice->ListCount(); ++i) {
            if (NameOfEntry(cmbDevice->List(i).toStdString()) == name) {
                cmbDevice->setListIndex(i);
                break;
            }
        }
        if (cmbDevice->ListIndex() < 0) {
            nvforms::Clock& clock = nvforms::clock();
            const std::int64_t start = clock.now();
            // Events run first, because an announcement is listed and selected by them. The limit
            // is measured on the clock, not by counting passes, so slow events shorten the number
            // of looks.
            while (clock.now() - start < kAnnounceWaitMs) {
                nvforms::DoEvents();
                if (guard.formGone() || IsSelectedCamera(camera)) break;
                clock.wait(kAnnouncePassMs);
            }
            // The pointer belongs to the whole screen, not to this window, so it is put back even
            // when the window has gone.
            if (guard.formGone()) {
                nvforms::Screen::setMousePointer(nvforms::vbDefault);
                return;
            }
            // Events ran during the wait, so a different camera may have been selected by now.
            // Dropping it keeps the update from going to a camera that was not asked for.
            if (!IsSelectedCamera(camera)) cmbDevice->setListIndex(-1);
        }
    }
    m_awaitedCamera.clear();
    nvforms::Screen::setMousePointer(nvforms::vbDefault);
    MainFrame->setEnabled(true);
    frameAdvanced->setEnabled(true);

    if (cmbDevice->ListIndex() < 0) {
        UpdateControls();
        cannotStart(QStringLiteral("Cannot find camera ") + camera, options.quit);
        return;
    }
    UpdateControls();
    // With -QUIT the window soon closes, so its errors go to standard error too, from here until
    // the run and the closing are over.
    m_errorsToStderr = options.quit;
    // UpdateControls has just set the button's state; calling btnUpdate_Click directly would pass
    // over it, so it is checked here.
    if (!btnUpdate->isEnabled()) {
        const int load[kFirmwarePartCount] = {chkLoadRegistry->Value(), chkLoadKernel->Value(), chkLoadBootloader->Value()};
        const std::string paths[kFirmwarePartCount] = {txtRegFile->Text().toStdString(), txtKernelFile->Text().toStdString(),
                                                       txtBootloaderFile->Text().toStdString()};
        cannotStart(toQString(FilesProblem(load, paths)), options.quit);
        return;
    }
    // The bootloader asked for is sent only to a camera that takes it: one that does not is said so
    // after the run, and the run did not do all that was asked.
    bool bootloaderAsked = false;
    for (const BoxOption& option : options.boxes)
        if (option.part == FirmwarePart::Bootloader) bootloaderAsked = option.value == nvforms::vbChecked;
    // Worked out before the run, while the camera still has its old version, and printed after it,
    // because a run clears the log as it starts.
    const std::string refused =
        bootloaderAsked && chkLoadBootloader->Value() != nvforms::vbChecked ? bootloaderRefusal() : std::string();
    m_unattended = true;
    btnUpdate_Click();
    m_unattended = false;
    if (!refused.empty()) {
        ErrPrint(toQString(refused));
        // Must follow btnUpdate_Click, which has already stored the run's own outcome.
        SetProgramExitStatus(kExitFailed);
    }
    if (options.quit) closeAfterRun();
    m_errorsToStderr = false;
}

// The order of the tests matters: a version that allows a bootloader is also a known version, so
// testing for a known version first would blame the camera wrongly.
std::string frmMain::bootloaderRefusal() {
    const std::optional<std::string> version = VersionOfCamera(*m_coord.get(), GetSelectedAddress().address);
    std::string why;
    if (BootloaderAllowed(version))
        why = "-DOBTL keeps the bootloader on only when a camera that takes one is already selected as the program "
              "starts (the camera used last); none was, so the bootloader was turned off";
    else if (version)
        why = "the camera runs version " + *version + ", which takes no bootloader update";
    else
        why = "the camera's software version could not be read, and a bootloader goes only to a camera whose "
              "version takes one";
    return "The bootloader was asked for but not sent: " + why + ".";
}

// An unattended run that cannot start ends the program, with its reason, rather than leaving a
// window nobody waits for (and a script waiting on it forever).
void frmMain::cannotStart(const QString& why, bool quit) {
    SetProgramExitStatus(kExitFailed);
    m_errorsToStderr = quit;
    // An empty reason prints nothing, but the status is still "failed".
    if (!why.isEmpty()) ErrPrint(why);
    m_errorsToStderr = false;
    if (quit) closeAfterRun();
}

// The wait leaves the last lines readable for 3 seconds. Unload leads to the window's deletion, on
// which main ends the event loop and returns the exit status, so the status must be set before
// this call.
void frmMain::closeAfterRun() {
    raise();
    activateWindow();
    repaint();
    nvforms::clock().wait(kQuitDelayMs);
    Unload();
}

void frmMain::clearLog() { msgs->Clear(); }

void frmMain::tellBeyondWindow(const std::string& text) { toStderr(text); }

// Drops a text equal to the one just before it: A, A, B gives A, B, while A, B, A is written in
// full.
void frmMain::toStderr(const std::string& text) {
    if (text == m_lastStderr) return;
    m_lastStderr = text;
    std::fprintf(stderr, "cv_flasher: %s\n", text.c_str());
    std::fflush(stderr);
}

void frmMain::print(const std::string& text, std::uint32_t colour) { MsgPrint(toQString(text), colour); }

void frmMain::setBusy(bool busy) {
    MainFrame->setEnabled(!busy);
    frameAdvanced->setEnabled(!busy);
    nvforms::Screen::setMousePointer(busy ? nvforms::vbHourglass : nvforms::vbDefault);
}

// Any handler of the window can run in here, so the run must allow for a button press or a close
// at each call.
void frmMain::pump() {
    nvforms::DoEvents();
    repaint();
}

bool frmMain::confirm(const std::string& address, const std::vector<std::string>& paths) {
    std::string text = "Update camera " + address + " with these files?";
    for (const std::string& path : paths) text += "\n" + path;
    // Any answer other than Yes refuses the update.
    return nvforms::MsgBox(text, nvforms::vbYesNo + nvforms::vbQuestion, std::string(kProgramTitle)) == nvforms::vbYes;
}

// The run's files go with this one window: the transfers under it show none of their own.
void frmMain::showProgress() {
    // Modeless, so Show returns and the run goes on. The switch for the transfers' own windows
    // outlives this dialog; closeProgress must turn it on again.
    m_dlgProgress = nvforms::Forms::get<dlgProgress>(QString::fromLatin1(kProgressFormName));
    m_dlgProgress->Show(nvforms::vbModeless, this);
    SetTransferProgressShown(false);
}

void frmMain::setProgressFile(const std::string& path) {
    if (m_dlgProgress) m_dlgProgress->SetFileName(toQString(path));
}

// Can be called with no dialog open. The pointer is cleared so that a later setProgressFile does
// nothing.
void frmMain::closeProgress() {
    SetTransferProgressShown(true);
    if (m_dlgProgress) m_dlgProgress->Unload();
    m_dlgProgress = nullptr;
}

void frmMain::watchTransfers() {
    // A camera from a factory may be of another type and has no such connection to watch; the run
    // then goes on without these events.
    auto* camera = dynamic_cast<ComFlashCamera*>(m_camera.get());
    if (!camera) return;
    nvcom::ComPtr<IDvASCIIConnection> conn = camera->connection();
    if (conn) m_connEvents.advise(conn.get(), IID__IDvConnectionEvents);
}

}  // namespace cvflasher
