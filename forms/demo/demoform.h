// The demonstration form: one of each control of the runtime and a menu, laid out in twips. The
// intrinsic controls stand in rows on the left, the common controls (toolbar, tab strip with the
// grid and the log pane, slider, progress bar) on the right; each row is one function, so more
// controls join as rows.
#pragma once

#include "forms/controls.h"
#include "forms/form.h"
#include "forms/menus.h"

namespace nvforms {
class Button;
}

namespace nvforms::demo {

inline constexpr const char* kDemoFormName = "frmDemo";
inline constexpr const char* kDemoTitle = "Forms Demo";

class DemoForm : public Form {
    Q_OBJECT
public:
    DemoForm();

    int ticks() const { return m_ticks; }

protected:
    void Form_Load() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;

private:
    int addToolbar();
    int addTitleRow(int top);
    int addTextRow(int top);
    int addButtonRow(int top);
    int addChoiceRow(int top);
    int addListRow(int top);
    int addFolderRow(int top);
    int addPictureRow(int top);
    void addMenus();
    // The right-hand column: the tab strip over the grid and the log, then slider and progress bar.
    void addViewColumn(int left, int top, int width);
    void addGrid(int left, int top, int width, int height);
    int addLevelRow(int left, int top, int width);
    void toolbarClicked(Button* button);
    void showPage();
    void status(const QString& text);
    // A line in the log pane.
    void log(const QString& text, unsigned oleColor);

    Label* m_status = nullptr;
    int m_ticks = 0;
};

// Registers the form under its name, so Forms::get loads it.
void RegisterDemoForm();
// What the program sets up before it loads the form: the program's title (which message boxes
// without a title of their own carry) and the form's registration.
void PrepareDemoProgram();

}  // namespace nvforms::demo
