// `UserBtnsForm`: the terminal's editor of its five user buttons. Each row has a picture button
// (`BtnEnable`, enabled only while the row's command is not empty), the command (`Commands`) and
// the tool tip (`TTText`); "OK" hides the editor and raises `OnUserBtnsChanged`. The close box
// only hides it: edits made so far are not applied.
#pragma once
#include "forms/core/formspec.h"
#include "forms/form.h"

namespace nvforms {
class CommandButton;
class TextBox;
}  // namespace nvforms

namespace zelkit {

class UserBtnsForm : public nvforms::Form {
    Q_OBJECT
public:
    static constexpr int kRows = 5;
    static const char* const kFormName;  // "UserBtnsForm"
    static const nvforms::FormSpec kSpec;

    UserBtnsForm();

    // The rows' controls, 0 to 4 (null outside).
    nvforms::CommandButton* BtnEnable(int index) const;
    nvforms::TextBox* Commands(int index) const;
    nvforms::TextBox* TTText(int index) const;
    nvforms::CommandButton* OKBtn() const { return m_ok; }

signals:
    void OnUserBtnsChanged();

protected:
    void Form_Load() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;

private:
    void Commands_Change(int index);
    void OKBtn_Click();

    nvforms::CommandButton* m_btnEnable[kRows] = {};
    nvforms::TextBox* m_commands[kRows] = {};
    nvforms::TextBox* m_ttText[kRows] = {};
    nvforms::CommandButton* m_ok = nullptr;
};

}  // namespace zelkit
