#include "programs/flasher/dialogs.h"

#include "forms/core/twips.h"
#include "forms/prompter.h"
#include "programs/flasher/flashlogic.h"

namespace cvflasher {
namespace {

constexpr int kIpMaxLength = 15;

// A widget that is no intrinsic control, placed in twips on its form.
void placeTwips(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(nvforms::TwipsToPixelsX(left), nvforms::TwipsToPixelsY(top), nvforms::TwipsToPixelsX(width),
                   nvforms::TwipsToPixelsY(height));
}

}  // namespace

dlgProgress::dlgProgress() {
    setCaption(QStringLiteral("Transfer File"));
    txtFile = new nvforms::Label(this, QStringLiteral("txtFile"), QStringLiteral("FILE NAME HERE"));
    txtFile->Move(120, 120, 5520, 255);
    prog = new nvforms::ProgressBar(clientArea());
    prog->setObjectName(QStringLiteral("prog"));
    prog->setMin(0);
    prog->setMax(100);
    placeTwips(prog, 120, 480, 5520, 300);
    setClientSize(5760, 900);
}

void dlgProgress::Form_Load() {
    txtFile->setCaption(QString());
    prog->setValue(0);
}

void dlgProgress::SetFileName(const QString& s) {
    txtFile->setCaption(s);
    prog->setValue(0);
}

void dlgProgress::setPercent(int nPercent) {
    if (nPercent >= 0 && nPercent <= 100) prog->setValue(nPercent);
}

StaticIpDialog::StaticIpDialog() {
    setCaption(QStringLiteral("Enter Camera Static IP Address"));
    lblIP = new nvforms::Label(this, QStringLiteral("lblIP"), QStringLiteral("IP Address:"));
    lblIP->Move(120, 165, 1000, 255);
    txtIP = new nvforms::TextBox(this, QStringLiteral("txtIP"));
    txtIP->setMaxLength(kIpMaxLength);
    txtIP->Move(1140, 120, 2100, 315);
    OK = new nvforms::CommandButton(this, QStringLiteral("OK"), QStringLiteral("OK"));
    OK->setDefault(true);
    OK->Move(3360, 120, 1095, 375);
    Cancel = new nvforms::CommandButton(this, QStringLiteral("Cancel"), QStringLiteral("Cancel"));
    Cancel->setCancel(true);
    Cancel->Move(3360, 600, 1095, 375);
    setClientSize(4575, 1095);
    setTabOrder(txtIP->inner(), OK->inner());
    setTabOrder(OK->inner(), Cancel->inner());
    connect(OK, &nvforms::CommandButton::Click, this, &StaticIpDialog::OK_Click);
    connect(Cancel, &nvforms::CommandButton::Click, this, &StaticIpDialog::Cancel_Click);
}

void StaticIpDialog::OK_Click() {
    const QString ip = txtIP->Text();
    if (!IsValidIP(ip.toStdString())) {
        nvforms::MsgBox("Invalid IP address!", nvforms::vbOKOnly + nvforms::vbCritical, std::string("IP Error"));
        return;
    }
    if (m_take) m_take(ip);
    Unload();
}

void StaticIpDialog::Cancel_Click() { Unload(); }

}  // namespace cvflasher
