#include "forms/inputgate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QPointer>
#include <QThread>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "platform/win/messages.h"

namespace nvforms {
namespace {

const char kTakesInputProperty[] = "nvformsTakesInputWhileBusy";
const char kTakesCloseProperty[] = "nvformsTakesCloseWhileBusy";

// What a user does, as opposed to what the window system tells (paint, move, focus, hover).
bool isUserInput(const QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    case QEvent::MouseMove:
        // A move with a button down drags; a plain move only hovers.
        return static_cast<const QMouseEvent*>(e)->buttons() != Qt::NoButton;
    default:
        return false;
    }
}

// What a held event was, to be made again when it is delivered. A pointer event's point is the
// pointing device's own and every newer event of the device moves it, so a mouse or wheel event is
// kept as its values and made anew at delivery; any other event is kept as a copy.
class HeldEvent {
public:
    explicit HeldEvent(const QEvent* e) : m_type(e->type()) {
        if (isMouse(m_type)) {
            const auto* m = static_cast<const QMouseEvent*>(e);
            m_pointer = {m->position(), m->scenePosition(), m->globalPosition(), m->button(), m->buttons(),
                         m->modifiers(), m->pointingDevice(), m->timestamp(), {}, {}, Qt::NoScrollPhase, false};
        } else if (m_type == QEvent::Wheel) {
            const auto* w = static_cast<const QWheelEvent*>(e);
            m_pointer = {w->position(), w->position(), w->globalPosition(), Qt::NoButton, w->buttons(),
                         w->modifiers(), w->pointingDevice(), w->timestamp(), w->pixelDelta(), w->angleDelta(),
                         w->phase(), w->inverted()};
        } else {
            m_copy.reset(e->clone());
        }
    }
    QEvent::Type type() const { return m_type; }
    // Sends the event to target; the event is made here, just before it goes.
    void sendTo(QObject* target) const {
        const Pointer& p = m_pointer;
        if (isMouse(m_type)) {
            QMouseEvent e(m_type, p.local, p.scene, p.global, p.button, p.buttons, p.modifiers, p.device);
            e.setTimestamp(p.timestamp);
            QCoreApplication::sendEvent(target, &e);
        } else if (m_type == QEvent::Wheel) {
            QWheelEvent e(p.local, p.global, p.pixelDelta, p.angleDelta, p.buttons, p.modifiers, p.phase, p.inverted,
                          Qt::MouseEventNotSynthesized, p.device);
            e.setTimestamp(p.timestamp);
            QCoreApplication::sendEvent(target, &e);
        } else {
            QCoreApplication::sendEvent(target, m_copy.get());
        }
    }

private:
    static bool isMouse(QEvent::Type t) {
        return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease ||
               t == QEvent::MouseButtonDblClick || t == QEvent::MouseMove;
    }
    struct Pointer {
        QPointF local, scene, global;
        Qt::MouseButton button = Qt::NoButton;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        const QPointingDevice* device = nullptr;
        quint64 timestamp = 0;
        QPoint pixelDelta, angleDelta;
        Qt::ScrollPhase phase = Qt::NoScrollPhase;
        bool inverted = false;
    };
    QEvent::Type m_type;
    Pointer m_pointer;
    std::unique_ptr<QEvent> m_copy;
};

QWindow* topWindowOf(QObject* o) {
    if (o->isWindowType()) {
        QWindow* w = static_cast<QWindow*>(o);
        while (QWindow* p = w->parent()) w = p;
        return w;
    }
    if (o->isWidgetType()) {
        QWidget* top = static_cast<QWidget*>(o)->window();
        return top ? top->windowHandle() : nullptr;
    }
    return nullptr;
}

QWidget* widgetOf(QWindow* window) {
    if (!window) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window) return w;
    return nullptr;
}

bool marked(const QObject* o) { return o && o->property(kTakesInputProperty).toBool(); }

