// BasicInterface: images between the PC and the camera. The last record's image is saved into the
// preferences' image folder; image files chosen on the PC go to the camera's RAM drive and the
// camera acquires from them, until it is switched back to its sensor.
#include <string>
#include <vector>

#include <QDir>
#include <QString>

#include "forms/app.h"
#include "forms/core/runtimeerror.h"
#include "forms/form.h"
#include "forms/prompter.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/shellrules.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/basicinterface_common.h"
#include "programs/zelkova/mainwindow/configfile_rules.h"
#include "programs/zelkova/mainwindow/imagefilerules.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "tamsyn/tamsyn_enums.h"

namespace zelkova {
namespace {

using nvforms::CheckHResult;


// A command counts only when the camera took it (its answer followed past the wait); a refusal,
// no answer or a failed send raises in the words of whoever gave it.
void sendOrRaise(IDvASCIIConnection* ascii, const char* line) {
    if (!ascii) nvforms::Raise(nvforms::kErrObjectNotSet);
    WriteCameraCommand(ascii, line, kCommandTimeoutMs);
}

// The paths as an array of texts from index 0, as the RAM drive upload takes a list.
nvcom::Variant pathArray(const std::vector<std::string>& paths) {
    SAFEARRAY* list = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(paths.size()));
    if (!list) nvforms::Raise(nvforms::kErrOutOfMemory);
    nvcom::Variant holder = nvcom::Variant::fromArray(list, VT_BSTR);
    for (LONG i = 0; i < static_cast<LONG>(paths.size()); ++i) {
        nvcom::Bstr path(paths[static_cast<size_t>(i)]);
        CheckHResult(SafeArrayPutElement(list, &i, path.get()));
    }
    return holder;
}

}  // namespace

// Any failure on the way (no image folder, a file that cannot be written, no camera) gives the one
// warning; nothing is said of a save then.
void BasicInterface::SaveCurrentImage_Click() {
    nvcom::ComPtr<IDvImageReport> image;
    nvcom::ComPtr<IPictureDisp> picture;
    nvcom::OLE_HANDLE handle = 0;
    const bool haveImage = m_lastReport && SUCCEEDED(m_lastReport->get_ReportImage(image.put())) && image &&
                           SUCCEEDED(image->get_Image(picture.put())) && picture &&
                           SUCCEEDED(picture->get_Handle(&handle)) && handle != 0;
    if (!haveImage) {
        ShowInfoMessage(kNoImageToSave);
        return;
    }
    try {
        nvcom::ComPtr<IDvDevice> device;
        CheckHResult(m_iconn->get_Device(device.put()));
        if (!device) nvforms::Raise(nvforms::kErrObjectNotSet);
        nvcom::Bstr deviceName;
        CheckHResult(device->get_Name(deviceName.put()));
        LONG cycle = 0;
        CheckHResult(m_lastReport->get_CountCycle(&cycle));
        const std::string name = MakeImageFileName(g_ImageSaveDirectory, deviceName.str(), cycle, IsTifImageFormat());
        CheckHResult(image->ImageSave(nvcom::Bstr(name)));
        ShowInfoMessage(kImageSavedLead + name);
    } catch (const std::exception&) {
        nvforms::MsgBox(LoadString(IDS_NO_IMAGE_DIRECTORY), nvforms::vbExclamation, LoadString(IDS_WARNING_TITLE));
    }
}

// The File menu's entry: polling is held off while the files go, and resumes whatever happened.
// The upload lets the window's events run, so the entry may be chosen again meanwhile: one
// upload at a time. The window stays in memory until the entry is done (its guard holds it), so a
// close meanwhile only ends the entry.
void BasicInterface::ImageFiles_Click() {
    if (m_bSendingImageFiles) return;
    const nvforms::WaitGuard self(this);
    SuspendSerialHook();
    try {
        if (TakeControl() && !self.formGone()) LoadImageFilesToCamera(self);
    } catch (const std::exception&) {
        // The dialog or the control request failed before anything was sent: nothing to tell.
    }
    if (!self.formGone()) ResumeSerialHook();
}

void BasicInterface::UseCamera_Click() {
    if (TakeControl()) SelectCameraAcquisition();
}

BasicInterface::ImageTarget BasicInterface::imageTarget() const {
    ImageTarget target;
    if (!m_iconn) nvforms::Raise(nvforms::kErrObjectNotSet);
    CheckHResult(m_iconn->get_Device(target.device.put()));
    CheckHResult(m_iconn->get_ASCIIConnection(target.ascii.put()));
    if (!target.device || !target.ascii) nvforms::Raise(nvforms::kErrObjectNotSet);
    return target;
}

