// `ZkStatusBar`: the status bar along the bottom of the main window. It shows the focused camera's
// cycle counters, the image cursor and the grey value under it, a status and an information
// message, two camera switches (beeper and target laser), a progress bar for long transfers and,
// while a trigger is awaited, a virtual trigger button with its banner. It holds no camera logic:
// the main window calls its members (also by dispatch id) and handles its two events.
#pragma once

#include <QString>
#include <QWidget>

#include "forms/core/formspec.h"
#include "platform/com/comptr.h"

struct IDispatch;

namespace nvforms {
class CommandButton;
class ImageList;
class Label;
class ProgressBar;
class Toolbar;
class Button;
template <class C>
class DispatchFacadeBuilder;
}  // namespace nvforms

namespace zelkova {

// The OLE system colours the messages take by default.
inline constexpr unsigned kButtonTextColor = 0x80000012u;
inline constexpr unsigned kButtonFaceColor = 0x8000000Fu;

class ZkStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit ZkStatusBar(QWidget* parent = nullptr);
    ~ZkStatusBar() override;

    static const nvforms::FormSpec kSpec;

    void SetCounts(int total, int pass, int fail);
    void SetCountLabels(const QString& total, const QString& pass, const QString& fail);
    void SetCountColors(unsigned total, unsigned pass, unsigned fail);
    void SetCursorPos(int x, int y);
    void SetGrayVal(int v);
    void ClearCursorInfo();
    void EnableToobarButtons(bool bEnable);
    void SetButtonState(const QString& key, bool bActive, bool bOption = false);
    void ShowProgress(bool bShow);
    void SetProgressPercent(short percent);
    void ClearCounts();
    void SetInfoMsg(const QString& sMsg, unsigned textColor = kButtonTextColor, unsigned bkColor = kButtonFaceColor);
    void SetStatusMsg(const QString& sMsg, unsigned textColor = kButtonTextColor, unsigned bkColor = kButtonFaceColor);
    QString StatusMsgText() const;
    void ShowWaitingForTrigger(bool bShow);
    void SetTriggerToolTip(const QString& s);

    // The control by dispatch id, as a host calls it late-bound; one member list for every facade.
    IDispatch* dispatch();
    static nvforms::DispatchFacadeBuilder<ZkStatusBar> facadeMembers();

signals:
    void OnSendVTrigger();
    void OnButtonPress(const QString& key);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void setDesign();
    void LayOut();
    // The message rule of the information and the status pane.
    void ShowMessage(nvforms::Label* pane, const QString& sMsg, unsigned textColor, unsigned bkColor);
    void SendVTrigger_Click();
    void TBar_ButtonClick(nvforms::Button* button);

    nvforms::Label* TotalLabel = nullptr;
    nvforms::Label* PassLabel = nullptr;
    nvforms::Label* FailLabel = nullptr;
    nvforms::Label* CursorLabel = nullptr;
    nvforms::Label* TotalField = nullptr;
    nvforms::Label* PassField = nullptr;
    nvforms::Label* FailField = nullptr;
    nvforms::Label* CursorField = nullptr;
    nvforms::Label* GrayField = nullptr;
    nvforms::Label* Info3 = nullptr;
    nvforms::Label* Info1 = nullptr;
    nvforms::Label* Info2 = nullptr;
    nvforms::CommandButton* SendVTrigger = nullptr;
    nvforms::Label* WaitTriggerMsg = nullptr;
    nvforms::Toolbar* TBar = nullptr;
    nvforms::ImageList* ImageList1 = nullptr;
    nvforms::ProgressBar* Progress = nullptr;

    bool m_waiting = false;
    bool m_layingOut = false;
    nvcom::ComPtr<IDispatch> m_dispatch;
};

// The status bar as a kind of the forms runtime's builder ("ZkStatusBar"); calling it again does nothing more.
void RegisterStatusBarKind();

}  // namespace zelkova
