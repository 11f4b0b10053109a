// TimePlot: a strip chart. A host defines traces, horizontal reference lines and labels once, then
// feeds sample sets (StartNewData, NewData / NewState / NewEvent, EndNewData); the newest set is
// drawn at the left edge, older ones further right, one column every SetXStep pixels. Members
// keep the control's names; a refused call (an unknown id, a 129th item, an empty Y range) raises
// a run-time error carrying E_INVALIDARG, which a host calling by dispatch id receives as the
// call's result. MakeTimePlotFacade gives the dispatch ids.
#pragma once
#include <QWidget>

#include "imageview/timeplotmodel.h"
#include "platform/com/dispatch.h"
#include "forms/comvalue.h"

namespace tamsynui {

class NV_EXPORT TimePlot : public QWidget {
    Q_OBJECT
public:
    explicit TimePlot(QWidget* parent = nullptr);

    int AddTrace(const QString& bstrName, int color, int bDigital = 0);
    void StartNewData();
    void EndNewData();
    void NewData(int idTrace, double value);
    void Refresh();
    int AddYAxis(const QString& bstrName, int color, double val, int style = 0);
    void setBackColor(int color);
    void SetYRange(double minPlot, double maxPlot);
    void SetXStep(int xStep);
    void setLegendColor(int color);
    void setLegendTextColor(int color);
    void NewEvent(int color, int style, const QString& info);
    void NewState(int idTrace, int bState);
    void SetBias(int idTrace, double bias);
    void SetScale(int idTrace, double Scale);
    int AddLabel(double x, double y, const QString& caption, int fontsize, int TextColor, int BackColor, int bBold = 0,
                 int bOpaque = 0);
    void SetItemVisible(int id, bool bVisible);
    bool IsItemVisible(int id) const;

    const TimePlotModel& model() const { return m_model; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void drawSample(QPainter& p, const Sample& s, int x, int h);

    TimePlotModel m_model;
};

// The plot's members by dispatch id, for hosts that call it late-bound; the facade hands out the
// type information of ITimePlot.
NV_EXPORT nvforms::ComRef MakeTimePlotFacade(TimePlot* plot);
// The same members as the type library describes them.
NV_EXPORT const nvcom::DispatchTable& TimePlotMemberTable();

}  // namespace tamsynui