// Whether the input e for receiver goes to a window or a control marked as taking input while
// busy: the widget it lands on (under the pointer, or with the focus), or one of its parents.
bool takesInputWhileBusy(QObject* receiver, QWindow* window, const QEvent* e) {
    if (marked(window)) return true;
    // A close is the window's, wherever the focus is in it.
    if (e->type() == QEvent::Close) {
        const QWidget* top = widgetOf(window);
        return top && (marked(top) || top->property(kTakesCloseProperty).toBool());
    }
    QWidget* target = nullptr;
    if (receiver->isWidgetType()) {
        target = static_cast<QWidget*>(receiver);
    } else if (QWidget* top = widgetOf(window)) {
        target = top;
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease ||
            e->type() == QEvent::MouseButtonDblClick || e->type() == QEvent::MouseMove) {
            const QPoint at = static_cast<const QMouseEvent*>(e)->position().toPoint();
            if (QWidget* child = top->childAt(at)) target = child;
        } else if (QWidget* focus = top->focusWidget()) {
            target = focus;
        }
    }
    for (QWidget* w = target; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (marked(w)) return true;
    return target && marked(target->window());
}

// A modal window blocks input to window when it is application-modal and window is neither it
// nor one of its own windows, or window-modal over window.
bool blockedByModal(QWindow* window) {
    QWindow* modal = QGuiApplication::modalWindow();
    if (!modal || !window || modal == window) return false;
    for (QWindow* w = window; w; w = w->transientParent())
        if (w == modal) return false;
    if (modal->modality() == Qt::ApplicationModal) return true;
    for (QWindow* w = modal->transientParent(); w; w = w->transientParent())
        if (w == window) return true;
    return false;
}

class Gate final : public QObject {
public:
    Gate() { QCoreApplication::instance()->installEventFilter(this); }

    void enter() {
        std::vector<QPointer<QWindow>> open;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->isVisible()) open.emplace_back(w);
        m_levels.push_back(std::move(open));
    }

    void leave() {
        m_levels.pop_back();
        if (m_levels.empty() && !m_held.empty()) postDrain();
    }

    bool busy() const { return !m_levels.empty(); }
    int heldCount() const { return static_cast<int>(m_held.size() + m_parked.size()); }

protected:
    bool eventFilter(QObject* receiver, QEvent* e) override {
        const QEvent::Type type = e->type();
        if (type == kDrainEvent && receiver == this) {
            m_drainPosted = false;
            drain();
            return true;
        }
        const bool windowLevel = receiver->isWindowType();
        // A close parked behind a modal box goes once a window (the box) is hidden.
        if (type == QEvent::Hide && !m_parked.empty() && (windowLevel || receiver->isWidgetType())) postDrain();
        // Input reaches a window first and its widgets after; what the program sends a widget
        // itself (not spontaneous) is the program's own business.
        if (!windowLevel && !(receiver->isWidgetType() && e->spontaneous())) return false;
        const bool close = windowLevel && type == QEvent::Close;
        const bool shortcutProbe = type == QEvent::ShortcutOverride;
        if (!close && !shortcutProbe && !isUserInput(e)) return false;
        if (!mustHold(receiver, e)) return false;
        if (shortcutProbe) {
            // The key itself is held and delivered later; its shortcut must not act now.
            e->accept();
            return true;
        }
        hold(receiver, e, close);
        return true;
    }

