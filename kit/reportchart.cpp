/*
 * Charts cycle reports on two plots that share one area, one for read rates and one for timings,
 * each with its legend. The constructor builds the widgets, opens the settings store and restores
 * the zoom levels and the mode; later changes go back through setSetting. A report passed to
 * NewRecord feeds the timing plot and, if it carries an image, the rate plot, whichever is
 * visible. All drawing commands go through callPlot, which invokes a plot by dispatch id.
 * m_plotInUse decides which plot the zoom buttons act on.
 */
#include "kit/reportchart.h"

#include <QImage>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <exception>
#include <new>
#include <string>

#include "imageview/TimePlot.h"
#include "kit/classtable.h"
#include "kit/verifygrid_cells.h"
#include "kit/zelkit_ids.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "forms/core/lang.h"
#include "forms/core/twips.h"
#include "forms/dispatchfacade.h"
#include "forms/imagelist.h"
#include "forms/labels.h"
#include "forms/stringtable.h"
#include "forms/toolbar.h"
#include "settingsstore/zktalreghelper_ids.h"
#include "zelkit_strings.h"

namespace zelkit {

namespace {

enum : DISPID { kDispidChartNewRecord = 0x60030006, kDispidSelectPlot = 0x60030007 };

// The time plot's members called here.
enum PlotMember : DISPID {
    kPlotAddTrace = 1,
    kPlotStartNewData = 2,
    kPlotEndNewData = 3,
    kPlotNewData = 4,
    kPlotRefresh = 5,
    kPlotAddYAxis = 6,
    kPlotSetYRange = 8,
    kPlotSetXStep = 9,
};

// Legend captions in the library's string table.
enum ReportChartStringId : int {
    // The numbers must match the entries of zelkit_strings, where BuildLegends looks up the
    // captions.
    IDS_RC_CYCLE_TIME = 151,
    IDS_RC_READ_TIME = 152,
    IDS_RC_ACQ_TIME = 153,
    IDS_RC_READ_RATE = 154,
    IDS_RC_RATE_LAST20 = 155,
};

// Stored values are found by these strings, so renaming one makes the chart forget what was saved
// under it.
const char* const kSettingsApp = "ZelkovaKit";
const char* const kSettingsSection = "ReportChart";
const char* const kKeyZoomRate = "ZoomRate";
const char* const kKeyZoomTime = "ZoomTime";
const char* const kKeyMode = "Mode";
const char* const kModeRate = "RATE";
const char* const kModeTime = "TIME";

// Colours have red in the lowest byte: 0x00FFFF is full red and green, which is yellow, and
// 0x0000FF is red, not blue.
constexpr LONG kAxisColor = 0x008080;
constexpr LONG kAxisDotted = 2;
constexpr LONG kYellow = 0x00FFFF;
constexpr LONG kGreen = 0x00FF00;
constexpr LONG kAcqTimeColor = 0x0000FF;
constexpr LONG kXStep = 10;

// A twip is 1/1440 inch, so at 96 dpi a pixel is 15 twips and this height is 22 pixels.
constexpr int kLegendHeight = 330;  // twips
constexpr int kToolbarMarginPixels = 2;
constexpr int kLegendLine = 240;    // twips: the short coloured line beside a caption

// Ranges of the zoom levels, level 1 first.
struct Range {
    double low, high;
};
// The init methods copy these rows into the arrays of PLOTZOOMINFO, so a row added here must still
// fit there. The upper limit of 102 in the rate rows leaves a little room above the 100% line.
constexpr Range kTimeZooms[] = {{0, 1000}, {0, 500}, {0, 400}, {0, 300}, {0, 200}, {0, 100}};
constexpr Range kRateZooms[] = {{0, 102}, {50, 102}};

// SysAllocString copies the characters, so callers may pass a temporary string.
nvcom::Variant bstrArg(const std::string& s) {
    nvcom::Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s.c_str());
    return v;
}

// The toolbar's pictures, 16 x 16.
QImage toolbarPicture(const char* key) {
    // Made a std::string so that the comparisons below look at the text; == on two char pointers
    // would compare addresses.
    const std::string k = key;
    return nvforms::DrawnImage(16, nvforms::Antialias::Off, [&k](QPainter& p) {
        p.setPen(QPen(Qt::black, 2));
        if (k == "plus" || k == "minus") p.drawLine(3, 8, 13, 8);
        if (k == "plus") p.drawLine(8, 3, 8, 13);
        if (k == "rate") {
            p.drawLine(2, 14, 14, 14);
            p.drawPolyline(QPolygon({QPoint(2, 11), QPoint(6, 6), QPoint(9, 9), QPoint(14, 3)}));
        }
        if (k == "clock") {
            p.drawEllipse(2, 2, 12, 12);
            p.drawLine(8, 8, 8, 4);
            p.drawLine(8, 8, 11, 8);
        }
    });
}

}  // namespace

