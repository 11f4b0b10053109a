/*
 * Builds the form from one static description, binds its control arrays to members and its events
 * to handlers, then keeps each row's button in step with the row's command text. BuildForm has to
 * run first, since the icon loop, the load handler and the change handler use the pointers it
 * fills without testing them. OK and the close box both hide the form rather than unload it, so
 * the texts stay in the boxes; the signal is what tells the two apart.
 */
#include "kit/userbtnsform.h"

#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "forms/buttons.h"
#include "forms/formbuilder.h"
#include "forms/imagelist.h"
#include "forms/textbox.h"

namespace zelkit {

const char* const UserBtnsForm::kFormName = "UserBtnsForm";

namespace {

constexpr int kPicturePixels = 16;

// The picture of a row's button: its number on a small key.
QPixmap rowPicture(int index) {
    return nvforms::DrawnPixmap(kPicturePixels, nvforms::Antialias::Off, [index](QPainter& p) {
        p.setPen(QColor(40, 40, 120));
        p.setBrush(QColor(200, 210, 240));
        // The half-pixel offset puts the one-pixel outline on pixel centres: the sides run at 0.5
        // and 15.5, so the stroke fills pixels 0 and 15 and nothing is cut off at the edge.
        p.drawRoundedRect(QRectF(0.5, 0.5, kPicturePixels - 1, kPicturePixels - 1), 3, 3);
        p.drawText(QRect(0, 0, kPicturePixels, kPicturePixels), Qt::AlignCenter, QString::number(index + 1));
    });
}

}  // namespace

// Rows 420 twips apart; each picture button (360 square) is centred on its row's boxes (315 high).
const nvforms::FormSpec UserBtnsForm::kSpec{
    .name = "UserBtnsForm",
    .caption = "User Buttons",
    .clientWidth = 5520,
    .clientHeight = 3060,
    .rows = {
        {.name = "lblCommands", .kind = "Label", .text = "Commands", .rect = {600, 120, 2520, 255}},
        {.name = "lblToolTip", .kind = "Label", .text = "Tool Tip", .rect = {3240, 120, 2160, 255}},
        {.name = "BtnEnable(0)", .kind = "CommandButton", .rect = {120, 398, 360, 360}},
        {.name = "Commands(0)", .kind = "TextBox", .rect = {600, 420, 2520, 315}},
        {.name = "TTText(0)", .kind = "TextBox", .rect = {3240, 420, 2160, 315}},
        {.name = "BtnEnable(1)", .kind = "CommandButton", .rect = {120, 818, 360, 360}},
        {.name = "Commands(1)", .kind = "TextBox", .rect = {600, 840, 2520, 315}},
        {.name = "TTText(1)", .kind = "TextBox", .rect = {3240, 840, 2160, 315}},
        {.name = "BtnEnable(2)", .kind = "CommandButton", .rect = {120, 1238, 360, 360}},
        {.name = "Commands(2)", .kind = "TextBox", .rect = {600, 1260, 2520, 315}},
        {.name = "TTText(2)", .kind = "TextBox", .rect = {3240, 1260, 2160, 315}},
        {.name = "BtnEnable(3)", .kind = "CommandButton", .rect = {120, 1658, 360, 360}},
        {.name = "Commands(3)", .kind = "TextBox", .rect = {600, 1680, 2520, 315}},
        {.name = "TTText(3)", .kind = "TextBox", .rect = {3240, 1680, 2160, 315}},
        {.name = "BtnEnable(4)", .kind = "CommandButton", .rect = {120, 2078, 360, 360}},
        {.name = "Commands(4)", .kind = "TextBox", .rect = {600, 2100, 2520, 315}},
        {.name = "TTText(4)", .kind = "TextBox", .rect = {3240, 2100, 2160, 315}},
        {.name = "OKBtn", .kind = "CommandButton", .text = "OK", .rect = {4200, 2580, 1200, 375}},
    }};

UserBtnsForm::UserBtnsForm() {
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"Commands", "Change", &UserBtnsForm::Commands_Change},
                           {"OKBtn", "Click", &UserBtnsForm::OKBtn_Click},
                           {"BtnEnable", &UserBtnsForm::m_btnEnable},
                           {"Commands", &UserBtnsForm::m_commands},
                           {"TTText", &UserBtnsForm::m_ttText},
                           {"OKBtn", &UserBtnsForm::m_ok},
                       });
    // A button whose inner widget is not a QPushButton makes the cast null and goes without a
    // picture.
    for (int i = 0; i < kRows; ++i)
        if (auto* face = qobject_cast<QPushButton*>(m_btnEnable[i]->inner())) face->setIcon(QIcon(rowPicture(i)));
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
    // The spec gives the command boxes no text, so the buttons start disabled and Commands_Change
    // enables them row by row.
    for (nvforms::CommandButton* b : m_btnEnable) b->setEnabled(false);
}

void UserBtnsForm::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // Other reasons to unload pass with Cancel untouched, so this handler does not hold them up.
    if (UnloadMode != nvforms::vbFormControlMenu) return;
    Cancel = 1;
    Hide();
}

void UserBtnsForm::Commands_Change(int index) {
    // The text is not trimmed, so a single space enables the button. The index is used unchecked:
    // it comes from the control array that raised the event.
    m_btnEnable[index]->setEnabled(!m_commands[index]->Text().isEmpty());
}

void UserBtnsForm::OKBtn_Click() {
    // Hidden first, so a directly connected slot already runs with the form off the screen.
    Hide();
    emit OnUserBtnsChanged();
}

}  // namespace zelkit
