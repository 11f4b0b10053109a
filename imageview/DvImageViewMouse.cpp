// The image view's mouse: the hit test over the drawing objects, the cursor it shows, dragging a
// handle or a whole object, and the six mouse events with client x, y and the key-state bits.
#include <QMouseEvent>

#include "imageview/DvImageView.h"

namespace tamsynui {

int DvImageView::keyBits(const QMouseEvent* event) {
    int bits = 0;
    const Qt::MouseButtons b = event->buttons();
    if (b & Qt::LeftButton) bits |= kMkLButton;
    if (b & Qt::RightButton) bits |= kMkRButton;
    if (b & Qt::MiddleButton) bits |= kMkMButton;
    if (event->modifiers() & Qt::ShiftModifier) bits |= kMkShift;
    if (event->modifiers() & Qt::ControlModifier) bits |= kMkControl;
    return bits;
}

void DvImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    const int x = event->position().toPoint().x(), y = event->position().toPoint().y();
    const int hit = m_drawObjs.HitTest(m_dc.get(), at.x(), at.y());
    setCursor(hit >= 0 ? Qt::SizeAllCursor : hit == kHitInside ? Qt::ClosedHandCursor : Qt::ArrowCursor);
    if (IDvDrawHandles* active = m_drawObjs.active(); active && m_dc) {
        nvcom::ComPtr<IDvDrawHandles> keep(active);  // the host may drop it from inside the call
        if (m_dragMode >= 0) {
            double px = at.x(), py = at.y();
            m_dc->ScreenToPixel(&px, &py);
            keep->MoveHandleTo(m_dragMode, px, py);
            Refresh();
        } else if (m_dragMode == kHitInside) {
            double scale = 1;
            m_dc->get_Scale(&scale);
            if (scale != 0) keep->MoveRelative((at.x() - m_lastMouse.x()) / scale, (at.y() - m_lastMouse.y()) / scale);
            m_lastMouse = at;
            Refresh();
        }
    }
    emit OnMouseMove(x, y, keyBits(event));
}

void DvImageView::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        m_dragMode = m_drawObjs.HitTest(m_dc.get(), event->position().x(), event->position().y());
        m_lastMouse = event->position();
        emit OnLButtonDown(p.x(), p.y(), keyBits(event));
    } else if (event->button() == Qt::RightButton) {
        emit OnRButtonDown(p.x(), p.y(), keyBits(event));
    }
}

void DvImageView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        m_dragMode = kHitNone;
        emit OnLButtonUp(p.x(), p.y(), keyBits(event));
    } else if (event->button() == Qt::RightButton) {
        emit OnRButtonUp(p.x(), p.y(), keyBits(event));
    }
}

// The second press of a double click raises only the double-click event (left button); a right or
// middle double click raises nothing.
void DvImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    emit OnLButtonDblClk(p.x(), p.y(), keyBits(event));
}

}  // namespace tamsynui
