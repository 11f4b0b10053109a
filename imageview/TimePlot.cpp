/*
 * Draws a scrolling time chart and exposes it to hosts that call by dispatch id. Host calls pass
 * through thin methods that convert Qt strings and colours and hand everything to m_model, which
 * holds the traces, axes, labels and sample history; a refused call becomes an exception. Painting
 * reads it all back from the model: background and legend, axis lines and captions, labels, then
 * the history one sample set per column, starting at the legend's right edge with the newest. Each
 * trace carries its last plotted point between columns, so that state must be reset before every
 * pass over the history.
 */
#include "imageview/TimePlot.h"

#include <QPainter>

#include "imageview/DvDC.h"
#include "imageview/classtable.h"
#include "imageview/tamsynui_ids.h"
#include "imageview/viewlayout.h"
#include "forms/core/runtimeerror.h"
#include "forms/dispatchfacade.h"
#include "forms/fontmap.h"
#include "forms/qtcolor.h"

namespace tamsynui {

namespace {

constexpr int kPlotFontPixels = 9;
constexpr const char* kPlotFontFace = "Verdana";
constexpr int kEventTextGap = 3;

// A refused call raises, so a host calling by dispatch id gets the code.
void check(HRESULT hr) {
    // Only failure codes raise; any success code, S_FALSE included, passes silently.
    if (FAILED(hr)) throw nvforms::RuntimeError(hr);
}

// The model stores text as Latin-1 bytes, so characters outside that set do not survive the round
// trip through fromLatin1.
std::string latin1(const QString& s) { return s.toLatin1().toStdString(); }
QString fromLatin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
QColor colorOf(nvforms::OleColor c) { return nvforms::ToQColor(c); }

QFont plotFont(int pixels, bool bold = false) {
    QFont f(nvforms::MapFontFamily(QString::fromLatin1(kPlotFontFace)));
    // Qt rejects a pixel size of zero or less, and label sizes come from the host, so 0 or -4
    // becomes 1.
    f.setPixelSize(std::max(1, pixels));
    f.setBold(bold);
    return f;
}

// Text with its top left corner at (x, y).
void textAt(QPainter& p, int x, int y, const QString& text) {
    // drawText takes the baseline, so the ascent is added to turn a top edge into one. The metrics
    // are those of the painter's current font, which must therefore be set before the call.
    p.drawText(QPoint(x, y + p.fontMetrics().ascent()), text);
}

}  // namespace

TimePlot::TimePlot(QWidget* parent) : QWidget(parent) {
    // Qt will not clear the widget before painting, which avoids flicker but obliges paintEvent to
    // fill the whole rectangle first; otherwise old pixels would stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

// Any nonzero bDigital makes the trace digital. A refusal throws before the return, so the caller
// does not get the initial -1 as an error code.
int TimePlot::AddTrace(const QString& bstrName, int color, int bDigital) {
    LONG id = -1;
    check(m_model.AddTrace(latin1(bstrName), static_cast<nvforms::OleColor>(color), bDigital != 0, &id));
    return id;
}

void TimePlot::StartNewData() { m_model.StartNewData(); }

// Closes the batch and paints once. NewData, NewState and NewEvent request no paint themselves, so
// a batch of many samples costs a single repaint.
void TimePlot::EndNewData() {
    m_model.EndNewData();
    Refresh();
}

void TimePlot::NewData(int idTrace, double value) { check(m_model.NewData(idTrace, value)); }

void TimePlot::Refresh() {
    m_model.ResetFirstPoints();
    // repaint() paints before returning, unlike update(), so it must not be reached from within
    // paintEvent. A hidden plot skips it and is painted when shown.
    if (isVisible()) repaint();
}

int TimePlot::AddYAxis(const QString& bstrName, int color, double val, int style) {
    LONG id = -1;
    check(m_model.AddYAxis(latin1(bstrName), static_cast<nvforms::OleColor>(color), val, style, &id));
    return id;
}

// Like the range, step, legend, bias and scale setters, this requests no repaint; the host calls
// Refresh to show the change at once.
void TimePlot::setBackColor(int color) { m_model.SetBackColor(static_cast<nvforms::OleColor>(color)); }
void TimePlot::SetYRange(double minPlot, double maxPlot) { check(m_model.SetYRange(minPlot, maxPlot)); }
void TimePlot::SetXStep(int xStep) { m_model.SetXStep(xStep); }
void TimePlot::setLegendColor(int color) { m_model.SetLegendColor(static_cast<nvforms::OleColor>(color)); }
void TimePlot::setLegendTextColor(int color) { m_model.SetLegendTextColor(static_cast<nvforms::OleColor>(color)); }

void TimePlot::NewEvent(int color, int style, const QString& info) {
    check(m_model.NewEvent(static_cast<nvforms::OleColor>(color), style, latin1(info)));
}

void TimePlot::NewState(int idTrace, int bState) { check(m_model.NewState(idTrace, bState != 0)); }
void TimePlot::SetBias(int idTrace, double bias) { check(m_model.SetBias(idTrace, bias)); }
void TimePlot::SetScale(int idTrace, double Scale) { check(m_model.SetScale(idTrace, Scale)); }

int TimePlot::AddLabel(double x, double y, const QString& caption, int fontsize, int TextColor, int BackColor,
                       int bBold, int bOpaque) {
    LONG id = -1;
    check(m_model.AddLabel(x, y, latin1(caption), fontsize, static_cast<nvforms::OleColor>(TextColor),
                           static_cast<nvforms::OleColor>(BackColor), bBold != 0, bOpaque != 0, &id));
    return id;
}

void TimePlot::SetItemVisible(int id, bool bVisible) {
    check(m_model.SetItemVisible(id, bVisible));
    Refresh();
}

bool TimePlot::IsItemVisible(int id) const {
    bool visible = false;
    check(m_model.IsItemVisible(id, &visible));
    return visible;
}

void TimePlot::resizeEvent(QResizeEvent* event) {
    // The remembered last points are pixel positions computed for the old height, so no line may
    // continue from them.
    m_model.ResetFirstPoints();
    QWidget::resizeEvent(event);
}

// Plots one sample in column x and updates its trace's running state. Events draw a full-height
// line whether or not their trace index is valid; analog and digital samples need a valid one.
void TimePlot::drawSample(QPainter& p, const Sample& s, int x, int h) {
    std::vector<Trace>& traces = m_model.traces();
    Trace* t = s.trace >= 0 && s.trace < static_cast<LONG>(traces.size()) ? &traces[static_cast<size_t>(s.trace)]
                                                                          : nullptr;
    if (s.kind == kSampleEvent) {
        DrawDcLine(p, QPoint(x, 0), QPoint(x, h), DcPen{static_cast<int>(s.penStyle), 1, colorOf(s.color)});
        if (!s.text.empty()) {
            p.setFont(plotFont(kPlotFontPixels));
            p.setPen(colorOf(s.color));
            textAt(p, x + kEventTextGap, 0, fromLatin1(s.text));
        }
    } else if ((s.kind == kSampleAnalog || s.kind == kSampleDigital) && t) {
        // Scale applies before bias: a value of 10 with scale 2 and bias 5 is plotted at 25.
        // Without a row nothing is drawn and the last point stays, so the next plotted sample
        // joins to the point before the gap.
        const std::optional<int> row = PlotRow(t->scale * s.value + t->bias, h, m_model.minPlot(), m_model.maxPlot());
        if (t->visible && row) {
            const QPoint to(x, *row);
            const DcPen pen{kPenSolid, 1, colorOf(t->color)};
            // The first point has no predecessor to join to, so it is a single dot. The flag
            // clears only once a point is really plotted.
            if (t->firstPoint) {
                p.setPen(pen.color);
                p.drawPoint(to);
                t->firstPoint = false;
            } else {
                const QPoint last(t->lastX, t->lastY);
                // A changed digital level is drawn as a square step: from (50, 80) to (60, 20) the
                // line goes vertically to (50, 20), then across to (60, 20). The comparison uses
                // raw values and must come before lastSample is overwritten below.
                if (s.kind == kSampleDigital && t->lastSample && s.value != t->lastSample->value) {
                    DrawDcLine(p, last, QPoint(last.x(), to.y()), pen);
                    DrawDcLine(p, QPoint(last.x(), to.y()), to, pen);
                } else {
                    DrawDcLine(p, last, to, pen);
                }
            }
            t->lastX = to.x();
            t->lastY = to.y();
        }
    }
    if (t) t->lastSample = s;  // an event with no trace 0 keeps no last sample
}

void TimePlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width(), h = height();
    p.fillRect(rect(), colorOf(m_model.backColor()));
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the rectangle's size, hence w - 1 and h - 1
    // to keep the right and bottom edges inside the widget. The legend fill that follows covers
    // the outline's left part.
    p.drawRect(QRect(0, 0, w - 1, h - 1));
    p.fillRect(QRect(0, 0, m_model.legendWidth(), h), colorOf(m_model.legendColor()));
    m_model.ResetFirstPoints();
    p.setFont(plotFont(kPlotFontPixels));
    p.setBackgroundMode(Qt::TransparentMode);

    // Captions are placed before any is drawn, so none falls below the plot or onto another, and
    // drawn after every line, so no line crosses one.
    std::vector<std::optional<int>> rows;
    // Hidden axes still add an empty entry, keeping rows in step with axes(), since the caption
    // loop uses the same index for both.
    for (const Axis& a : m_model.axes())
        rows.push_back(a.visible ? PlotRow(a.value, h, m_model.minPlot(), m_model.maxPlot()) : std::nullopt);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Axis& a = m_model.axes()[i];
        if (rows[i])
            DrawDcLine(p, QPoint(0, *rows[i]), QPoint(w, *rows[i]), DcPen{static_cast<int>(a.style), 1, colorOf(a.color)});
    }
    const std::vector<std::optional<int>> tops = PlaceAxisCaptions(rows, p.fontMetrics().height(), h);
    p.setPen(colorOf(m_model.legendTextColor()));
    for (size_t i = 0; i < tops.size(); ++i)
        if (tops[i]) textAt(p, 0, *tops[i], fromLatin1(AxisCaption(m_model.axes()[i])));
    for (const Label& l : m_model.labels()) {
        const std::optional<int> row = PlotRow(l.y, h, m_model.minPlot(), m_model.maxPlot());
        if (!l.visible || !row) continue;
        p.setFont(plotFont(l.fontSize, l.bold));
        // Opaque mode fills the background behind the label's text with its back colour. Labels
        // are painted before the samples, so traces and events run over them.
        p.setBackgroundMode(l.opaque ? Qt::OpaqueMode : Qt::TransparentMode);
        p.setBackground(colorOf(l.backColor));
        p.setPen(colorOf(l.textColor));
        textAt(p, OverlayCoord(0, m_model.step(), l.x), *row, fromLatin1(l.caption));
    }
    // Undoes the last label's mode; otherwise event text would be drawn on that label's back
    // colour.
    p.setBackgroundMode(Qt::TransparentMode);

