// The monitor windows the main window opens from its view toolbar and reopens at start: the
// terminal, the camera report with its statistics reset, the chart and the network overview. Each
// hosts one control of the kit, keeps it filling the window, and keeps its placement when it
// unloads; the report and chart windows follow the focused camera through a report connection of
// their own and show at most the latest record of each short period.
#pragma once

#include <QString>
#include <QVariantList>

#include "forms/comvalue.h"
#include "forms/core/formspec.h"
#include "forms/form.h"
#include "kit/connection_interfaces.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "tamsyn/IDvCycleReport.h"

namespace nvforms {
class Button;
class ImageList;
class TimerControl;
class Toolbar;
}  // namespace nvforms
namespace zelkit {
class Cameras;
class ReportChart;
class ReportGrid;
class Terminal;
}  // namespace zelkit

namespace zelkova {

// Whether the name is one of these windows.
bool IsMonitorName(const QString& name);
// Their tables in the registry of window tables, and each name's one instance with the runtime;
// a name that has a window registered already (a test's) keeps it.
void RegisterMonitorWindows();

// What the four share: the placement is kept when the window unloads (a failure of the settings
// store loses it, the unload goes on).
class MonitorForm : public nvforms::Form {
    Q_OBJECT
protected:
    void Form_Unload(int& Cancel) override;
};

class BasicTerminal final : public MonitorForm {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    BasicTerminal();

protected:
    void Form_Load() override;
    void Form_Resize() override;

private:
    zelkit::Terminal* ctl = nullptr;
};

// The report and chart windows' common part: their report connection, its events, the record
// waiting for the one-shot update timer.
class RecordMonitor : public MonitorForm {
    Q_OBJECT
public:
    ~RecordMonitor() override;
    // The window's own connection, for what a test watches of it.
    _ReportConnection* reportConnection() const { return m_rconn.get(); }

protected:
    // Creates the connection (it follows the focused camera at once) and sinks its events.
    void createConnection();
    // Lets the connection and the waiting record go; its events stop at once.
    void releaseConnection();
    bool isConnected() const;
    bool haveControl() const;

    virtual void m_rconn_OnNewRecord(const nvforms::ComRef& objReport) = 0;
    virtual void m_rconn_OnConnectionReset() {}
    virtual void m_rconn_OnControlStatusChanged() {}

    nvcom::ComPtr<_ReportConnection> m_rconn;
    nvcom::ComPtr<IDvCycleReport> m_waitingRecord;

private:
    void onConnectionEvent(int dispid, const QVariantList& args);

    zelkit::EventAdaptor m_events;
};

class BasicReport final : public RecordMonitor {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    static constexpr int kUpdateMs = 10;
    BasicReport();

protected:
    void Form_Load() override;
    void Form_Unload(int& Cancel) override;
    void Form_Resize() override;
    void m_rconn_OnNewRecord(const nvforms::ComRef& objReport) override;
    void m_rconn_OnConnectionReset() override;
    void m_rconn_OnControlStatusChanged() override;

private:
    void setDesignProperties();
    void UpdateTimer_Timer();
    void Toolbar1_ButtonClick(nvforms::Button* Button);
    void enableReset();
    void sizeToGrid();
    // The statistics reset and its control step (monitors_reset.cpp).
    void ResetStatistics();
    bool TakeControlForReset();
    // Sends a command of the reset; a refusal or an error is shown and gives false.
    bool sendResetCommand(const char* command);

    nvforms::ImageList* ImageList1 = nullptr;
    nvforms::Toolbar* Toolbar1 = nullptr;
    zelkit::ReportGrid* Grid = nullptr;
    nvforms::TimerControl* UpdateTimer = nullptr;
};

class BasicChart final : public RecordMonitor {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    static constexpr int kUpdateMs = 30;
    BasicChart();

protected:
    void Form_Load() override;
    void Form_Unload(int& Cancel) override;
    void Form_Resize() override;
    void m_rconn_OnNewRecord(const nvforms::ComRef& objReport) override;

private:
    void UpdateTimer_Timer();

    zelkit::ReportChart* Chart = nullptr;
    nvforms::TimerControl* UpdateTimer = nullptr;
};

class NetworkOverview final : public MonitorForm {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    NetworkOverview();

protected:
    void Form_Load() override;
    void Form_Resize() override;

private:
    void ctl_CameraListChanged();

    zelkit::Cameras* ctl = nullptr;
};

}  // namespace zelkova
