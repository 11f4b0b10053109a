// frmMain: saving the records' images, the file format, the save folder and clearing the camera's
// queue.
#include "platform/com/bstr.h"
#include "forms/app.h"
#include "forms/prompter.h"
#include "programs/qview/dialogs.h"
#include "programs/qview/frmmain.h"

namespace cvqview {

std::string frmMain::MakeImageFileName(IDvCycleReport* record) const {
    if (!record) nvforms::Raise(nvforms::kErrObjectNotSet);
    LONG cycle = 0;
    nvforms::CheckHResult(record->get_CountCycle(&cycle));
    return cvqview::MakeImageFileName(m_saveFolder, cameraName(), cycle, m_saveAsTif);
}

void frmMain::saveRecord(IDvCycleReport* record) {
    const std::string path = MakeImageFileName(record);
    nvcom::ComPtr<IDvImageReport> image;
    nvforms::CheckHResult(record->get_ReportImage(image.put()));
    if (!image) nvforms::Raise(nvforms::kErrObjectNotSet);
    nvforms::CheckHResult(image->ImageSave(nvcom::Bstr(path)));
}

void frmMain::menuActionFailed(const nvforms::RuntimeError& error) {
    nvforms::Screen::setMousePointer(nvforms::vbDefault);
    ShowError("Error saving image!", error);
}

void frmMain::SaveCurrent() {
    nvforms::Screen::setMousePointer(nvforms::vbHourglass);
    try {
        saveRecord(record(m_index).get());
        nvforms::Screen::setMousePointer(nvforms::vbDefault);
    } catch (const nvforms::RuntimeError& e) {
        menuActionFailed(e);
    }
}

void frmMain::SaveAll() {
    nvforms::Screen::setMousePointer(nvforms::vbHourglass);
    try {
        const std::int32_t count = recordCount();
        for (std::int32_t i = 1; i <= count; ++i) saveRecord(record(i).get());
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
    // Each command and box runs a nested loop, in which the window may be closed.
    nvforms::WaitGuard guard(this);
    const bool controlled = SendCameraCommand("CONTROL");
    if (guard.formGone()) return;
    if (!controlled) {
        nvforms::MsgBox("Could not take control of the camera. Reports not cleared", nvforms::vbExclamation,
                        std::string("Control Error"));
        return;
    }
    const int answer = nvforms::MsgBox(
        "Are you sure you want to clear all reports from the camera without uploading them? This cannot be undone.",
        nvforms::vbQuestion + nvforms::vbYesNo, std::string("Are you sure?"));
    if (guard.formGone()) return;
    if (answer == nvforms::vbYes && !SendCameraCommand("PARTQCLEAR")) {
        if (guard.formGone()) return;
        nvforms::MsgBox("PartQueue clear failed! \r\n(" + GetCommandErrors() + ")", nvforms::vbExclamation,
                        std::string("Clear Error"));
    }
    if (guard.formGone()) return;
    SendCameraCommand("RELEASE");
    if (guard.formGone()) return;
    RefreshQueueStatus();
    if (guard.formGone()) return;
    UpdateButtons();
}

}  // namespace cvqview
