// Drawing targets: what a drawing context's `hDC` names. A paint registers its QPainter for the
// paint's duration and hands out the number the table gave it; the number is never an address and
// never reused, so a context still holding it after the paint finds nothing and draws nothing.
//
// Besides the painter, a target keeps the device state a drawing context sets on it and reads back
// later: the current point of MoveTo/LineTo and the text colour (black at the start).
#pragma once
#include <QColor>
#include <QPoint>

#include "platform/com/unknown.h"

class QPainter;

namespace tamsynui {

struct TargetState {
    QPainter* painter = nullptr;
    QPoint current;
    QColor textColor = Qt::black;
};

// Registers a painter as a drawing target while it lives (on the thread that paints).
class DrawTarget {
public:
    explicit DrawTarget(QPainter* painter);
    ~DrawTarget();
    DrawTarget(const DrawTarget&) = delete;
    DrawTarget& operator=(const DrawTarget&) = delete;

    LONG_PTR handle() const { return m_handle; }

private:
    LONG_PTR m_handle;
};

// The live target of a handle; null for 0, a finished paint or a number never handed out.
TargetState* findTarget(LONG_PTR handle);

}  // namespace tamsynui
