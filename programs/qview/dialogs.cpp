#include "programs/qview/dialogs.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "kit/verifygrid.h"
#include "forms/core/runtimeerror.h"
#include "forms/core/twips.h"
#include "forms/inputgate.h"

namespace cvqview {
namespace {

// What the window's frame adds to the grid's size, beyond the client area, is the window system's;
// the client area itself keeps this much room around the grid.
constexpr int kGridSpareTwips = 20;

QString currentDirectory() { return QDir::currentPath(); }

// The upload window: the bar's height and the row of its button below it.
constexpr int kUploadBarTwips = 420;
constexpr int kUploadButtonRowTwips = 540;
constexpr int kButtonWidthTwips = 1095;
constexpr int kButtonHeightTwips = 375;
constexpr int kButtonGapTwips = 120;

// The folder itself when it exists, else its nearest existing parent, else the root.
QString nearestExisting(const QString& folder) {
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path) return QStringLiteral("/");
        path = parent;
    }
    return path;
}

}  // namespace

// ---- dlgUpload ----

dlgUpload::dlgUpload() {
    setCaption(QStringLiteral("Uploading Data"));
    prog = new nvforms::ProgressBar(clientArea());
    prog->setObjectName(QStringLiteral("prog"));
    btnCancel = new nvforms::CommandButton(this, QStringLiteral("btnCancel"), QStringLiteral("Cancel"));
    btnCancel->setCancel(true);
    setClientSize(4800, kUploadBarTwips + kUploadButtonRowTwips);
    connect(btnCancel, &nvforms::CommandButton::Click, this, &dlgUpload::CancelClick);
    // Open before the upload's first command waits, and meant for use while it waits.
    nvforms::SetTakesInputWhileBusy(this);
}

void dlgUpload::Form_Load() {
    prog->setMin(0);
    prog->setMax(100);
    prog->setValue(0);
}

// The bar across the window above the button row; "Cancel" at the row's right.
void dlgUpload::Form_Resize() {
    const int w = clientArea()->width();
    const int h = clientArea()->height();
    const int row = nvforms::TwipsToPixelsY(kUploadButtonRowTwips);
    prog->setGeometry(0, 0, w, std::max(0, h - row));
    const int bw = nvforms::TwipsToPixelsX(kButtonWidthTwips), bh = nvforms::TwipsToPixelsY(kButtonHeightTwips);
    btnCancel->setGeometry(w - bw - nvforms::TwipsToPixelsX(kButtonGapTwips), h - row + (row - bh) / 2, bw, bh);
}

void dlgUpload::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // The window's close button is "Cancel": the owner stops the upload and unloads the window.
    if (UnloadMode != nvforms::vbFormControlMenu) return;
    Cancel = 1;
    emit CancelClick();
}

std::int16_t dlgUpload::Value() const { return static_cast<std::int16_t>(prog->Value()); }

void dlgUpload::setValue(std::int16_t v) {
    // A value outside 0..100 is refused by the bar, as the property would refuse it.
    if (FAILED(prog->setValue(v))) nvforms::Raise(nvforms::kErrInvalidPropertyValue);
}

// ---- VerificationForm ----

VerificationForm::VerificationForm() {
    setCaption(QStringLiteral("Verification"));
    VerifyReportGrid1 = new zelkit::VerifyReportGrid(clientArea());
    VerifyReportGrid1->setObjectName(QStringLiteral("VerifyReportGrid1"));
    setClientSize(8000, 5000);
}

void VerificationForm::Form_Load() { setCaption(QStringLiteral("Verification Report")); }

void VerificationForm::NewRecord(IDvCycleReport* objReport) {
    m_report = nvcom::ComPtr<IDvCycleReport>(objReport);
    if (!m_report) return;
    const HRESULT hr = VerifyReportGrid1->NewRecord(m_report.get());
    m_report.reset();
    nvforms::CheckHResult(hr);
    if (WindowState() == nvforms::vbNormal)
        setClientSize(VerifyReportGrid1->GridWidth() + kGridSpareTwips, VerifyReportGrid1->GridHeight() + kGridSpareTwips);
}

void VerificationForm::Form_Resize() {
    VerifyReportGrid1->setGeometry(0, 0, clientArea()->width(), clientArea()->height());
}

// ---- dlgSelectFolder ----

dlgSelectFolder::dlgSelectFolder() {
    setCaption(QStringLiteral("Select Folder"));
    drives = new nvforms::DriveListBox(this, QStringLiteral("drives"));
    drives->Move(120, 120, 3600, 315);
    dirs = new nvforms::DirListBox(this, QStringLiteral("dirs"));
    dirs->Move(120, 540, 3600, 2880);
    btnOK = new nvforms::CommandButton(this, QStringLiteral("btnOK"), QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnOK->Move(3900, 120, 1095, 375);
    btnCancel = new nvforms::CommandButton(this, QStringLiteral("btnCancel"), QStringLiteral("Cancel"));
    btnCancel->setCancel(true);
    btnCancel->Move(3900, 600, 1095, 375);
    setClientSize(5115, 3540);
    m_folder = currentDirectory();
    connect(drives, &nvforms::DriveListBox::Change, this, &dlgSelectFolder::drives_Change);
    connect(dirs, &nvforms::DirListBox::Click, this, &dlgSelectFolder::dirs_Click);
    connect(btnOK, &nvforms::CommandButton::Click, this, &dlgSelectFolder::btnOK_Click);
    connect(btnCancel, &nvforms::CommandButton::Click, this, &dlgSelectFolder::btnCancel_Click);
}

void dlgSelectFolder::Form_Load() { showFolder(); }

void dlgSelectFolder::SetInitialFolder(const QString& str) {
    m_folder = str.isEmpty() ? currentDirectory() : str;
    showFolder();
}

void dlgSelectFolder::showFolder() {
    const QString shown = nearestExisting(m_folder);
    dirs->setPath(shown);
    drives->setDrive(shown);
}

void dlgSelectFolder::drives_Change() { dirs->setPath(drives->Drive()); }

void dlgSelectFolder::dirs_Click() {
    const int index = dirs->ListIndex();
    const QString path = dirs->List(index);
    if (!path.isEmpty()) m_folder = path;
}

void dlgSelectFolder::btnOK_Click() { Hide(); }

void dlgSelectFolder::btnCancel_Click() {
    m_folder.clear();
    Hide();
}

}  // namespace cvqview