ReportChart::ReportChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ReportChart"));
    BuildToolbar();
    for (int i = 0; i < 2; ++i) {
        auto* plot = new tamsynui::TimePlot(this);
        plot->setObjectName(nvforms::ArrayElementName(QStringLiteral("Plot"), i));
        Plot[static_cast<size_t>(i)] = plot;
        m_plotCalls[static_cast<size_t>(i)] = tamsynui::MakeTimePlotFacade(plot);
    }
    BuildLegends();
    nvcom::createByClsid(CLSID_CRegHelper, &m_settings);
    // Without a store the chart still works: setting returns its defaults and setSetting does
    // nothing.
    if (m_settings && FAILED(m_settings->Create(nvcom::Bstr(kSettingsApp)))) m_settings = nullptr;
    m_zoom[PLOT_RATE].zoomlev = 1;
    m_zoom[PLOT_TIME].zoomlev = 1;
    // Both init calls read stored levels, so the store must be open by now, and they fill the zoom
    // tables that ApplyZoom indexes further down.
    InitTimePlot();
    InitRatePlot();
    int chart = PLOT_RATE;
    // The rate chart is the default when nothing is stored; any stored text other than RATE
    // selects the timing chart.
    if (setting(kKeyMode, kModeRate) == kModeRate) {
        Toolbar->Buttons(QStringLiteral("ratechart"))->setValue(nvforms::tbrPressed);
    } else {
        Toolbar->Buttons(QStringLiteral("timechart"))->setValue(nvforms::tbrPressed);
        chart = PLOT_TIME;
    }
    // This also writes the mode back to the store and emits OnSelectChart, which no host can have
    // connected to yet.
    SelectPlot(chart);
    UpdateZoomButtons();
    ApplyZoom();
    resize(480, 320);
}

ReportChart::~ReportChart() {
    // Has to come before the release, while there is still a store to write to.
    StoreZoomLevels();
    m_settings = nullptr;  // its release writes the settings
}

void ReportChart::BuildToolbar() {
    ImageList = new nvforms::ImageList(this);
    ImageList->setObjectName(QStringLiteral("ImageList"));
    ImageList->setVisible(false);
    int position = 1;
    // The pictures are added under their keys before the buttons are made, because the button rows
    // name them by key. Positions count from 1.
    for (const char* key : {"plus", "minus", "rate", "clock"})
        ImageList->ListImages().Add(position++, QString::fromLatin1(key), toolbarPicture(key));
    Toolbar = new nvforms::Toolbar(this);
    Toolbar->setObjectName(QStringLiteral("Toolbar"));
    Toolbar->setImageList(ImageList);
    struct ButtonRow {
        const char* key;
        const char* tip;
        const char* image;
        int style;
    };
    // Toolbar_ButtonClick, UpdateZoomButtons and the constructor find the buttons by these keys,
    // so a key must be changed in all of these places.
    const ButtonRow rows[] = {
        {"zoomin", "Zoom In", "plus", nvforms::tbrDefault},
        {"zoomout", "Zoom Out", "minus", nvforms::tbrDefault},
        {"ratechart", "Display Rate Data", "rate", nvforms::tbrButtonGroup},
        {"timechart", "Display Timing Data", "clock", nvforms::tbrButtonGroup},
    };
    for (const ButtonRow& row : rows) {
        nvforms::Button* b = Toolbar->Buttons().Add(0, QString::fromLatin1(row.key), QString(), row.style,
                                                    nvforms::KeyOrIndex(QString::fromLatin1(row.image)));
        if (b) b->setToolTipText(QString::fromLatin1(row.tip));
    }
    connect(Toolbar, &nvforms::Toolbar::ButtonClick, this, &ReportChart::Toolbar_ButtonClick);
}

