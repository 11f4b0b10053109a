/*
 * Shows a picture in a control that takes the picture's size or, when stretched, scales the
 * picture to its own; each setter runs fit() before asking for a repaint.
 */
#include "forms/imagecontrol.h"

#include <QMouseEvent>
#include <QPainter>

namespace nvforms {

Image::Image(QWidget* parent, const QString& name) : Control(parent, name) { setFocusPolicy(Qt::NoFocus); }

void Image::setPicture(const QImage& picture) {
    m_picture = picture;
    fit();
    update();
}

void Image::setStretch(bool on) {
    m_stretch = on;
    fit();
    update();
}

void Image::setBorderStyle(int style) {
    m_borderStyle = style == vbFixedSingle ? vbFixedSingle : vbBSNone;
    fit();
    update();
}

// With border() at 1, a 100 by 40 picture makes the control 102 by 42; stretched or without a
// picture, the size stays.
void Image::fit() {
    if (!m_stretch && !m_picture.isNull()) resize(m_picture.size() + QSize(2 * border(), 2 * border()));
}

void Image::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect inside = rect().adjusted(border(), border(), -border(), -border());
    if (!m_picture.isNull()) {
        if (m_stretch) p.drawImage(inside, m_picture);
        else p.drawImage(inside.topLeft(), m_picture);
    }
    if (border()) {
        p.setPen(palette().color(QPalette::Dark));
        // A one-pixel outline reaches one pixel past its rectangle, hence the -1.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void Image::mouseReleaseEvent(QMouseEvent* e) {
    // A release outside the control gives no Click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit Click();
    Control::mouseReleaseEvent(e);
}

void Image::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit DblClick();
    Control::mouseDoubleClickEvent(e);
}

Control* Image::createSibling(QWidget* parent, const QString& name) const { return new Image(parent, name); }

// other must be an Image. setPicture comes last because its fit() reads the border and stretch
// copied before it.
void Image::copyPropertiesTo(Control& other) const {
    auto& i = static_cast<Image&>(other);
    i.m_borderStyle = m_borderStyle;
    i.m_stretch = m_stretch;
    i.setPicture(m_picture);
}

}  // namespace nvforms