void BasicInterface::LoadImageFilesToCamera(const nvforms::WaitGuard& self) {
    nvforms::FileRequest request;
    request.fileName.clear();
    // Only files that are there: a name typed for none would empty the camera's drive for nothing.
    request.flags = nvforms::cdlOFNFileMustExist;
    // A serial camera takes its files one by one over the line: one file at a time there.
    if (!connectionFlag(&_ImageConnection::get_IsSerial)) request.flags |= nvforms::cdlOFNAllowMultiselect;
    request.title = kImageFilesTitle;
    request.filter = kImageFilesFilter;
    // In the folder of the file chosen last, else where the program saves its pictures (a picture
    // just saved is at hand), else in the user's home folder; never wherever the program happened
    // to be started.
    request.initDir = ConfigDialogFolder(
        m_imageFileChosen, g_ImageSaveDirectory.empty() ? QDir::homePath().toStdString() : g_ImageSaveDirectory);
    const nvforms::FileAnswer answer = nvforms::ShowOpen(request);
    if (answer.status != nvforms::PromptStatus::Accepted || answer.fileName.empty() || self.formGone()) return;
    const std::vector<std::string> files = ImageFileList(answer.fileName);
    if (!files.empty()) m_imageFileChosen = files.front();
    // A name the upload would turn into other commands or other files goes nowhere.
    if (const std::optional<std::string> refusal = RefusedImageFiles(files)) {
        nvforms::MsgBox(*refusal, nvforms::vbExclamation);
        return;
    }
    // What the status bar said of an earlier upload is no word on this one, nor beside its box.
    ShowInfoMessage(std::string());
    // The camera chosen now gets the files and is told to acquire from them, even if another one
    // has the focus by then.
    try {
        const ImageTarget target = imageTarget();
        for (const ImageStep step : LoadImageFilesSteps()) {
            runImageStep(step, files, target);
            // Closed while the step let the window's events run: the close ends the load.
            if (self.formGone()) return;
        }
    } catch (const nvforms::RuntimeError& e) {
        if (self.formGone()) return;
        m_bSendingImageFiles = false;
        // The upload keeps the window's events running; the user may stop it from its progress
        // window, which needs no box.
        if (e.number() == nvforms::ErrNumberFromHResult(E_ABORT)) {
            ShowInfoMessage(CancelledUploadText(e.description()));
            return;
        }
        std::string text = TransferErrorText(LoadString(IDS_TRANSFER_FILES_ERROR), e.number(), e.description());
        // A camera without an FTP receiver lost its images all the same: its drive was prepared first.
        const std::string camsim = (nvforms::App::Path() + QStringLiteral("/camsim")).toStdString();
        if (const std::string more = NoFtpReceiverText(e.description(), camsim); !more.empty()) text += "\n\n" + more;
        nvforms::MsgBox(text, nvforms::vbCritical);
    }
}

// A refused or failed step ends the switch there, and the user is told why (the camera may still
// be acquiring from the files).
void BasicInterface::SelectCameraAcquisition() {
    try {
        const ImageTarget target = imageTarget();
        for (const ImageStep step : CameraAcquisitionSteps()) runImageStep(step, {}, target);
    } catch (const nvforms::RuntimeError& e) {
        nvforms::MsgBox(e.description(), nvforms::vbExclamation);
    }
}

// The program-wide flag tells whether the camera in focus acquires from image files: a target that
// no longer has the focus leaves it as it is.
void BasicInterface::runImageStep(ImageStep step, const std::vector<std::string>& files, const ImageTarget& target) {
    if (!m_iconn) nvforms::Raise(nvforms::kErrObjectNotSet);
    if (const char* command = ImageStepCommand(step)) {
        sendOrRaise(target.ascii.get(), command);
        return;
    }
    const bool inFocus = connectionDevice().get() == target.device.get();
    switch (step) {
    case ImageStep::SendingOn: m_bSendingImageFiles = true; break;
    case ImageStep::SendingOff: m_bSendingImageFiles = false; break;
    case ImageStep::UsingFilesOn:
        if (inFocus) g_UsingImageFiles = true;
        break;
    case ImageStep::UsingFilesOff:
        if (inFocus) g_UsingImageFiles = false;
        break;
    case ImageStep::BroadcastPhoto:
        CheckHResult(m_iconn->BroadcastMessage(nvcom::Bstr(kMainWindowName), nvcom::Bstr("UPDATEPHOTO"), nvcom::Bstr("")));
        break;
    case ImageStep::Upload: CheckHResult(target.device->FilesSend(RAMDRV_FILES, pathArray(files))); break;
    default: break;
    }
}

}  // namespace zelkova
