// Holds a user's input while the program waits, so that every click, key and close takes effect
// after the work that runs, in the order the user made them.
//
// A blocking call on the user-interface thread (a command waiting for its answer, a transfer, a
// pass of DoEvents) keeps the window's events running: pictures, counts, timers and the object
// model's notifications go on. A click handled inside such a wait would start its own work there,
// nested in the running one: the newest click would end first, or act on a window the running
// work still uses.
//
// The rule, kept here and nowhere else: input is judged when it is made and acts once the waits
// around it have ended, in the order it was made, on what the user aimed it at; or not at all, and
// then the user is told so.
// - A wait is one busy scope, or several in a row with no event loop run outside them in between
//   (a command waits in steps of a scope each). Mouse buttons, drags, the wheel, keys, context-menu
//   and input-method events and a close from the window manager aimed at a window that was open
//   when the wait began are held, with a busy pointer, and delivered from the event loop that runs
//   once the wait has ended.
// - A window opened during the wait (a box it raises, a drop-down list, a menu) takes input at
//   once, for the whole wait. So do windows and controls marked with SetTakesInputWhileBusy (a
//   transfer's progress window, a run's Cancel), with the lists and menus they open. When such a
//   window runs a wait of its own (a modal box raised inside a command's wait, over which the main
//   window's refresh asks the camera), the input that wait holds for it goes when that wait ends,
//   in order, though the outer wait still runs; newer input for it queues behind.
// - A held click acts only on what the user aimed at: the control the press was made on, still
//   meaning what it meant then (its caption, its ticked or pressed state, the list entry or the
//   tab under the press), still shown, on top at that point and not greyed. A press goes to that
//   control at the same point of it wherever the window has moved it, and a press on a list entry
//   to wherever that entry has moved in the list. Otherwise the click does nothing. A release, a
//   drag and the context-menu event of a right click go with their press, wherever the pointer
//   is (they skip the check of what lies on top). A turn of the wheel goes as a press does.
// - A press the user makes again on a control their own earlier held click changed (a box ticked
//   and cleared again) is judged against what that click left, not against what the user saw.
// - Held keys go to the control they were typed into: the field with the focus, or the field a
//   held click before them puts the focus in; when that control is greyed, hidden or gone by
//   their turn they do nothing, never going into another field. Keys typed after a held key or
//   click that can move the focus elsewhere (a Tab, Enter, a shortcut, a click on a button) go
//   where live keys would have gone: to the window they were typed in, made active again for
//   each key; but once a held event before them has opened or activated a window of its own (a
//   shortcut that opens the Terminal or "Select Images", a click that opens a dialog, modal or
//   not), to that window, from the moment it shows and before any input made after them, until
//   a held click makes another the window the keys go to. Keys held as a box comes are for the
//   window of the newest held click or key, not for the window a delivery made active; what a
//   box takes of them is the box rule's (boxattention.h).
// - A key's release goes where its press went: also when a box came between them and the window
//   system gave the release to the box, and when a modal window blocks the press's window as the
//   key comes up (the toolkit drops such a release); it then waits, after its press, for the
//   modal window to be answered. A field that acts as a key comes up (the Terminal sends its line
//   as Enter comes up) never misses the end of a key it got.
// - A press, a key or a turn of the wheel made on a control that was greyed or hidden then does
//   nothing, however the control looks when the event's turn comes. Only input that changes the
//   state of a control of that window (a value typed into a field, a tick, a choice from a list, an
//   option button), held and still to go, may bring the control back first (a tick before a click
//   on Apply): then it is judged in its turn. Other held input (a click on the blank of the
//   window, a Shift) changes no control's state and leaves the judgment as it was made.
// - Held input that does nothing for any of the reasons above, or because its window was closed
//   or merely hidden before its turn, is told to the user once, in words that name what did not
//   happen and why, where the user looks: in the line its window set with SetDroppedInputNotice
//   (the main window's status bar), else as a tool tip at the control, over that window; in the
//   line of a window that owns it only once its own window is closed or hidden. Never in a box.
//   Words that hold only while the control stays as it is ("it now reads ...") are taken back
//   once they no longer hold. Releases, drags and key releases that go with dropped input go
//   silently.
// - Input held for a window that a modal box blocks when its turn comes is kept, in order, and
//   delivered once the box is answered (a close too); input for the windows the box leaves free
//   goes meanwhile.
// - A delivery may start a wait of its own, which holds newer input behind the rest, or open a
//   modal window: that window shows the usual pointer, and the input its own waits hold is
//   delivered within it as anywhere else.
// - A held press or key makes its window the active one again as it goes (the window manager
//   activated another meanwhile), so its click moves the focus as when it was made.
// - Once all is delivered, the window active, for the toolkit and the window system alike, is the
//   one the user's last action made active: the window of the last held click or key (or the
//   window that input opened), or one the user activated through the window manager after it (a
//   title-bar click, Alt+Tab); when that was another program, it keeps the focus.
// - Keys typed while a completion list is up are its field's, whatever becomes of the list; keys
//   held for a drop-down list or a menu that closed by their turn go where the toolkit gives keys
//   then (inputrules.h).
// - A close is held only when the user can make it: the close of a window the window manager
//   frames. A pop-up or a tool tip the toolkit closes (a drop-down list, a menu, a completion
//   list) closes at once and is no one's request. A held close of one of the program's own
//   windows (one without an owner) also asks long work to stop early (WaitStopRequested); no other
//   input does.
// - Boxes and questions the program raises (message boxes): how they come, where they stay,
//   whose keys they take and where the keyboard goes once they are answered is the box rule,
//   stated once in boxattention.h. A box the user turned to is the user's choice of window like
//   any other, and stays active once the held input has gone. The file, colour, font and printer
//   dialogs are windows of their own, not boxes: keys go to them as to any window.
// - A held click on a window the program hid meanwhile does nothing and is told, though the
//   window shows again by its turn: it is not the window the user aimed at.
#pragma once

