// frmDebug: the debug message window. A toolbar clears the list, switches logging to the program's
// log file and chooses whether an important message brings the window to the front; the message
// control below it is the user's debug window for as long as the program runs. The placement is
// kept per user through the settings store ("CVDebugWnd", value "PosWnd").
#pragma once
#include <QString>

#include "platform/com/comptr.h"
#include "forms/form.h"
#include "programs/debugwnd/placement.h"

struct _CRegHelper;

namespace nvforms {
class Button;
class ImageList;
class Toolbar;
}  // namespace nvforms

namespace zkmsgwnd {
class ZkMsgWnd;
}

namespace debugwnd {

constexpr const char* kFormName = "frmDebug";
constexpr const char* kAppName = "CVDebugWnd";
constexpr const char* kPlacementValue = "PosWnd";

// The log file of the program: "CV700.LOG" in $XDG_STATE_HOME/norvale (by default
// ~/.local/state/norvale); the folder is made (0700) when missing. Empty when neither names a
// folder (logging then fails with the log's error).
QString DebugLogPath();

class frmDebug : public nvforms::Form {
    Q_OBJECT
public:
    frmDebug();
    ~frmDebug() override;

    // A reference count of the window's own: Release unloads the window at 0 or below.
    int AddRef() { return ++m_refCount; }
    int Release();

    bool ShowImportant() const { return m_showImportant; }
    zkmsgwnd::ZkMsgWnd* ctlMsg() const { return m_ctlMsg; }
    nvforms::Toolbar* tbMain() const { return m_tbMain; }

    // The screen's work area in twips (right and bottom edges).
    static WorkArea CurrentWorkArea();

protected:
    void Form_Load() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Resize() override;

private:
    void buildImages();
    void buildToolbar();
    void setUpControl();
    void tbMain_ButtonClick(nvforms::Button* button);
    void ctlMsg_OnAddedImportantMsg();
    Placement storedPlacement() const;
    void savePlacement();

    nvcom::ComPtr<_CRegHelper> m_settings;
    nvforms::ImageList* m_images = nullptr;
    nvforms::Toolbar* m_tbMain = nullptr;
    zkmsgwnd::ZkMsgWnd* m_ctlMsg = nullptr;
    bool m_showImportant = true;
    int m_refCount = 0;
};

}  // namespace debugwnd
