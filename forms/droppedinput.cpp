#include "forms/droppedinput.h"

#include <QDebug>
#include <QToolTip>
#include <QWidget>

namespace nvforms::inputgate {
namespace {

// How often words that may stop being true are looked at again.
constexpr int kRecheckMs = 200;

}  // namespace

DroppedInputTeller::DroppedInputTeller() {
    m_recheck.setInterval(kRecheckMs);
    QObject::connect(&m_recheck, &QTimer::timeout, [this] { recheck(); });
}

void DroppedInputTeller::setNotice(QWidget* window, std::function<void(const QString&)> tell) {
    std::erase_if(m_notices, [&](const auto& entry) { return !entry.first || entry.first == window; });
    std::erase_if(m_shown, [&](const Shown& s) { return s.inLine && s.line == window; });
    if (window && tell) m_notices.emplace_back(window, std::move(tell));
}

void DroppedInputTeller::tell(QEvent::Type type, const QString& what, const QString& why,
                              const std::vector<QPointer<QWidget>>& tellIn, QWidget* at, std::function<bool()> holds) {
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
    m_toTell.push_back({tellIn, text, at, std::move(holds)});
}

const std::function<void(const QString&)>* DroppedInputTeller::lineOf(const QWidget* window) const {
    for (const auto& [w, say] : m_notices)
        if (w && w == window) return &say;
    return nullptr;
}

void DroppedInputTeller::flush() {
    std::vector<Told> told;
    told.swap(m_toTell);
    for (const Told& t : told) {
        qInfo().noquote() << t.text;
        show(t);
    }
    if (!m_shown.empty() && !m_recheck.isActive()) m_recheck.start();
}

// In the input's own window while it is there to be read: its line, else a tool tip at the
// control over it. A window closed or hidden meanwhile tells in the line of the nearest window
// that owns it.
void DroppedInputTeller::show(const Told& t) {
    const QWidget* own = t.in.empty() ? nullptr : t.in.front().data();
    QWidget* line = nullptr;
    if (own && own->isVisible()) {
        if (lineOf(own)) line = const_cast<QWidget*>(own);
    } else {
        for (const QPointer<QWidget>& w : t.in)
            if (w && lineOf(w)) {
                line = w;
                break;
            }
    }
    if (line) {
        // The line shows these words now, in place of whatever it told before.
        std::erase_if(m_shown, [&](const Shown& s) { return s.inLine && s.line == line; });
        (*lineOf(line))(t.text);
        if (t.holds) m_shown.push_back({true, line, t.text, t.holds});
        return;
    }
    QWidget* at = t.at && t.at->isVisible() ? t.at.data() : nullptr;
    if (!at)
        for (const QPointer<QWidget>& w : t.in)
            if (w && w->isVisible()) {
                at = w;
                break;
            }
    if (!at) return;
    QToolTip::showText(at->mapToGlobal(at->rect().center()), t.text, at);
    std::erase_if(m_shown, [](const Shown& s) { return !s.inLine; });
    if (t.holds) m_shown.push_back({false, nullptr, t.text, t.holds});
}

// Words no longer true go: from their line (which then shows nothing of them), or the tool tip
// that still shows them.
void DroppedInputTeller::recheck() {
    const auto tipShows = [](const QString& text) { return QToolTip::isVisible() && QToolTip::text() == text; };
    std::vector<Shown> stale;
    std::erase_if(m_shown, [&](const Shown& s) {
        if (s.inLine ? !s.line || !lineOf(s.line) : !tipShows(s.text)) return true;  // shown no more
        if (s.holds()) return false;
        stale.push_back(s);
        return true;
    });
    for (const Shown& s : stale) {
        if (s.inLine) {
            if (const auto* say = lineOf(s.line)) (*say)(QString());
        } else {
            QToolTip::hideText();
        }
        if (m_lastTold == s.text) m_lastTold.clear();
    }
    if (m_shown.empty()) m_recheck.stop();
}

}  // namespace nvforms::inputgate
