// Key events as window code sees them: KeyDown and KeyUp with a key code and the shift state,
// KeyPress with the character typed. A handler that sets the code or the character to 0 swallows
// the key; one that changes the character types that one instead.
#pragma once

#include <functional>

class QKeyEvent;
class QObject;
class QString;

namespace nvforms {

// Key codes of the keys window code names.
enum KeyCodeConstants {
    vbKeyBack = 8,
    vbKeyTab = 9,
    vbKeyReturn = 13,
    vbKeyShift = 16,
    vbKeyControl = 17,
    vbKeyMenu = 18,
    vbKeyEscape = 27,
    vbKeySpace = 32,
    vbKeyPageUp = 33,
    vbKeyPageDown = 34,
    vbKeyEnd = 35,
    vbKeyHome = 36,
    vbKeyLeft = 37,
    vbKeyUp = 38,
    vbKeyRight = 39,
    vbKeyDown = 40,
    vbKeyInsert = 45,
    vbKeyDelete = 46,
    vbKeyF1 = 112,
};

// The key code of a Qt key (letters as their capital, digits as themselves, F1 to F12 from 112);
// 0 for a key without one.
int KeyCodeOf(int qtKey);

// What a control or form does with its key events; an empty handler raises nothing.
struct KeyHandlers {
    std::function<void(int& KeyCode, int Shift)> down;
    std::function<void(int& KeyAscii)> press;
    std::function<void(int& KeyCode, int Shift)> up;
};

// Raises owner's key events for a key press or release that receiver is about to get: KeyDown
// then KeyPress for a press of one character (KeyAsciiOf), KeyUp for a release.
// True when the event is done with (swallowed, or sent to receiver again as the character the
// handler chose, whose events owner does not raise a second time); false when receiver should go
// on to handle it.
bool RaiseKeyEvents(QObject* owner, QObject* receiver, QKeyEvent* e, const KeyHandlers& handlers);

// The KeyPress code of a key's text: a character of the one-byte character set is its code; one
// the set has no code for (the euro sign, an ideograph, a pair of UTF-16 units) is '?', as the set
// converts it, so a handler that takes only some characters refuses it. -1: the text is not one
// character (no KeyPress).
int KeyAsciiOf(const QString& text);

}  // namespace nvforms
