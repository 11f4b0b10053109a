// The demonstration form: one of each control of the runtime and a menu, laid out in twips. Each
// row of the layout is one function, so more controls join as rows.
#pragma once

#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/menus.h"

namespace nvforms::demo {

inline constexpr const char* kDemoFormName = "frmDemo";

class DemoForm : public Form {
    Q_OBJECT
public:
    DemoForm();

    int ticks() const { return m_ticks; }

protected:
    void Form_Load() override;

private:
    int addTitleRow(int top);
    int addTextRow(int top);
    int addButtonRow(int top);
    int addChoiceRow(int top);
    int addListRow(int top);
    int addFolderRow(int top);
    int addPictureRow(int top);
    void addMenus();
    void status(const QString& text);

    Label* m_status = nullptr;
    int m_ticks = 0;
};

// Registers the form under its name, so Forms::get loads it.
void RegisterDemoForm();

}  // namespace nvforms::demo
