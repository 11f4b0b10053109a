#include "forms/inputgate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QRadioButton>
#include <QRect>
#include <QString>
#include <QTabBar>
#include <QToolTip>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QPointer>
#include <QThread>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "forms/core/clock.h"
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

// Why a held pointer event cannot go to its control now.
enum class Miss { None, Gone, Hidden, Covered, EntryGone, EntryOutOfSight };

// The list whose entries a widget shows: an item view's viewport, or the view itself.
QAbstractItemView* listOf(QWidget* w) {
    if (!w) return nullptr;
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) return view;
    if (auto* view = qobject_cast<QAbstractItemView*>(w->parentWidget()); view && view->viewport() == w) return view;
    return nullptr;
}

// What a held event was, to be made again when it is delivered. A pointer event's point is the
// pointing device's own and every newer event of the device moves it, so a mouse or wheel event is
// kept as its values and made anew at delivery; any other event is kept as a copy. A pointer event
// keeps the control it was made on and its point on that control: at delivery it is made at
// wherever that control is then, so it lands on that control however the window was laid out
// anew meanwhile, and goes nowhere when the control is gone. Made on an entry of a list, it keeps
// the entry too and lands on it wherever the list has moved it.
class HeldEvent {
public:
    HeldEvent(const QEvent* e, QWidget* aim) : m_type(e->type()) {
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
            return;
        }
        if (aim) {
            m_aim = aim;
            m_hadAim = true;
            m_onAim = aim->mapFromGlobal(m_pointer.global);
        }
    }
    QEvent::Type type() const { return m_type; }
    QWidget* aim() const { return m_aim; }
    bool pointer() const { return isMouse(m_type) || m_type == QEvent::Wheel; }
    const QKeyEvent* key() const {
        return m_type == QEvent::KeyPress || m_type == QEvent::KeyRelease ? static_cast<const QKeyEvent*>(m_copy.get())
                                                                          : nullptr;
    }
    QPointF onAim() const { return m_onAim; }
    // The list entry the event was made on, and where it lay in the list then.
    void setEntry(const QPersistentModelIndex& entry, const QRect& at) {
        m_entry = entry;
        m_entryAt = at;
        m_hasEntry = true;
    }
    bool hasEntry() const { return m_hasEntry; }
    const QPersistentModelIndex& entry() const { return m_entry; }
    const QRect& entryAt() const { return m_entryAt; }

    // Whether the event can be made on its control now, and why not.
    Miss check() const {
        Pointer p = m_pointer;
        return pointer() ? placeOnAim(p) : Miss::None;
    }
    // Sends the event to target; the event is made here, just before it goes. False when a pointer
    // event cannot land on its control (see check): it goes nowhere.
    bool sendTo(QObject* target) const {
        Pointer p = m_pointer;
        if (pointer() && placeOnAim(p) != Miss::None) return false;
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
        return true;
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
    // Moves p to where its control (and its list entry) is now in its window. A release or a drag
    // goes to the control that took the press wherever the pointer is, as the toolkit sends it; a
    // press or a turn of the wheel must find its control on top at that point.
    Miss placeOnAim(Pointer& p) const {
        if (!m_hadAim) return Miss::None;  // made on no control of a window: by its point
        if (m_aim.isNull()) return Miss::Gone;
        QWidget* aim = m_aim.data();
        if (!aim->isVisible()) return Miss::Hidden;
        QPointF onAim = m_onAim;
        if (m_hasEntry) {
            QAbstractItemView* list = listOf(aim);
            if (!list || !m_entry.isValid()) return Miss::EntryGone;
            const QRect now = list->visualRect(m_entry);
            onAim += QPointF(now.topLeft() - m_entryAt.topLeft());
            if (now.isEmpty() || !list->viewport()->rect().contains(onAim.toPoint())) return Miss::EntryOutOfSight;
        }
        QWidget* top = aim->window();
        const QPoint at = onAim.toPoint();
        const QPointF shift = onAim - QPointF(at);
        const QPointF local = QPointF(aim == top ? at : aim->mapTo(top, at)) + shift;
        const bool follows = m_type == QEvent::MouseButtonRelease || m_type == QEvent::MouseMove;
        if (!follows) {
            QWidget* under = top->childAt(local.toPoint());
            if (!under) under = top;
            if (under != aim && !aim->isAncestorOf(under)) return Miss::Covered;
        }
        p.local = local;
        p.scene = local;
        p.global = QPointF(top->mapToGlobal(local.toPoint())) + shift;
        return Miss::None;
    }
    QEvent::Type m_type;
    Pointer m_pointer;
    std::unique_ptr<QEvent> m_copy;
    QPointer<QWidget> m_aim;
    bool m_hadAim = false;
    QPointF m_onAim;
    QPersistentModelIndex m_entry;
    QRect m_entryAt;
    bool m_hasEntry = false;
};

