// A stand-in for the folder picker until the program's own joins: a window of the picker's name
// with its two buttons, OK keeping the folder it was started at and Cancel giving none.
#include "forms/formbuilder.h"
#include "programs/zelkova/mainwindow/frmoptions.h"

namespace zelkova {
namespace {

class FolderPickerStandIn final : public nvforms::Form {
public:
    static inline const nvforms::FormSpec kSpec{
        .name = "dlgSelectFolder",
        .caption = "Select Folder",
        .clientWidth = 3000,
        .clientHeight = 615,
        .rows = {
            {.name = "btnOK", .kind = "CommandButton", .text = "OK", .rect = {120, 120, 1215, 375},
             .defaultButton = true},
            {.name = "btnCancel", .kind = "CommandButton", .text = "Cancel", .rect = {1560, 120, 1215, 375},
             .cancelButton = true},
        }};

    explicit FolderPickerStandIn(std::string folder) : m_folder(std::move(folder)) {
        using F = FolderPickerStandIn;
        nvforms::BuildForm(*this, kSpec, {{"btnOK", "Click", &F::btnOK_Click}, {"btnCancel", "Click", &F::btnCancel_Click}});
    }
    const std::string& Folder() const { return m_folder; }

private:
    void btnOK_Click() { Unload(); }
    void btnCancel_Click() {
        m_folder.clear();
        Unload();
    }
    std::string m_folder;
};

}  // namespace

std::string PickFolder(QWidget* owner, const std::string& initial) {
    auto* picker = static_cast<FolderPickerStandIn*>(nvforms::Forms::LoadNew(
        QStringLiteral("dlgSelectFolder"), [initial] { return new FolderPickerStandIn(initial); }));
    QPointer<FolderPickerStandIn> alive(picker);
    picker->Show(nvforms::vbModal, owner);
    // The closed picker is released once the events run again; its folder is read before that.
    return alive ? alive->Folder() : std::string();
}

}  // namespace zelkova