private:
    static constexpr QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::User + 1717);

    struct Held {
        QPointer<QObject> target;
        QPointer<QWindow> window;
        std::unique_ptr<HeldEvent> event;
        bool close = false;
    };

    bool mustHold(QObject* receiver, const QEvent* e) const {
        // Between the end of the work and the delivery, newer input queues behind the older;
        // while a held event is being handled, its own boxes take input as usual.
        if (m_levels.empty()) return !m_held.empty() && !m_delivering;
        QWindow* window = topWindowOf(receiver);
        if (!window || takesInputWhileBusy(receiver, window, e)) return false;
        for (const QPointer<QWindow>& w : m_levels.back())
            if (w == window) return true;
        return false;
    }

    void hold(QObject* receiver, QEvent* e, bool close) {
        if (!m_busyCursor) {
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            m_busyCursor = true;
        }
        Held h;
        h.target = receiver;
        h.window = topWindowOf(receiver);
        h.event = std::make_unique<HeldEvent>(e);
        h.close = close;
        m_held.push_back(std::move(h));
        if (close) {
            // Not closed now, and the window system must not take the window away either.
            e->ignore();
            // The program's own windows (no owner) end the program: long work may stop for it.
            if (QWindow* w = topWindowOf(receiver); w && !w->transientParent()) SetWaitStopRequested(true);
        }
        if (m_levels.empty()) postDrain();
    }

    void postDrain() {
        if (m_drainPosted) return;
        m_drainPosted = true;
        QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
    }

    // Whether h goes now; false drops it. A close that a modal box blocks is parked instead.
    bool deliverable(Held& h) {
        if (!h.target) return false;
        if (h.close) return !blockedByModal(h.window);
        return h.window && h.window->isVisible() && !blockedByModal(h.window);
    }

    // A window manager answers a click at once by activating its window, while the click itself
    // is held: by delivery time another window may be the active one. A press or a key was made
    // in a window that was active then, so that window is the active one again before it goes
    // (its click moves the focus, and the field left is validated, as when it was made).
    static void activateFor(const Held& h) {
        const QEvent::Type t = h.event->type();
        const bool activates = t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick ||
                               t == QEvent::KeyPress || t == QEvent::KeyRelease;
        if (!activates) return;
        QWidget* top = widgetOf(h.window);
        if (top && top->isVisible() && QApplication::activeWindow() != top) QApplication::setActiveWindow(top);
    }

    // From an event loop that runs outside every busy scope: what was held goes out in order.
    // Each delivery may start work of its own, which holds newer input behind the rest; a loop
    // that a delivery opens (a modal box) delivers nothing held before that delivery is done.
    void drain() {
        if (m_delivering || !m_levels.empty()) return;  // the scope's end posts again
        QPointer<Gate> self(this);
        for (auto it = m_parked.begin(); it != m_parked.end();) {
            if (!blockedByModal(it->window) || !it->target) {
                m_held.push_front(std::move(*it));
                it = m_parked.erase(it);
            } else {
                ++it;
            }
        }
        while (!m_held.empty()) {
            if (!m_levels.empty()) return;
            Held h = std::move(m_held.front());
            m_held.pop_front();
            if (!deliverable(h)) {
                if (h.close && h.target) m_parked.push_back(std::move(h));
                continue;
            }
            m_delivering = true;
            activateFor(h);
            h.event->sendTo(h.target);
            if (!self) return;
            m_delivering = false;
        }
        if (m_busyCursor) {
            QApplication::restoreOverrideCursor();
            m_busyCursor = false;
        }
        bool closeWaits = false;
        for (const Held& h : m_parked) closeWaits = closeWaits || h.target;
        if (!closeWaits) SetWaitStopRequested(false);
    }

    std::vector<std::vector<QPointer<QWindow>>> m_levels;
    std::deque<Held> m_held;
    std::deque<Held> m_parked;
    bool m_drainPosted = false;
    bool m_delivering = false;
    bool m_busyCursor = false;
};

Gate* gate() {
    static QPointer<Gate> g;
    if (!g) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread()) return nullptr;
        g = new Gate;
        g->setParent(app);
    }
    return g;
}

}  // namespace

BusyScope::BusyScope() {
    if (Gate* g = gate()) {
        g->enter();
        m_active = true;
    }
}

BusyScope::~BusyScope() {
    if (!m_active) return;
    if (Gate* g = gate()) g->leave();
}

void SetTakesInputWhileBusy(QWidget* widget, bool takes) {
    if (widget) widget->setProperty(kTakesInputProperty, takes);
}

void SetTakesCloseWhileBusy(QWidget* window, bool takes) {
    if (window) window->setProperty(kTakesCloseProperty, takes);
}

bool TakesCloseWhileBusy(const QWidget* window) {
    return window && (marked(window) || window->property(kTakesCloseProperty).toBool());
}

int HeldInputCount() {
    Gate* g = gate();
    return g ? g->heldCount() : 0;
}

bool Busy() {
    Gate* g = gate();
    return g && g->busy();
}

}  // namespace nvforms