// The words a control goes by for the user: its caption, else what a label for it or its tool tip
// says; empty when it has none.
QString nameOf(const QWidget* w) {
    const auto plain = [](QString text) {
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        text.remove(QLatin1Char('&'));
        text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
        return text.simplified();
    };
    for (const QWidget* c = w; c && !c->isWindow(); c = c->parentWidget()) {
        if (const auto* button = qobject_cast<const QAbstractButton*>(c); button && !button->text().isEmpty())
            return plain(button->text());
        if (!c->accessibleName().isEmpty()) return c->accessibleName();
        if (c->parentWidget())
            for (const QLabel* label : c->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
                if (label->buddy() == c && !label->text().isEmpty()) return plain(label->text());
        if (!c->toolTip().isEmpty()) return plain(c->toolTip());
    }
    return {};
}

// What a press meant on the control it was made on: the control's caption and its ticked or
// pressed state, the list entry or the tab under it.
struct Meaning {
    bool button = false;
    QString text;
    bool checkable = false, checked = false, tick = false;
    bool tab = false;
    QString tabText;
};

Meaning meaningOf(QWidget* aim, QPointF onAim) {
    Meaning m;
    if (auto* button = qobject_cast<QAbstractButton*>(aim)) {
        m.button = true;
        m.text = button->text();
        // Clicking an option button already chosen does nothing: its state means nothing to the click.
        m.checkable = button->isCheckable() && !(qobject_cast<QRadioButton*>(button) && button->autoExclusive());
        m.checked = button->isChecked();
        m.tick = qobject_cast<QCheckBox*>(button) != nullptr;
    } else if (auto* tabs = qobject_cast<QTabBar*>(aim)) {
        const int at = tabs->tabAt(onAim.toPoint());
        m.tab = at >= 0;
        m.tabText = at >= 0 ? tabs->tabText(at) : QString();
    }
    return m;
}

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

bool isPointer(QEvent::Type t) {
    return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::MouseButtonDblClick ||
           t == QEvent::MouseMove || t == QEvent::Wheel;
}

bool isPointerOrKey(QEvent::Type t) {
    return isPointer(t) || t == QEvent::KeyPress || t == QEvent::KeyRelease || t == QEvent::ShortcutOverride ||
           t == QEvent::ContextMenu;
}

// The window input goes to: while a drop-down list or a menu is open, the toolkit gives it the
// pointer and the keys, whichever window the event came to.
QWindow* inputWindow(QObject* receiver, const QEvent* e) {
    if (isPointerOrKey(e->type()))
        if (QWidget* popup = QApplication::activePopupWidget(); popup && popup->windowHandle())
            return popup->windowHandle();
    return topWindowOf(receiver);
}

// The control the input e lands on: the widget under the pointer, or the one with the focus.
QWidget* aimOf(QObject* receiver, QWindow* window, const QEvent* e) {
    QWidget* top = widgetOf(window);
    if (receiver->isWidgetType() && (!top || static_cast<QWidget*>(receiver)->window() == top))
        return static_cast<QWidget*>(receiver);
    if (!top) return nullptr;
    if (isPointer(e->type())) {
        QPointF at;
        if (e->type() == QEvent::Wheel) at = static_cast<const QWheelEvent*>(e)->globalPosition();
        else at = static_cast<const QMouseEvent*>(e)->globalPosition();
        QWidget* child = top->childAt(top->mapFromGlobal(at.toPoint()));
        return child ? child : top;
    }
    QWidget* focus = top->focusWidget();
    return focus ? focus : top;
}

bool marked(const QObject* o) { return o && o->property(kTakesInputProperty).toBool(); }

// Whether the input goes to a window or a control marked as taking input while busy: the control
// it lands on, one of its parents, or the owner of the drop-down list or menu it lands in. A close
// goes by its window alone: marked whole, or marked as taking its close.
bool takesInputWhileBusy(QWindow* window, QWidget* aim, bool close) {
    if (marked(window)) return true;
    // A close is the window's, wherever the focus is in it.
    if (close) {
        const QWidget* top = widgetOf(window);
        return top && (marked(top) || top->property(kTakesCloseProperty).toBool());
    }
    for (QWidget* w = aim; w; w = w->parentWidget()) {
        if (marked(w)) return true;
        if (w->isWindow() && w->windowType() != Qt::Popup) break;
    }
    return false;
}

// A press, a key or a turn of the wheel was made on a control the user saw greyed or hidden: it
// does nothing, whatever the control is like once the event's turn comes. Releases and drags go
// to the control that took the press, as the toolkit sends them.
bool aimedAtDisabled(const QEvent* e, const QWidget* aim) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::ContextMenu:
        return aim && (!aim->isEnabled() || !aim->isVisible());
    default:
        return false;
    }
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

// A window the user can close: one the window manager frames. A pop-up (a drop-down list, a menu,
// a completion list) and a tool tip have no close box; their close is always the toolkit's.
bool userClosable(const QWindow* window) {
    const Qt::WindowType type = window->type();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
           !(window->flags() & Qt::BypassWindowManagerHint);
}

// A box the program raises (a message box): keys the user typed for another window never go to it.
bool isBox(const QWindow* window) { return qobject_cast<QMessageBox*>(widgetOf(const_cast<QWindow*>(window))); }

// A window that keys go to once it is active: a window of its own, not a pop-up and not a box.
bool takesKeysAfterOpening(const QWindow* window) {
    return window && window->isVisible() && userClosable(window) && !isBox(window) && widgetOf(const_cast<QWindow*>(window));
}

