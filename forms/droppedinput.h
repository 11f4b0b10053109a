// The telling of held input that did nothing.
//
// The rule kept here: held input that did nothing is told to the user once, in words that name
// what did not happen and why ("Your click on "Release" did nothing: it now reads "Take
// Control"."), where the user looks: in the line its window set with SetDroppedInputNotice, else
// as a tool tip at the control, over its window; the line of a window that owns it only once its
// own window is closed or hidden (a window it covers would hide the words). Never in a box. Only a
// press, a double click, a turn of the wheel and typing are told: releases, drags and key releases
// go with them silently. The same words are not told twice in a row: the keys of one line lost at
// a box are one loss. A press of the user's that acts in between (a key into a field, a click)
// ends it: a loss after it is told again, in the same words. Every telling also goes to the log.
// Words that hold only while the control stays as it is now ("it now reads ...") are taken back
// once they no longer hold.
#pragma once

#include <QEvent>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace nvforms::inputgate {

class DroppedInputTeller {
public:
    DroppedInputTeller();

    // Where window tells (and the windows it owns, once their own are gone); an empty function
    // takes it back.
    void setNotice(QWidget* window, std::function<void(const QString&)> tell);

    // Keeps for telling that input of the given type, made on the control the user knew as what
    // (empty: none), did nothing for why. tellIn is its window and the windows that own it; at
    // is the control a tool tip shows at when its window has no line. holds, when given, says
    // whether the words are still true; once it says no, they are taken back.
    void tell(QEvent::Type type, const QString& what, const QString& why, const std::vector<QPointer<QWidget>>& tellIn,
              QWidget* at, std::function<bool()> holds = {});
    // Tells what was kept.
    void flush();
    // The same words may be told again: all held input is delivered, or a press of the user's acted.
    void forgetLast() { m_lastTold.clear(); }

private:
    struct Told {
        std::vector<QPointer<QWidget>> in;
        QString text;
        QPointer<QWidget> at;
        std::function<bool()> holds;
    };
    // Words shown that may stop being true: in a window's line (line set) or as a tool tip.
    struct Shown {
        bool inLine = false;
        QPointer<QWidget> line;
        QString text;
        std::function<bool()> holds;
    };
    const std::function<void(const QString&)>* lineOf(const QWidget* window) const;
    void show(const Told& t);
    void recheck();

    std::vector<std::pair<QPointer<QWidget>, std::function<void(const QString&)>>> m_notices;
    std::vector<Told> m_toTell;
    QString m_lastTold;
    std::vector<Shown> m_shown;
    QTimer m_recheck;
};

}  // namespace nvforms::inputgate
