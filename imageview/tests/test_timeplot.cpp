// The time plot: value rows, a digital trace's scale, the history's bound, visibility by id kind,
// the refused calls, and what a paint shows (newest set on the left, events, axes, hidden items).
#include <cmath>

#include "imageview/TimePlot.h"
#include "imageview/tests/imageview_testing.h"
#include "platform/com/dispatch.h"
#include "forms/core/runtimeerror.h"

using ivtest::countNear;
using tamsynui::TimePlot;
using tamsynui::TimePlotModel;

namespace {

const QColor kPlotBack(0, 30, 0);  // 0x001E00
// OLE colours keep red in the low byte and blue in the third, so 0x0000FF is red here while the
// QColor values below take red first. Swapping the two orders would turn the red checks blue.
constexpr int kOleRed = 0x0000FF, kOleBlue = 0xFF0000, kOleWhite = 0xFFFFFF;

// The size is fixed before the plot is shown, because the rows and columns the tests check are
// worked out from it. The caller owns the widget and must keep it alive while taking pictures.
std::unique_ptr<TimePlot> shownPlot(int w, int h) {
    auto p = std::make_unique<TimePlot>();
    p->resize(w, h);
    p->show();
    return p;
}

// The rows holding colour c in column x.
std::vector<int> rowsOf(const QImage& img, int x, QColor c) {
    // Colours must match exactly and rows are gathered from the top down, so a result can be
    // compared with a literal list, or its size with the full height.
    std::vector<int> rows;
    for (int y = 0; y < img.height(); ++y)
        if (img.pixelColor(x, y) == c) rows.push_back(y);
    return rows;
}

}  // namespace

