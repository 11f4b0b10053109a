#include "forms/boxattention.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace nvforms::inputgate {
namespace {

// A key that answers a box whatever has the focus in it, and is no part of a line being typed.
bool answersBox(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape; }

bool modifierAlone(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_AltGr ||
           key == Qt::Key_Meta;
}

}  // namespace

void BoxAttention::forgetGone() {
    std::erase_if(m_watches, [](const Watch& w) { return !w.box || !w.box->isVisible(); });
}

BoxAttention::Watch* BoxAttention::watchOf(const QWindow* box) {
    for (Watch& w : m_watches)
        if (w.box == box) return &w;
    return nullptr;
}

void BoxAttention::shown(QWindow* box, QWindow* typedFor, std::int64_t now, bool idle, bool lineUnderway,
                         quint64 made) {
    forgetGone();
    if (watchOf(box)) return;
    Watch w;
    w.box = box;
    w.typedFor = typedFor != box ? typedFor : nullptr;
    w.shownAt = now;
    w.idleAtShow = idle;
    w.madeAtShow = made;
    w.typedOn = lineUnderway && !idle;
    // A line whose keys an earlier box still up cost stays lost: its Enter must not send what the
    // field holds without them because another box came meanwhile.
    w.lostSome = std::any_of(m_watches.begin(), m_watches.end(), [](const Watch& o) { return o.lostSome; });
    m_watches.push_back(std::move(w));
}

void BoxAttention::pressed(QWindow* on) {
    forgetGone();
    if (!on || on->type() == Qt::Popup || on->type() == Qt::ToolTip) return;
    for (Watch& w : m_watches) {
        if (w.box == on) {
            w.attended = true;
            w.turnedAway = false;
        } else if (!watchOf(on)) {
            w.attended = false;
            w.turnedAway = true;
            w.typedFor = on;
        }
    }
}

bool BoxAttention::watches(const QWindow* box) const {
    return std::any_of(m_watches.begin(), m_watches.end(),
                       [&](const Watch& w) { return w.box == box && w.box->isVisible(); });
}

QWindow* BoxAttention::typedFor(const QWindow* box) const {
    for (const Watch& w : m_watches)
        if (w.box == box && !w.attended) return w.typedFor;
    return nullptr;
}

BoxAttention::Verdict BoxAttention::keyPress(QWindow* box, const QKeyEvent* k, std::int64_t now, std::int64_t quietMs,
                                             quint64 made, QWindow*& itsWindow) {
    Watch* w = watchOf(box);
    if (!w) return Verdict::ToBox;
    // Input made between the box showing and this key, wherever it went, is the user typing on.
    if (made > w->madeAtShow + 1) w->typedOn = true;
    const std::int64_t up = now - w->shownAt;
    if (!w->attended && !w->turnedAway &&
        ((quietMs >= kReadingPauseMs && up >= kReadingPauseMs) || (w->idleAtShow && !w->typedOn && up >= kReactionMs)))
        w->attended = true;
    if (w->attended) return Verdict::ToBox;
    const int key = k->key();
    if (w->lostSome) {
        w->dropped.insert(key);
        return Verdict::Dropped;
    }
    if ((!w->turnedAway && !w->typedOn && answersBox(key)) || !w->typedFor || !w->typedFor->isVisible()) {
        w->dropped.insert(key);
        return Verdict::Dropped;
    }
    if (!modifierAlone(key)) w->typedOn = true;
    w->kept.insert(key);
    itsWindow = w->typedFor;
    return Verdict::ToItsWindow;
}

void BoxAttention::lostKey(QWindow* box) {
    if (Watch* w = watchOf(box); w && !w->attended) w->lostSome = true;
}

BoxAttention::Verdict BoxAttention::keyRelease(QWindow* box, const QKeyEvent* k, QWindow*& itsWindow) {
    Watch* w = watchOf(box);
    if (!w) return Verdict::ToBox;
    if (auto it = w->dropped.find(k->key()); it != w->dropped.end()) {
        w->dropped.erase(it);
        return Verdict::Dropped;
    }
    if (auto it = w->kept.find(k->key()); it != w->kept.end() && w->typedFor) {
        w->kept.erase(it);
        itsWindow = w->typedFor;
        return Verdict::ToItsWindow;
    }
    return Verdict::ToBox;
}

// The window system's events come as X protocol events: a core key press or release (events 2
// and 3: the key's code at byte 1, its window at byte 12), a core button press (event 4: its
// button at byte 1, its window at byte 12), or, where the toolkit reads the pointer through the
// input extension, a generic event (35) of type button press (4 at byte 8: its button at byte 16,
// its window at byte 24).
bool BlockedPresses::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* bytes = static_cast<const unsigned char*>(message);
    std::uint32_t button = 0, window = 0;
    const int type = bytes[0] & 0x7f;
    if (type == 2 || type == 3) {  // a key press or release: its key's code at byte 1, its window at byte 12
        std::memcpy(&window, bytes + 12, sizeof window);
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->handle() && w->winId() == window) {
                if (type == 2) m_onPress(w, true);
                else if (m_onKeyRelease) m_onKeyRelease(w, bytes[1]);
                break;
            }
        return false;
    }
    if (type == 4) {
        button = bytes[1];
        std::memcpy(&window, bytes + 12, sizeof window);
    } else if (type == 35) {
        std::uint16_t subtype = 0;
        std::memcpy(&subtype, bytes + 8, sizeof subtype);
        if (subtype != 4) return false;
        std::memcpy(&button, bytes + 16, sizeof button);
        std::memcpy(&window, bytes + 24, sizeof window);
    } else {
        return false;
    }
    if (button < 1 || button > 3) return false;  // the wheel turns, it presses nothing
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->handle() && w->winId() == window) {
            m_onPress(w, false);
            break;
        }
    return false;
}

}  // namespace nvforms::inputgate
