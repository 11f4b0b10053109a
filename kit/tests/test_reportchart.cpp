// The report chart: a fresh start, the zoom levels and their buttons, the settings that keep the
// chart in use and the levels (through the registered settings store, read back from the
// registry), the columns each report adds, the axes and traces of both charts, and the layout.
#include <gtest/gtest.h>

#include <QImage>

#include <optional>
#include <string>
#include <vector>

#include "imageview/TimePlot.h"
#include "kit/reportchart.h"
#include "kit/tests/reportviews_testing.h"
#include "platform/com/cocreate.h"
#include "forms/labels.h"
#include "forms/tests/forms_testing.h"
#include "forms/toolbar.h"
#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"

namespace {

using zelkit::PLOT_RATE;
using zelkit::PLOT_TIME;
using zelkit::ReportChart;

// The key under HKEY_CURRENT_USER that SetUp deletes and that stored() and store() use, so the
// tests read and plant settings past the chart.
const char* const kSection = "SOFTWARE\\Norvale\\ZelkovaKit\\ReportChart";

// Starts each test with no stored chart settings and gives the tests short ways to the chart's
// models, buttons and registry values.
class ReportChartTest : public rvtest::ReportViewTest {
protected:
    // The override replaces the base fixture's SetUp, so it has to call it itself. The helper
    // library is registered next, because the chart reaches its settings through a registered
    // store. A fatal failure here keeps the test body from running.
    void SetUp() override {
        rvtest::ReportViewTest::SetUp();
        ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libzktalreghelper.so", "DllRegisterServer"), S_OK);
        // Charts write their levels and mode when they end, so without this a test would start
        // from whatever an earlier one left. The result is ignored, as the key need not exist yet.
        RegDeleteTree(HKEY_CURRENT_USER, kSection);
    }
    // An empty optional means the value is absent, which is not the same as an empty string that
    // was stored.
    static std::optional<std::string> stored(const char* name) {
        return nvreg::getString(HKEY_CURRENT_USER, kSection, name);
    }
    // A failed ASSERT in this helper returns from the helper only; the test is marked as failed
    // but goes on.
    static void store(const char* name, const char* value) {
        ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, kSection, name, value), ERROR_SUCCESS);
    }
    // The plot number is used as an index without a check, so pass only PLOT_RATE or PLOT_TIME.
    static const tamsynui::TimePlotModel& model(const ReportChart& c, int plot) {
        return c.Plot[static_cast<size_t>(plot)]->model();
    }
    static std::pair<double, double> range(const ReportChart& c, int plot) {
        return {model(c, plot).minPlot(), model(c, plot).maxPlot()};
    }
    // Looks the button up by key and uses it unchecked, so the key must be one the toolbar has.
    static bool enabled(const ReportChart& c, const char* key) { return c.Toolbar->Buttons(key)->Enabled(); }
    // Goes straight to the toolbar's pressed with the button, without a mouse event and without
    // looking at Enabled here. That lets the zoom test go on clicking beyond the first and last
    // level.
    static void click(ReportChart& c, const char* key) { c.Toolbar->pressed(c.Toolbar->Buttons(key)); }
};

// With no stored settings the chart in use is the rate chart and both charts are at level 1, the
// widest, so only zooming in is possible.
TEST_F(ReportChartTest, AFreshStartShowsTheRateChartAtItsWidestRange) {
    ReportChart chart;
    EXPECT_EQ(chart.plotInUse(), PLOT_RATE);
    // The chart is never shown here, so isVisible() would be false for both plots; isVisibleTo()
    // tells which one would appear if the chart were shown.
    EXPECT_TRUE(chart.Plot[PLOT_RATE]->isVisibleTo(&chart));
    EXPECT_FALSE(chart.Plot[PLOT_TIME]->isVisibleTo(&chart));
    EXPECT_TRUE(chart.Legend[PLOT_RATE]->Visible());
    EXPECT_FALSE(chart.Legend[PLOT_TIME]->Visible());
    EXPECT_EQ(range(chart, PLOT_RATE), std::make_pair(0.0, 102.0));
    EXPECT_EQ(range(chart, PLOT_TIME), std::make_pair(0.0, 1000.0));
    EXPECT_TRUE(enabled(chart, "zoomin"));
    EXPECT_FALSE(enabled(chart, "zoomout"));
    EXPECT_EQ(chart.Toolbar->Buttons("ratechart")->Value(), nvforms::tbrPressed);
    EXPECT_EQ(chart.Toolbar->Buttons("timechart")->Value(), nvforms::tbrUnpressed);
    struct ButtonRow {
        const char* key;
        const char* tip;
        const char* image;
    };
    for (const ButtonRow& b : {ButtonRow{"zoomin", "Zoom In", "plus"}, ButtonRow{"zoomout", "Zoom Out", "minus"},
                               ButtonRow{"ratechart", "Display Rate Data", "rate"},
                               ButtonRow{"timechart", "Display Timing Data", "clock"}}) {
        nvforms::Button* button = chart.Toolbar->Buttons(b.key);
        ASSERT_TRUE(button) << b.key;
        EXPECT_EQ(button->ToolTipText().toStdString(), b.tip);
        EXPECT_EQ(button->Image().key().toStdString(), b.image);
    }
    struct LegendRow {
        const nvforms::Label* label;
        const char* text;
    };
    for (const LegendRow& l : {LegendRow{chart.lblCycleTime, "Cycle Time"}, LegendRow{chart.lblReadTime, "Read Time"},
                               LegendRow{chart.lblAcqTime, "Acquire Time"}, LegendRow{chart.lblReadRate, "Read Rate"},
                               LegendRow{chart.lblRate20, "Rate Last 20"}})
        EXPECT_EQ(l.label->Caption().toStdString(), l.text);
}

