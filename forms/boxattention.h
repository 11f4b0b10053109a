// The box rule: how a box the program raises (a message box, a question) comes, where it stays,
// whose keys it takes (the user's who can have seen it, and no one else's) and where the keyboard
// goes when it is answered. Stated here once, for every box and question of the program; the
// prompter shows boxes by it and the input gate judges keys by it.
//
// How a box comes and where it stays:
// - A box that comes while another program is the active one comes without the activation,
//   marked for attention. A box with OK alone that comes while the user is busy elsewhere (work
//   waits, or the user made input after the action that raised it, or within the last second
//   when it came by itself) does not hold the work that raised it: that goes on as answered with
//   OK, and the box comes without the keyboard and stays up until it is read. A box shown without
//   the keyboard takes it once the user's input has rested for the pause (never while another
//   program is the active one), unless the user turned to it, or away from it, before.
// - A box belongs to the window it is about, for the window system too (transient for it), and
//   stays above it (KeepAbove); when that window goes, above the window that one belongs to. While
//   the program counts a box as up, it is never stacked under a window of its own program.
// - A box answered while it has the keyboard gives it back to the window it is about, within this
//   program: never to the window the window manager focused before it (another program's, the
//   user having come to the box by Alt+Tab or a click).
// - A click on a window a box blocks does nothing, and the user is told where that window tells
//   ("Your click did nothing: "<title>" waits for an answer."); the words are taken back once the
//   box is answered.
//
// Whose keys it takes:
// - A box takes a key only from a user who can have seen it: one who clicked on it, or whose
//   input rested for the reading pause while it was up, or who made no input for that pause
//   before it came and presses the key a reaction's time after it shows. Keys of a line the user
//   is typing on (the Enter that raised it and the keys on its heels included) are not its: a line
//   is under way when the user's last key before the box came typed a character, within the
//   reading pause, so the Enter that ends it is the line's too.
// - A click on another window of the program while the box is up turns the user away from it:
//   it takes no key until the user clicks on it again, and the keys typed meanwhile are the
//   clicked window's.
// - A key that is not the box's goes, in order with the rest, to the window it was typed for:
//   the window the user typed in when the box came, or the one they clicked after it. While the
//   box blocks that window the key is kept until the box is answered. A key that only answers a
//   box (Enter, Escape) pressed at a box the user cannot have read yet, with nothing typed
//   before it, was meant for the box, not for the window below: it does nothing, and the user is
//   told, as is a key whose window has gone.
// - A key typed for a window the box blocks that reached neither (typed before the box had the
//   keyboard) is told, and so is the rest of that line: it is not sent on without it, also when
//   another box comes while the first is still up.
// - A release goes where its press went.
// Letters answer a Yes/No question only when typed at it: by the same rule.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

class QKeyEvent;
class QWindow;

namespace nvforms::inputgate {

// The time the user's input rests when they read something that came, and the time a user takes
// to react to a window that shows while they are idle.
inline constexpr int kReadingPauseMs = 1000;
inline constexpr int kReactionMs = 300;

class BoxAttention {
public:
    enum class Verdict { ToBox, ToItsWindow, Dropped };

    // Box shows; typedFor is the window the user typed in then; idle: no input for the reading
    // pause before it; lineUnderway: the user's last key typed a character; made: how many inputs
    // the user had made by then.
    void shown(QWindow* box, QWindow* typedFor, std::int64_t now, bool idle, bool lineUnderway, quint64 made);
    // A button press the user made on one of the program's windows.
    void pressed(QWindow* on);
    // Whether box is a box being watched, up.
    bool watches(const QWindow* box) const;
    // The window the keys typed at box are for, while it takes none of them; null for none.
    QWindow* typedFor(const QWindow* box) const;

    // A key press made at box, quietMs after the user's input before it, the user's made-th
    // input: whose it is. For ToItsWindow, itsWindow is the window it goes to.
    Verdict keyPress(QWindow* box, const QKeyEvent* k, std::int64_t now, std::int64_t quietMs, quint64 made,
                     QWindow*& itsWindow);
    // A key typed for a window box blocks reached neither (it came before the box had the
    // keyboard): the rest of the user's line is not sent on without it.
    void lostKey(QWindow* box);
    // A key release made at box: it goes where its press went.
    Verdict keyRelease(QWindow* box, const QKeyEvent* k, QWindow*& itsWindow);

private:
    struct Watch {
        QPointer<QWindow> box;
        QPointer<QWindow> typedFor;
        std::int64_t shownAt = 0;
        quint64 madeAtShow = 0;
        bool idleAtShow = false;
        bool attended = false;
        bool turnedAway = false;
        bool typedOn = false;  // keys of the user's line went to its window since it came
        bool lostSome = false;  // a key of the line was lost before the box had the keyboard
        std::multiset<int> kept, dropped;  // keys whose press did not go to the box
    };
    Watch* watchOf(const QWindow* box);
    void forgetGone();

    std::vector<Watch> m_watches;
};

// Presses and keys the toolkit drops unseen because a modal window blocks the window they were
// made on: the window system still tells of them. onPress gets the window pressed (key: a key
// press, else a button); onKeyRelease the window a key came up over, with the key's code there.
class BlockedPresses final : public QAbstractNativeEventFilter {
public:
    BlockedPresses(std::function<void(QWindow*, bool key)> onPress, std::function<void(QWindow*, quint32)> onKeyRelease)
        : m_onPress(std::move(onPress)), m_onKeyRelease(std::move(onKeyRelease)) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void(QWindow*, bool key)> m_onPress;
    std::function<void(QWindow*, quint32)> m_onKeyRelease;
};

}  // namespace nvforms::inputgate
