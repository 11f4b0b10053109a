// The beeper dialog: the focused camera's beeper on or off, and how often it beeps on each read
// result, chosen in a list laid over the grid cell. Every change is written at once (no OK or
// Apply) and announced to the program with "UPDATEBEEP". One program-wide instance, opened with
// ShowChildWindow; it follows the focused camera through a command connection of its own.
#pragma once

#include "forms/controls.h"
#include "forms/gridview.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/setupwindow.h"

struct _Application;
struct _CommandConnection;
struct IDvASCIIConnection;
struct IDvCoordinator;

namespace zelkova {

class frmBeep final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmBeep();
    ~frmBeep() override;

protected:
    void Form_Load() override;
    void Form_Unload(int& Cancel) override;
    void Form_Resize() override;

private:
    // connection
    void onConnectionEvent(int dispid, const QVariantList& args);
    void m_conn_OnConnectionReset();
    void m_coord_OnBroadcastMessage(const QString& sender, const QString& message, const QString& param);
    bool isConnected() const;
    bool haveControl() const;
    // showing
    void AddResultRow(const char* name);
    int GridRowsHeight() const;
    void FitBeepColumn();
    void QueryBeepSettings();
    void ShowBeepSettings();
    void SetBeepEditable(bool b);
    void ShowBeepChoice(bool on);
    // edits
    void ApplyBeepSettings();
    void m_enable_Click();
    void m_grid_Click();
    void m_combo_Click();
    void m_combo_KeyDown(int& KeyCode, int Shift);
    void m_combo_LostFocus();

    nvcom::ComPtr<_CommandConnection> m_conn;
    zelkit::EventAdaptor m_connEvents;
    nvcom::ComPtr<IDvCoordinator> m_coord;
    zelkit::EventAdaptor m_coordEvents;
    nvcom::ComPtr<_Application> m_app;
    int m_editRow = 0;
    bool m_resizing = false;
    bool m_showing = false;  // the check box is being set from the camera's value

    nvforms::CheckBox* m_enable = nullptr;
    nvforms::Line* m_sep = nullptr;
    nvforms::GridView* m_grid = nullptr;
    nvforms::ComboBox* m_combo = nullptr;
};

}  // namespace zelkova
