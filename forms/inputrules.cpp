/*
 * Answers the input gate's questions about one event or window from Qt's live state, keeping no
 * state of its own. An event's path runs from inputWindow, which picks the window, to aimOf, which
 * picks the control in it; takesInputWhileBusy, aimedAtDisabled and changesState then judge that
 * control. Many of the tests climb from the control through its parents, because Qt often delivers
 * input to an inner part of the control that matters. The answers hold for the moment of the call,
 * since focus, pop-ups and modal windows change between events.
 */
#include "forms/inputrules.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

namespace nvforms::inputgate {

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

QWindow* topWindowOf(QObject* o) {
    if (o->isWindowType()) {
        // A native child window has a parent window too, so the climb ends at the outermost one.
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
    // A top-level widget has a null handle until its native window is created, so without this
    // test a null window would match the first such widget.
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

QWidget* completionFieldOf(const QWidget* popup) {
    if (!popup || !qobject_cast<const QAbstractItemView*>(popup)) return nullptr;
    // QCompleter makes the field it serves the focus proxy of its pop-up view. A proxy inside the
    // pop-up's own window does not count as a field.
    QWidget* field = popup->focusProxy();
    return field && field->window() != popup ? field : nullptr;
}

QWindow* inputWindow(QObject* receiver, const QEvent* e) {
    if (isPointerOrKey(e->type()))
        if (QWidget* popup = QApplication::activePopupWidget(); popup && popup->windowHandle()) {
            // A context menu event is left out of key, so it goes to the pop-up even when that is
            // a completion list.
            const bool key = e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease ||
                             e->type() == QEvent::ShortcutOverride;
            if (QWidget* field = completionFieldOf(popup); key && field) return topWindowOf(field);
            return popup->windowHandle();
        }
    return topWindowOf(receiver);
}

QWidget* aimOf(QObject* receiver, QWindow* window, const QEvent* e) {
    QWidget* top = widgetOf(window);
    // The receiver is the aim only if it lies in the chosen window, or if no widget is known for
    // that window. When inputWindow turned the event to a pop-up, or the receiver is a QWindow,
    // the aim is worked out below.
    if (receiver->isWidgetType() && (!top || static_cast<QWidget*>(receiver)->window() == top))
        return static_cast<QWidget*>(receiver);
    if (!top) return nullptr;
    if (isPointer(e->type())) {
        QPointF at;
        if (e->type() == QEvent::Wheel) at = static_cast<const QWheelEvent*>(e)->globalPosition();
        else at = static_cast<const QMouseEvent*>(e)->globalPosition();
        // The event's local position belongs to its receiver, which may be in another window, so
        // the global position is mapped into top. Over a blank part, or outside top, childAt gives
        // null and top itself is the aim.
        QWidget* child = top->childAt(top->mapFromGlobal(at.toPoint()));
        return child ? child : top;
    }
    QWidget* focus = top->focusWidget();
    return focus ? focus : top;
}

// A property never set reads as false.
bool marked(const QObject* o) { return o && o->property(kTakesInputProperty).toBool(); }

bool takesInputWhileBusy(QWindow* window, QWidget* aim, bool close) {
    if (marked(window)) return true;
    // A close is the window's, wherever the focus is in it.
    if (close) {
        const QWidget* top = widgetOf(window);
        return top && (marked(top) || top->property(kTakesCloseProperty).toBool());
    }
    // The mark is tested before the stop, so a mark on the window's own widget counts. The climb
    // passes through a pop-up to the widget that owns it, but stops at any other window: a dialog
    // does not inherit the mark of its parent. With a null aim only the mark on the QWindow
    // counts.
    for (QWidget* w = aim; w; w = w->parentWidget()) {
        if (marked(w)) return true;
        if (w->isWindow() && w->windowType() != Qt::Popup) break;
    }
    return false;
}

bool aimedAtDisabled(const QEvent* e, const QWidget* aim) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::ContextMenu:
        // Qt disables and hides children along with their parent, so a field in a greyed group
        // counts as well.
        return aim && (!aim->isEnabled() || !aim->isVisible());
    default:
        return false;
    }
}

bool blockedByModal(QWindow* window) {
    QWindow* modal = QGuiApplication::modalWindow();
    if (!modal || !window || modal == window) return false;
    // A window opened from the modal one has it among its transient parents and stays usable, as a
    // list dropped down in a modal dialog does.
    for (QWindow* w = window; w; w = w->transientParent())
        if (w == modal) return false;
    if (modal->modality() == Qt::ApplicationModal) return true;
    // The modal window is window-modal here: it blocks the windows up its own chain of owners. If
    // A owns B and B owns the modal window, both A and B are blocked, and an unrelated window is
    // not.
    for (QWindow* w = modal->transientParent(); w; w = w->transientParent())
        if (w == window) return true;
    return false;
}

bool userClosable(const QWindow* window) {
    const Qt::WindowType type = window->type();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
           !(window->flags() & Qt::BypassWindowManagerHint);
}

// widgetOf only compares the pointer, so casting const away changes nothing. A null window is no
// box.
bool isBox(const QWindow* window) { return qobject_cast<QMessageBox*>(widgetOf(const_cast<QWindow*>(window))); }

bool takesKeysAfterOpening(const QWindow* window) {
    return window && window->isVisible() && userClosable(window) && !isBox(window) && widgetOf(const_cast<QWindow*>(window));
}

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
    // The nearest field decides: a read-only text box ends the climb with false, whatever holds
    // it. The climb stops short of the window.
    for (const QWidget* w = aim; w && !w->isWindow(); w = w->parentWidget()) {
        if (const auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
        if (const auto* text = qobject_cast<const QPlainTextEdit*>(w)) return !text->isReadOnly();
        if (const auto* text = qobject_cast<const QTextEdit*>(w)) return !text->isReadOnly();
        if (qobject_cast<const QAbstractSpinBox*>(w)) return true;
    }
    return false;
}

bool staysInControl(const QKeyEvent* k) {
    // Shift is not in this mask, since it only makes capitals or extends a selection: Shift+A
    // stays in the control, Ctrl+A may not.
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

bool isChoice(const QWidget* w) {
    return qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSlider*>(w);
}

// A click on a list or text box usually lands on its viewport, hence the climb. The nearest field,
// choice or button decides, and a field that takes focus by Tab alone gives null, because the
// click does not move the keys to it.
QWidget* typingTargetOf(QWidget* aim) {
    for (QWidget* w = aim; w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
            qobject_cast<QAbstractSpinBox*>(w) || isChoice(w))
            return (w->focusPolicy() & Qt::ClickFocus) ? w : nullptr;
        if (qobject_cast<QAbstractButton*>(w)) return nullptr;
    }
    return nullptr;
}

bool changesState(const QEvent* e, const QWidget* aim) {
    if (!aim) return false;
    const QEvent::Type t = e->type();
    if (t == QEvent::KeyPress) {
        if (typesIntoField(e, aim)) return true;
        const auto* k = static_cast<const QKeyEvent*>(e);
        // staysInControl lets a bare Shift through, so keys that are only modifiers are ruled out
        // here. In a list, Down gives true, while Tab and Shift alone give false.
        const bool modifierAlone = k->key() == Qt::Key_Shift || k->key() == Qt::Key_Control ||
                                   k->key() == Qt::Key_Alt || k->key() == Qt::Key_AltGr || k->key() == Qt::Key_Meta;
        for (const QWidget* w = aim; w && !w->isWindow(); w = w->parentWidget())
            if (isChoice(w)) return staysInControl(k) && !modifierAlone;
        return false;
    }
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick) return false;
    for (const QWidget* w = aim; w && !w->isWindow(); w = w->parentWidget()) {
        // The nearest button decides: a check box gives true, a plain push button false.
        if (const auto* button = qobject_cast<const QAbstractButton*>(w)) return button->isCheckable();
        if (isChoice(w) || qobject_cast<const QAbstractSpinBox*>(w)) return true;
    }
    return false;
}

QWindow* activeWindowHandle() {
    QWidget* active = QApplication::activeWindow();
    return active ? active->windowHandle() : nullptr;
}

// Two chains are joined, parent widgets first and then transient parents, because a window may be
// tied to its owner by either one. A window found by both appears twice, so callers must bear
// repeats. The entries are QPointers and turn null if a window is destroyed while the list is
// held.
std::vector<QPointer<QWidget>> ownersOf(QWidget* top) {
    std::vector<QPointer<QWidget>> chain;
    for (QWidget* w = top; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        chain.emplace_back(w);
        // Ends the first walk once it holds 17 windows.
        if (chain.size() > 16) break;
    }
    if (top && top->windowHandle())
        for (QWindow* t = top->windowHandle()->transientParent(); t; t = t->transientParent())
            if (QWidget* owner = widgetOf(t)) chain.emplace_back(owner);
    return chain;
}

}  // namespace nvforms::inputgate
