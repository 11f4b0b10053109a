// frmMain: saving the records' images, the file format, the save folder and clearing the camera's
// queue.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/com/bstr.h"
#include "forms/app.h"
#include "forms/core/runtimeerror.h"
#include "forms/prompter.h"
#include "programs/qview/dialogs.h"
#include "programs/qview/frmmain.h"
#include "tamsyn/IDvImageReport.h"

namespace cvqview {

// Named after the camera the records came from, whichever camera is chosen now.
std::string frmMain::MakeImageFileName(IDvCycleReport* record) const {
    if (!record || m_reportsCamera.empty()) nvforms::Raise(nvforms::kErrObjectNotSet);
    LONG cycle = 0;
    nvforms::CheckHResult(record->get_CountCycle(&cycle));
    return cvqview::MakeImageFileName(m_saveFolder, m_reportsCamera, cycle, m_saveAsTif);
}

std::string frmMain::imagePathOf(std::int32_t index) const {
    try {
        const nvcom::ComPtr<IDvCycleReport> item = record(index);
        return MakeImageFileName(item.get());
    } catch (const nvforms::RuntimeError&) {
        return {};
    }
}

namespace {

// The room left for this user on the disk holding the folder; as much as asked when it cannot be
// read (no claim of a full disk without knowing).
std::uint64_t freeBytesIn(const std::string& folder) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return UINT64_MAX;
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// About what a file of the image takes: its pixels, a byte each, and the headers and palette.
std::uint64_t imageBytes(IDvImageReport* image) {
    constexpr std::uint64_t kHeaders = 2048;
    LONG width = 0, height = 0;
    image->get_Width(&width);
    image->get_Height(&height);
    return static_cast<std::uint64_t>(std::max<LONG>(width, 0)) * static_cast<std::uint64_t>(std::max<LONG>(height, 0)) +
           kHeaders;
}

// What the system says of writing into the folder: 0 when it looks writable, else its errno.
int folderRefusal(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return ::access(folder.c_str(), W_OK) == 0 ? 0 : errno;
}

}  // namespace

std::string frmMain::saveRecord(std::int32_t index) {
    const std::string path = MakeImageFileName(record(index).get());
    saveRecordAs(index, path);
    return path;
}

void frmMain::saveRecordAs(std::int32_t index, const std::string& path) {
    const nvcom::ComPtr<IDvCycleReport> item = record(index);
    nvcom::ComPtr<IDvImageReport> image;
    nvforms::CheckHResult(item->get_ReportImage(image.put()));
    if (!image) nvforms::Raise(nvforms::kErrObjectNotSet);
    const HRESULT saved = image->ImageSave(nvcom::Bstr(path));
    if (FAILED(saved)) {
        // The object model blames the name; the folder written to is asked why: a disk without
        // room for the image is told as full, a folder that refuses writing as such.
        const std::string folder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
        if (const std::optional<std::string> full = NoRoomText(folder, freeBytesIn(folder), imageBytes(image.get())))
            throw nvforms::RuntimeError(static_cast<std::int32_t>(saved), *full);
        if (const std::optional<std::string> refused = FolderRefusedText(folder, folderRefusal(folder)))
            throw nvforms::RuntimeError(static_cast<std::int32_t>(saved), *refused);
        nvforms::CheckHResult(saved);
    }
    if (index >= 1 && static_cast<size_t>(index) <= m_saved.size()) m_saved[static_cast<size_t>(index - 1)] = true;
}

void frmMain::showStatus(const std::string& text) { lblStatus->setCaption(QString::fromStdString(text)); }

std::int32_t frmMain::unsavedRecords() const {
    return static_cast<std::int32_t>(std::count(m_saved.begin(), m_saved.end(), false));
}

void frmMain::menuActionFailed(const nvforms::RuntimeError& error) {
    nvforms::Screen::setMousePointer(nvforms::vbDefault);
    ShowError("Error saving image!", error);
}

// The status line says where the file went, as the suite's other saves say it.
void frmMain::SaveCurrent() {
    nvforms::Screen::setMousePointer(nvforms::vbHourglass);
    try {
        showStatus(SavedText(saveRecord(m_index)));
        nvforms::Screen::setMousePointer(nvforms::vbDefault);
    } catch (const nvforms::RuntimeError& e) {
        showStatus({});
        menuActionFailed(e);
    }
}

// A record that cannot be written stops the rest; the box names it and how many were saved.
void frmMain::SaveAll() {
    nvforms::Screen::setMousePointer(nvforms::vbHourglass);
    const std::int32_t count = recordCount();
    std::int32_t saved = 0;
    try {
        for (std::int32_t i = 1; i <= count; ++i) {
            try {
                saveRecord(i);
            } catch (const nvforms::RuntimeError& e) {
                nvforms::Screen::setMousePointer(nvforms::vbDefault);
                showStatus(saved > 0 ? SavedAllText(saved, m_saveFolder) : std::string());
                ShowError("Error saving image! " + SaveAllStoppedText(i, imagePathOf(i), saved, count), e);
                return;
            }
            ++saved;
        }
        showStatus(SavedAllText(saved, m_saveFolder));
        nvforms::Screen::setMousePointer(nvforms::vbDefault);
    } catch (const nvforms::RuntimeError& e) {
        menuActionFailed(e);
    }
}

void frmMain::SelectFolder() {
    try {
        auto* dialog = nvforms::Forms::get<dlgSelectFolder>(QString::fromLatin1(kSelectFolderFormName));
        if (!dialog) nvforms::Raise(nvforms::kErrObjectNotSet);
        dialog->SetInitialFolder(QString::fromStdString(m_saveFolder));
        QPointer<dlgSelectFolder> shown(dialog);
        nvforms::WaitGuard guard(this);
        dialog->Show(nvforms::vbModal, this);
        if (!shown || guard.formGone()) return;
        const QString folder = shown->Folder();
        shown->Unload();
        if (!folder.isEmpty()) m_saveFolder = folder.toStdString();
    } catch (const nvforms::RuntimeError& e) {
        menuActionFailed(e);
    }
}

void frmMain::SetSaveAsTif(bool tif) {
    m_saveAsTif = tif;
    m_settings->SetSaveAsTif(tif);
}

void frmMain::Clear() {
    // Each command and box runs a nested loop, in which the window may be closed, or another camera
    // chosen: that one was neither asked about nor controlled, so nothing more is sent then.
    nvforms::WaitGuard guard(this);
    const nvcom::ComPtr<IDvASCIIConnection> controlledLink = m_conn;
    const bool controlled = SendCameraCommand("CONTROL");
    if (guard.formGone()) return;
    if (!controlled) {
        box("Could not take control of the camera. Reports not cleared", nvforms::vbExclamation,
            std::string("Control Error"));
        return;
    }
    const int answer = box(
        "Are you sure you want to clear all reports from the camera without uploading them? This cannot be undone.",
        nvforms::vbQuestion + nvforms::vbYesNo, std::string("Are you sure?"));
    if (guard.formGone()) return;
    if (answer == nvforms::vbYes && m_conn == controlledLink && !SendCameraCommand("PARTQCLEAR")) {
        if (guard.formGone()) return;
        box("PartQueue clear failed! \r\n(" + GetCommandErrors() + ")", nvforms::vbExclamation,
            std::string("Clear Error"));
    }
    if (guard.formGone()) return;
    releaseIfControlled(controlledLink.get());
    if (guard.formGone()) return;
    RefreshQueueStatus();
    if (guard.formGone()) return;
    UpdateButtons();
}

}  // namespace cvqview