void ReportChart::BuildLegends() {
    // label is the address of the member to fill, which lets one loop create every caption. A null
    // address marks an unused place, as in the shorter rate row.
    struct Entry {
        nvforms::Label** label;
        const char* name;
        int id;
        unsigned color;
    };
    // The outer index is the plot's index, since SelectPlot shows Legend[i] together with Plot[i].
    // Each colour must equal the one given to the matching trace in InitRatePlot or InitTimePlot,
    // or the legend would point to the wrong curve.
    const Entry entries[2][3] = {
        {{&lblReadRate, "lblReadRate", IDS_RC_READ_RATE, kYellow}, {&lblRate20, "lblRate20", IDS_RC_RATE_LAST20, kGreen},
         {nullptr, nullptr, 0, 0}},
        {{&lblCycleTime, "lblCycleTime", IDS_RC_CYCLE_TIME, kYellow},
         {&lblReadTime, "lblReadTime", IDS_RC_READ_TIME, kGreen},
         {&lblAcqTime, "lblAcqTime", IDS_RC_ACQ_TIME, kAcqTimeColor}},
    };
    for (int i = 0; i < 2; ++i) {
        auto* frame = new nvforms::Frame(this, nvforms::ArrayElementName(QStringLiteral("Legend"), i));
        frame->Move(0, 0, 7200, kLegendHeight);
        Legend[static_cast<size_t>(i)] = frame;
        int left = 120;
        for (const Entry& e : entries[i]) {
            if (!e.label) continue;
            auto* line = new nvforms::Label(frame, QString::fromLatin1(e.name) + QStringLiteral("Line"));
            // The line is 30 twips high and starts at 330 / 2 - 15 = 150, so it lies centred in
            // the legend.
            line->Move(left, kLegendHeight / 2 - 15, kLegendLine, 30);
            line->setBackColor(e.color);
            auto* label = new nvforms::Label(
                frame, QString::fromLatin1(e.name),
                QString::fromStdString(nvforms::LoadResString(nvforms::tables::zelkit_strings, e.id)));
            label->Move(left + kLegendLine + 60, 45, 1500, kLegendHeight - 90);
            *e.label = label;
            // One entry takes 240 + 60 + 1500 + 120 = 1920 twips, so the entries start at 120,
            // 2040 and 3960.
            left += kLegendLine + 60 + 1500 + 120;
        }
    }
}

std::string ReportChart::setting(const char* key, const char* defaultValue) {
    if (!m_settings) return defaultValue;
    nvcom::Bstr value;
    // The default goes to the store as well and is returned here when the query fails, so callers
    // need no error path.
    if (FAILED(m_settings->QueryAppSetting(nvcom::Bstr(key), nvcom::Bstr(defaultValue), nvcom::Bstr(kSettingsSection),
                                           value.put())))
        return defaultValue;
    return value.str();
}

void ReportChart::setSetting(const char* key, const std::string& value) {
    if (m_settings) m_settings->SetAppSetting(nvcom::Bstr(key), nvcom::Bstr(value), nvcom::Bstr(kSettingsSection));
}

// A stored level outside 1..levels (a hand-edited setting) is clamped into it; one that is no
// number at all ("1E400") is the first level.
std::int16_t ReportChart::storedLevel(const char* key, std::int16_t levels) {
    const double value =
        nvforms::RoundHalfEven(nvforms::StoredNumber(setting(key, "1"), nvforms::StoredForm::Leading).value_or(1));
    // Clamped while still a double, because a large value would not fit the 16-bit result. With
    // six levels, a stored 70000 becomes 6 and a stored 0 becomes 1.
    return static_cast<std::int16_t>(std::clamp(value, 1.0, static_cast<double>(levels)));
}

// Sends one command to a plot's facade. plot is used as an index without a check, so it must be 0
// or 1. The call's status is not returned; a caller that needs the result must test its type
// first, as the trace lambdas do.
nvcom::Variant ReportChart::callPlot(std::int32_t plot, DISPID id, std::vector<nvcom::Variant> args) {
    // DISPPARAMS takes arguments last first, so a range given as {0, 1000} is sent as 1000, 0. The
    // plain VARIANT copies share their strings with args, which has to stay alive until Invoke
    // returns.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    nvcom::Variant result;
    m_plotCalls[static_cast<size_t>(plot)]->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr,
                                                   nullptr);
    return result;
}

