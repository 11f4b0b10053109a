// ProgressBar: a bar filled in proportion to Value between Min and Max. A Value outside the
// range, or a Min not below Max, is refused with run-time error 380 (invalid property value)
// and leaves the bar as it was.
#pragma once
#include <QWidget>

#include "platform/com/hresult.h"

class QProgressBar;

namespace nvforms {

enum ScrollingConstants { ccScrollingStandard = 0, ccScrollingSmooth = 1 };

class ProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    double Min() const { return m_min; }
    double Max() const { return m_max; }
    double Value() const { return m_value; }
    // S_OK, or run-time error 380 reported (ReportRuntimeError) on the thread. A new range that
    // leaves Value outside moves Value onto the nearer bound.
    HRESULT setMin(double v);
    HRESULT setMax(double v);
    HRESULT setValue(double v);
    // Standard (blocks) or smooth.
    int Scrolling() const { return m_scrolling; }
    void setScrolling(int scrolling);

    QProgressBar* bar() const { return m_bar; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void apply();

    QProgressBar* m_bar;
    double m_min = 0;
    double m_max = 100;
    double m_value = 0;
    int m_scrolling = ccScrollingStandard;
};

}  // namespace nvforms