// At height 200 over 0 to 100 a unit is two rows, counted up from row 200. The offset is truncated
// before it is subtracted: 99.9 gives 199.8, then 199, so row 1, and 0.1 gives 0.2, then 0, so row
// 200.
TEST(TimePlotRows, ValueToRowAtHeight200) {
    // The huge values check both clamps. 1e300 is held to 134217727 and then taken from 200. For
    // -1e300 the subtraction would give 134217927, so the result is held to the limit again. NaN
    // and infinity have no row at all.
    const struct {
        double v;
        std::optional<int> row;
    } cases[] = {{50, 100},    {0, 200},   {100, 0},        {25, 150},         {150, -100},
                 {-50, 300},   {99.9, 1},  {0.1, 200},      {1e300, 200 - 134217727}, {-1e300, 134217727},
                 {std::nan(""), std::nullopt}, {INFINITY, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(tamsynui::PlotRow(c.v, 200, 0, 100), c.row) << c.v;
    // With 10 at the bottom and 0 at the top the factor is 200 / -10 = -20, and -20 * (5 - 10) =
    // 100 rows up from 200.
    EXPECT_EQ(tamsynui::PlotRow(5, 200, 10, 0), 100) << "a range may run downwards";
}

TEST(TimePlotAxisCaptions, StayInsideThePlotAndNeverCoverEachOther) {
    using Rows = std::vector<std::optional<int>>;
    // Captions 11 pixels tall in a plot 200 high: the last visible row is 198, so a caption's top is at
    // most 188.
    const struct {
        const char* what;
        Rows rows;
        Rows tops;
    } cases[] = {
        {"below its line where it fits", {0, 100}, {0, 100}},
        {"above its line near the bottom", {190, 100}, {179, 100}},
        {"the minimum's line, on the frame", {200}, {188}},
        {"a later axis too close to an earlier one gets none", {200, 195, 190, 150}, {188, std::nullopt, std::nullopt, 150}},
        {"the other side of its line when its place is taken", {200, 180}, {188, 169}},
        {"axes outside the range get none", {-5, 201, 120}, {std::nullopt, std::nullopt, 120}},
        {"an axis not drawn holds no place", {std::nullopt, 100, 105}, {std::nullopt, 100, std::nullopt}},
    };
    // In the crowded case row 200 takes top 188. Row 195 could use 184 or 188 and row 190 could
    // use 179 or 188, but each of these overlaps 188 to 198, so both go without, while 150 is
    // free. In the {200, 180} case top 180 would reach row 190, so the caption moves up to 169 and
    // ends at 179.
    for (const auto& c : cases) EXPECT_EQ(tamsynui::PlaceAxisCaptions(c.rows, 11, 200), c.tops) << c.what;
    // The last possible top would be 8 - 1 - 11 = -4, so there is no place even for a line inside
    // the plot.
    EXPECT_EQ(tamsynui::PlaceAxisCaptions({5}, 11, 8), Rows{std::nullopt}) << "a plot lower than a caption shows none";
}

TEST(TimePlotModelRules, HistoryKeepsTheNewest2048Sets) {
    TimePlotModel m;
    LONG id = -1;
    ASSERT_EQ(m.AddTrace("rate", 0, false, &id), S_OK);
    // One set more than the history holds, each carrying its own number, so the value at either
    // end tells which set was dropped.
    for (int k = 1; k <= 2049; ++k) {
        m.StartNewData();
        ASSERT_EQ(m.NewData(id, k), S_OK);
        m.EndNewData();
    }
    ASSERT_EQ(m.history().size(), 2048u);
    EXPECT_EQ(m.history().front().front().value, 2049) << "newest first";
    EXPECT_EQ(m.history().back().front().value, 2) << "the first set is gone";
}

// Each kind counts from its own base, 0, 500 or 1000, so an id alone tells which list it belongs
// to. One pair of visibility calls can therefore serve all three.
TEST(TimePlotModelRules, IdsByKindAndVisibility) {
    TimePlotModel m;
    LONG trace = -1, axis = -1, label = -1;
    ASSERT_EQ(m.AddTrace("t", 0, false, &trace), S_OK);
    ASSERT_EQ(m.AddYAxis("", 0, 50, 0, &axis), S_OK);
    ASSERT_EQ(m.AddLabel(1, 2, "L", 9, 0, 0, false, false, &label), S_OK);
    EXPECT_EQ(trace, 0);
    EXPECT_EQ(axis, 500);
    EXPECT_EQ(label, 1000);
    EXPECT_EQ(tamsynui::AxisCaption(m.axes()[0]), "50") << "an unnamed axis shows its value";
    for (LONG id : {trace, axis, label}) {
        ASSERT_EQ(m.SetItemVisible(id, false), S_OK);
        bool visible = true;
        ASSERT_EQ(m.IsItemVisible(id, &visible), S_OK);
        EXPECT_FALSE(visible) << id;
    }
    EXPECT_TRUE(m.axes()[0].visible == false && m.labels()[0].visible == false && m.traces()[0].visible == false);
    bool visible = true;
    // Negative ids belong to no kind: asking about one or setting it succeeds and changes nothing,
    // unlike an id that falls in a kind's range but was never given out, which is refused.
    EXPECT_EQ(m.IsItemVisible(-1, &visible), S_OK);
    EXPECT_FALSE(visible) << "a negative id is never visible";
    EXPECT_EQ(m.SetItemVisible(-5, true), S_OK);
}

TEST(TimePlotModelRules, RefusedCallsChangeNothing) {
    TimePlotModel m;
    LONG id = 0;
    // Fills all three lists to their limit of 128, so the next addition of each kind must fail.
    // The limits are separate: a full trace list doesn't stop axes or labels.
    for (int k = 0; k < 128; ++k) {
        ASSERT_EQ(m.AddTrace("t", 0, false, &id), S_OK);
        ASSERT_EQ(m.AddYAxis("a", 0, 1, 0, &id), S_OK);
        ASSERT_EQ(m.AddLabel(0, 0, "l", 9, 0, 0, false, false, &id), S_OK);
    }
    EXPECT_EQ(m.AddTrace("t", 0, false, &id), E_INVALIDARG);
    // The id still held the last label's number, so -1 shows that a refused addition overwrites it
    // rather than leaving a valid id behind.
    EXPECT_EQ(id, -1);
    EXPECT_EQ(m.AddYAxis("a", 0, 1, 0, &id), E_INVALIDARG);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(m.AddLabel(0, 0, "l", 9, 0, 0, false, false, &id), E_INVALIDARG);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(m.traces().size(), 128u);

    // The calls run while the array is being filled, against the full lists. 128, 628 and 1128 are
    // each one past the last id of their kind, and 200 and 499 lie between the last trace and the
    // first axis. The sample calls refuse -1 too, though the visibility calls accept it.
    const struct {
        const char* what;
        HRESULT hr;
    } unknownIds[] = {
        {"NewData 128", m.NewData(128, 1)},      {"NewState -1", m.NewState(-1, true)},
        {"SetBias 200", m.SetBias(200, 1)},      {"SetScale 499", m.SetScale(499, 1)},
        {"axis 628", m.SetItemVisible(628, true)}, {"label 1128", m.SetItemVisible(1128, true)},
        {"trace 128", m.SetItemVisible(128, true)},
    };
    for (const auto& c : unknownIds) EXPECT_EQ(c.hr, E_INVALIDARG) << c.what;

    // A range of no height would mean dividing by zero when a value is turned into a row. The
    // refusal must leave the initial 0 to 100 in place, which the next two checks read back.
    EXPECT_EQ(m.SetYRange(20, 20), E_INVALIDARG);
    EXPECT_EQ(m.minPlot(), 0);
    EXPECT_EQ(m.maxPlot(), 100);
    EXPECT_EQ(m.SetYRange(-5, 5), S_OK);
    EXPECT_EQ(m.maxPlot(), 5);

    m.StartNewData();
    ASSERT_EQ(m.NewEvent(0, 0, std::string(300, 'x')), S_OK);
    m.EndNewData();
    EXPECT_EQ(m.history().front().front().text.size(), 127u) << "event texts are cut at 127 characters";
}

// Newest set in column 0, the next at the step; a digital trace with state 1 plots at 10 % of
// 0 to 100; an analog trace joins its points.
TEST(TimePlotPicture, TracesRunFromTheNewestSetRightwards) {
    // At this height over the initial range of 0 to 100, 20, 40 and 60 fall on rows 160, 120 and
    // 80.
    auto plot = shownPlot(400, 200);
    const int analog = plot->AddTrace("rate", kOleRed);
    const int digital = plot->AddTrace("out", kOleBlue, 1);
    plot->SetXStep(10);
    // The sets go in oldest first and are drawn newest first, so 60 ends up in column 0 and 20 in
    // column 20.
    const double values[] = {20, 40, 60};  // oldest first
    for (double v : values) {
        plot->StartNewData();
        plot->NewData(analog, v);
        plot->NewState(digital, 1);
        plot->EndNewData();
    }
    const QImage img = formstest::shot(plot.get(), "timeplot_traces.png");
    const QColor red(255, 0, 0), blue(0, 0, 255);
    EXPECT_EQ(img.pixelColor(0, 80), red) << "newest (60) at x 0, row 80: a run's first point";
    EXPECT_EQ(img.pixelColor(10, 120), red) << "the middle set (40) at x 10, row 120";
    EXPECT_NE(img.pixelColor(20, 160), red) << "the oldest (20) at x 20, row 160, ends a line: left out";
    EXPECT_EQ(img.pixelColor(20, 159), red) << "the line's last pixel";
    // Column 15 lies between two sets, so the blue pixel there comes from the joining line. Since
    // the state is 1 in all three sets, that line is level and covers a single row.
    EXPECT_EQ(rowsOf(img, 15, blue), std::vector<int>{180}) << "digital state 1 at 10 %";
    // Columns 1 to 8 and rows 81 to 158 leave out the sets' own points, so only the line from (0,
    // 80) to (10, 120) can be counted.
    EXPECT_GT(countNear(img, QRect(1, 81, 8, 78), red, 0), 10) << "the analog points are joined";
    EXPECT_EQ(img.pixelColor(200, 100), kPlotBack);
    EXPECT_EQ(img.pixelColor(399, 100), QColor(0, 0, 0)) << "black frame";
}

TEST(TimePlotPicture, EventsAxesAndHiddenItems) {
    auto plot = shownPlot(300, 200);
    const int axis = plot->AddYAxis("", kOleWhite, 50);
    plot->SetXStep(20);
    for (int k = 0; k < 3; ++k) {
        plot->StartNewData();
        // The event goes into the middle one of three sets, which a step of 20 puts in column 20.
        // The other two sets are empty but still take up a column each.
        if (k == 1) plot->NewEvent(kOleRed, 0, "E");  // no trace 0: drawn without a last sample
        plot->EndNewData();
    }
    QImage img = formstest::shot(plot.get(), "timeplot_events.png");
    const QColor red(255, 0, 0), white(255, 255, 255);
    EXPECT_EQ(rowsOf(img, 20, red).size(), 200u) << "the event's line runs down the whole column";
    // The area starts three columns right of the event's line, so the line's own red can't satisfy
    // the check.
    EXPECT_GT(countNear(img, QRect(23, 0, 12, 12), red, 60), 0) << "its text right of the line";
    EXPECT_EQ(img.pixelColor(150, 100), white) << "the axis at 50";
    EXPECT_GT(countNear(img, QRect(0, 100, 20, 12), QColor(128, 128, 0), 60), 0) << "its value in the legend text colour";
    plot->SetItemVisible(axis, false);
    EXPECT_FALSE(plot->IsItemVisible(axis));
    img = formstest::shot(plot.get());
    EXPECT_EQ(img.pixelColor(150, 100), kPlotBack) << "a hidden axis is not drawn";
    EXPECT_EQ(rowsOf(img, 20, red).size(), 200u) << "events are drawn whatever is hidden";
}

// The report chart's time axes over 0 to 1000: the minimum's caption shows above the bottom and the
// captions crowded near it by the 25 and 50 lines are left out rather than drawn over it.
TEST(TimePlotPicture, AxisCaptionsOfACrowdedRangeStayReadable) {
    auto plot = shownPlot(300, 200);
    // Blue lines, so the legend text colour (olive) marks the captions alone.
    for (int v = 0; v <= 900; v += 100) plot->AddYAxis(QStringLiteral("%1ms").arg(v), kOleBlue, v, 2);
    // These two come after the hundreds on purpose, as earlier axes choose their caption places
    // first. Over 0 to 1000 their lines are at rows 195 and 190, close to the caption of 0.
    plot->AddYAxis(QStringLiteral("25ms"), kOleBlue, 25, 2);
    plot->AddYAxis(QStringLiteral("50ms"), kOleBlue, 50, 2);
    plot->SetYRange(0, 1000);
    const QImage img = formstest::shot(plot.get(), "timeplot_axes_crowded.png");
    const QColor olive(128, 128, 0);
    // Column 0 is left out because it belongs to the frame, and both row bounds are included.
    const auto captionRows = [&](const QImage& i, int top, int bottom) {
        return countNear(i, QRect(1, top, 40, bottom - top + 1), olive, 60);
    };
    EXPECT_GT(captionRows(img, 187, 198), 0) << "\"0ms\" above the frame's bottom";
    EXPECT_EQ(captionRows(img, 181, 185), 0) << "\"25ms\" and \"50ms\" left out, not drawn over it";
    // The line of 100 is at row 180. A caption 11 pixels tall below it would run to row 190, into
    // the one starting at 188, so it goes to rows 169 to 179.
    EXPECT_GT(captionRows(img, 169, 179), 0) << "\"100ms\" moves above its line";
    EXPECT_GT(captionRows(img, 149, 168), 0) << "\"200ms\" beside its line";
    // Over 0 to 100 the same two lines move to rows 150 and 100, far from the others, and their
    // captions come back without the axes being added again.
    plot->SetYRange(0, 100);
    const QImage zoomed = formstest::shot(plot.get(), "timeplot_axes_zoomed.png");
    for (const int row : {150, 100}) EXPECT_GT(captionRows(zoomed, row + 1, row + 10), 0) << "25 and 50 at row " << row;
}

TEST(TimePlotPicture, HiddenTraceKeepsItsSamplesAndShowsThemAgain) {
    auto plot = shownPlot(200, 100);
    const int t = plot->AddTrace("t", kOleRed);
    // Hidden before any data arrives, so the samples that show up later must have been recorded
    // while the trace was invisible.
    plot->SetItemVisible(t, false);
    for (int k = 0; k < 5; ++k) {
        plot->StartNewData();
        plot->NewData(t, 50);
        plot->EndNewData();
    }
    const QColor red(255, 0, 0);
    EXPECT_EQ(countNear(formstest::shot(plot.get()), QRect(0, 0, 200, 100), red, 0), 0);
    plot->SetItemVisible(t, true);
    // With the sets in columns 0, 2, 4, 6 and 8, the line covers columns 0 to 7, which makes eight
    // pixels. The value 50 at height 100 is row 50.
    EXPECT_EQ(countNear(formstest::shot(plot.get(), "timeplot_shown.png"), QRect(0, 50, 10, 1), red, 0), 8)
        << "five sets two pixels apart, joined up to the oldest, whose pixel ends the line";
}

TEST(TimePlotFacade, HostsCallByDispatchIdAndGetTheRefusals) {
    TimePlot plot;
    // Declared after the plot, so the facade's reference is released before the plot is destroyed.
    nvforms::ComRef d = tamsynui::MakeTimePlotFacade(&plot);
    using nvcom::Variant;
    Variant id;
    ASSERT_EQ(nvcom::invokeById(d.get(), 1, DISPATCH_METHOD, {Variant("rate"), Variant(LONG{kOleRed})}, &id), S_OK);
    EXPECT_EQ(id.lVal, 0) << "bDigital may be left out";
    // The last two of the label's eight arguments, bold and opaque, are left out, as a host may
    // do.
    ASSERT_EQ(nvcom::invokeById(d.get(), 0x10, DISPATCH_METHOD,
                                {Variant(1.0), Variant(2.0), Variant("cap"), Variant(LONG{9}), Variant(LONG{0}),
                                 Variant(LONG{0})},
                                &id),
              S_OK);
    EXPECT_EQ(id.lVal, 1000);
    // Trace 7 was never added. The facade reports this as an HRESULT, whereas the same kind of
    // mistake in a direct C++ call throws, as the last check shows.
    EXPECT_EQ(nvcom::invokeById(d.get(), 4, DISPATCH_METHOD, {Variant(LONG{7}), Variant(1.0)}, nullptr), E_INVALIDARG);
    EXPECT_EQ(nvcom::invokeById(d.get(), 8, DISPATCH_METHOD, {Variant(3.0), Variant(3.0)}, nullptr), E_INVALIDARG);
    Variant visible;
    ASSERT_EQ(nvcom::invokeById(d.get(), 0x12, DISPATCH_METHOD, {Variant(LONG{1000})}, &visible), S_OK);
    EXPECT_EQ(visible.boolVal, VARIANT_TRUE);
    EXPECT_THROW(plot.NewData(3, 1), nvforms::RuntimeError);
}