// Compares axes and traces by position as well as by content, so a change in the order in which
// the chart adds them fails here too.
TEST_F(ReportChartTest, AxesAndTracesOfBothCharts) {
    ReportChart chart;
    struct AxisRow {
        int plot;
        std::vector<std::string> names;
    };
    // The names stand in list order, not by value: "25ms" and "50ms" follow "900ms".
    const AxisRow axes[] = {
        {PLOT_TIME, {"0ms", "100ms", "200ms", "300ms", "400ms", "500ms", "600ms", "700ms", "800ms", "900ms", "25ms", "50ms"}},
        {PLOT_RATE, {"0%", "10%", "20%", "30%", "40%", "50%", "60%", "70%", "80%", "90%", "100%"}},
    };
    for (const AxisRow& row : axes) {
        const auto& list = model(chart, row.plot).axes();
        std::vector<std::string> names;
        for (const auto& a : list) {
            names.push_back(a.name);
            EXPECT_EQ(a.color, 0x008080u) << a.name;
            EXPECT_EQ(a.style, 2) << a.name;
            // The name without its unit must equal the axis value: "100ms" loses two characters
            // and "100%" one, both giving "100". The choice relies on PLOT_RATE being 0 and
            // PLOT_TIME not.
            EXPECT_EQ(std::to_string(static_cast<int>(a.value)), a.name.substr(0, a.name.size() - (row.plot ? 2 : 1)));
        }
        EXPECT_EQ(names, row.names);
        EXPECT_EQ(model(chart, row.plot).step(), 10);
    }
    struct TraceRow {
        int plot;
        const char* name;
        unsigned color;
    };
    // Rows of one group must share a plot, because the loop takes the model from the first row.
    // Colours carry red in the low byte: 0x00FFFF is the yellow that the rendering test looks for
    // as QColor(255, 255, 0).
    const std::vector<std::vector<TraceRow>> traces = {
        {{PLOT_RATE, "ReadRate", 0x00FFFF}, {PLOT_RATE, "ReadRate20", 0x00FF00}},
        {{PLOT_TIME, "Cycle Time", 0x00FFFF}, {PLOT_TIME, "Decode Time", 0x00FF00}, {PLOT_TIME, "Acquire Time", 0x0000FF}},
    };
    for (const auto& rows : traces) {
        // The model() helper gives a const model, while traces() is called on a non-const one; the
        // cast is only for reading.
        auto& list = const_cast<tamsynui::TimePlotModel&>(model(chart, rows.front().plot)).traces();
        // Fatal, so that the indexing below stays inside the list.
        ASSERT_EQ(list.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(list[i].name, rows[i].name);
            EXPECT_EQ(list[i].color, rows[i].color) << rows[i].name;
        }
    }
}

