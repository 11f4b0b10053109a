/*
 * Turns Qt key events into the KeyDown, KeyPress and KeyUp calls of KeyHandlers. RaiseKeyEvents
 * translates the key and its text, lets the handlers change the values by reference, and reads
 * from the result whether to pass the key on, swallow it or send another character. The list in
 * retyping, shared by all owners, keeps a resent character from raising events again.
 */
#include "forms/keyevents.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <algorithm>
#include <vector>

#include "forms/mousecodes.h"

namespace nvforms {
namespace {

struct KeyPair {
    int qt;
    int code;
};

// Several Qt keys may share a code: Tab and Backtab both give 9, so a handler tells them apart by
// the shift state.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, vbKeyBack}, {Qt::Key_Tab, vbKeyTab},       {Qt::Key_Backtab, vbKeyTab},
    {Qt::Key_Return, vbKeyReturn},  {Qt::Key_Enter, vbKeyReturn},  {Qt::Key_Shift, vbKeyShift},
    {Qt::Key_Control, vbKeyControl}, {Qt::Key_Alt, vbKeyMenu},     {Qt::Key_Escape, vbKeyEscape},
    {Qt::Key_Space, vbKeySpace},    {Qt::Key_PageUp, vbKeyPageUp}, {Qt::Key_PageDown, vbKeyPageDown},
    {Qt::Key_End, vbKeyEnd},        {Qt::Key_Home, vbKeyHome},     {Qt::Key_Left, vbKeyLeft},
    {Qt::Key_Up, vbKeyUp},          {Qt::Key_Right, vbKeyRight},   {Qt::Key_Down, vbKeyDown},
    {Qt::Key_Insert, vbKeyInsert},  {Qt::Key_Delete, vbKeyDelete},
};

// The owners whose retyped character is on its way, so they do not raise its events again.
std::vector<const QObject*>& retyping() {
    static std::vector<const QObject*> owners;
    return owners;
}

}  // namespace

int KeyCodeOf(int qtKey) {
    // Qt numbers these keys by their ASCII capitals and digits, so no table is needed. Below, F5
    // gives 112 + 4 = 116.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) return qtKey;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return vbKeyF1 + (qtKey - Qt::Key_F1);
    for (const KeyPair& k : kKeys)
        if (k.qt == qtKey) return k.code;
    return 0;
}

int KeyAsciiOf(const QString& text) {
    const bool pair = text.size() == 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate();
    if (text.size() != 1 && !pair) return -1;
    // An e with an acute accent gives 233, the euro sign 63 (the '?'), and empty text or two
    // letters -1 above.
    return text.size() == 1 && text[0].unicode() <= 255 ? text[0].unicode() : '?';
}

bool RaiseKeyEvents(QObject* owner, QObject* receiver, QKeyEvent* e, const KeyHandlers& handlers) {
    if (std::find(retyping().begin(), retyping().end(), owner) != retyping().end()) return false;
    const int shift = shiftCode(e->modifiers());
    if (e->type() == QEvent::KeyRelease) {
        int code = KeyCodeOf(e->key());
        if (handlers.up && code != 0) {
            handlers.up(code, shift);
            return code == 0;
        }
        return false;
    }
    if (e->type() != QEvent::KeyPress) return false;
    int code = KeyCodeOf(e->key());
    if (handlers.down && code != 0) {
        handlers.down(code, shift);
        if (code == 0) return true;
    }
    // A handler that lets a character through passes it on unchanged (a '?' stands for it only).
    const int typed = KeyAsciiOf(e->text());
    if (!handlers.press || typed < 0) return false;
    int ascii = typed;
    handlers.press(ascii);
    if (ascii == 0) return true;
    if (ascii == typed) return false;
    QKeyEvent retyped(QEvent::KeyPress, e->key(), e->modifiers(), QString(QChar(ascii)));
    // sendEvent returns only after the receiver has handled the event, so the owner is listed for
    // just that time. Another owner's resend may nest inside, and pop_back then removes the
    // innermost.
    retyping().push_back(owner);
    QCoreApplication::sendEvent(receiver, &retyped);
    retyping().pop_back();
    return true;
}

}  // namespace nvforms
