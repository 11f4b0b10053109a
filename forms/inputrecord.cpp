/*
 * Keeps a running count of the user's inputs and the mark of the one being handled, so that
 * activeElsewhere can tell newer input from the input in hand. note advances both marks; a timer,
 * socket or queued call outside every wait clears the handled one.
 */
#include "forms/inputrecord.h"

#include <QEvent>

#include <limits>

#include "forms/core/clock.h"

namespace nvforms::inputgate {

void UserInputRecord::note(const QEvent* e, bool windowLevel, bool outsideWaits, bool fromGate) {
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        if (windowLevel && e->spontaneous()) {
            ++m_madeMarks;
            m_prevInputMs = m_lastInputMs;
            m_lastInputMs = nvforms::clock().now();
            m_handledBefore = m_handledMark;
            m_handledMark = m_madeMarks;
        }
        break;
    case QEvent::Timer:
    case QEvent::SockAct:
    case QEvent::MetaCall:
        if (outsideWaits && !fromGate) m_handledMark = 0;
        break;
    default:
        break;
    }
}

// Works only straight after note took the input: one earlier mark is kept. After a third input
// handled at once, the marks are 3 and 2, and this puts 2 back.
void UserInputRecord::held() {
    if (m_handledMark == m_madeMarks) m_handledMark = m_handledBefore;
}

bool UserInputRecord::activeElsewhere(int pauseMs) const {
    if (m_madeMarks == 0) return false;
    if (m_handledMark != 0) return m_madeMarks > m_handledMark;
    return nvforms::clock().now() - m_lastInputMs < pauseMs;
}

std::int64_t UserInputRecord::quietBeforeLast() const {
    return m_madeMarks <= 1 ? std::numeric_limits<std::int64_t>::max() / 2 : m_lastInputMs - m_prevInputMs;
}

std::int64_t UserInputRecord::msSinceInput() const {
    return m_madeMarks == 0 ? std::numeric_limits<std::int64_t>::max() / 2 : nvforms::clock().now() - m_lastInputMs;
}

}  // namespace nvforms::inputgate
