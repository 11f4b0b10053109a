/*
 * Keeps the data behind a time plot and works out the rows and caption places it is drawn at.
 * Traces, axes and labels are added first, then samples arrive in sets: StartNewData empties the
 * set being built, NewData, NewState and NewEvent append to it, and EndNewData puts a copy at the
 * front of a bounded history. An item's id gives both its kind and its place in that kind's list.
 * Wrong calls are answered with an HRESULT and leave the stored items, samples and settings as
 * they were.
 */
#include "imageview/timeplotmodel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace tamsynui {

namespace {

// This is 2^27 - 1, well inside an int, so a clamped row can be converted safely. Converting a
// double that is out of range would be undefined.
constexpr double kRowLimit = 134217727.0;

// A colour that can't be translated becomes 0, which is black, so adding an item never fails
// because of its colour.
nvforms::OleColor translated(nvforms::OleColor c) { return nvforms::TryTranslateColor(c).value_or(0); }

double clampedTrunc(double v) { return std::trunc(std::clamp(v, -kRowLimit, kRowLimit)); }

}  // namespace

// Tested from the highest base down, so each line needs only a lower bound. The kind doesn't prove
// that the item exists; callers still compare the index with the list's size.
ItemKind KindOfId(LONG id) {
    if (id >= kLabelIdBase) return ItemKind::Label;
    if (id >= kAxisIdBase) return ItemKind::Axis;
    if (id >= 0) return ItemKind::Trace;
    return ItemKind::None;
}

// The minimum falls on row h, one below the last pixel row, and the maximum on row 0. Values
// outside the range get rows outside the plot rather than none.
std::optional<int> PlotRow(double v, int h, double min, double max) {
    if (!std::isfinite(v) || max == min) return std::nullopt;
    const double inner = clampedTrunc(static_cast<double>(h) / (max - min) * (v - min));
    // Clamped a second time because h minus a large negative offset can pass the limit again.
    return static_cast<int>(clampedTrunc(static_cast<double>(h) - inner));
}

std::string AxisCaption(const Axis& axis) {
    if (!axis.name.empty()) return axis.name;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", axis.value);
    return buf;
}

// The result has one entry per row, in the same order. Earlier rows choose first, so the order of
// the axes decides which captions survive in a crowded place.
std::vector<std::optional<int>> PlaceAxisCaptions(const std::vector<std::optional<int>>& rows, int textHeight,
                                                  int h) {
    std::vector<std::optional<int>> tops;
    std::vector<int> placed;
    const int lastTop = h - 1 - textHeight;  // the caption's last row is h - 2, above the frame
    for (const std::optional<int>& row : rows) {
        // Every row gets its entry before it is examined, so skipping it leaves an empty one and
        // the indexes still match.
        std::optional<int>& top = tops.emplace_back();
        // Row h itself is accepted, because that is where the line of the minimum falls.
        if (!row || *row < 0 || *row > h || lastTop < 0) continue;
        // Both places are pulled inside the plot. For row 200, height 200 and text 11 they are
        // both 188; for row 5 the upper one would be -6 and becomes 0.
        const int below = std::min(*row, lastTop), above = std::clamp(*row - textHeight, 0, lastTop);
        const auto free = [&](int at) {
            // Captions that only touch don't collide: tops 169 and 180 with text 11 are both
            // allowed.
            return std::none_of(placed.begin(), placed.end(),
                                [&](int other) { return at < other + textHeight && other < at + textHeight; });
        };
        // The side that keeps it whole first, then the other side of its line.
        for (const int at : *row <= lastTop ? std::array{below, above} : std::array{above, below}) {
            if (!free(at)) continue;
            placed.push_back(at);
            top = at;
            break;
        }
    }
    return tops;
}

HRESULT TimePlotModel::AddTrace(std::string name, nvforms::OleColor color, bool digital, LONG* id) {
    if (!id) return E_POINTER;
    *id = -1;
    // The id is already -1 at this point, so a caller that ignores the refusal doesn't go on with
    // an old id.
    if (m_traces.size() >= static_cast<size_t>(kMaxPlotItems)) return E_INVALIDARG;
    Trace t;
    t.name = std::move(name);
    t.color = translated(color);
    t.digital = digital;
    // Only a starting value: SetScale can replace it later for either sort of trace.
    t.scale = digital ? kDigitalScale : 1.0;
    m_traces.push_back(std::move(t));
    *id = static_cast<LONG>(m_traces.size()) - 1;
    return S_OK;
}

HRESULT TimePlotModel::AddYAxis(std::string name, nvforms::OleColor color, double value, LONG style, LONG* id) {
    if (!id) return E_POINTER;
    *id = -1;
    if (m_axes.size() >= static_cast<size_t>(kMaxPlotItems)) return E_INVALIDARG;
    // The fields are filled by position, and style comes before value here, the reverse of the
    // parameters.
    m_axes.push_back(Axis{std::move(name), translated(color), style, value, true});
    *id = kAxisIdBase + static_cast<LONG>(m_axes.size()) - 1;
    return S_OK;
}

