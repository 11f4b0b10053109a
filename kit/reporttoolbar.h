// ReportToolbar: a status strip for the focused camera. Its own ReportConnection follows the focus
// device; the latest report received is shown at the next 10 ms tick of ReportTimer (reports that
// arrive meanwhile replace each other, and do not push the tick back), as the cycle counters, the
// decoded text in Info and, when expanded, the decode and cycle times. For a serial camera the
// counters come from the device every 500 ms instead. SizeToggle switches between the one-line
// (contracted) and the two-row (expanded) layout and raises RecalcLayout for the host.
#pragma once

#include <QWidget>

#include <cstdint>

#include "kit/connection.h"
#include "platform/com/comptr.h"
#include "forms/comvalue.h"
#include "kit/eventadaptor.h"
#include "tamsyn/IDvCycleReport.h"

namespace nvforms {
class CommandButton;
class ImageList;
class Label;
class TimerControl;
}  // namespace nvforms

namespace nvcom {
class DispatchTable;
}  // namespace nvcom

namespace zelkit {

class ReportToolbar : public QWidget {
    Q_OBJECT
public:
    explicit ReportToolbar(QWidget* parent = nullptr);
    ~ReportToolbar() override;

    // The controls, by their names.
    nvforms::CommandButton* SizeToggle = nullptr;
    nvforms::Label* TotalLabel = nullptr;
    nvforms::Label* PassLabel = nullptr;
    nvforms::Label* FailLabel = nullptr;
    nvforms::Label* Total = nullptr;
    nvforms::Label* Pass = nullptr;
    nvforms::Label* Fail = nullptr;
    nvforms::Label* DecTimeLabel = nullptr;
    nvforms::Label* DecAveLabel = nullptr;
    nvforms::Label* CycleLabel = nullptr;
    nvforms::Label* DecTime = nullptr;
    nvforms::Label* DecAve = nullptr;
    nvforms::Label* CycleTime = nullptr;
    nvforms::Label* Info = nullptr;
    nvforms::TimerControl* HeartbeatTimer = nullptr;
    nvforms::TimerControl* ReportTimer = nullptr;
    nvforms::ImageList* ImageList = nullptr;

    bool contracted() const { return m_contracted; }
    // The picture key SizeToggle shows: "expand" or "contract".
    QString togglePicture() const { return m_togglePicture; }
    // The wrapper and the report waiting for the next tick (tests, the live check).
    _ReportConnection* connection() const { return m_conn.get(); }
    IDvCycleReport* lastReport() const { return m_lastReport.get(); }

    // The wrapper's events, as they arrive.
    void m_conn_OnNewRecord(const nvforms::ComRef& objReport);
    void m_conn_OnConnectionReset();

signals:
    void RecalcLayout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onConnectionEvent(int dispid, const QVariantList& args);
    void ReportTimer_Timer();
    void HeartbeatTimer_Timer();
    void SizeToggle_Click();
    void ShowReport();
    void ShowReportOrRaise();
    void ClearValues();
    void SetColors(bool passed);
    bool isSerial() const;
    void showPicture(const QString& key);
    void LayoutControls();

    nvcom::ComPtr<_ReportConnection> m_conn;
    zelkit::EventAdaptor m_events;
    nvcom::ComPtr<IDvCycleReport> m_lastReport;
    bool m_contracted = true;
    int m_expandedInfoHeight = 0;  // twips
    QString m_togglePicture;
    bool m_layingOut = false;
};

// __ReportToolbar as the type library describes it.
const nvcom::DispatchTable& ReportToolbarEventTable();

}  // namespace zelkit
