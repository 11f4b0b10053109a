// Keeping a form reachable: on the work area of its screen, its owned windows above it and their
// title bars clear of its own top band.
#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <algorithm>
#include <optional>

#include "forms/form.h"
#include "forms/formframe.h"
#include "forms/toolbar.h"

namespace nvforms {
namespace {
using detail::frameOf;

// The work area of the screen that holds most of the rectangle (the primary one when none does).
QRect workAreaFor(const QRect& r) {
    QScreen* best = QGuiApplication::primaryScreen();
    long most = 0;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect common = s->geometry().intersected(r);
        const long area = static_cast<long>(common.width()) * common.height();
        if (area > most) {
            most = area;
            best = s;
        }
    }
    return best ? best->availableGeometry() : QRect();
}
}  // namespace

// The frame moved onto the work area of the screen it is on (as far as it fits: a window larger
// than the area keeps its top left corner on it).
void Form::keepOnScreen() {
    if (WindowState() != vbNormal || !isVisible()) return;
    const QRect frame = frameOf(*this);
    const QRect area = workAreaFor(frame);
    if (area.isEmpty()) return;
    QPoint at = frame.topLeft();
    at.setX(std::max(area.left(), std::min(at.x(), area.left() + area.width() - frame.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.top() + area.height() - frame.height())));
    if (at != frame.topLeft()) placeOuter(at, std::nullopt);
}

// Windows shown with this one as their owner before it came on the screen (reopened at a program's
// start) were given to the window manager as belonging to a window it did not manage yet, and a
// window manager decides whose a window is when it takes the window on: they would sink under this
// one at its first click. Shown once more now that this one is on the screen, each is taken on
// again as this window's own, so it stays above it as owned windows do.
void Form::keepOwnedAbove() {
    if (!windowHandle()) return;
    keepTopReachable();
    for (Form* owned : Forms::loaded()) {
        if (owned == this || owned->parentWidget() != this || !owned->m_shownBeforeOwner) continue;
        owned->m_shownBeforeOwner = false;
        if (!owned->isVisible()) continue;
        // A window manager places a window it takes on anew: the window gets its place back once
        // it is on the screen again, as a placement asked for before a first showing is given.
        const QRect outer = owned->outerPixels();
        const QPoint at = topReachableSpot(outer);
        const QPointer<Form> guard = owned;
        owned->hide();
        if (!guard || !guard->m_loaded) continue;
        guard->m_pendingPos = at;
        guard->show();
        guard->raise();
    }
}

// The lowest screen row of this window's title bar, menu bar and the toolbars along the top of its
// client area: what a user reaches for.
int Form::topBandBottom() const {
    int bottom = mapToGlobal(QPoint(0, menuBarHeight())).y();
    if (!m_client) return bottom;
    for (const Toolbar* bar : m_client->findChildren<Toolbar*>()) {
        if (!bar->isVisible() || bar->width() < bar->height()) continue;
        const QPoint top = bar->mapTo(m_client, QPoint(0, 0));
        if (top.y() > 0) continue;
        bottom = std::max(bottom, bar->mapToGlobal(QPoint(0, bar->height())).y());
    }
    return bottom;
}

// Where a window owned by this one, whose frame is `outer`, may stand: an owned window stays above
// its owner, so one placed over the owner's title bar, menu bar or top toolbars (a full-width strip
// restored at the top of the screen) would keep them out of reach for good. It goes down to just
// below them; one clear of them stays where it is.
QPoint Form::topReachableSpot(const QRect& outer) const {
    if (!isVisible() || !windowHandle()) return outer.topLeft();
    const QRect frame = frameOf(*this);
    const int bottom = topBandBottom();
    const QRect band(frame.left(), frame.top(), frame.width(), bottom - frame.top());
    if (band.height() <= 0 || !outer.intersects(band)) return outer.topLeft();
    return QPoint(outer.left(), bottom);
}

// This window, owned and shown at a place over its owner's top band, goes below it.
void Form::keepTopReachable() {
    const auto* owner = qobject_cast<const Form*>(parentWidget());
    if (!owner || IsModal() || WindowState() != vbNormal || !isVisible()) return;
    const QRect frame = frameOf(*this);
    const QPoint at = owner->topReachableSpot(frame);
    if (at != frame.topLeft()) placeOuter(at, std::nullopt);
}

}  // namespace nvforms
