/*
 * Builds the two dialogs from constant form descriptions, with BuildForm tying the named controls
 * to member pointers and click handlers. The progress window only shows what its caller pushes
 * into it, while the address window checks the entry and passes it to a callback before it
 * unloads.
 */
#include "programs/flasher/dialogs.h"

#include "forms/formbuilder.h"
#include "forms/prompter.h"
#include "programs/flasher/flashlogic.h"

namespace cvflasher {

const nvforms::FormSpec dlgProgress::kSpec{
    .name = "dlgProgress",
    .caption = "Transfer File",
    .clientWidth = 5760,
    .clientHeight = 900,
    .rows = {
        {.name = "txtFile", .kind = "Label", .text = "FILE NAME HERE", .rect = {120, 120, 5520, 255}},
        {.name = "prog", .kind = "ProgressBar", .rect = {120, 480, 5520, 300}, .min = 0, .max = 100},
    }};

// The names here must match those in kSpec, since they link each row to its member.
dlgProgress::dlgProgress() {
    nvforms::BuildForm(*this, kSpec, {{"txtFile", &dlgProgress::txtFile}, {"prog", &dlgProgress::prog}});
}

// Clears the placeholder caption from the description before a file name is set.
void dlgProgress::Form_Load() {
    txtFile->setCaption(QString());
    prog->setValue(0);
}

void dlgProgress::SetFileName(const QString& s) {
    txtFile->setCaption(s);
    prog->setValue(0);
}

// Values out of range are ignored, not clamped: after 40, a call with 101 leaves the bar at 40.
void dlgProgress::setPercent(int nPercent) {
    if (nPercent >= 0 && nPercent <= 100) prog->setValue(nPercent);
}

// maxLength 15 is just enough for the longest dotted address, 255.255.255.255.
const nvforms::FormSpec StaticIpDialog::kSpec{
    .name = "StaticIpDialog",
    .caption = "Enter Camera Static IP Address",
    .clientWidth = 4575,
    .clientHeight = 1095,
    .rows = {
        {.name = "lblIP", .kind = "Label", .text = "IP Address:", .rect = {120, 165, 1000, 255}},
        {.name = "txtIP", .kind = "TextBox", .rect = {1140, 120, 2100, 315}, .maxLength = 15, .tabIndex = 0},
        {.name = "OK", .kind = "CommandButton", .text = "OK", .rect = {3360, 120, 1095, 375}, .tabIndex = 1,
         .defaultButton = true},
        {.name = "Cancel", .kind = "CommandButton", .text = "Cancel", .rect = {3360, 600, 1095, 375}, .tabIndex = 2,
         .cancelButton = true},
    }};

StaticIpDialog::StaticIpDialog() {
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"OK", "Click", &StaticIpDialog::OK_Click},
                           {"Cancel", "Click", &StaticIpDialog::Cancel_Click},
                           {"txtIP", &StaticIpDialog::txtIP},
                       });
}

// An invalid address leaves the dialog open with the text still there to correct. A valid one goes
// to the taker, if one is set, before the form unloads.
void StaticIpDialog::OK_Click() {
    const QString ip = txtIP->Text();
    if (!IsValidIP(ip.toStdString())) {
        nvforms::MsgBox("Invalid IP address!", nvforms::vbOKOnly + nvforms::vbCritical, std::string("IP Error"));
        return;
    }
    if (m_take) m_take(ip);
    Unload();
}

// Closes without calling the taker, so the caller hears nothing of a cancelled entry.
void StaticIpDialog::Cancel_Click() { Unload(); }

}  // namespace cvflasher
