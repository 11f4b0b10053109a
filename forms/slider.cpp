/*
 * Wraps a QSlider that fills the widget and keeps its own copy of the value, so that moves by the
 * user and by code each give the right signal. User input arrives in moved through valueChanged;
 * setValue, setMin and setMax clamp the value, update the track with m_quiet set and emit Change
 * themselves. An event filter picks up mouse presses and releases on the track and sends them on
 * as the widget's own signals.
 */
#include "forms/slider.h"

#include <algorithm>

#include <QMouseEvent>
#include <QSlider>

#include "forms/core/twips.h"
#include "forms/mousecodes.h"

namespace nvforms {

Slider::Slider(QWidget* parent) : QWidget(parent), m_slider(new QSlider(Qt::Horizontal, this)) {
    m_slider->setObjectName(QStringLiteral("track"));
    m_slider->setTracking(true);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(5);
    m_slider->installEventFilter(this);
    setFocusProxy(m_slider);
    connect(m_slider, &QSlider::valueChanged, this, &Slider::moved);
    // moved gives Scroll while the thumb is held, so the value at the press decides on the closing
    // Change: a drag from 3 to 7 ends with one, a drag out and back to 3 with none.
    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_dragStart = m_value; });
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        if (m_value != m_dragStart) emit Change();
    });
    applyRange();
    setTickStyle(m_tickStyle);
}

void Slider::moved(int v) {
    if (m_quiet || v == m_value) return;
    m_value = v;
    if (m_slider->isSliderDown()) emit Scroll();
    else emit Change();
}

void Slider::applyRange() {
    // The value obeys the bounds as set, Max first; the track itself needs Min <= Max.
    const int old = m_value;
    // Min wins when the bounds cross: with Min 5, Max 3 and value 4, the inner step gives 3, the
    // outer 5, and the track's range becomes 5 to 5.
    m_value = std::max(std::min(m_value, m_max), m_min);
    // moved ignores the track while this is set, so the one Change comes from below, once value
    // and track agree.
    m_quiet = true;
    m_slider->setRange(m_min, std::max(m_min, m_max));
    m_slider->setValue(m_value);
    m_quiet = false;
    if (m_value != old) emit Change();
}

void Slider::setMin(int v) {
    m_min = v;
    applyRange();
}
void Slider::setMax(int v) {
    m_max = v;
    applyRange();
}
void Slider::setValue(int v) {
    const int old = m_value;
    m_value = std::max(std::min(v, m_max), m_min);
    m_quiet = true;
    m_slider->setValue(m_value);
    m_quiet = false;
    if (m_value != old) emit Change();
}

int Slider::SmallChange() const { return m_slider->singleStep(); }
void Slider::setSmallChange(int v) { m_slider->setSingleStep(v); }
int Slider::LargeChange() const { return m_slider->pageStep(); }
void Slider::setLargeChange(int v) { m_slider->setPageStep(v); }

void Slider::setTickFrequency(int v) {
    m_tickFrequency = v;
    m_slider->setTickInterval(std::max(0, v));
}

void Slider::setTickStyle(int style) {
    m_tickStyle = style;
    const bool vertical = m_orientation == sldVertical;
    switch (style) {
    case sldTopLeft: m_slider->setTickPosition(vertical ? QSlider::TicksLeft : QSlider::TicksAbove); break;
    case sldBoth: m_slider->setTickPosition(QSlider::TicksBothSides); break;
    case sldNoTicks: m_slider->setTickPosition(QSlider::NoTicks); break;
    default: m_slider->setTickPosition(vertical ? QSlider::TicksRight : QSlider::TicksBelow); break;
    }
}

void Slider::setOrientation(int orientation) {
    m_orientation = orientation == sldVertical ? sldVertical : sldHorizontal;
    m_slider->setOrientation(m_orientation == sldVertical ? Qt::Vertical : Qt::Horizontal);
    // The side the ticks are on depends on the orientation: sldTopLeft means above a horizontal
    // track but left of a vertical one.
    setTickStyle(m_tickStyle);
}

void Slider::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_slider->setGeometry(rect());
}

bool Slider::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_slider && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease)) {
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint p = m_slider->mapTo(this, me->position().toPoint());
        const double x = PixelsToTwipsX(p.x()), y = PixelsToTwipsY(p.y());
        if (e->type() == QEvent::MouseButtonPress)
            emit MouseDown(mouseButtonCode(me->button()), shiftCode(me->modifiers()), x, y);
        else
            emit MouseUp(mouseButtonCode(me->button()), shiftCode(me->modifiers()), x, y);
    }
    // The event is only observed: the base filter returns false, so the track still handles it.
    return QWidget::eventFilter(watched, e);
}

}  // namespace nvforms
