/*
 * Holds a range and a value as doubles and shows the value's share of that range on a child
 * QProgressBar. Each range or value setter checks its input before storing it, then calls apply()
 * to rescale. So m_min stays below m_max, and apply() has no zero divisor.
 */
#include "forms/progressbar.h"

#include <algorithm>
#include <cmath>

#include <QProgressBar>

#include "forms/core/runtimeerror.h"

namespace nvforms {

namespace {

// The bar draws whole steps of a fixed scale, so fractional ranges still show.
constexpr int kBarSteps = 10000;

HRESULT invalidPropertyValue() { return ReportRuntimeError(kErrInvalidPropertyValue); }

}  // namespace

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent), m_bar(new QProgressBar(this)) {
    m_bar->setObjectName(QStringLiteral("bar"));
    m_bar->setTextVisible(false);
    m_bar->setRange(0, kBarSteps);
    apply();
}

HRESULT ProgressBar::setMin(double v) {
    // Checked against the current Max, so order matters: going from 0..100 to 200..300 needs
    // setMax(300) before setMin(200).
    if (!std::isfinite(v) || v >= m_max) return invalidPropertyValue();
    m_min = v;
    m_value = std::max(m_value, m_min);
    apply();
    return S_OK;
}

HRESULT ProgressBar::setMax(double v) {
    if (!std::isfinite(v) || v <= m_min) return invalidPropertyValue();
    m_max = v;
    m_value = std::min(m_value, m_max);
    apply();
    return S_OK;
}

HRESULT ProgressBar::setValue(double v) {
    if (!(v >= m_min && v <= m_max)) return invalidPropertyValue();  // NaN fails too
    m_value = v;
    apply();
    return S_OK;
}

void ProgressBar::setScrolling(int scrolling) {
    // Any number other than ccScrollingSmooth is stored as standard.
    m_scrolling = scrolling == ccScrollingSmooth ? ccScrollingSmooth : ccScrollingStandard;
}

void ProgressBar::apply() {
    const double part = (m_value - m_min) / (m_max - m_min);
    // Value 1 in 0..3 gives 3333 of 10000 steps.
    m_bar->setValue(static_cast<int>(std::lround(part * kBarSteps)));
}

void ProgressBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // No layout manages the bar, so it is fitted here.
    m_bar->setGeometry(rect());
}

}  // namespace nvforms