    // Kept in 64 bits because the column moves by one step for every set, including those beyond
    // the widget's edge, and is clamped before narrowing to int. With a legend 60 wide and a step
    // of 2, the columns are 60, 62, 64.
    int64_t x = m_model.legendWidth();
    bool newest = true;
    for (const SampleSet& set : m_model.history()) {
        const int column = static_cast<int>(std::clamp<int64_t>(x, -134217727, 134217727));
        for (const Sample& s : set) drawSample(p, s, column, h);
        if (newest) {
            for (Trace& t : m_model.traces()) {
                if (t.visible && t.firstPoint && t.digital && t.lastSample) {
                    // Copied because drawSample assigns to the trace's lastSample, the very object
                    // a reference would point at.
                    const Sample last = *t.lastSample;
                    drawSample(p, last, column, h);
                }
            }
            for (Trace& t : m_model.traces()) t.firstPoint = false;
            newest = false;
        }
        x += m_model.step();
    }
}

namespace {

// The one list of the plot's members: the facade of every plot calls through a copy of it, and
// the library describes ITimePlot from it.
const nvforms::DispatchFacadeBuilder<TimePlot>& timePlotMembers() {
    using T = TimePlot;
    // Built once on first use. Hosts bind to these numbers, so changing one breaks their calls.
    // The defaults fill trailing arguments: AddTrace without its third gives an analog trace,
    // AddLabel without its last two a plain, transparent label.
    static const nvforms::DispatchFacadeBuilder<T> members = nvforms::DispatchFacadeBuilder<T>()
        .method("AddTrace", 1, &T::AddTrace)
        .defaults({nvcom::Variant(LONG{0})})
        .method("StartNewData", 2, &T::StartNewData)
        .method("EndNewData", 3, &T::EndNewData)
        .method("NewData", 4, &T::NewData)
        .method("Refresh", 5, &T::Refresh)
        .method("AddYAxis", 6, &T::AddYAxis)
        .defaults({nvcom::Variant(LONG{0})})
        .put("BackColor", 7, &T::setBackColor)
        .method("SetYRange", 8, &T::SetYRange)
        .method("SetXStep", 9, &T::SetXStep)
        .put("LegendColor", 0xA, &T::setLegendColor)
        .put("LegendTextColor", 0xB, &T::setLegendTextColor)
        .method("NewEvent", 0xC, &T::NewEvent)
        .method("NewState", 0xD, &T::NewState)
        .method("SetBias", 0xE, &T::SetBias)
        .method("SetScale", 0xF, &T::SetScale)
        .method("AddLabel", 0x10, &T::AddLabel)
        .defaults({nvcom::Variant(LONG{0}), nvcom::Variant(LONG{0})})
        .method("SetItemVisible", 0x11, &T::SetItemVisible)
        .method("IsItemVisible", 0x12, &T::IsItemVisible);
    return members;
}

}  // namespace

const nvcom::DispatchTable& TimePlotMemberTable() { return timePlotMembers().table(); }

nvforms::ComRef MakeTimePlotFacade(TimePlot* plot) {
    Server();  // the library that describes the facade's interface is known to the process
    // build runs on a temporary copy, leaving the shared static list untouched for the next plot.
    return nvforms::DispatchFacadeBuilder<TimePlot>(timePlotMembers()).build(plot, &IID_ITimePlot);
}

}  // namespace tamsynui
