/*
 * Draws a straight line as a widget of its own. Both points are kept in twips and converted to
 * pixels when needed: place() derives the widget's rectangle from them, and paintEvent maps them
 * back into that rectangle.
 */
#include "forms/linecontrol.h"

#include <QPainter>
#include <QPen>

#include "forms/core/twips.h"
#include "forms/qtcolor.h"

namespace nvforms {

Line::Line(QWidget* parent, const QString& name) : Control(parent, name) {
    setFocusPolicy(Qt::NoFocus);
    // The widget's rectangle can be far larger than the line, so clicks inside it must reach what
    // lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    place();
}

void Line::setX1(int t) { setPoints(t, m_y1, m_x2, m_y2); }
void Line::setY1(int t) { setPoints(m_x1, t, m_x2, m_y2); }
void Line::setX2(int t) { setPoints(m_x1, m_y1, t, m_y2); }
void Line::setY2(int t) { setPoints(m_x1, m_y1, m_x2, t); }

void Line::setPoints(int x1, int y1, int x2, int y2) {
    m_x1 = x1;
    m_y1 = y1;
    m_x2 = x2;
    m_y2 = y2;
    place();
}

void Line::setBorderColor(unsigned ole) {
    m_color = ole;
    update();
}

void Line::setBorderWidth(int pixels) {
    m_width = std::max(1, pixels);
    place();
}

void Line::setBorderStyle(int style) {
    m_style = style >= 0 && style <= vbBSDashDot ? style : vbBSSolid;
    update();
}

QPoint Line::start() const { return {TwipsToPixelsX(m_x1), TwipsToPixelsY(m_y1)}; }
QPoint Line::end() const { return {TwipsToPixelsX(m_x2), TwipsToPixelsY(m_y2)}; }

void Line::place() {
    // The second point may lie left of or above the first; normalized() turns such a span into a
    // valid rectangle.
    const QRect span = QRect(start(), end()).normalized();
    setGeometry(span.adjusted(-m_width, -m_width, m_width, m_width));
    update();
}

void Line::paintEvent(QPaintEvent*) {
    if (m_style == 0) return;  // transparent
    // Indexed by m_style, which setBorderStyle keeps within 0 to 4.
    static constexpr Qt::PenStyle kPens[] = {Qt::NoPen, Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};
    QPainter p(this);
    QPen pen(ToQColor(m_color), m_width, kPens[m_style], Qt::FlatCap);
    p.setPen(pen);
    // The points are in container coordinates, the painter in the widget's. A start at x = 40 with
    // the left edge at 38 is drawn from x = 2.
    p.drawLine(start() - pos(), end() - pos());
}

Control* Line::createSibling(QWidget* parent, const QString& name) const { return new Line(parent, name); }

void Line::copyPropertiesTo(Control& other) const {
    auto& l = static_cast<Line&>(other);
    l.m_color = m_color;
    l.m_width = m_width;
    l.m_style = m_style;
    // Last, because place() needs the copied width.
    l.setPoints(m_x1, m_y1, m_x2, m_y2);
}

}  // namespace nvforms
