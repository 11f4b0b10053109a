// The decoder tuning window: the focused camera's decoder parameters on up to nine pages of a
// two-column grid (which pages and rows, and the checks of typed numbers, are tunetable.h's),
// changed in place through a list or a text box laid over the value cell, and the camera's own
// learn started, cancelled and undone from its toolbar. The program holds one instance, shown
// modeless and owned by the main window. It re-reads every parameter one second after it loads,
// after a learn and after an undo, and whenever its connection is bound anew.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "forms/comvalue.h"
#include "forms/controls.h"
#include "forms/core/formspec.h"
#include "kit/appsetting_interfaces.h"
#include "kit/commandoutcome.h"
#include "kit/connection_interfaces.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/setupwindow.h"
#include "programs/zelkova/setup/tunetable.h"

namespace nvforms {
class GridView;
class ImageList;
class TimerControl;
class Toolbar;
class Button;
}  // namespace nvforms

namespace zelkova {

class BasicTune final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    static constexpr int kUpdateDelayMs = 1000;
    static constexpr int kLearnDelayMs = 200;
    static constexpr long kCommandTimeoutMs = 500;

    BasicTune();
    ~BasicTune() override;

    // One row as the window holds it.
    struct TuneParam {
        std::string Command;
        std::string Caption;
        int16_t ParamIndex = 0;
    };
    struct TunePage {
        int16_t Count = 0;
        std::array<TuneParam, tune::kMaxRowsPerPage> Params;
    };

    // What a test reads.
    int page() const { return m_page; }
    _ReportConnection* connection() const { return m_conn.get(); }

protected:
    void Form_Load() override;
    void Form_Resize() override;
    void Form_Unload(int& Cancel) override;

private:
    // The table (basictune.cpp).
    void AddParamRow(int nPage, const std::string& szCommand, const std::string& szCaption, int16_t nParamIndex);
    TuneParam GetParam(int nPage, const std::string& szCaption) const;
    std::string GetParamCommand(int nPage, const std::string& szCaption) const;
    void ShowParamValues();
    void ShowEditBox(bool bShow, bool bRefresh);
    void ShowComboBox(bool bShow, bool bRefresh);
    void ShowSelectedPage();
    void FillComboRange(int nFrom, int nTo);
    void ScheduleUpdate();
    void LearnDone();
    int pagesInUse() const;
    nvforms::GridView* shownGrid() const;

    // Editing (basictune_edit.cpp).
    void Grid_Click(int Index);
    void Combo_Click();
    void Edit_KeyPress(int& KeyAscii);
    void Edit_Change();
    void Edit_Validate(bool& Cancel);
    void checkAndWriteEdit();
    void writeEdit(_Application* app);
    void ParamSelect_Click();

    // The camera (basictune_camera.cpp).
    void onConnEvent(int dispid, const QVariantList& args);
    void m_conn_OnConnectionReset();
    void reRead();
    void m_conn_OnNewRecord(const nvforms::ComRef& objReport);
    void m_conn_OnBroadcastMessage(const QString& sender, const QString& message);
    void Toolbar1_ButtonClick(nvforms::Button* Button);
    void LearnTimer_Timer();
    void UpdateTimer_Timer();
    bool isConnected() const;
    bool haveControl() const;
    nvcom::ComPtr<IDvASCIIConnection> ascii() const;
    _Application* mirror();
    // How a command went: answered in time, out on the line but not answered in time (the
    // camera may still take it), or not sent or refused (told in a box).
    enum class Sent { Answered, Unanswered, Failed };
    // What the last command told Unanswered went through.
    zelkit::CommandOutcome m_unanswered;
    Sent sendCommand(const char* command);
    void tellUnanswered(const char* command, const char* consequence);
    void broadcast(const char* message);
    std::string barcodeTypeName();
    std::vector<std::string> mirrorParams(const std::string& command) const;

    nvcom::ComPtr<_ReportConnection> m_conn;
    zelkit::EventAdaptor m_connEvents;
    nvcom::ComPtr<_Application> m_app;
    std::array<TunePage, tune::kPageCount> m_pages;
    int m_page = 0;
    int m_gridTop = 0;
    // A re-read waits for the camera with events running: a reset or tick inside it asks for one
    // more pass after it instead of nesting.
    bool m_reading = false;
    bool m_readAgain = false;
    // Selecting the cell's entry while the list is laid over it is no choice of the user's.
    bool m_placingCombo = false;
    // An Enter has written (or turned down) the box's text; a typed change or a new cell clears it.
    bool m_editTextDone = false;
    // The rows as built at load, for the choices a list row offers.
    std::vector<tune::PageDef> m_defs;

    nvforms::ImageList* ImageList1 = nullptr;
    nvforms::Toolbar* Toolbar1 = nullptr;
    nvforms::ComboBox* ParamSelect = nullptr;
    nvforms::GridView* Grid[tune::kPageCount] = {};
    nvforms::TextBox* Edit = nullptr;
    nvforms::ComboBox* Combo = nullptr;
    nvforms::TimerControl* LearnTimer = nullptr;
    nvforms::TimerControl* UpdateTimer = nullptr;
};

}  // namespace zelkova
