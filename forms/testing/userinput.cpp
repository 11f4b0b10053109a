#include "forms/testing/userinput.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPoint>
#include <QPointF>
#include <QWidget>
#include <QWindow>

namespace nvforms::testing {
namespace {

QWindow* windowOf(QWidget* w) {
    QWidget* top = w->window();
    if (!top->windowHandle()) top->winId();  // a window for the system to deliver to
    return top->windowHandle();
}

// Queued as a call that makes the event when its turn comes: a mouse event's point belongs to the
// pointing device, and a newer mouse event made before it is handled would move it.
void postMouse(QWidget* w, QEvent::Type type, Qt::MouseButtons buttons, QPoint at) {
    QWidget* top = w->window();
    const QPointF local = QPointF(w->mapTo(top, at));
    const QPointF global = QPointF(w->mapToGlobal(at));
    QWindow* window = windowOf(w);
    QMetaObject::invokeMethod(
        window,
        [window, type, buttons, local, global] {
            QMouseEvent e(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &e);
        },
        Qt::QueuedConnection);
}

void postKey(QWidget* w, int key, const QString& text) {
    QCoreApplication::postEvent(windowOf(w), new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(windowOf(w), new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

}  // namespace

void QueueClick(QWidget* w) { QueueClickAt(w, w->rect().center()); }

void QueueClickAt(QWidget* w, QPoint at) {
    postMouse(w, QEvent::MouseButtonPress, Qt::LeftButton, at);
    postMouse(w, QEvent::MouseButtonRelease, Qt::NoButton, at);
}

void QueueDoubleClick(QWidget* w) {
    QueueClick(w);
    const QPoint at = w->rect().center();
    postMouse(w, QEvent::MouseButtonPress, Qt::LeftButton, at);
    postMouse(w, QEvent::MouseButtonDblClick, Qt::LeftButton, at);
    postMouse(w, QEvent::MouseButtonRelease, Qt::NoButton, at);
}

void QueueKeys(QWidget* w, const QString& text, Qt::Key key) {
    for (const QChar c : text) {
        const int code = c.isLetter() ? c.toUpper().unicode() : c.unicode();
        postKey(w, code, QString(c));
    }
    if (key == Qt::Key_unknown) return;
    const QString keyText = key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r") : QString();
    postKey(w, key, keyText);
}

void QueueClose(QWidget* w) { QCoreApplication::postEvent(windowOf(w), new QCloseEvent); }

}  // namespace nvforms::testing
