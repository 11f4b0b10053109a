// The record of the user's input, for what comes by itself (a box; see UserActiveElsewhere).
//
// The rule kept here: a key, a button or the wheel reaching a window from the window system is
// input the user made now. Input that goes on to its window at once is the input handled now,
// until the event loop turns to something else outside every wait (a timer, a socket, a queued
// call); input held is handled when it is delivered, and until then the input handled is the one
// before it. The user is busy elsewhere when input was made after the input handled now, or, while
// no input is handled, within the last pause.
#pragma once

#include <QtGlobal>

#include <cstdint>

class QEvent;

namespace nvforms::inputgate {

class UserInputRecord {
public:
    // Notes event e: input a window got from the window system (windowLevel), or an event that
    // turns the loop to other work (outsideWaits: no wait runs; fromGate: the gate's own event,
    // which is no other work).
    void note(const QEvent* e, bool windowLevel, bool outsideWaits, bool fromGate);
    // The input just noted is held: the input handled now is the one before it.
    void held();
    // Held input made when the user had made mark inputs is being delivered: it is handled now.
    void handling(quint64 mark) { m_handledMark = mark; }
    // How many inputs the user has made.
    quint64 made() const { return m_madeMarks; }
    // The mark of the input whose handling runs now (how many inputs were made when it was); 0: none.
    quint64 handled() const { return m_handledMark; }

    bool activeElsewhere(int pauseMs) const;
    std::int64_t msSinceInput() const;
    // How long the user's input rested before the input noted last.
    std::int64_t quietBeforeLast() const;

private:
    // How many events were made, when the last was, and the mark of the one whose handling runs
    // now (0: none).
    quint64 m_madeMarks = 0;
    quint64 m_handledMark = 0;
    quint64 m_handledBefore = 0;
    std::int64_t m_lastInputMs = 0;
    std::int64_t m_prevInputMs = 0;
};

}  // namespace nvforms::inputgate