// Three zoom-ins on the time chart give 0 to 300 ms and store "4"; more stop at level 6 with
// "zoomin" off; zoom-outs come back to level 1 with "zoomout" off. The rate chart keeps its level.
TEST_F(ReportChartTest, ZoomLevelsTheirButtonsAndTheirSettings) {
    ReportChart chart;
    click(chart, "timechart");
    EXPECT_EQ(chart.plotInUse(), PLOT_TIME);
    for (int i = 0; i < 3; ++i) click(chart, "zoomin");
    EXPECT_EQ(range(chart, PLOT_TIME), std::make_pair(0.0, 300.0));
    EXPECT_EQ(chart.zoomInfo(PLOT_TIME).zoomlev, 4);
    struct Step {
        const char* key;
        int clicks;
        double high;
        bool zoomIn, zoomOut;
    };
    // Each step goes on from the level the one before left. From level 4, six zoom-ins stop at 6
    // (100 ms), one zoom-out gives 5 (200 ms), ten more stop at 1 (1000 ms), and one zoom-in gives
    // 2 (500 ms).
    const Step steps[] = {
        {"zoomin", 6, 100, false, true},
        {"zoomout", 1, 200, true, true},
        {"zoomout", 10, 1000, true, false},
        {"zoomin", 1, 500, true, true},
    };
    for (const Step& s : steps) {
        for (int i = 0; i < s.clicks; ++i) click(chart, s.key);
        EXPECT_EQ(range(chart, PLOT_TIME), std::make_pair(0.0, s.high)) << s.key << " x" << s.clicks;
        EXPECT_EQ(enabled(chart, "zoomin"), s.zoomIn) << s.key << " x" << s.clicks;
        EXPECT_EQ(enabled(chart, "zoomout"), s.zoomOut) << s.key << " x" << s.clicks;
    }
    click(chart, "ratechart");
    click(chart, "zoomin");
    // The rate chart was still at level 1 and has just two levels, so a single click reaches the
    // last one and turns "zoomin" off.
    EXPECT_EQ(range(chart, PLOT_RATE), std::make_pair(50.0, 102.0));
    EXPECT_FALSE(enabled(chart, "zoomin"));
    EXPECT_TRUE(enabled(chart, "zoomout"));
    // The store writes when it is released: at the chart's end.
    EXPECT_EQ(stored("ZoomTime"), std::nullopt);
}

// "ZoomTime" = "4" is stored after three zoom-ins; "Mode" follows the chart in use; the next start
// shows the stored chart at its stored level.
TEST_F(ReportChartTest, TheChartInUseAndItsLevelSurviveARestart) {
    {
        // The inner block ends the chart before the registry is read, since its settings are
        // written only then.
        ReportChart chart;
        click(chart, "timechart");
        for (int i = 0; i < 3; ++i) click(chart, "zoomin");
    }
    EXPECT_EQ(stored("ZoomTime"), "4");
    // The rate level is written as well, though nothing changed it.
    EXPECT_EQ(stored("ZoomRate"), "1");
    EXPECT_EQ(stored("Mode"), "TIME");
    ReportChart next;
    EXPECT_EQ(next.plotInUse(), PLOT_TIME);
    EXPECT_TRUE(next.Plot[PLOT_TIME]->isVisibleTo(&next));
    EXPECT_EQ(next.Toolbar->Buttons("timechart")->Value(), nvforms::tbrPressed);
    EXPECT_EQ(range(next, PLOT_TIME), std::make_pair(0.0, 300.0));
    EXPECT_TRUE(enabled(next, "zoomout"));
}

// A stored level outside 1..levels (a hand edit) is clamped into the chart's levels; one that is no
// number at all ("1E400") is the first level.
TEST_F(ReportChartTest, ABadStoredLevelIsClamped) {
    struct Case {
        const char* zoomTime;
        const char* zoomRate;
        int time, rate;
    };
    // Halves round to the even number, so "2.5" and "1.5" both give 2. "99999999999" is too big
    // for a 32-bit integer but still a number, so it clamps to 6, while "1E400" is beyond the
    // range of a double and gives 1.
    const Case cases[] = {
        {"9", "7", 6, 2},         {"0", "-3", 1, 1},           {"abc", "", 1, 1},
        {"2.5", "1.5", 2, 2},     {"99999999999", "2", 6, 2},  {"1E400", "-1E400", 1, 1},
    };
    for (const Case& c : cases) {
        // The chart of the previous pass wrote its own levels and mode when it ended, so the
        // section is cleared before the next values are planted.
        RegDeleteTree(HKEY_CURRENT_USER, kSection);
        store("ZoomTime", c.zoomTime);
        store("ZoomRate", c.zoomRate);
        store("Mode", "TIME");
        ReportChart chart;
        EXPECT_EQ(chart.zoomInfo(PLOT_TIME).zoomlev, c.time) << c.zoomTime;
        EXPECT_EQ(chart.zoomInfo(PLOT_RATE).zoomlev, c.rate) << c.zoomRate;
        // Maps the level to its upper limit in ms, with level 1 at index 0: level 6 reads index 5,
        // which is 100.
        EXPECT_EQ(range(chart, PLOT_TIME).second, (std::vector<double>{1000, 500, 400, 300, 200, 100}[size_t(c.time - 1)]))
            << c.zoomTime;
    }
}

