// A user's clicks, keys and closes as the window system delivers them: queued for the window,
// to be handled whenever the program next runs its events, not at once. A test queues them while
// a call waits (from a timer, or from the camera's side) to see what the program does with input
// made during the wait.
#pragma once

#include <QPoint>
#include <QString>

#include <Qt>

class QWidget;

namespace nvforms::testing {

// A left click at the middle of w.
void QueueClick(QWidget* w);
// A left click at a point of w (w's own coordinates): an entry of a list, say.
void QueueClickAt(QWidget* w, QPoint at);
// A double click at the middle of w: press, release, press with a double click, release.
void QueueDoubleClick(QWidget* w);
// Keys for whatever has the focus in w's window when they are handled: each character of text as
// a press and release, then key (none when Qt::Key_unknown).
void QueueKeys(QWidget* w, const QString& text, Qt::Key key = Qt::Key_unknown);
// The window manager's close of w's window (its close box).
void QueueClose(QWidget* w);

}  // namespace nvforms::testing
