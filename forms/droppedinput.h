// The telling of held input that did nothing.
//
// The rule kept here: held input that did nothing is told to the user once, in words that name
// what did not happen and why ("Your click on "Release" did nothing: it now reads "Take
// Control"."), in the line its window (or a window that owns it) set with SetDroppedInputNotice,
// else as a tool tip at the control or in its window; never in a box. Only a press, a double
// click, a turn of the wheel and typing are told: releases, drags and key releases go with them
// silently. The same words are not told twice in a row; every telling also goes to the log.
#pragma once

#include <QEvent>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace nvforms::inputgate {

class DroppedInputTeller {
public:
    // Where window and the windows it owns tell; an empty function takes it back.
    void setNotice(QWidget* window, std::function<void(const QString&)> tell);

    // Keeps for telling that input of the given type, made on the control the user knew as what
    // (empty: none), did nothing for why. tellIn is its window and the windows that own it; at
    // is the control a tool tip shows at when none of them tells.
    void tell(QEvent::Type type, const QString& what, const QString& why, const std::vector<QPointer<QWidget>>& tellIn,
              QWidget* at);
    // Tells what was kept.
    void flush();
    // Once all held input is delivered, the same words may be told again.
    void forgetLast() { m_lastTold.clear(); }

private:
    struct Told {
        std::vector<QPointer<QWidget>> in;
        QString text;
        QPointer<QWidget> at;
    };
    std::vector<std::pair<QPointer<QWidget>, std::function<void(const QString&)>>> m_notices;
    std::vector<Told> m_toTell;
    QString m_lastTold;
};

}  // namespace nvforms::inputgate