void ReportChart::InitTimePlot() {
    PLOTZOOMINFO& z = m_zoom[PLOT_TIME];
    // The count is set before storedLevel uses it as the upper limit, which keeps the level inside
    // the table.
    z.numzoomlev = static_cast<std::int16_t>(std::size(kTimeZooms));
    z.zoomlev = storedLevel(kKeyZoomTime, z.numzoomlev);
    for (int i = 0; i < z.numzoomlev; ++i) {
        z.lowzooms[static_cast<size_t>(i)] = kTimeZooms[i].low;
        z.hizooms[static_cast<size_t>(i)] = kTimeZooms[i].high;
    }
    // This is the range of level 1. A restored level takes effect only in ApplyZoom, and only for
    // the plot in use.
    callPlot(PLOT_TIME, kPlotSetYRange, {nvcom::Variant(0.0), nvcom::Variant(1000.0)});
    callPlot(PLOT_TIME, kPlotSetXStep, {nvcom::Variant(LONG{kXStep})});
    auto axis = [this](int ms) {
        callPlot(PLOT_TIME, kPlotAddYAxis,
                 {bstrArg(std::to_string(ms) + "ms"), nvcom::Variant(LONG{kAxisColor}),
                  nvcom::Variant(static_cast<double>(ms)), nvcom::Variant(LONG{kAxisDotted})});
    };
    for (int ms = 0; ms <= 900; ms += 100) axis(ms);
    // At the closest zoom, 0 to 100 ms, only the lines at 0 and 100 of the regular steps would
    // fall in range; 25 and 50 add two between them.
    axis(25);
    axis(50);
    // The plot answers with the id of the new trace, which NewRecordOrRaise sends along with each
    // value. If no integer comes back, the id is -1.
    auto trace = [this](const char* name, LONG color) {
        const nvcom::Variant id = callPlot(PLOT_TIME, kPlotAddTrace, {bstrArg(name), nvcom::Variant(color)});
        return id.vt == VT_I4 ? id.lVal : -1;
    };
    m_timeCurves.timecycle = static_cast<std::int16_t>(trace("Cycle Time", kYellow));
    m_timeCurves.timedecode = static_cast<std::int16_t>(trace("Decode Time", kGreen));
    m_timeCurves.timeacq = trace("Acquire Time", kAcqTimeColor);
}

void ReportChart::InitRatePlot() {
    PLOTZOOMINFO& z = m_zoom[PLOT_RATE];
    z.numzoomlev = static_cast<std::int16_t>(std::size(kRateZooms));
    z.zoomlev = storedLevel(kKeyZoomRate, z.numzoomlev);
    for (int i = 0; i < z.numzoomlev; ++i) {
        z.lowzooms[static_cast<size_t>(i)] = kRateZooms[i].low;
        z.hizooms[static_cast<size_t>(i)] = kRateZooms[i].high;
    }
    callPlot(PLOT_RATE, kPlotSetYRange, {nvcom::Variant(0.0), nvcom::Variant(102.0)});
    callPlot(PLOT_RATE, kPlotSetXStep, {nvcom::Variant(LONG{kXStep})});
    // Eleven lines, 0% to 100%; at zoom level 2, which starts at 50, the six from 50% up remain in
    // range.
    for (int pct = 0; pct <= 100; pct += 10)
        callPlot(PLOT_RATE, kPlotAddYAxis,
                 {bstrArg(std::to_string(pct) + "%"), nvcom::Variant(LONG{kAxisColor}),
                  nvcom::Variant(static_cast<double>(pct)), nvcom::Variant(LONG{kAxisDotted})});
    auto trace = [this](const char* name, LONG color) {
        const nvcom::Variant id = callPlot(PLOT_RATE, kPlotAddTrace, {bstrArg(name), nvcom::Variant(color)});
        return static_cast<std::int16_t>(id.vt == VT_I4 ? id.lVal : -1);
    };
    m_rateCurves.readrate = trace("ReadRate", kYellow);
    m_rateCurves.readrate20 = trace("ReadRate20", kGreen);
}

// Gives direct callers an HRESULT in place of an exception; NewRecordByDispatch turns a failure
// back into an exception.
HRESULT ReportChart::NewRecord(IDvCycleReport* objReport) {
    return nvforms::ReportingErrors([&] { NewRecordOrRaise(objReport); });
}

