// Holds a user's input while the program waits, so that every click, key and close takes effect
// after the work that runs, in the order the user made them.
//
// A blocking call on the user-interface thread (a command waiting for its answer, a transfer, a
// pass of DoEvents) keeps the window's events running: pictures, counts, timers and the object
// model's notifications go on. A click handled inside such a wait would start its own work there,
// nested in the running one: the newest click would end first, or act on a window the running
// work still uses. So while a busy scope lives, mouse buttons, keys, the wheel and a close from
// the window manager aimed at a window that was already open when the scope began are held, with
// a busy pointer; they are delivered once no busy scope runs any more, from the event loop that
// runs then, in the order they were made. Windows opened during the scope (the boxes it raises)
// and windows or controls marked with SetTakesInputWhileBusy (a transfer's progress window, a
// run's Cancel) take input at once. A held close also asks long work to stop early (WaitStopRequested).
// Input for a window that was closed meanwhile, or that a modal box blocks when its turn comes,
// is dropped, as such a window would drop it; a close waits until the box is gone.
#pragma once

class QObject;
class QWidget;

namespace nvforms {

// While one lives on the user-interface thread, input is held as above. Scopes nest; the windows
// open at the start of the innermost one are those held.
class BusyScope {
public:
    BusyScope();
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool m_active = false;
};

// A window, or a control and what it holds, that takes input while the program is busy: the
// progress window of a transfer, or the Cancel of a run, which must work during it. False takes
// it back. A mouse event goes by the control under the pointer, a key by the control with the
// focus.
void SetTakesInputWhileBusy(QWidget* widget, bool takes = true);

// A window whose close goes to it at once while the program is busy, wherever the focus is in it:
// its QueryUnload decides during the wait (stops its work, or refuses while it runs). A close
// goes by its window alone: a control marked above does not take its window's close.
void SetTakesCloseWhileBusy(QWidget* window, bool takes = true);
bool TakesCloseWhileBusy(const QWidget* window);

// How many input events wait to be delivered (for tests and diagnostics).
int HeldInputCount();
// True while a busy scope runs on this thread.
bool Busy();

}  // namespace nvforms
