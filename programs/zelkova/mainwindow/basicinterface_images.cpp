// BasicInterface: images between the PC and the camera. The last record's image is saved into the
// preferences' image folder; image files chosen on the PC go to the camera's RAM drive and the
// camera acquires from them, until it is switched back to its sensor.
#include <vector>

#include "forms/core/runtimeerror.h"
#include "forms/prompter.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/shellrules.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/basicinterface_common.h"
#include "programs/zelkova/mainwindow/imagefilerules.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "tamsyn/tamsyn_enums.h"

namespace zelkova {
namespace {

using nvforms::CheckHResult;


// A command the camera refused counts as failed: its description is the connection's.
void sendOrRaise(_ImageConnection* iconn, const char* line) {
    const HRESULT hr = iconn->CommandSend(nvcom::Bstr(line), kCommandTimeoutMs);
    if (FAILED(hr) || hr == S_FALSE) throw nvforms::RuntimeErrorFromHResult(hr == S_FALSE ? E_FAIL : hr);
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
// upload at a time.
void BasicInterface::ImageFiles_Click() {
    if (m_bSendingImageFiles) return;
    SuspendSerialHook();
    try {
        if (TakeControl()) LoadImageFilesToCamera();
    } catch (const std::exception&) {
        // The dialog or the control request failed before anything was sent: nothing to tell.
    }
    ResumeSerialHook();
}

void BasicInterface::UseCamera_Click() {
    if (TakeControl()) SelectCameraAcquisition();
}

void BasicInterface::LoadImageFilesToCamera() {
    nvforms::FileRequest request;
    request.fileName.clear();
    // A serial camera takes its files one by one over the line: one file at a time there.
    if (!connectionFlag(&_ImageConnection::get_IsSerial)) request.flags |= nvforms::cdlOFNAllowMultiselect;
    request.title = kImageFilesTitle;
    request.filter = kImageFilesFilter;
    const nvforms::FileAnswer answer = nvforms::ShowOpen(request);
    if (answer.status != nvforms::PromptStatus::Accepted || answer.fileName.empty()) return;
    const std::vector<std::string> files = ImageFileList(answer.fileName);
    // A name the upload would turn into other commands or other files goes nowhere.
    if (const std::optional<std::string> refusal = RefusedImageFiles(files)) {
        nvforms::MsgBox(*refusal, nvforms::vbExclamation);
        return;
    }
    try {
        for (const ImageStep step : LoadImageFilesSteps()) runImageStep(step, files);
    } catch (const nvforms::RuntimeError& e) {
        m_bSendingImageFiles = false;
        // The upload keeps the window's events running; the user may stop it from its progress
        // window, which needs no box.
        if (e.number() == nvforms::ErrNumberFromHResult(E_ABORT)) {
            ShowInfoMessage(kImageUploadCancelled);
            return;
        }
        nvforms::MsgBox(TransferErrorText(LoadString(IDS_TRANSFER_FILES_ERROR), e.number(), e.description()),
                        nvforms::vbCritical);
    }
}

// A refused or failed step ends the switch there, and the user is told why (the camera may still
// be acquiring from the files).
void BasicInterface::SelectCameraAcquisition() {
    try {
        for (const ImageStep step : CameraAcquisitionSteps()) runImageStep(step, {});
    } catch (const nvforms::RuntimeError& e) {
        nvforms::MsgBox(e.description(), nvforms::vbExclamation);
    }
}

void BasicInterface::runImageStep(ImageStep step, const std::vector<std::string>& files) {
    if (!m_iconn) nvforms::Raise(nvforms::kErrObjectNotSet);
    if (const char* command = ImageStepCommand(step)) {
        sendOrRaise(m_iconn.get(), command);
        return;
    }
    switch (step) {
    case ImageStep::SendingOn: m_bSendingImageFiles = true; break;
    case ImageStep::SendingOff: m_bSendingImageFiles = false; break;
    case ImageStep::UsingFilesOn: g_UsingImageFiles = true; break;
    case ImageStep::UsingFilesOff: g_UsingImageFiles = false; break;
    case ImageStep::BroadcastPhoto:
        CheckHResult(m_iconn->BroadcastMessage(nvcom::Bstr(kMainWindowName), nvcom::Bstr("UPDATEPHOTO"), nvcom::Bstr("")));
        break;
    case ImageStep::Upload: {
        const nvcom::ComPtr<IDvDevice> device = focusDevice();
        if (!device) nvforms::Raise(nvforms::kErrObjectNotSet);
        CheckHResult(device->FilesSend(RAMDRV_FILES, pathArray(files)));
        break;
    }
    default: break;
    }
}

}  // namespace zelkova