void ReportChart::NewRecordOrRaise(IDvCycleReport* r) {
    if (!r) throw nvforms::RuntimeError(nvforms::kErrObjectNotSet);
    // All three values are read before the plot is told to start, so an exception while reading
    // cannot leave a data set begun but not ended.
    const double cycle = readValue(r, &IDvCycleReport::get_TimeCycle);
    const double decode = readValue(r, &IDvCycleReport::get_TimeDecode);
    const double acq = readValue(r, &IDvCycleReport::get_TimeAcq);
    callPlot(PLOT_TIME, kPlotStartNewData);
    callPlot(PLOT_TIME, kPlotNewData, {nvcom::Variant(LONG{m_timeCurves.timecycle}), nvcom::Variant(cycle)});
    callPlot(PLOT_TIME, kPlotNewData, {nvcom::Variant(LONG{m_timeCurves.timedecode}), nvcom::Variant(decode)});
    callPlot(PLOT_TIME, kPlotNewData, {nvcom::Variant(LONG{m_timeCurves.timeacq}), nvcom::Variant(acq)});
    callPlot(PLOT_TIME, kPlotEndNewData);
    nvcom::ComPtr<IDvImageReport> image;
    check(r->get_ReportImage(image.put()));
    // A report without an image adds to the timing plot only, so the two plots may hold different
    // numbers of points.
    if (!image) return;
    const double rate = readValue(r, &IDvCycleReport::get_ReadRate);
    const double worst = readValue(r, &IDvCycleReport::get_ReadRateWorst);
    callPlot(PLOT_RATE, kPlotStartNewData);
    callPlot(PLOT_RATE, kPlotNewData, {nvcom::Variant(LONG{m_rateCurves.readrate}), nvcom::Variant(rate)});
    callPlot(PLOT_RATE, kPlotNewData, {nvcom::Variant(LONG{m_rateCurves.readrate20}), nvcom::Variant(worst)});
    callPlot(PLOT_RATE, kPlotEndNewData);
}

void ReportChart::SelectPlot(int& nPlot) {
    for (int i = 0; i < 2; ++i) {
        // Any number other than 0 or 1 hides both plots and both legends.
        Plot[static_cast<size_t>(i)]->setVisible(i == nPlot);
        Legend[static_cast<size_t>(i)]->setVisible(i == nPlot);
    }
    // The selection is recorded and stored before the signal goes out, so a handler that asks the
    // chart sees the new state.
    m_plotInUse = nPlot;
    setSetting(kKeyMode, nPlot == PLOT_RATE ? kModeRate : kModeTime);
    emit OnSelectChart(nPlot);
}

void ReportChart::Toolbar_ButtonClick(nvforms::Button* button) {
    if (!button) return;
    const QString key = button->Key();
    // Bound before the key is examined, so a zoom click changes the level of the plot in use at
    // that moment. Each plot keeps its own level while the other is shown.
    PLOTZOOMINFO& z = m_zoom[static_cast<size_t>(m_plotInUse == PLOT_TIME ? PLOT_TIME : PLOT_RATE)];
    if (key == QLatin1String("zoomin")) {
        // At the last level, 6 for timings and 2 for rates, a further click changes nothing.
        // Zooming out stops at 1 in the same way, which keeps zoomlev - 1 a valid index.
        if (z.zoomlev < z.numzoomlev) ++z.zoomlev;
        StoreZoomLevels();
    } else if (key == QLatin1String("zoomout")) {
        if (z.zoomlev >= 2) --z.zoomlev;
        StoreZoomLevels();
    } else if (key == QLatin1String("ratechart")) {
        int plot = PLOT_RATE;
        SelectPlot(plot);
    } else if (key == QLatin1String("timechart")) {
        int plot = PLOT_TIME;
        SelectPlot(plot);
    }
    // Needed after a switch as well as after a zoom, because the newly shown plot has its own
    // range and its own limits for the buttons.
    ApplyZoom();
    UpdateZoomButtons();
}

void ReportChart::StoreZoomLevels() {
    setSetting(kKeyZoomRate, std::to_string(m_zoom[PLOT_RATE].zoomlev));
    setSetting(kKeyZoomTime, std::to_string(m_zoom[PLOT_TIME].zoomlev));
}

void ReportChart::ApplyZoom() {
    // SelectPlotByDispatch passes on whatever number a host gives, and without this test it would
    // index outside m_zoom.
    if (m_plotInUse != PLOT_RATE && m_plotInUse != PLOT_TIME) return;
    const PLOTZOOMINFO& z = m_zoom[static_cast<size_t>(m_plotInUse)];
    // Levels count from 1 and the arrays from 0: level 2 of the rate plot reads index 1, the range
    // 50 to 102.
    const size_t level = static_cast<size_t>(z.zoomlev - 1);
    callPlot(m_plotInUse, kPlotSetYRange, {nvcom::Variant(z.lowzooms[level]), nvcom::Variant(z.hizooms[level])});
    callPlot(m_plotInUse, kPlotRefresh);
}