// Every report adds a column to the time chart; only a report with an image report adds one to the
// rate chart, also while the other chart is shown.
TEST_F(ReportChartTest, ReportsAddColumnsToTheirCharts) {
    ReportChart chart;
    camsim::CycleRecord rec = rvtest::distinctRecord();
    rec.TimeCycle = 40;
    rec.TimeDecode = 12;
    rec.TimeAcq = 8;
    // 97.5 and 90 have exact float values, so the comparisons with doubles below can be exact.
    rec.ReadRate = 97.5f;
    rec.ReadRateWorst = 90.0f;
    auto withImage = rvtest::reportOf(rec);
    auto imageless = rvtest::reportOf(rec);
    // Without its image report this record still carries the timings, so it counts for the time
    // chart alone.
    ASSERT_EQ(imageless->put_ReportImage(nullptr), S_OK);
    ASSERT_EQ(chart.NewRecord(withImage.get()), S_OK);
    ASSERT_EQ(chart.NewRecord(imageless.get()), S_OK);
    // The first two reports arrive while the rate chart is shown, the third while the time chart
    // is. Three columns on the time chart and two on the rate chart show that a hidden chart goes
    // on collecting.
    click(chart, "timechart");
    ASSERT_EQ(chart.NewRecord(withImage.get()), S_OK);
    EXPECT_EQ(model(chart, PLOT_TIME).history().size(), 3u);
    EXPECT_EQ(model(chart, PLOT_RATE).history().size(), 2u);
    // All three reports carry the same figures, so it does not matter which end of the history is
    // the newest.
    const auto& time = model(chart, PLOT_TIME).history().front();
    ASSERT_EQ(time.size(), 3u);
    EXPECT_EQ(time[0].value, 40);
    EXPECT_EQ(time[1].value, 12);
    EXPECT_EQ(time[2].value, 8);
    const auto& rate = model(chart, PLOT_RATE).history().front();
    ASSERT_EQ(rate.size(), 2u);
    EXPECT_EQ(rate[0].value, 97.5);
    EXPECT_EQ(rate[1].value, 90.0);
}

// Drives the chart through its dispatch interface, as a late-bound caller would: one id selects
// the plot and raises the signal exactly once, the other takes a report as an object argument and
// adds its column.
TEST_F(ReportChartTest, SelectPlotByDispatchIdRaisesOnSelectChart) {
    ReportChart chart;
    std::vector<int> selected;
    QObject::connect(&chart, &ReportChart::OnSelectChart, [&selected](int& c) { selected.push_back(c); });
    ASSERT_EQ(rvtest::invoke(chart.dispatch(), 0x60030007, {nvcom::Variant(LONG{PLOT_TIME})}), S_OK);
    EXPECT_EQ(chart.plotInUse(), PLOT_TIME);
    EXPECT_EQ(selected, std::vector<int>{PLOT_TIME});
    auto report = rvtest::reportOf(rvtest::distinctRecord());
    ASSERT_EQ(rvtest::invoke(chart.dispatch(), 0x60030006, {nvcom::Variant(static_cast<IDispatch*>(report.get()))}),
              S_OK);
    EXPECT_EQ(model(chart, PLOT_TIME).history().size(), 1u);
}

// Each chart fills the control under the toolbar, its legend right under it.
TEST_F(ReportChartTest, LayoutAndRendering) {
    ReportChart chart;
    chart.resize(500, 300);
    // Qt holds back the resize event of a hidden widget until it is shown, so the geometry is read
    // only after this.
    chart.show();
    // Only one of the charts is visible, but the hidden one must be laid out too.
    for (int plot : {PLOT_RATE, PLOT_TIME}) {
        const QRect p = chart.Plot[static_cast<size_t>(plot)]->geometry();
        const QRect l = chart.Legend[static_cast<size_t>(plot)]->geometry();
        EXPECT_EQ(p.top(), chart.Toolbar->height());
        EXPECT_GE(p.top(), 22);  // a row of buttons
        EXPECT_EQ(p.width(), 500);
        EXPECT_EQ(l.top(), p.bottom() + 1);
        // QRect::bottom() is top + height - 1, so the last row of a control 300 high is 299.
        EXPECT_EQ(l.bottom(), 299);
    }
    for (int i = 0; i < 30; ++i) {
        camsim::CycleRecord rec = rvtest::distinctRecord();
        // The rates run from 60 to 89 and the second trace from 50 to 79, all inside the 0 to 102
        // of the first level, so the lines fall within the plot.
        rec.ReadRate = 60.0f + i;
        rec.ReadRateWorst = 50.0f + i;
        ASSERT_EQ(chart.NewRecord(rvtest::reportOf(rec).get()), S_OK);
    }
    const QImage img = formstest::shot(&chart, "reportchart_rate.png");
    EXPECT_TRUE(formstest::anyPixelNear(img, chart.Plot[PLOT_RATE]->geometry(), QColor(255, 255, 0), 30));
}

}  // namespace
