#include "forms/droppedinput.h"

#include <QDebug>
#include <QToolTip>
#include <QWidget>

namespace nvforms::inputgate {

void DroppedInputTeller::setNotice(QWidget* window, std::function<void(const QString&)> tell) {
    std::erase_if(m_notices, [&](const auto& entry) { return !entry.first || entry.first == window; });
    if (window && tell) m_notices.emplace_back(window, std::move(tell));
}

void DroppedInputTeller::tell(QEvent::Type type, const QString& what, const QString& why,
                              const std::vector<QPointer<QWidget>>& tellIn, QWidget* at) {
    QString act;
    switch (type) {
    case QEvent::MouseButtonPress: act = QStringLiteral("click"); break;
    case QEvent::MouseButtonDblClick: act = QStringLiteral("double click"); break;
    case QEvent::Wheel: act = QStringLiteral("turn of the wheel"); break;
    case QEvent::KeyPress: act = QStringLiteral("typing"); break;
    default: return;  // what goes with a press or a key goes with it silently
    }
    QString text;
    const bool key = type == QEvent::KeyPress;
    if (!what.isEmpty())
        text = QStringLiteral("Your %1 %2 \"%3\" did nothing: %4.").arg(act, key ? QStringLiteral("into") : QStringLiteral("on"), what, why);
    else
        text = QStringLiteral("Your %1 did nothing: %2.").arg(act, why);
    if (text == m_lastTold) return;
    m_lastTold = text;
    m_toTell.push_back({tellIn, text, at});
}

void DroppedInputTeller::flush() {
    std::vector<Told> told;
    told.swap(m_toTell);
    for (const Told& t : told) {
        qInfo().noquote() << t.text;
        bool done = false;
        for (const QPointer<QWidget>& w : t.in) {
            if (!w) continue;
            for (const auto& [window, say] : m_notices)
                if (window == w) {
                    say(t.text);
                    done = true;
                    break;
                }
            if (done) break;
        }
        if (done) continue;
        // No line of its own: a tool tip at the control, or in the window.
        QWidget* at = t.at && t.at->isVisible() ? t.at.data() : nullptr;
        if (!at)
            for (const QPointer<QWidget>& w : t.in)
                if (w && w->isVisible()) {
                    at = w;
                    break;
                }
        if (at) QToolTip::showText(at->mapToGlobal(at->rect().center()), t.text, at);
    }
}

}  // namespace nvforms::inputgate
