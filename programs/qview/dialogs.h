// The viewer's secondary windows: the upload progress, the verification grid of the selected
// record, and the folder picker for saved images.
#pragma once

#include <QString>

#include "forms/controls.h"
#include "forms/filelists.h"
#include "forms/form.h"
#include "forms/progressbar.h"
#include "tamsyn/IDvCycleReport.h"

namespace zelkit {
class VerifyReportGrid;
}

namespace cvqview {

inline constexpr const char* kUploadFormName = "dlgUpload";
inline constexpr const char* kVerificationFormName = "VerificationForm";
inline constexpr const char* kSelectFolderFormName = "dlgSelectFolder";

// "Uploading Data": one bar, 0 to 100, across the window, and "Cancel" below it, there from the
// moment the upload begins (a camera may be slow to answer or send nothing at all). "Cancel", Esc
// and the window's close button all ask the owner to stop the upload (CancelClick); the owner
// unloads the window.
class dlgUpload final : public nvforms::Form {
    Q_OBJECT
public:
    dlgUpload();
    std::int16_t Value() const;
    void setValue(std::int16_t v);

signals:
    void CancelClick();

protected:
    void Form_Load() override;
    void Form_Resize() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;

private:
    nvforms::ProgressBar* prog;
    nvforms::CommandButton* btnCancel;
};

// The verification grid of one record, the window sized to the grid.
class VerificationForm final : public nvforms::Form {
    Q_OBJECT
public:
    VerificationForm();
    // Shows the record's verification data; in the normal state the client area then fits the grid
    // with 20 twips to spare each way. A failure of the grid is raised (nvforms::RuntimeError).
    void NewRecord(IDvCycleReport* objReport);
    void Form_Resize() override;
    zelkit::VerifyReportGrid* grid() const { return VerifyReportGrid1; }

protected:
    void Form_Load() override;

private:
    zelkit::VerifyReportGrid* VerifyReportGrid1;
    nvcom::ComPtr<IDvCycleReport> m_report;
};

// "Select Folder": the drive and directory lists; Folder is the last clicked folder, the initial
// one when none was clicked, empty after Cancel. OK and Cancel hide the dialog, so its owner reads
// Folder after the modal showing and unloads it.
class dlgSelectFolder final : public nvforms::Form {
    Q_OBJECT
public:
    dlgSelectFolder();
    // An empty text means the current directory. A folder that no longer exists opens the list at
    // its nearest existing parent; Folder stays as given until a click.
    void SetInitialFolder(const QString& str);
    QString Folder() const { return m_folder; }

protected:
    void Form_Load() override;

private:
    void showFolder();
    void drives_Change();
    void dirs_Click();
    void btnOK_Click();
    void btnCancel_Click();

    nvforms::DriveListBox* drives;
    nvforms::DirListBox* dirs;
    nvforms::CommandButton* btnOK;
    nvforms::CommandButton* btnCancel;
    QString m_folder;
};

}  // namespace cvqview