// A key that types into a field (a text box, the text of a combo box, a spin box): the value of the
// window it changes may be what brings a greyed control back (a value typed before Apply).
bool typesIntoField(const QEvent* e, const QWidget* aim) {
    if (e->type() != QEvent::KeyPress || !aim) return false;
    switch (static_cast<const QKeyEvent*>(e)->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return false;
    default:
        break;
    }
    for (const QWidget* w = aim; w && !w->isWindow(); w = w->parentWidget()) {
        if (const auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
        if (const auto* text = qobject_cast<const QPlainTextEdit*>(w)) return !text->isReadOnly();
        if (const auto* text = qobject_cast<const QTextEdit*>(w)) return !text->isReadOnly();
        if (qobject_cast<const QAbstractSpinBox*>(w)) return true;
    }
    return false;
}

// A key that only types into or moves within the control it goes to, so that the keys after it
// go there too. A Tab, Enter, Escape, a function key or a chord with Ctrl, Alt or Meta may move
// the focus or open a window.
bool staysInControl(const QKeyEvent* k) {
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const int key = k->key();
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return false;
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Menu:
        return false;
    default:
        return true;
    }
}

// A control whose choice is its state: a list, a drop-down list, a slider.
bool isChoice(const QWidget* w) {
    return qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSlider*>(w);
}

// The control a click on aim leaves the keys in when it takes them: a field or a list; null when
// the click may leave them anywhere (a button, the blank of a window).
QWidget* typingTargetOf(QWidget* aim) {
    for (QWidget* w = aim; w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
            qobject_cast<QAbstractSpinBox*>(w) || isChoice(w))
            return (w->focusPolicy() & Qt::ClickFocus) ? w : nullptr;
        if (qobject_cast<QAbstractButton*>(w)) return nullptr;
    }
    return nullptr;
}

// Input that changes the state of a control of its window, which may be what brings a greyed
// control back: a value typed into a field, a key that moves a list's choice, a press on a check
// box, an option button, a list or a slider.
bool changesState(const QEvent* e, const QWidget* aim) {
    if (!aim) return false;
    const QEvent::Type t = e->type();
    if (t == QEvent::KeyPress) {
        if (typesIntoField(e, aim)) return true;
        const auto* k = static_cast<const QKeyEvent*>(e);
        const bool modifierAlone = k->key() == Qt::Key_Shift || k->key() == Qt::Key_Control ||
                                   k->key() == Qt::Key_Alt || k->key() == Qt::Key_AltGr || k->key() == Qt::Key_Meta;
        for (const QWidget* w = aim; w && !w->isWindow(); w = w->parentWidget())
            if (isChoice(w)) return staysInControl(k) && !modifierAlone;
        return false;
    }
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick) return false;
    for (const QWidget* w = aim; w && !w->isWindow(); w = w->parentWidget()) {
        if (const auto* button = qobject_cast<const QAbstractButton*>(w)) return button->isCheckable();
        if (isChoice(w) || qobject_cast<const QAbstractSpinBox*>(w)) return true;
    }
    return false;
}

int loopLevel() { return QThread::currentThread()->loopLevel(); }

QWindow* activeWindowHandle() {
    QWidget* active = QApplication::activeWindow();
    return active ? active->windowHandle() : nullptr;
}

using Snapshot = std::vector<QPointer<QWindow>>;

class Gate final : public QObject {
public:
    Gate() {
        QCoreApplication::instance()->installEventFilter(this);
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &Gate::activated);
    }

    // A wait is one or more busy scopes in a row at one depth, with no event loop run outside
    // them in between (a command's wait is a scope per step): the windows open when the first
    // began are those held until the wait has ended, so a window opened during it takes input
    // for the whole of it.
    void enter() {
        const std::size_t depth = m_levels.size();
        if (depth < m_ended.size()) {
            m_levels.push_back(std::move(m_ended[depth]));
            m_ended.resize(depth);
            return;
        }
        m_ended.clear();
        Snapshot open;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->isVisible()) open.emplace_back(w);
        m_levels.push_back(std::move(open));
    }

    void leave() {
        const std::size_t depth = m_levels.size() - 1;
        m_ended.resize(depth);
        m_ended.push_back(std::move(m_levels.back()));
        m_levels.pop_back();
        // Whichever event loop runs this next tells whether the wait has ended or goes on.
        postDrain();
    }

    bool busy() const { return !m_levels.empty(); }
    int heldCount() const { return static_cast<int>(m_held.size()); }

    // Whether the user made input after the input whose handling runs now, or, outside the
    // handling of input, within the last pauseMs.
    bool userActiveElsewhere(int pauseMs) const {
        if (m_madeMarks == 0) return false;
        if (m_handledMark != 0) return m_madeMarks > m_handledMark;
        return nvforms::clock().now() - m_lastInputMs < pauseMs;
    }
    std::int64_t msSinceInput() const {
        return m_madeMarks == 0 ? std::numeric_limits<std::int64_t>::max() / 2 : nvforms::clock().now() - m_lastInputMs;
    }

    void setNotice(QWidget* window, std::function<void(const QString&)> tell) {
        std::erase_if(m_notices, [&](const auto& entry) { return !entry.first || entry.first == window; });
        if (window && tell) m_notices.emplace_back(window, std::move(tell));
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* e) override {
        const QEvent::Type type = e->type();
        if (type == kDrainEvent && receiver == this) {
            m_drainPosted = false;
            // An event loop runs here outside the waits deeper than the current one: those ended.
            if (m_ended.size() > m_levels.size()) m_ended.resize(m_levels.size());
            drain();
            return true;
        }
        const bool windowLevel = receiver->isWindowType();
        noteUserInput(receiver, e, windowLevel);
        if (type == QEvent::Show && windowLevel && static_cast<QWindow*>(receiver)->isTopLevel()) {
            // A window a delivery opens is where the keys after it go, from the moment it shows
            // (before the window system has made it active, and before its modal loop runs): the
            // keys still held go there ahead of what the user types into it.
            auto* shown = static_cast<QWindow*>(receiver);
            if (!m_deliveries.empty() && takesKeysAfterOpening(shown)) {
                m_deliveries.back().opened = shown;
                followDelivery();
            }
            if (!m_held.empty()) postDrain();
        }
        // Held input that a modal box blocks goes once a window (the box) is gone.
        if ((type == QEvent::Hide || type == QEvent::WindowUnblocked) && !m_held.empty() &&
            (windowLevel || receiver->isWidgetType()))
            postDrain();
        // Input reaches a window first and its widgets after; what the program sends a widget
        // itself (not spontaneous) is the program's own business.
        if (!windowLevel && !(receiver->isWidgetType() && e->spontaneous())) return false;
        // A close the toolkit makes of a pop-up or a tool tip is no user's: it goes at once.
        const bool close = windowLevel && type == QEvent::Close && userClosable(static_cast<QWindow*>(receiver));
        const bool shortcutProbe = type == QEvent::ShortcutOverride;
        if (type == QEvent::Close && !close) return false;
        if (!close && !shortcutProbe && !isUserInput(e)) return false;
        // What a delivered event sets off at once (its shortcut, its close) is that event's own.
        if (!m_sendLoops.empty() && m_sendLoops.back() == std::make_pair(loopLevel(), m_levels.size())) return false;
        QWindow* window = close ? topWindowOf(receiver) : inputWindow(receiver, e);
        if (!window) return false;
        QWidget* aim = aimOf(receiver, window, e);
        if (!mustHold(window, aim, close)) return false;
        if (shortcutProbe) {
            // The key itself is held and delivered later; its shortcut must not act now.
            e->accept();
            return true;
        }
        hold(receiver, window, e, close, aim);
        return true;
    }

