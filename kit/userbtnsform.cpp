#include "kit/userbtnsform.h"

#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "forms/buttons.h"
#include "forms/imagelist.h"
#include "forms/labels.h"
#include "forms/textbox.h"

namespace zelkit {

const char* const UserBtnsForm::kFormName = "UserBtnsForm";

namespace {

// Layout in twips.
constexpr int kClientWidth = 5520;
constexpr int kClientHeight = 3060;
constexpr int kLabelTop = 120;
constexpr int kFirstRowTop = 420;
constexpr int kRowPitch = 420;
constexpr int kButtonLeft = 120;
constexpr int kButtonSize = 360;
constexpr int kCommandsLeft = 600;
constexpr int kCommandsWidth = 2520;
constexpr int kTipLeft = 3240;
constexpr int kTipWidth = 2160;
constexpr int kBoxHeight = 315;
constexpr int kOkLeft = 4200;
constexpr int kOkTop = 2580;
constexpr int kOkWidth = 1200;
constexpr int kOkHeight = 375;
constexpr int kPicturePixels = 16;

// The picture of a row's button: its number on a small key.
QPixmap rowPicture(int index) {
    return nvforms::DrawnPixmap(kPicturePixels, nvforms::Antialias::Off, [index](QPainter& p) {
        p.setPen(QColor(40, 40, 120));
        p.setBrush(QColor(200, 210, 240));
        p.drawRoundedRect(QRectF(0.5, 0.5, kPicturePixels - 1, kPicturePixels - 1), 3, 3);
        p.drawText(QRect(0, 0, kPicturePixels, kPicturePixels), Qt::AlignCenter, QString::number(index + 1));
    });
}

}  // namespace

UserBtnsForm::UserBtnsForm() {
    setCaption(QStringLiteral("User Buttons"));
    setClientSize(kClientWidth, kClientHeight);
    auto* commandsLabel = new nvforms::Label(clientArea(), "lblCommands", "Commands");
    commandsLabel->Move(kCommandsLeft, kLabelTop, kCommandsWidth, 255);
    auto* tipLabel = new nvforms::Label(clientArea(), "lblToolTip", "Tool Tip");
    tipLabel->Move(kTipLeft, kLabelTop, kTipWidth, 255);
    for (int i = 0; i < kRows; ++i) buildRow(i);
    m_ok = new nvforms::CommandButton(clientArea(), "OKBtn", "OK");
    m_ok->Move(kOkLeft, kOkTop, kOkWidth, kOkHeight);
    connect(m_ok, &nvforms::CommandButton::Click, this, &UserBtnsForm::OKBtn_Click);
}

void UserBtnsForm::buildRow(int i) {
    const int top = kFirstRowTop + i * kRowPitch;
    m_btnEnable[i] = new nvforms::CommandButton(clientArea(), nvforms::ArrayElementName("BtnEnable", i));
    m_btnEnable[i]->Move(kButtonLeft, top - (kButtonSize - kBoxHeight) / 2, kButtonSize, kButtonSize);
    if (auto* face = qobject_cast<QPushButton*>(m_btnEnable[i]->inner())) face->setIcon(QIcon(rowPicture(i)));
    m_commands[i] = new nvforms::TextBox(clientArea(), nvforms::ArrayElementName("Commands", i));
    m_commands[i]->Move(kCommandsLeft, top, kCommandsWidth, kBoxHeight);
    m_ttText[i] = new nvforms::TextBox(clientArea(), nvforms::ArrayElementName("TTText", i));
    m_ttText[i]->Move(kTipLeft, top, kTipWidth, kBoxHeight);
    connect(m_commands[i], &nvforms::TextBox::Change, this, [this, i] { Commands_Change(i); });
}

nvforms::CommandButton* UserBtnsForm::BtnEnable(int index) const {
    return index >= 0 && index < kRows ? m_btnEnable[index] : nullptr;
}
nvforms::TextBox* UserBtnsForm::Commands(int index) const {
    return index >= 0 && index < kRows ? m_commands[index] : nullptr;
}
nvforms::TextBox* UserBtnsForm::TTText(int index) const {
    return index >= 0 && index < kRows ? m_ttText[index] : nullptr;
}

void UserBtnsForm::Form_Load() {
    for (nvforms::CommandButton* b : m_btnEnable) b->setEnabled(false);
}

void UserBtnsForm::Form_QueryUnload(int& Cancel, int UnloadMode) {
    if (UnloadMode != nvforms::vbFormControlMenu) return;
    Cancel = 1;
    Hide();
}

void UserBtnsForm::Commands_Change(int index) {
    m_btnEnable[index]->setEnabled(!m_commands[index]->Text().isEmpty());
}

void UserBtnsForm::OKBtn_Click() {
    Hide();
    emit OnUserBtnsChanged();
}

}  // namespace zelkit