#include <cstdint>
#include <functional>

class QObject;
class QString;
class QWidget;

namespace nvforms {

// While one lives on the user-interface thread, input is held as above. Scopes nest; the windows
// open at the start of the innermost wait are those held.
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
// progress window of a transfer, or the Cancel of a run, which must work during it; a drop-down
// list or menu the control opens takes it too. False takes it back. A mouse event goes by the
// control under the pointer, a key by the control with the focus.
void SetTakesInputWhileBusy(QWidget* widget, bool takes = true);

// A window whose close goes to it at once while the program is busy, wherever the focus is in it:
// its QueryUnload decides during the wait (stops its work, or refuses while it runs). A close
// goes by its window alone: a control marked above does not take its window's close.
void SetTakesCloseWhileBusy(QWidget* window, bool takes = true);
bool TakesCloseWhileBusy(const QWidget* window);

// Whether the user is busy elsewhere as something comes by itself now (a box, see the prompter's
// rule): input (a key, a button, the wheel) was made after the input whose handling runs now, or,
// while no input is being handled (a timer's or the camera's event), within the last pauseMs.
bool UserActiveElsewhere(int pauseMs);
// Milliseconds on the process's clock since the user's last input; very many when none was made.
std::int64_t MsSinceUserInput();

// Where the user is told that held input did nothing: tell gets the words, or an empty text when
// the words it got last are no longer true (take them away if still shown). Set on a window, it
// tells for that window, and for the windows it owns once they are closed or hidden (a dialog
// still open tells over itself, as a tool tip at the control); an empty function takes it back.
// Without one, the words show as a tool tip at the control.
void SetDroppedInputNotice(QWidget* window, std::function<void(const QString& text)> tell);

// Marks of the user's input: how many inputs (keys, buttons, the wheel) the user has made so far,
// and the mark of the input whose handling runs now, held or not (how many had been made when it
// was made; 0 while no input is handled). Input handled now was made before a moment whose
// UserInputsMade() was m when its mark is at most m: work that comes of it was asked for before
// the user could see what that moment showed.
std::uint64_t UserInputsMade();
std::uint64_t HandledInputMark();

// How many input events wait to be delivered (for tests and diagnostics).
int HeldInputCount();
// True while a busy scope runs on this thread.
bool Busy();

}  // namespace nvforms