private:
    static constexpr QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::User + 1717);

    struct Held {
        QPointer<QObject> target;
        QPointer<QWindow> window;
        std::unique_ptr<HeldEvent> event;
        QPointer<QWidget> aim;  // the control it lands on as made (a key: its field, when known)
        bool keyAimKnown = false;
        QString what;           // that control as the user saw it, for telling
        Meaning meaning;        // a press: what its control meant
        quint64 follows = 0;    // a release, a drag, a context menu or a key release: its press
        bool close = false;
        bool disabledAim = false;
        bool changesState = false;
        std::vector<QPointer<QWidget>> tellIn;  // its window and the windows that own it
        quint64 serial = 0;  // the order the user made it in
        quint64 madeMark = 0;  // the user's input made by then (m_madeMarks)
    };
    // A held event being delivered: the window it was made for, and the window active as it went.
    struct Delivery {
        QPointer<QWindow> window;
        QPointer<QWindow> activeBefore;
        QPointer<QWindow> opened;  // the window it opened, if any
    };

    // Whether the innermost wait holds input for window (see the rule in the header).
    bool heldByWait(QWindow* window, QWidget* aim, bool close) const {
        if (m_levels.empty() || takesInputWhileBusy(window, aim, close)) return false;
        for (const QPointer<QWindow>& w : m_levels.back())
            if (w == window) return true;
        return false;
    }

    // The window a held event goes to now.
    QWindow* windowOf(const Held& h) const { return h.event->key() ? keysWindow(h.window) : h.window.data(); }

    // Whether held input can go now: no wait holds it and no modal box blocks its window.
    bool canGo(const Held& h) const {
        QWindow* window = windowOf(h);
        return h.target && window && !blockedByModal(window) && !heldByWait(window, h.aim, h.close);
    }

    bool mustHold(QWindow* window, QWidget* aim, bool close) const {
        // Newer input queues behind older input that can go; input for a window that nothing held
        // waits for goes at once (a box's OK).
        for (const Held& h : m_held)
            if (canGo(h)) return true;
        return heldByWait(window, aim, close);
    }

    // The held press of window a release or a drag goes with: the latest one.
    const Held* pressOf(QWindow* window) const {
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) {
            const QEvent::Type held = it->event->type();
            if (it->window == window && (held == QEvent::MouseButtonPress || held == QEvent::MouseButtonDblClick))
                return &*it;
        }
        return nullptr;
    }

    // The held key press a key release goes with: the latest one of that key.
    const Held* keyPressOf(QWindow* window, const QKeyEvent* release) const {
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            if (const QKeyEvent* k = it->event->key();
                k && it->window == window && k->type() == QEvent::KeyPress && k->key() == release->key())
                return &*it;
        return nullptr;
    }

    // The control a key made now in window goes into, as far as can be told now: the field with the
    // focus when nothing is held for the window; after held typing, where that typing goes; after
    // a held click on a field or a list, that control. Null when held input before it may move
    // the focus or open a window (a Tab, a shortcut, a click on a button): the key then goes where
    // the focus is at its turn.
    QWidget* keyAimOf(QWindow* window, QWidget* focus, bool& known) const {
        known = true;
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) {
            if (it->window != window) continue;
            const QEvent::Type t = it->event->type();
            if (t == QEvent::KeyRelease || t == QEvent::MouseButtonRelease || t == QEvent::MouseMove ||
                t == QEvent::Wheel)
                continue;
            if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
                QWidget* target = typingTargetOf(it->event->aim());
                known = target != nullptr;
                return target;
            }
            if (const QKeyEvent* k = it->event->key(); k && staysInControl(k)) {
                known = it->keyAimKnown;
                return it->aim;
            }
            known = false;
            return nullptr;
        }
        QWidget* top = widgetOf(window);
        if (!focus || focus == top) {
            known = false;
            return nullptr;
        }
        return focus;
    }

    // Whether e, made now, does nothing for being aimed at a greyed or hidden control. A release
    // or drag goes with its press. Only input that changes the state of a control of that window
    // (a value typed, a tick, a choice), held and still to go, may be what brings the control back
    // (a tick before a click on Apply): then the control is judged as the event's turn comes.
    // Other held input (a click on the window's blank area, a Shift) changes no control's state.
    bool judgedDisabled(QWindow* window, const QEvent* e, const QWidget* aim) const {
        if (!aimedAtDisabled(e, aim)) return false;
        for (const Held& h : m_held)
            if (h.window == window && h.changesState && !h.disabledAim) return false;
        return true;
    }

    static std::vector<QPointer<QWidget>> ownersOf(QWidget* top) {
        std::vector<QPointer<QWidget>> chain;
        for (QWidget* w = top; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
            chain.emplace_back(w);
            if (chain.size() > 16) break;
        }
        if (top && top->windowHandle())
            for (QWindow* t = top->windowHandle()->transientParent(); t; t = t->transientParent())
                if (QWidget* owner = widgetOf(t)) chain.emplace_back(owner);
        return chain;
    }

    // The user's input as it is made, for a box that comes by itself (see UserActiveElsewhere): a
    // key, a button or the wheel reaching a window from the window system is made now; one that
    // goes on to its window now is the input handled now, until the event loop turns to something
    // else outside every wait (a timer, a socket, a queued call), or delivers held input.
    void noteUserInput(QObject* receiver, const QEvent* e, bool windowLevel) {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            if (windowLevel && e->spontaneous()) {
                ++m_madeMarks;
                m_lastInputMs = nvforms::clock().now();
                m_handledBefore = m_handledMark;
                m_handledMark = m_madeMarks;
            }
            break;
        case QEvent::Timer:
        case QEvent::SockAct:
        case QEvent::MetaCall:
            if (m_levels.empty() && receiver != this) m_handledMark = 0;
            break;
        default:
            break;
        }
    }

    void hold(QObject* receiver, QWindow* window, QEvent* e, bool close, QWidget* aim) {
        if (!m_busyCursor && !m_levels.empty()) {
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            m_busyCursor = true;
        }
        // Input made now and held is handled later: the input handled now is the one before it.
        if (e->spontaneous() && receiver->isWindowType() && m_handledMark == m_madeMarks) m_handledMark = m_handledBefore;
        const QEvent::Type t = e->type();
        Held h;
        h.target = receiver;
        h.window = window;
        h.close = close;
        h.aim = aim;
        QWidget* pointerAim = aim;
        if (t == QEvent::MouseButtonRelease || t == QEvent::MouseMove || t == QEvent::ContextMenu) {
            // A release, a drag or a right click's menu goes with its press, to its control.
            if (const Held* press = pressOf(window)) {
                pointerAim = press->event->aim();
                h.aim = press->aim;
                h.follows = press->serial;
                h.disabledAim = press->disabledAim;
            }
        } else if (t == QEvent::KeyPress) {
            h.aim = keyAimOf(window, aim, h.keyAimKnown);
        } else if (t == QEvent::KeyRelease) {
            if (const Held* press = keyPressOf(window, static_cast<QKeyEvent*>(e))) {
                h.aim = press->aim;
                h.keyAimKnown = press->keyAimKnown;
                h.follows = press->serial;
                h.disabledAim = press->disabledAim;
            } else {
                h.keyAimKnown = false;
                h.aim = nullptr;
            }
        }
        h.event = std::make_unique<HeldEvent>(e, pointerAim);
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick || t == QEvent::Wheel ||
            t == QEvent::KeyPress) {
            QWidget* judged = t == QEvent::KeyPress ? (h.keyAimKnown ? h.aim.data() : nullptr) : aim;
            h.disabledAim = judgedDisabled(window, e, judged);
            h.changesState = !h.disabledAim && changesState(e, judged);
        }
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
            h.meaning = meaningOf(aim, h.event->onAim());
            if (QAbstractItemView* list = listOf(aim)) {
                const QPersistentModelIndex entry(list->indexAt(h.event->onAim().toPoint()));
                if (entry.isValid()) {
                    h.event->setEntry(entry, list->visualRect(entry));
                    h.what = entry.data(Qt::DisplayRole).toString();
                }
            }
        } else if (h.follows && (t == QEvent::MouseButtonRelease || t == QEvent::MouseMove)) {
            if (const Held* press = pressOf(window); press && press->event->hasEntry())
                h.event->setEntry(press->event->entry(), press->event->entryAt());
        }
        if (h.what.isEmpty()) {
            QWidget* named = t == QEvent::KeyPress || t == QEvent::KeyRelease ? h.aim.data() : aim;
            if (h.meaning.tab) h.what = h.meaning.tabText;
            else if (named && !named->isWindow()) h.what = nameOf(named);
        }
        h.tellIn = ownersOf(widgetOf(window));
        h.serial = ++m_serial;
        h.madeMark = m_madeMarks;
        m_held.push_back(std::move(h));
        const bool goesSoon = canGo(m_held.back());
        if (close) {
            // Not closed now, and the window system must not take the window away either.
            e->ignore();
            // The user closed one of the program's own windows (no owner): it ends the program,
            // so long work may stop for it.
            if (window && !window->transientParent()) SetWaitStopRequested(true);
        }
        if (m_levels.empty() || goesSoon) postDrain();
    }

    void postDrain() {
        if (m_drainPosted) return;
        m_drainPosted = true;
        // Ahead of other posted events: a wait goes on only while no event loop runs outside it.
        QCoreApplication::postEvent(this, new QEvent(kDrainEvent), Qt::HighEventPriority);
    }

    // Why held input cannot act, in the user's words; empty when it can.
    static QString missWords(Miss miss) {
        switch (miss) {
        case Miss::None: return {};
        case Miss::Gone: return QStringLiteral("it is no longer there");
        case Miss::Hidden: return QStringLiteral("it was hidden");
        case Miss::Covered: return QStringLiteral("something else lay over it");
        case Miss::EntryGone: return QStringLiteral("the entry is no longer in the list");
        case Miss::EntryOutOfSight: return QStringLiteral("the entry moved out of sight");
        }
        return {};
    }

    // Whether a press's control still means what it meant when the press was made; the words of
    // the change when not.
    static QString changeOf(const Held& h) {
        const Meaning& was = h.meaning;
        QWidget* aim = h.event->aim();
        if (!aim) return {};
        const Meaning now = meaningOf(aim, h.event->onAim());
        if (was.button && now.button) {
            if (now.text != was.text) return QStringLiteral("it now reads \"%1\"").arg(nameOf(aim));
            if (was.checkable && now.checked != was.checked) {
                if (was.tick) return now.checked ? QStringLiteral("it was ticked meanwhile") : QStringLiteral("it was cleared meanwhile");
                return now.checked ? QStringLiteral("it was pressed in meanwhile") : QStringLiteral("it came up meanwhile");
            }
        }
        if (was.tab && (!now.tab || now.tabText != was.tabText)) return QStringLiteral("the tabs moved");
        return {};
    }

    // Tells the user once that held input did nothing, where its window tells such things.
    void tell(const Held& h, const QString& why) {
        const QEvent::Type t = h.event ? h.event->type() : QEvent::None;
        QString act;
        switch (t) {
        case QEvent::MouseButtonPress: act = QStringLiteral("click"); break;
        case QEvent::MouseButtonDblClick: act = QStringLiteral("double click"); break;
        case QEvent::Wheel: act = QStringLiteral("turn of the wheel"); break;
        case QEvent::KeyPress: act = QStringLiteral("typing"); break;
        default: return;  // what goes with a press or a key goes with it silently
        }
        QString text;
        const bool key = t == QEvent::KeyPress;
        if (!h.what.isEmpty())
            text = QStringLiteral("Your %1 %2 \"%3\" did nothing: %4.").arg(act, key ? QStringLiteral("into") : QStringLiteral("on"), h.what, why);
        else
            text = QStringLiteral("Your %1 did nothing: %2.").arg(act, why);
        if (text == m_lastTold) return;
        m_lastTold = text;
        m_toTell.push_back({h.tellIn, text, h.event->aim() ? h.event->aim() : h.aim.data()});
    }

    void flushTold() {
        std::vector<Told> told;
        told.swap(m_toTell);
        for (const Told& t : told) {
            qInfo().noquote() << t.text;
            bool done = false;
            for (const QPointer<QWidget>& w : t.in) {
                if (!w) continue;
                for (const auto& [window, say] : m_notices)
                    if (window == w) {
                        say(t.text);
                        done = true;
                        break;
                    }
                if (done) break;
            }
            if (done) continue;
            // No line of its own: a tool tip at the control, or in the window.
            QWidget* at = t.at && t.at->isVisible() ? t.at.data() : nullptr;
            if (!at)
                for (const QPointer<QWidget>& w : t.in)
                    if (w && w->isVisible()) {
                        at = w;
                        break;
                    }
            if (at) QToolTip::showText(at->mapToGlobal(at->rect().center()), t.text, at);
        }
    }

    // Why held input h cannot act at its turn, in words; empty when it can go. Input for a window
    // closed or hidden meanwhile, or aimed at a control that was greyed when it was made or is
    // greyed, hidden, gone or covered now, or that means something else now.
    QString judge(const Held& h) const {
        const QEvent::Type t = h.event->type();
        QWindow* window = windowOf(h);
        if (!window || !window->isVisible()) return QStringLiteral("the window was closed");
        if (h.follows && m_dropped.count(h.follows)) return QStringLiteral("its press did nothing");
        const bool key = t == QEvent::KeyPress || t == QEvent::KeyRelease;
        if (h.disabledAim) return QStringLiteral("it was greyed");
        if (key) {
            // Keys the window of a held event before them took (the window that event opened)
            // go there; keys for their own field must find it able to take them.
            if (!h.keyAimKnown || window != h.window.data()) return {};
            if (!h.aim) return QStringLiteral("it is no longer there");
            if (!h.aim->isVisible()) return QStringLiteral("it was hidden");
            if (!h.aim->isEnabled()) return QStringLiteral("it was greyed");
            return {};
        }
        if (h.event->pointer()) {
            if (const QString miss = missWords(h.event->check()); !miss.isEmpty()) return miss;
            QWidget* aim = h.event->aim();
            if (aim && (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick || t == QEvent::Wheel) &&
                !aim->isEnabled())
                return QStringLiteral("it was greyed");
            if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) return changeOf(h);
        }
        return {};
    }

    // The oldest held event that can go now, taking out on the way what can never go (see judge),
    // told to the user. Input that a wait still holds, or for a window a modal box blocks, stays
    // in its order until the wait has ended or the box is answered.
    std::deque<Held>::iterator nextReady() {
        for (auto it = m_held.begin(); it != m_held.end();) {
            QWindow* window = windowOf(*it);
            const bool gone = !it->target || (!it->close && (!window || !window->isVisible()));
            if (gone && it->close) {
                it = m_held.erase(it);
                continue;
            }
            if (!gone && (blockedByModal(window) || heldByWait(window, it->aim, it->close))) {
                ++it;
                continue;
            }
            if (it->close) return it;
            const QString why = judge(*it);
            if (why.isEmpty()) return it;
            m_dropped.insert(it->serial);
            tell(*it, why);
            it = m_held.erase(it);
        }
        return m_held.end();
    }

    // The window a held key goes to: the one it was typed in, unless a held event delivered
    // before it opened or activated another window there (a shortcut that opens the Terminal):
    // typed live, the key would have gone to that window.
    QWindow* keysWindow(QWindow* typedIn) const {
        for (const auto& [from, to] : m_keysTo)
            if (from == typedIn && takesKeysAfterOpening(to)) return to;
        return typedIn;
    }

    // What the delivery under way did to the active window: when it opened or activated a window
    // of its own, the keys typed after it in its window go there; when its window is active again
    // (a modal window it opened is gone), they go to its window.
    void followDelivery() {
        if (m_deliveries.empty()) return;
        const Delivery& d = m_deliveries.back();
        QWindow* now = d.opened && d.opened->isVisible() ? d.opened.data() : activeWindowHandle();
        if (!d.window || now == d.activeBefore) return;
        std::erase_if(m_keysTo, [&](const auto& entry) { return !entry.first || entry.first == d.window; });
        if (now != d.window && takesKeysAfterOpening(now)) m_keysTo.emplace_back(d.window, now);
    }

    // A window manager answers a click at once by activating its window, while the click itself
    // is held: by delivery time another window may be the active one. A press or a key was made
    // in a window that was active then, so that window is the active one again before it goes
    // (its click moves the focus, and the field left is validated, as when it was made).
    static void activateFor(const Held& h, QWindow* window) {
        const QEvent::Type t = h.event->type();
        const bool activates = t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick ||
                               t == QEvent::KeyPress || t == QEvent::KeyRelease;
        if (!activates) return;
        QWidget* top = widgetOf(window);
        if (top && top->isVisible() && top->windowType() != Qt::Popup && QApplication::activeWindow() != top)
            QApplication::setActiveWindow(top);
    }

    // A held key goes into the control it was typed into, wherever the wait has put the focus.
    static void focusFor(const Held& h, QWindow* window) {
        if (!h.event->key() || !h.keyAimKnown || !h.aim || window != h.window.data()) return;
        QWidget* aim = h.aim;
        QWidget* focus = aim->window()->focusWidget();
        if (focus == aim || (focus && (aim->isAncestorOf(focus) || focus == aim->focusProxy()))) return;
        aim->setFocus(Qt::OtherFocusReason);
    }

    // A press the user made again on a control their own earlier held click changed is judged
    // against what that click left.
    void rebase(QWidget* aim) {
        if (!aim) return;
        for (Held& h : m_held)
            if (h.event->aim() == aim && h.meaning.button) h.meaning = meaningOf(aim, h.event->onAim());
    }

    // The window system made a window active: while input is held, that is the user's own doing
    // (a title-bar click, Alt+Tab), unless a delivery under way did it.
    void activated(QWindow* window) {
        if ((m_held.empty() && m_levels.empty()) || !m_deliveries.empty()) return;
        // A pop-up is no one's choice. A box is shown without the activation while the user is
        // busy elsewhere (the prompter's rule): active, it is the one the user turned to.
        if (window && !takesKeysAfterOpening(window) && !(window->isVisible() && isBox(window))) return;
        // None of the program's windows: the user went to another program, which keeps the focus.
        m_userActive = window;
        m_userActiveAfter = m_serial;
    }

    // From an event loop that runs outside the waits that hold input: what was held goes out in
    // order. Each delivery may start a wait of its own, which holds newer input behind the rest,
    // or open a modal window, whose loop delivers the input held by its own waits as here while
    // the input for the windows it blocks stays until it is gone. Inside a wait, what that wait
    // does not hold (the input a modal box raised inside it held in waits of its own) goes.
    // Once all is delivered, the window the user made active after the last held input is the
    // active one again.
    void drain() {
        if (m_busyCursor && m_levels.empty()) {
            // The wait is over: whatever a delivery opens shows the usual pointer.
            QApplication::restoreOverrideCursor();
            m_busyCursor = false;
        }
        QPointer<Gate> self(this);
        followDelivery();
        const std::size_t depth = m_levels.size();
        while (m_levels.size() == depth) {
            auto it = nextReady();
            flushTold();
            if (!self) return;
            if (it == m_held.end()) break;
            Held h = std::move(*it);
            m_held.erase(it);
            if (depth == 0) m_ended.clear();  // a wait the delivery starts is a wait of its own
            m_lastDelivered = std::max(m_lastDelivered, h.serial);
            m_handledMark = h.madeMark;
            m_deliveredAny = true;
            const QEvent::Type t = h.event->type();
            const bool key = t == QEvent::KeyPress || t == QEvent::KeyRelease;
            // A click in a window makes it the one the keys after it go to, as it was then.
            if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick)
                std::erase_if(m_keysTo, [&](const auto& entry) { return !entry.first || entry.first == h.window; });
            QWindow* window = h.window;
            QObject* target = h.target;
            if (key) {
                window = keysWindow(h.window);
                if (window != h.window) target = window;
            }
            m_deliveries.push_back({h.window, nullptr, nullptr});
            activateFor(h, window);
            focusFor(h, window);
            m_deliveries.back().activeBefore = activeWindowHandle();
            m_sendLoops.emplace_back(loopLevel(), m_levels.size());
            QPointer<QWidget> aim = h.event->aim();
            if (!h.event->sendTo(target) && !h.close) {
                m_dropped.insert(h.serial);
                const QString why = missWords(h.event->check());
                tell(h, why.isEmpty() ? QStringLiteral("it is no longer there") : why);
                flushTold();
            }
            if (!self) return;
            followDelivery();
            m_deliveries.pop_back();
            m_sendLoops.pop_back();
            rebase(aim);
        }
        if (m_busyCursor && m_held.empty()) {
            QApplication::restoreOverrideCursor();
            m_busyCursor = false;
        }
        if (!m_levels.empty()) return;
        bool closeWaits = false;
        for (const Held& h : m_held) closeWaits = closeWaits || (h.close && h.target);
        if (!closeWaits) SetWaitStopRequested(false);
        if (m_held.empty() && m_deliveries.empty()) {
            m_keysTo.clear();
            m_dropped.clear();
            m_lastTold.clear();
            const bool chosenLast = m_deliveredAny && m_userActive && m_userActiveAfter >= m_lastDelivered;
            QWidget* chosen = chosenLast ? widgetOf(m_userActive) : nullptr;
            if (chosen && chosen->isVisible() && QApplication::activeWindow() != chosen) {
                QApplication::setActiveWindow(chosen);
                chosen->activateWindow();
            }
            m_userActive = nullptr;
            m_deliveredAny = false;
        }
    }

    struct Told {
        std::vector<QPointer<QWidget>> in;
        QString text;
        QPointer<QWidget> at;
    };

    std::vector<Snapshot> m_levels;
    // The windows of the waits that ended at each depth, while no event loop has run since
    // outside them: a scope beginning there continues that wait.
    std::vector<Snapshot> m_ended;
    std::deque<Held> m_held;
    // The event loop level and the depth of waits of each delivery under way.
    std::vector<std::pair<int, std::size_t>> m_sendLoops;
    std::vector<Delivery> m_deliveries;
    // Windows that held keys typed in the first go to instead (see keysWindow).
    std::vector<std::pair<QPointer<QWindow>, QPointer<QWindow>>> m_keysTo;
    // The window the user made active last while input was held, and how much of it was made by then.
    QPointer<QWindow> m_userActive;
    quint64 m_userActiveAfter = 0;
    quint64 m_serial = 0;
    quint64 m_lastDelivered = 0;
    // Held presses and keys that did nothing: what goes with them goes nowhere either.
    std::set<quint64> m_dropped;
    // Where each window tells that input did nothing, and what is still to tell.
    std::vector<std::pair<QPointer<QWidget>, std::function<void(const QString&)>>> m_notices;
    std::vector<Told> m_toTell;
    QString m_lastTold;
    bool m_deliveredAny = false;  // since the last time all was delivered
    // The user's input: how many events were made, when the last was, and the mark of the one
    // whose handling runs now (0: none).
    quint64 m_madeMarks = 0;
    quint64 m_handledMark = 0;
    quint64 m_handledBefore = 0;
    std::int64_t m_lastInputMs = 0;
    bool m_drainPosted = false;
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

void SetDroppedInputNotice(QWidget* window, std::function<void(const QString& text)> tell) {
    if (Gate* g = gate()) g->setNotice(window, std::move(tell));
}

bool TakesCloseWhileBusy(const QWidget* window) {
    return window && (marked(window) || window->property(kTakesCloseProperty).toBool());
}

bool UserActiveElsewhere(int pauseMs) {
    Gate* g = gate();
    return g && g->userActiveElsewhere(pauseMs);
}

std::int64_t MsSinceUserInput() {
    Gate* g = gate();
    return g ? g->msSinceInput() : std::numeric_limits<std::int64_t>::max() / 2;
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
