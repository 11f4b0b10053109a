// The time plot's data, apart from painting: traces (ids 0 up), horizontal reference lines (ids
// 500 up) and labels (ids 1000 up), at most 128 of each; the sample set being built and the history
// of sets, newest first, at most 2048. Every member answers an HRESULT: an id no adding member
// returned, a 129th item and an empty Y range are refused with E_INVALIDARG and change nothing.
#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "forms/core/olecolor.h"

namespace tamsynui {

constexpr LONG kMaxPlotItems = 128;
constexpr LONG kAxisIdBase = 500;
constexpr LONG kLabelIdBase = 1000;
constexpr size_t kMaxSampleSets = 2048;
constexpr size_t kMaxEventText = 127;
constexpr double kDigitalScale = 10.0;

enum SampleKind : LONG { kSampleEvent = 0, kSampleAnalog = 1, kSampleDigital = 2 };

struct Sample {
    LONG trace = 0;
    double value = 0;
    LONG kind = kSampleAnalog;
    std::string text;  // events only, at most 127 characters
    LONG penStyle = 0;
    nvforms::OleColor color = 0;
};
using SampleSet = std::vector<Sample>;

struct Trace {
    std::string name;
    nvforms::OleColor color = 0;  // translated
    bool digital = false;
    double scale = 1.0;
    double bias = 0.0;
    bool visible = true;
    // Painting state.
    bool firstPoint = true;
    int lastX = 0, lastY = 0;
    std::optional<Sample> lastSample;
};

struct Axis {
    std::string name;
    nvforms::OleColor color = 0;
    LONG style = 0;
    double value = 0;
    bool visible = true;
};

struct Label {
    std::string caption;
    nvforms::OleColor textColor = 0, backColor = 0;
    bool opaque = false;
    LONG fontSize = 0;  // character height in pixels
    bool bold = false;
    double x = 0, y = 0;  // sample columns, plot values
    bool visible = true;
};

// The item kind of an id.
enum class ItemKind { None, Trace, Axis, Label };
ItemKind KindOfId(LONG id);

// The screen row of value v in a plot h pixels high showing min at the bottom and max at the top;
// nothing for a value that is not finite. Intermediate values are clamped before conversion.
std::optional<int> PlotRow(double v, int h, double min, double max);

// The text beside an axis: its name, or its value written as "%g" when the name is empty.
std::string AxisCaption(const Axis& axis);

// The top rows of the axes' captions in a plot h pixels high, captions textHeight pixels tall, for
// the axes' rows in the order given (nothing for an axis not drawn). A caption sits below its line,
// or above it where it would run past the plot's last visible row (h - 2, inside the frame), or on
// the other side when its place is taken; an axis outside the plot gets none, and neither does one
// whose caption would cover an earlier one on either side: the order the host added its axes in is
// the order of their importance ("0ms" before "25ms").
std::vector<std::optional<int>> PlaceAxisCaptions(const std::vector<std::optional<int>>& rows, int textHeight, int h);

class TimePlotModel {
public:
    HRESULT AddTrace(std::string name, nvforms::OleColor color, bool digital, LONG* id);
    HRESULT AddYAxis(std::string name, nvforms::OleColor color, double value, LONG style, LONG* id);
    HRESULT AddLabel(double x, double y, std::string caption, LONG fontSize, nvforms::OleColor textColor,
                     nvforms::OleColor backColor, bool bold, bool opaque, LONG* id);

    void StartNewData();
    void EndNewData();  // the set being built goes to the front of the history
    HRESULT NewData(LONG trace, double value);
    HRESULT NewState(LONG trace, bool state);
    HRESULT NewEvent(nvforms::OleColor color, LONG style, std::string info);

    HRESULT SetBias(LONG trace, double bias);
    HRESULT SetScale(LONG trace, double scale);
    HRESULT SetYRange(double minPlot, double maxPlot);
    void SetXStep(LONG step) { m_step = step; }
    void SetBackColor(nvforms::OleColor c);
    void SetLegendColor(nvforms::OleColor c);
    void SetLegendTextColor(nvforms::OleColor c);
    HRESULT SetItemVisible(LONG id, bool visible);
    HRESULT IsItemVisible(LONG id, bool* visible) const;

    // Marks every trace's next point as the start of a run.
    void ResetFirstPoints();

    std::vector<Trace>& traces() { return m_traces; }
    const std::vector<Axis>& axes() const { return m_axes; }
    const std::vector<Label>& labels() const { return m_labels; }
    const std::deque<SampleSet>& history() const { return m_history; }
    double minPlot() const { return m_min; }
    double maxPlot() const { return m_max; }
    LONG step() const { return m_step; }
    nvforms::OleColor backColor() const { return m_backColor; }
    nvforms::OleColor legendColor() const { return m_legendColor; }
    nvforms::OleColor legendTextColor() const { return m_legendTextColor; }
    int legendWidth() const { return 0; }

private:
    bool isTrace(LONG id) const { return id >= 0 && id < static_cast<LONG>(m_traces.size()); }

    std::vector<Trace> m_traces;
    std::vector<Axis> m_axes;
    std::vector<Label> m_labels;
    SampleSet m_building;
    std::deque<SampleSet> m_history;
    double m_min = 0.0;
    double m_max = 100.0;
    LONG m_step = 2;
    nvforms::OleColor m_backColor = 0x001E00;
    nvforms::OleColor m_legendColor = 0x1E0000;
    nvforms::OleColor m_legendTextColor = 0x008080;
};

}  // namespace tamsynui
