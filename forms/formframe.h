// Where a top-level window and its frame lie now: read by the form's placement code.
#pragma once
#include <QMargins>
#include <QRect>
#include <QWidget>
#include <QWindow>

namespace nvforms::detail {
// The window with its frame as the window system has it now. A widget's own frame rectangle is
// kept from its last move or resize, which can be older than the window manager's frame (under
// load, a stale one was even smaller than the window): the window's margins are read afresh.
inline QRect frameOf(const QWidget& w) {
    if (const QWindow* handle = w.windowHandle(); handle && w.isWindow())
        return w.geometry().marginsAdded(handle->frameMargins());
    return w.frameGeometry();
}
}  // namespace nvforms::detail
