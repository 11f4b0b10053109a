// ReportChart: two strip charts of the reports handed to NewRecord, one shown at a time: the rate
// chart (read rate and worst read rate, percent) and the time chart (cycle, decode and acquisition
// times, milliseconds). The toolbar switches charts and zooms the vertical range through fixed
// levels; the chart in use and both levels live in section "ReportChart" of the settings of
// "ZelkovaKit". The charts are TimePlot controls, called by dispatch id.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>

#include "platform/com/comptr.h"
#include "forms/comvalue.h"
#include "settingsstore/zktalreghelper.h"
#include "tamsyn/IDvCycleReport.h"

namespace nvforms {
class Button;
class Frame;
class ImageList;
class Label;
class Toolbar;
}  // namespace nvforms

namespace tamsynui {
class TimePlot;
}  // namespace tamsynui

namespace nvcom {
class DispatchTable;
}  // namespace nvcom
namespace nvforms {
template <class C>
class DispatchFacadeBuilder;
}  // namespace nvforms

namespace zelkit {

enum EnumPlots : std::int32_t { PLOT_RATE = 0, PLOT_TIME = 1 };

// Trace ids of the time chart, of the rate chart, and of the photometry chart (declared, unused).
struct TIMECURVESTYPE {
    std::int16_t timecycle = 0;
    std::int16_t timedecode = 0;
    std::int32_t timeacq = 0;
};
struct RATECURVESTYPE {
    std::int16_t readrate = 0;
    std::int16_t readrate20 = 0;
};
struct PHOTOCURVESTYPE {
    std::int16_t Exposure = 0;
    std::int16_t Gain = 0;
};

constexpr int kMaxZoomLevels = 10;
struct PLOTZOOMINFO {
    std::array<double, kMaxZoomLevels> lowzooms{};
    std::array<double, kMaxZoomLevels> hizooms{};
    std::int16_t zoomlev = 1;     // 1-based
    std::int16_t numzoomlev = 0;  // levels in use
};

class ReportChart : public QWidget {
    Q_OBJECT
public:
    explicit ReportChart(QWidget* parent = nullptr);
    // Stores both zoom levels once more; the settings reach the store when it is released.
    ~ReportChart() override;

    // Adds a column to the time chart, and to the rate chart when the report has an image report.
    // S_OK, or the failure of a report member (with error information).
    HRESULT NewRecord(IDvCycleReport* objReport);
    // Shows chart nPlot, stores the mode and raises OnSelectChart.
    void SelectPlot(int& nPlot);

    // The control by dispatch id: NewRecord, SelectPlot.
    IDispatch* dispatch();
    // Its members, one list for the facade and for the type library's _ReportChart.
    static nvforms::DispatchFacadeBuilder<ReportChart> facadeMembers();

    // The controls, by their names (index PLOT_RATE / PLOT_TIME).
    nvforms::Toolbar* Toolbar = nullptr;
    nvforms::ImageList* ImageList = nullptr;
    std::array<tamsynui::TimePlot*, 2> Plot{};
    std::array<nvforms::Frame*, 2> Legend{};
    nvforms::Label* lblReadRate = nullptr;
    nvforms::Label* lblRate20 = nullptr;
    nvforms::Label* lblCycleTime = nullptr;
    nvforms::Label* lblReadTime = nullptr;
    nvforms::Label* lblAcqTime = nullptr;

    std::int32_t plotInUse() const { return m_plotInUse; }
    const PLOTZOOMINFO& zoomInfo(std::int32_t plot) const { return m_zoom[static_cast<size_t>(plot)]; }

signals:
    void OnSelectChart(int& Chart);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildToolbar();
    void BuildLegends();
    void InitTimePlot();
    void InitRatePlot();
    std::int16_t storedLevel(const char* key, std::int16_t levels);
    void Toolbar_ButtonClick(nvforms::Button* button);
    void StoreZoomLevels();
    void ApplyZoom();
    void UpdateZoomButtons();
    void LayoutControls();
    void NewRecordOrRaise(IDvCycleReport* objReport);
    void NewRecordByDispatch(const nvcom::ComPtr<IDispatch>& objReport);
    void SelectPlotByDispatch(int nPlot);
    // Member id of chart plot, arguments in natural order; the result, or an empty value.
    nvcom::Variant callPlot(std::int32_t plot, DISPID id, std::vector<nvcom::Variant> args = {});
    void setSetting(const char* key, const std::string& value);
    std::string setting(const char* key, const char* defaultValue);

    std::array<nvforms::ComRef, 2> m_plotCalls;
    std::array<PLOTZOOMINFO, 2> m_zoom{};
    TIMECURVESTYPE m_timeCurves;
    RATECURVESTYPE m_rateCurves;
    PHOTOCURVESTYPE m_photoCurves;
    std::int32_t m_plotInUse = PLOT_RATE;
    nvcom::ComPtr<_CRegHelper> m_settings;
    nvcom::ComPtr<IDispatch> m_dispatch;
};

// _ReportChart as the type library describes it.
const nvcom::DispatchTable& ReportChartMembers();

// __ReportChart as the type library describes it.
const nvcom::DispatchTable& ReportChartEventTable();

}  // namespace zelkit
