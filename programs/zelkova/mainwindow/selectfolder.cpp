/*
 * Runs the folder picker dialog and hands back the path that was chosen. One string, m_folder,
 * carries the result: it is seeded before the load, replaced whenever the directory list changes,
 * and emptied by Cancel or a control-menu close. OK merely unloads and so leaves it standing.
 * PickFolder wraps the whole sequence of load, modal show and read.
 */
#include "programs/zelkova/mainwindow/selectfolder.h"

#include <QDir>
#include <QPointer>

#include "forms/formbuilder.h"
#include "forms/prompter.h"
#include "programs/zelkova/base/strings.h"

namespace zelkova {

// The row names tie each control to the event and member bindings in the constructor, so a rename
// has to be made in both places.
const nvforms::FormSpec dlgSelectFolder::kSpec{
    .name = "dlgSelectFolder",
    .captionId = IDS_SELECTFOLDER_CAPTION,
    .clientWidth = 4320,
    .clientHeight = 3990,
    .font = {.name = "MS Sans Serif", .size = 8.25},
    .strings = kStringTableName,
    .rows = {
        {.name = "drives", .kind = "DriveListBox", .rect = {120, 120, 2700, 315}, .tabIndex = 0},
        {.name = "dirs", .kind = "DirListBox", .rect = {120, 540, 2700, 3300}, .tabIndex = 1},
        {.name = "btnOK", .kind = "CommandButton", .captionId = IDS_OK, .rect = {2985, 120, 1215, 375},
         .tabIndex = 2},
        {.name = "btnCancel", .kind = "CommandButton", .captionId = IDS_CANCEL, .rect = {2985, 600, 1215, 375},
         .tabIndex = 3},
    }};

dlgSelectFolder::dlgSelectFolder() {
    UseProgramStrings();
    using F = dlgSelectFolder;
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"drives", "Change", &F::drives_Change},
                           {"dirs", "Change", &F::dirs_Change},
                           {"btnOK", "Click", &F::btnOK_Click},
                           {"btnCancel", "Click", &F::btnCancel_Click},
                           {"drives", &F::drives},
                           {"dirs", &F::dirs},
                           {"btnOK", &F::btnOK},
                           {"btnCancel", &F::btnCancel},
                       });
}

void dlgSelectFolder::SetInitialFolder(const QString& folder) {
    m_folder = folder.isEmpty() ? QDir::currentPath() : folder;
}

void dlgSelectFolder::Form_Load() {
    if (m_folder.isEmpty()) m_folder = QDir::currentPath();
    // The drive is asked first: it only answers, so a folder that cannot be shown leaves both
    // lists where they are. Moving the directory list makes its path the chosen folder.
    if (!drives->setDrive(m_folder) || !dirs->setPath(m_folder))
        nvforms::MsgBox(kMissingFolderText, nvforms::vbOKOnly | nvforms::vbExclamation, std::string(kMissingFolderTitle));
}

// Closing the window is no choice: only OK keeps a folder.
void dlgSelectFolder::Form_QueryUnload(int& cancel, int unloadMode) {
    (void)cancel;
    // An unload for another reason leaves m_folder alone, which is what lets OK's choice survive.
    if (unloadMode == nvforms::vbFormControlMenu) m_folder.clear();
}

void dlgSelectFolder::drives_Change() { dirs->setPath(drives->Drive()); }

void dlgSelectFolder::dirs_Change() { m_folder = dirs->List(dirs->ListIndex()); }

void dlgSelectFolder::btnOK_Click() { Unload(); }

void dlgSelectFolder::btnCancel_Click() {
    m_folder.clear();
    Unload();
}

dlgSelectFolder* LoadFolderPicker(const QString& initialFolder) {
    // The factory sets the starting folder on the new object, so Form_Load already finds it. The
    // cast holds because the factory creates exactly this type.
    return static_cast<dlgSelectFolder*>(nvforms::Forms::LoadNew(QString::fromLatin1("dlgSelectFolder"), [&] {
        auto* picker = new dlgSelectFolder();
        picker->SetInitialFolder(initialFolder);
        return picker;
    }));
}

std::string PickFolder(QWidget* owner, const std::string& initial) {
    // QPointer turns null when the window is deleted, hence the second test after the modal Show
    // before Folder is read.
    const QPointer<dlgSelectFolder> picker = LoadFolderPicker(QString::fromStdString(initial));
    if (!picker) return {};
    picker->Show(nvforms::vbModal, owner);
    return picker ? picker->Folder().toStdString() : std::string();
}

}  // namespace zelkova
