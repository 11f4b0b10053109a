// The folder picker: a drive list and a directory list. A new one is made for each use; the caller
// gives the folder to start from, shows it modally and reads the chosen folder, empty when the user
// cancelled.
#pragma once

#include <QString>

#include <string>

#include "forms/controls.h"
#include "forms/core/formspec.h"
#include "forms/filelists.h"
#include "forms/form.h"

namespace zelkova {

class dlgSelectFolder;

// A new picker, loaded (not shown yet) at initialFolder (SetInitialFolder before its load).
dlgSelectFolder* LoadFolderPicker(const QString& initialFolder);
// The picker as the preferences' Browse uses it: a new picker started at `initial`, shown modally
// over `owner` and released afterwards. The chosen folder, or "" when the user cancelled.
std::string PickFolder(QWidget* owner, const std::string& initial);

class dlgSelectFolder final : public nvforms::Form {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    // The box shown when the folder to start from cannot be shown.
    static constexpr const char* kMissingFolderText = "Image directory specified in preferences does not exit";
    static constexpr const char* kMissingFolderTitle = "Warning";

    dlgSelectFolder();

    // The folder to start from, before the picker loads; empty: the process's current directory.
    void SetInitialFolder(const QString& folder);
    // The chosen folder; empty when the picker was cancelled or closed without OK. Readable right
    // after a modal Show returns (the unloaded window goes only when its events run again).
    QString Folder() const { return m_folder; }

protected:
    void Form_Load() override;
    void Form_QueryUnload(int& cancel, int unloadMode) override;

private:
    void drives_Change();
    void dirs_Change();
    void btnOK_Click();
    void btnCancel_Click();

    QString m_folder;

    nvforms::DriveListBox* drives = nullptr;
    nvforms::DirListBox* dirs = nullptr;
    nvforms::CommandButton* btnOK = nullptr;
    nvforms::CommandButton* btnCancel = nullptr;
};

}  // namespace zelkova
