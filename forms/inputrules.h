// The free rules the input gate judges by: what counts as the user's input, which window and
// control an event goes to, which windows are boxes, pop-ups or windows of their own, and which
// keys stay in their field.
//
// The rules kept here:
// - The user's input is a button, a drag (a move with a button down), the wheel, a key, a context
//   menu, an input method's text, a touch or a tablet press; paint, moves, focus and hover are the
//   window system's telling, not the user's doing.
// - While a drop-down list or a menu is open the toolkit gives it the pointer and the keys,
//   whichever window the event came to: that pop-up is the input's window. Keys typed while a
//   completion list is up are its field's: the list hands them on, and it closes and opens again
//   as the user types, so its field's window is theirs. A key held for a drop-down list or a menu
//   that has closed by its turn goes where the toolkit gives keys then: to the window it came to.
// - A window or a control marked as taking input while busy takes it with the drop-down lists and
//   menus it opens; a close goes by its window alone.
// - A window the user can close is one the window manager frames; a pop-up (a drop-down list, a
//   menu, a completion list) and a tool tip have no close box, and their close is the toolkit's.
// - A box is a message box the program raises; a window of its own (not a pop-up, not a box) is
//   where keys go once it is active.
// - A key that only types into or moves within its control keeps the keys after it there; a Tab,
//   Enter, Escape, a function key or a chord with Ctrl, Alt or Meta may move the focus or open a
//   window. A click leaves the keys in the field or list it was made on; on a button or the blank
//   of a window it may leave them anywhere.
// - Input that changes the state of a control (a value typed, a tick, a choice from a list, a
//   slider) may be what brings a greyed control of its window back.
#pragma once

#include <QEvent>
#include <QPointer>

#include <vector>

class QKeyEvent;
class QObject;
class QWidget;
class QWindow;

namespace nvforms::inputgate {

// The properties that mark a window or control as taking input, or its close, while busy.
inline constexpr char kTakesInputProperty[] = "nvformsTakesInputWhileBusy";
inline constexpr char kTakesCloseProperty[] = "nvformsTakesCloseWhileBusy";

// What a user does, as opposed to what the window system tells (paint, move, focus, hover).
bool isUserInput(const QEvent* e);

QWindow* topWindowOf(QObject* o);
QWidget* widgetOf(QWindow* window);
bool isPointer(QEvent::Type t);
bool isPointerOrKey(QEvent::Type t);

// The field a completion list completes: the list hands the keys typed while it is up to it.
// Null when popup is no completion list.
QWidget* completionFieldOf(const QWidget* popup);

// The window input goes to: while a drop-down list or a menu is open, the toolkit gives it the
// pointer and the keys, whichever window the event came to. A completion list's keys are its
// field's, and so its field's window's, whatever becomes of the list before their turn.
QWindow* inputWindow(QObject* receiver, const QEvent* e);

// The control the input e lands on: the widget under the pointer, or the one with the focus.
QWidget* aimOf(QObject* receiver, QWindow* window, const QEvent* e);

// Marked as taking input while busy.
bool marked(const QObject* o);

// Whether the input goes to a window or a control marked as taking input while busy: the control
// it lands on, one of its parents, or the owner of the drop-down list or menu it lands in. A close
// goes by its window alone: marked whole, or marked as taking its close.
bool takesInputWhileBusy(QWindow* window, QWidget* aim, bool close);

// A press, a key or a turn of the wheel was made on a control the user saw greyed or hidden: it
// does nothing, whatever the control is like once the event's turn comes. Releases and drags go
// to the control that took the press, as the toolkit sends them.
bool aimedAtDisabled(const QEvent* e, const QWidget* aim);

// A modal window blocks input to window when it is application-modal and window is neither it
// nor one of its own windows, or window-modal over window.
bool blockedByModal(QWindow* window);

// A window the user can close: one the window manager frames. A pop-up (a drop-down list, a menu,
// a completion list) and a tool tip have no close box; their close is always the toolkit's.
bool userClosable(const QWindow* window);

// A box the program raises (a message box): keys the user typed for another window never go to it.
bool isBox(const QWindow* window);

// A window that keys go to once it is active: a window of its own, not a pop-up and not a box.
bool takesKeysAfterOpening(const QWindow* window);

// A key that types into a field (a text box, the text of a combo box, a spin box): the value of the
// window it changes may be what brings a greyed control back (a value typed before Apply).
bool typesIntoField(const QEvent* e, const QWidget* aim);

// A key that only types into or moves within the control it goes to, so that the keys after it
// go there too. A Tab, Enter, Escape, a function key or a chord with Ctrl, Alt or Meta may move
// the focus or open a window.
bool staysInControl(const QKeyEvent* k);

// A control whose choice is its state: a list, a drop-down list, a slider.
bool isChoice(const QWidget* w);

// The control a click on aim leaves the keys in when it takes them: a field or a list; null when
// the click may leave them anywhere (a button, the blank of a window).
QWidget* typingTargetOf(QWidget* aim);

// Input that changes the state of a control of its window, which may be what brings a greyed
// control back: a value typed into a field, a key that moves a list's choice, a press on a check
// box, an option button, a list or a slider.
bool changesState(const QEvent* e, const QWidget* aim);

QWindow* activeWindowHandle();

// A window and the windows that own it, nearest first.
std::vector<QPointer<QWidget>> ownersOf(QWidget* top);

}  // namespace nvforms::inputgate