HRESULT TimePlotModel::AddLabel(double x, double y, std::string caption, LONG fontSize, nvforms::OleColor textColor,
                                nvforms::OleColor backColor, bool bold, bool opaque, LONG* id) {
    if (!id) return E_POINTER;
    *id = -1;
    if (m_labels.size() >= static_cast<size_t>(kMaxPlotItems)) return E_INVALIDARG;
    Label l;
    l.caption = std::move(caption);
    l.textColor = translated(textColor);
    l.backColor = translated(backColor);
    l.opaque = opaque;
    l.fontSize = fontSize;
    l.bold = bold;
    l.x = x;
    l.y = y;
    m_labels.push_back(std::move(l));
    *id = kLabelIdBase + static_cast<LONG>(m_labels.size()) - 1;
    return S_OK;
}

void TimePlotModel::ResetFirstPoints() {
    for (Trace& t : m_traces) t.firstPoint = true;
}

// Samples added since the last EndNewData are dropped, so a set that was never ended doesn't reach
// the history.
void TimePlotModel::StartNewData() {
    m_building.clear();
    ResetFirstPoints();
}

void TimePlotModel::EndNewData() {
    // The set is copied, not moved, so a second call without StartNewData stores the same samples
    // again. An empty set is stored too and takes up a place in the history.
    m_history.push_front(m_building);
    while (m_history.size() > kMaxSampleSets) m_history.pop_back();
}

// Visibility isn't consulted, so a hidden trace goes on collecting samples and can show them
// later.
HRESULT TimePlotModel::NewData(LONG trace, double value) {
    if (!isTrace(trace)) return E_INVALIDARG;
    m_building.push_back(Sample{trace, value, kSampleAnalog, {}, 0, 0});
    return S_OK;
}

HRESULT TimePlotModel::NewState(LONG trace, bool state) {
    if (!isTrace(trace)) return E_INVALIDARG;
    m_building.push_back(Sample{trace, state ? 1.0 : 0.0, kSampleDigital, {}, 0, 0});
    return S_OK;
}

HRESULT TimePlotModel::NewEvent(nvforms::OleColor color, LONG style, std::string info) {
    if (info.size() > kMaxEventText) info.resize(kMaxEventText);
    // An event belongs to no trace. Its trace field is simply 0, even when no trace 0 exists, so
    // the sample's kind has to be checked before that field is used.
    m_building.push_back(Sample{0, 0, kSampleEvent, std::move(info), style, translated(color)});
    return S_OK;
}

HRESULT TimePlotModel::SetBias(LONG trace, double bias) {
    if (!isTrace(trace)) return E_INVALIDARG;
    m_traces[static_cast<size_t>(trace)].bias = bias;
    return S_OK;
}

HRESULT TimePlotModel::SetScale(LONG trace, double scale) {
    if (!isTrace(trace)) return E_INVALIDARG;
    m_traces[static_cast<size_t>(trace)].scale = scale;
    return S_OK;
}

HRESULT TimePlotModel::SetYRange(double minPlot, double maxPlot) {
    // Both ends are checked before either is stored, so a refusal can't leave half a new range. A
    // minimum above the maximum is allowed and turns the plot upside down.
    if (!std::isfinite(minPlot) || !std::isfinite(maxPlot) || minPlot == maxPlot) return E_INVALIDARG;
    m_min = minPlot;
    m_max = maxPlot;
    return S_OK;
}

void TimePlotModel::SetBackColor(nvforms::OleColor c) { m_backColor = translated(c); }
void TimePlotModel::SetLegendColor(nvforms::OleColor c) { m_legendColor = translated(c); }
void TimePlotModel::SetLegendTextColor(nvforms::OleColor c) { m_legendTextColor = translated(c); }

HRESULT TimePlotModel::SetItemVisible(LONG id, bool visible) {
    switch (KindOfId(id)) {
    case ItemKind::None: return S_OK;
    case ItemKind::Trace:
        if (!isTrace(id)) return E_INVALIDARG;
        m_traces[static_cast<size_t>(id)].visible = visible;
        return S_OK;
    case ItemKind::Axis:
        // KindOfId has already ensured that the id is at least the base, so the difference can't
        // be negative and only the upper end needs a check.
        if (id - kAxisIdBase >= static_cast<LONG>(m_axes.size())) return E_INVALIDARG;
        m_axes[static_cast<size_t>(id - kAxisIdBase)].visible = visible;
        return S_OK;
    case ItemKind::Label:
        if (id - kLabelIdBase >= static_cast<LONG>(m_labels.size())) return E_INVALIDARG;
        m_labels[static_cast<size_t>(id - kLabelIdBase)].visible = visible;
        return S_OK;
    }
    return S_OK;
}

HRESULT TimePlotModel::IsItemVisible(LONG id, bool* visible) const {
    if (!visible) return E_POINTER;
    *visible = false;
    // The answer was set to false beforehand, so negative ids and refused ones both read as not
    // visible.
    switch (KindOfId(id)) {
    case ItemKind::None: return S_OK;
    case ItemKind::Trace:
        if (!isTrace(id)) return E_INVALIDARG;
        *visible = m_traces[static_cast<size_t>(id)].visible;
        return S_OK;
    case ItemKind::Axis:
        if (id - kAxisIdBase >= static_cast<LONG>(m_axes.size())) return E_INVALIDARG;
        *visible = m_axes[static_cast<size_t>(id - kAxisIdBase)].visible;
        return S_OK;
    case ItemKind::Label:
        if (id - kLabelIdBase >= static_cast<LONG>(m_labels.size())) return E_INVALIDARG;
        *visible = m_labels[static_cast<size_t>(id - kLabelIdBase)].visible;
        return S_OK;
    }
    return S_OK;
}

}  // namespace tamsynui