void ReportChart::UpdateZoomButtons() {
    if (m_plotInUse != PLOT_RATE && m_plotInUse != PLOT_TIME) return;
    const PLOTZOOMINFO& z = m_zoom[static_cast<size_t>(m_plotInUse)];
    // On the timing plot, level 1 allows only zooming in, level 6 only zooming out, and the levels
    // between allow both.
    Toolbar->Buttons(QStringLiteral("zoomin"))->setEnabled(z.zoomlev < z.numzoomlev);
    Toolbar->Buttons(QStringLiteral("zoomout"))->setEnabled(z.zoomlev >= 2);
}

void ReportChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutControls();
}

void ReportChart::LayoutControls() {
    // Sizes that do not fit (a control smaller than the toolbar and legend) are left as they were.
    // One row of buttons with the toolbar's margin above and below.
    const int toolbarHeight = nvforms::TwipsToPixelsY(Toolbar->ButtonHeight()) + 2 * kToolbarMarginPixels;
    Toolbar->setGeometry(0, 0, width(), toolbarHeight);
    // The hidden plot and legend are laid out too, so SelectPlot only has to change visibility.
    for (int i = 0; i < 2; ++i) {
        nvforms::Frame* legend = Legend[static_cast<size_t>(i)];
        const int legendHeight = nvforms::TwipsToPixelsY(legend->Height());
        // With a height of 320, a toolbar of 30 and a legend of 22 pixels, the plot gets 268 and
        // the legend starts at 298.
        const int plotHeight = height() - toolbarHeight - legendHeight;
        if (plotHeight < 0) continue;
        Plot[static_cast<size_t>(i)]->setGeometry(0, toolbarHeight, width(), plotHeight);
        // Move works in twips while setGeometry takes pixels, hence the conversions; the legend's
        // height is already in twips.
        legend->Move(0, nvforms::PixelsToTwipsY(toolbarHeight + plotHeight), nvforms::PixelsToTwipsX(width()),
                     legend->Height());
    }
}

void ReportChart::NewRecordByDispatch(const nvcom::ComPtr<IDispatch>& objReport) {
    nvcom::ComPtr<IDvCycleReport> report;
    // An object that is no cycle report is a type mismatch. A null object passes this test and is
    // reported by NewRecord as an object that is not set.
    if (objReport && FAILED(objReport->QueryInterface(IDvCycleReport::IID_, report.putVoid())))
        throw nvforms::RuntimeError(nvforms::kErrTypeMismatch);
    const HRESULT hr = NewRecord(report.get());
    if (FAILED(hr)) throw nvforms::RuntimeErrorFromHResult(hr);
}

// SelectPlot takes a reference, and the by-value parameter gives it a variable to bind to.
void ReportChart::SelectPlotByDispatch(int nPlot) { SelectPlot(nPlot); }

nvforms::DispatchFacadeBuilder<ReportChart> ReportChart::facadeMembers() {
    using Self = ReportChart;
    return std::move(nvforms::DispatchFacadeBuilder<Self>()
        .method("NewRecord", kDispidChartNewRecord, &Self::NewRecordByDispatch)
        .method("SelectPlot", kDispidSelectPlot, &Self::SelectPlotByDispatch));
}

IDispatch* ReportChart::dispatch() {
    if (!m_dispatch) {
        Server();  // the library that describes the facade's interface to hosts
        m_dispatch = nvforms::makeControlFacade(this, IID__ReportChart);
    }
    // The chart keeps the reference, so a caller that holds on to the pointer must add its own.
    return m_dispatch.get();
}

const nvcom::DispatchTable& ReportChartMembers() {
    return nvforms::memberListOf<ReportChart>().table();
}

// The chart goes by reference, as SelectPlot raises it.
const nvcom::DispatchTable& ReportChartEventTable() {
    constexpr DISPID kDispidOnSelectChart = 1;
    static const nvcom::DispatchTable t =
        nvcom::EventTableBuilder().event<LONG*>("OnSelectChart", kDispidOnSelectChart, {"Chart"}).build();
    return t;
}

}  // namespace zelkit
