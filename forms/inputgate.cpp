// The gate itself: it holds input while a wait runs, judges it as it was made and delivers it once
// the wait has ended (the rule is in inputgate.h). What it builds on is kept apart, each with its
// rule: the copy of a held event and what its control meant (heldevent.h), the free rules that
// classify input and windows (inputrules.h), the telling of input that did nothing
// (droppedinput.h) and the record of the user's input (inputrecord.h).
#include "forms/inputgate.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QAbstractItemView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRadioButton>
#include <QString>
#include <QThread>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "forms/boxattention.h"
#include "forms/core/clock.h"
#include "forms/droppedinput.h"
#include "forms/heldevent.h"
#include "forms/inputrecord.h"
#include "forms/inputrules.h"
#include "platform/win/messages.h"

namespace nvforms::inputgate {
namespace {

int loopLevel() { return QThread::currentThread()->loopLevel(); }

// A key that puts a character into a line (not Enter, Escape, Tab or a key alone).
bool typesCharacter(const QKeyEvent* k) {
    const QString text = k->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

// A press of the user's: a key going down (not its repeats), a button pressed, a double click.
bool userPress(QEvent::Type t, const QKeyEvent* key) {
    if (t == QEvent::KeyPress) return key && !key->isAutoRepeat();
    return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick;
}

using Snapshot = std::vector<QPointer<QWindow>>;

class Gate final : public QObject {
public:
    Gate()
        : m_blockedPresses([this](QWindow* on, bool key) { pressedWhileBlocked(on, key); },
                           [this](QWindow* on, quint32 keycode) { releasedWhileBlocked(on, keycode); }) {
        QCoreApplication::instance()->installEventFilter(this);
        QCoreApplication::instance()->installNativeEventFilter(&m_blockedPresses);
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &Gate::activated);
    }
    ~Gate() override {
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(&m_blockedPresses);
    }

    // A wait is one or more busy scopes in a row at one depth, with no event loop run outside
    // them in between (a command's wait is a scope per step): the windows open when the first
    // began are those held until the wait has ended, so a window opened during it takes input
    // for the whole of it.
    void enter() {
        const std::size_t depth = m_levels.size();
        if (depth < m_ended.size()) {
            m_levels.push_back(std::move(m_ended[depth]));
            m_ended.resize(depth);
            return;
        }
        m_ended.clear();
        Snapshot open;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->isVisible()) open.emplace_back(w);
        m_levels.push_back(std::move(open));
    }

    void leave() {
        const std::size_t depth = m_levels.size() - 1;
        m_ended.resize(depth);
        m_ended.push_back(std::move(m_levels.back()));
        m_levels.pop_back();
        // Whichever event loop runs this next tells whether the wait has ended or goes on.
        postDrain();
    }

    bool busy() const { return !m_levels.empty(); }
    int heldCount() const { return static_cast<int>(m_held.size()); }

    // Whether the user made input after the input whose handling runs now, or, outside the
    // handling of input, within the last pauseMs.
    bool userActiveElsewhere(int pauseMs) const { return m_record.activeElsewhere(pauseMs); }
    std::int64_t msSinceInput() const { return m_record.msSinceInput(); }
    quint64 inputsMade() const { return m_record.made(); }
    quint64 handledMark() const { return m_record.handled(); }

    void setNotice(QWidget* window, std::function<void(const QString&)> tell) {
        m_teller.setNotice(window, std::move(tell));
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* e) override {
        const QEvent::Type type = e->type();
        if (type == kDrainEvent && receiver == this) {
            m_drainPosted = false;
            // An event loop runs here outside the waits deeper than the current one: those ended.
            if (m_ended.size() > m_levels.size()) m_ended.resize(m_levels.size());
            drain();
            return true;
        }
        const bool windowLevel = receiver->isWindowType();
        m_record.note(e, windowLevel, m_levels.empty(), receiver == this);
        if (type == QEvent::Show && windowLevel && static_cast<QWindow*>(receiver)->isTopLevel()) {
            // A window a delivery opens is where the keys after it go, from the moment it shows
            // (before the window system has made it active, and before its modal loop runs): the
            // keys still held go there ahead of what the user types into it.
            auto* shown = static_cast<QWindow*>(receiver);
            if (!m_deliveries.empty() && takesKeysAfterOpening(shown)) {
                m_deliveries.back().opened = shown;
                followDelivery();
            }
            if (isBox(shown))
                m_attention.shown(shown, typedForNow(shown), clock().now(), m_record.msSinceInput() >= kReadingPauseMs,
                                  m_lineUnderway, m_record.made());
            if (!m_held.empty()) postDrain();
        }
        // A window the program hides is not the window the user aimed at when it shows again.
        if (type == QEvent::Hide && windowLevel && !e->spontaneous())
            for (Held& h : m_held)
                if (h.window.data() == receiver) h.windowWentAway = true;
        // Held input that a modal box blocks goes once a window (the box) is gone.
        if ((type == QEvent::Hide || type == QEvent::WindowUnblocked) && !m_held.empty() &&
            (windowLevel || receiver->isWidgetType()))
            postDrain();
        // Input reaches a window first and its widgets after; what the program sends a widget
        // itself (not spontaneous) is the program's own business.
        if (!windowLevel && !(receiver->isWidgetType() && e->spontaneous())) return false;
        // A close the toolkit makes of a pop-up or a tool tip is no user's: it goes at once.
        const bool close = windowLevel && type == QEvent::Close && userClosable(static_cast<QWindow*>(receiver));
        const bool shortcutProbe = type == QEvent::ShortcutOverride;
        if (type == QEvent::Close && !close) return false;
        if (!close && !shortcutProbe && !isUserInput(e)) return false;
        // What a delivered event sets off at once (its shortcut, its close) is that event's own.
        if (!m_sendLoops.empty() && m_sendLoops.back() == std::make_pair(loopLevel(), m_levels.size())) return false;
        QWindow* window = close ? topWindowOf(receiver) : inputWindow(receiver, e);
        if (!window) return false;
        QWidget* aim = aimOf(receiver, window, e);
        if (windowLevel && e->spontaneous()) {
            if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
                m_attention.pressed(window);
                m_lineUnderway = false;
            }
            if (type == QEvent::KeyPress) m_lineUnderway = typesCharacter(static_cast<QKeyEvent*>(e));
            if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && m_attention.watches(window) &&
                takenFromBox(window, static_cast<QKeyEvent*>(e)))
                return true;
        }
        if (type == QEvent::KeyRelease && windowLevel && releasedWhereItsPressWent(window, static_cast<QKeyEvent*>(e)))
            return true;
        if (!mustHold(window, aim, close)) {
            if (type == QEvent::KeyPress && windowLevel) keyWentTo(static_cast<QKeyEvent*>(e), window);
            const auto* key = type == QEvent::KeyPress ? static_cast<QKeyEvent*>(e) : nullptr;
            if (windowLevel && e->spontaneous() && userPress(type, key)) m_teller.forgetLast();
            return false;
        }
        if (shortcutProbe) {
            // The key itself is held and delivered later; its shortcut must not act now.
            e->accept();
            return true;
        }
        hold(receiver, window, e, close, aim);
        return true;
    }

private:
    static constexpr QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::User + 1717);

    struct Held {
        QPointer<QObject> target;
        QPointer<QWindow> window;
        // A key made while a drop-down list or a menu was up: the window it came to, which the
        // toolkit gives it to once the pop-up has closed.
        QPointer<QWindow> under;
        bool overPopup = false;
        std::unique_ptr<HeldEvent> event;
        QPointer<QWidget> aim;  // the control it lands on as made (a key: its field, when known)
        bool keyAimKnown = false;
        QString what;           // that control as the user saw it, for telling
        Meaning meaning;        // a press: what its control meant
        quint64 follows = 0;    // a release, a drag, a context menu or a key release: its press
        bool close = false;
        bool disabledAim = false;
        bool changesState = false;
        bool windowWentAway = false;  // its window was hidden after it was made (shown again or not)
        std::vector<QPointer<QWidget>> tellIn;  // its window and the windows that own it
        quint64 serial = 0;  // the order the user made it in
        quint64 madeMark = 0;  // the user's input made by then (m_madeMarks)
    };
    // A held event being delivered: the window it was made for, and the window active as it went.
    struct Delivery {
        QPointer<QWindow> window;
        QPointer<QWindow> activeBefore;
        QPointer<QWindow> opened;  // the window it opened, if any
    };

    // Whether the innermost wait holds input for window (see the rule in the header).
    bool heldByWait(QWindow* window, QWidget* aim, bool close) const {
        if (m_levels.empty() || takesInputWhileBusy(window, aim, close)) return false;
        for (const QPointer<QWindow>& w : m_levels.back())
            if (w == window) return true;
        return false;
    }

    // The window a held event goes to now.
    QWindow* windowOf(const Held& h) const {
        if (!h.event->key()) return h.window.data();
        if (h.overPopup && (!h.window || !h.window->isVisible()) && h.under) return keysWindow(h.under);
        return keysWindow(h.window);
    }

    // Whether held input can go now: no wait holds it and no modal box blocks its window.
    bool canGo(const Held& h) const {
        QWindow* window = windowOf(h);
        return h.target && window && !blockedByModal(window) && !heldByWait(window, h.aim, h.close);
    }

    bool mustHold(QWindow* window, QWidget* aim, bool close) const {
        // Newer input queues behind older input that can go; input for a window that nothing held
        // waits for goes at once (a box's OK).
        for (const Held& h : m_held)
            if (canGo(h)) return true;
        return heldByWait(window, aim, close);
    }

    // The held press of window a release or a drag goes with: the latest one.
    const Held* pressOf(QWindow* window) const {
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) {
            const QEvent::Type held = it->event->type();
            if (it->window == window && (held == QEvent::MouseButtonPress || held == QEvent::MouseButtonDblClick))
                return &*it;
        }
        return nullptr;
    }

    // The held key press a key release goes with: the latest one of that key.
    const Held* keyPressOf(QWindow* window, const QKeyEvent* release) const {
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            if (const QKeyEvent* k = it->event->key();
                k && it->window == window && k->type() == QEvent::KeyPress && k->key() == release->key())
                return &*it;
        return nullptr;
    }

    // A key's release goes where its press went. The window system gives the release to the window
    // active as the key comes up: a box that came between the press and the release takes it
    // otherwise, and the window the press went to (or goes to, once the wait that holds it ends)
    // never sees the key come up: an Enter that sends its line as it comes up would send nothing.
    // A press still held takes its release along wherever the release came; a press that went
    // already takes it back from a box. True when the release was held for the press's window.
    bool releasedWhereItsPressWent(QWindow* window, QKeyEvent* k) {
        QWindow* pressedIn = nullptr;
        QObject* target = nullptr;
        if (const Held* press = unreleasedPress(k)) {
            pressedIn = press->window;
            target = press->target;
        } else if (const auto down = m_keysDownIn.find(k->key()); down != m_keysDownIn.end() && isBox(window)) {
            pressedIn = down->second.window;
        }
        if (!k->isAutoRepeat()) m_keysDownIn.erase(k->key());
        if (!pressedIn || pressedIn == window || !pressedIn->isVisible()) return false;
        hold(target ? target : pressedIn, pressedIn, k, false, aimOf(pressedIn, pressedIn, k));
        return true;
    }

    // A key press went to window, live or delivered after a wait: its release belongs there too.
    void keyWentTo(const QKeyEvent* k, QWindow* window) {
        if (!k->isAutoRepeat())
            m_keysDownIn[k->key()] = {window, k->nativeScanCode(), k->modifiers(), k->text()};
    }

    // A key came up over a window a modal window blocks: the toolkit drops the release unseen. When
    // its press went to that window, or is held for it, the release is kept for it as well and goes
    // once the modal window is answered, after its press.
    void releasedWhileBlocked(QWindow* on, quint32 keycode) {
        if (!on || !blockedByModal(on)) return;
        int key = 0;
        KeyDown down;
        for (auto it = m_held.rbegin(); it != m_held.rend() && !key; ++it) {
            const QKeyEvent* k = it->event->key();
            if (!k || it->window != on || k->nativeScanCode() != keycode) continue;
            if (k->type() != QEvent::KeyPress) return;  // its release is held already
            key = k->key();
            down = {on, keycode, k->modifiers(), k->text()};
        }
        if (!key)
            for (const auto& [k, d] : m_keysDownIn)
                if (d.window == on && d.scanCode == keycode) {
                    key = k;
                    down = d;
                }
        if (!key) return;
        m_keysDownIn.erase(key);
        QKeyEvent release(QEvent::KeyRelease, key, down.modifiers, keycode, 0, 0, down.text);
        hold(on, on, &release, false, aimOf(on, on, &release));
    }

    // The held press of the key k releases, when no release of that key is held after it: the
    // latest press of that key, for whichever window it was made.
    const Held* unreleasedPress(const QKeyEvent* k) const {
        if (k->isAutoRepeat()) return nullptr;
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            if (const QKeyEvent* held = it->event->key(); held && held->key() == k->key())
                return held->type() == QEvent::KeyPress && it->window ? &*it : nullptr;
        return nullptr;
    }

    // The control a key made now in window goes into, as far as can be told now: the field with the
    // focus when nothing is held for the window; after held typing, where that typing goes; after
    // a held click on a field or a list, that control. Null when held input before it may move
    // the focus or open a window (a Tab, a shortcut, a click on a button): the key then goes where
    // the focus is at its turn.
    QWidget* keyAimOf(QWindow* window, QWidget* focus, bool& known) const {
        known = true;
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) {
            if (it->window != window) continue;
            const QEvent::Type t = it->event->type();
            if (t == QEvent::KeyRelease || t == QEvent::MouseButtonRelease || t == QEvent::MouseMove ||
                t == QEvent::Wheel)
                continue;
            if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
                QWidget* target = typingTargetOf(it->event->aim());
                known = target != nullptr;
                return target;
            }
            if (const QKeyEvent* k = it->event->key(); k && staysInControl(k)) {
                known = it->keyAimKnown;
                return it->aim;
            }
            known = false;
            return nullptr;
        }
        QWidget* top = widgetOf(window);
        if (!focus || focus == top) {
            known = false;
            return nullptr;
        }
        return focus;
    }

    // Whether e, made now, does nothing for being aimed at a greyed or hidden control. A release
    // or drag goes with its press. Only input that changes the state of a control of that window
    // (a value typed, a tick, a choice), held and still to go, may be what brings the control back
    // (a tick before a click on Apply): then the control is judged as the event's turn comes.
    // Other held input (a click on the window's blank area, a Shift) changes no control's state.
    bool judgedDisabled(QWindow* window, const QEvent* e, const QWidget* aim) const {
        if (!aimedAtDisabled(e, aim)) return false;
        for (const Held& h : m_held)
            if (h.window == window && h.changesState && !h.disabledAim) return false;
        return true;
    }

    void hold(QObject* receiver, QWindow* window, QEvent* e, bool close, QWidget* aim) {
        if (!m_busyCursor && !m_levels.empty()) {
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            m_busyCursor = true;
        }
        // Input made now and held is handled later: the input handled now is the one before it.
        if (e->spontaneous() && receiver->isWindowType()) m_record.held();
        const QEvent::Type t = e->type();
        Held h;
        h.target = receiver;
        h.window = window;
        if (t == QEvent::KeyPress || t == QEvent::KeyRelease) {
            h.under = topWindowOf(receiver);
            h.overPopup = h.under && h.under != window;
        }
        h.close = close;
        h.aim = aim;
        QWidget* pointerAim = aim;
        if (t == QEvent::MouseButtonRelease || t == QEvent::MouseMove || t == QEvent::ContextMenu) {
            // A release, a drag or a right click's menu goes with its press, to its control.
            if (const Held* press = pressOf(window)) {
                pointerAim = press->event->aim();
                h.aim = press->aim;
                h.follows = press->serial;
                h.disabledAim = press->disabledAim;
            }
        } else if (t == QEvent::KeyPress) {
            h.aim = keyAimOf(window, aim, h.keyAimKnown);
        } else if (t == QEvent::KeyRelease) {
            if (const Held* press = keyPressOf(window, static_cast<QKeyEvent*>(e))) {
                h.aim = press->aim;
                h.keyAimKnown = press->keyAimKnown;
                h.follows = press->serial;
                h.disabledAim = press->disabledAim;
            } else {
                h.keyAimKnown = false;
                h.aim = nullptr;
            }
        }
        h.event = std::make_unique<HeldEvent>(e, pointerAim);
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick || t == QEvent::Wheel ||
            t == QEvent::KeyPress) {
            QWidget* judged = t == QEvent::KeyPress ? (h.keyAimKnown ? h.aim.data() : nullptr) : aim;
            h.disabledAim = judgedDisabled(window, e, judged);
            h.changesState = !h.disabledAim && changesState(e, judged);
        }
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
            h.meaning = meaningOf(aim, h.event->onAim());
            if (QAbstractItemView* list = listOf(aim)) {
                const QPersistentModelIndex entry(list->indexAt(h.event->onAim().toPoint()));
                if (entry.isValid()) {
                    h.event->setEntry(entry, list->visualRect(entry));
                    h.what = entry.data(Qt::DisplayRole).toString();
                }
            }
        } else if (h.follows && (t == QEvent::MouseButtonRelease || t == QEvent::MouseMove)) {
            if (const Held* press = pressOf(window); press && press->event->hasEntry())
                h.event->setEntry(press->event->entry(), press->event->entryAt());
        }
        if (h.what.isEmpty()) {
            QWidget* named = t == QEvent::KeyPress || t == QEvent::KeyRelease ? h.aim.data() : aim;
            if (h.meaning.tab) h.what = h.meaning.tabText;
            else if (named && !named->isWindow()) h.what = nameOf(named);
        }
        h.tellIn = ownersOf(widgetOf(window));
        h.serial = ++m_serial;
        h.madeMark = m_record.made();
        m_held.push_back(std::move(h));
        const bool goesSoon = canGo(m_held.back());
        if (close) {
            // Not closed now, and the window system must not take the window away either.
            e->ignore();
            // The user closed one of the program's own windows (no owner): it ends the program,
            // so long work may stop for it.
            if (window && !window->transientParent()) SetWaitStopRequested(true);
        }
        if (m_levels.empty() || goesSoon) postDrain();
    }

    // The window the user types in as box shows: the window of the newest click or key still held
    // (a delivery that raised the box made its own window active, not the user); else the active
    // one, unless that is a box or a pop-up; then the window the keys typed at that box are for,
    // or the window the box is about.
    QWindow* typedForNow(QWindow* box) const {
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) {
            const QEvent::Type t = it->event ? it->event->type() : QEvent::None;
            if (t != QEvent::KeyPress && t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick) continue;
            QWindow* made = t == QEvent::KeyPress ? keysWindow(it->window) : it->window.data();
            if (made && made != box && !isBox(made) && made->type() != Qt::Popup && made->isVisible()) return made;
            break;
        }
        QWindow* focus = QGuiApplication::focusWindow();
        if (focus) focus = topWindowOf(focus);
        if (focus && focus != box && !isBox(focus) && focus->type() != Qt::Popup) return focus;
        if (QWindow* through = focus && focus != box ? m_attention.typedFor(focus) : nullptr) return through;
        if (QWindow* about = box->transientParent(); about && !isBox(about)) return about;
        return m_lastInputWindow;
    }

    // A key made at a box: the box's when the user can have seen it, else the window's it was typed
    // for, or nobody's and told (see boxattention.h). True when it is taken from the box.
    bool takenFromBox(QWindow* box, QKeyEvent* k) {
        QWindow* its = nullptr;
        const BoxAttention::Verdict verdict =
            k->type() == QEvent::KeyPress ? m_attention.keyPress(box, k, clock().now(), m_record.quietBeforeLast(), m_record.made(), its)
                                          : m_attention.keyRelease(box, k, its);
        if (verdict == BoxAttention::Verdict::ToBox) return false;
        if (verdict == BoxAttention::Verdict::Dropped) {
            if (k->type() == QEvent::KeyPress) {
                QWidget* boxWidget = widgetOf(box);
                const QString title = boxWidget ? boxWidget->windowTitle() : QString();
                const QString why = QStringLiteral("the box \"%1\" had only just come up").arg(title);
                m_teller.tell(QEvent::KeyPress, QString(), why, ownersOf(boxWidget), boxWidget);
                m_teller.flush();
            }
            return true;
        }
        hold(its, its, k, false, aimOf(its, its, k));
        return true;
    }

    // A press the toolkit drops because a box blocks its window: a click is the user turning away
    // from the box to that window; a key was typed for that window before the box had the
    // keyboard. Either did nothing, and the user is told.
    void pressedWhileBlocked(QWindow* on, bool key) {
        QWindow* modal = QGuiApplication::modalWindow();
        if (!on || !modal || !isBox(modal) || !blockedByModal(on)) return;
        QWidget* boxWidget = widgetOf(modal);
        if (key) {
            m_attention.lostKey(modal);
            const QString why = QStringLiteral("the box \"%1\" had only just come up")
                                    .arg(boxWidget ? boxWidget->windowTitle() : QString());
            m_teller.tell(QEvent::KeyPress, QString(), why, ownersOf(widgetOf(on)), widgetOf(on));
            m_teller.flush();
            return;
        }
        m_attention.pressed(on);
        const QString why =
            QStringLiteral("\"%1\" waits for an answer").arg(boxWidget ? boxWidget->windowTitle() : QString());
        // True while the box is up: once it is answered, the words are taken back.
        m_teller.tell(QEvent::MouseButtonPress, QString(), why, ownersOf(widgetOf(on)), widgetOf(on),
                      [box = QPointer<QWidget>(boxWidget)] { return box && box->isVisible(); });
        m_teller.flush();
    }

    void postDrain() {
        if (m_drainPosted) return;
        m_drainPosted = true;
        // Ahead of other posted events: a wait goes on only while no event loop runs outside it.
        QCoreApplication::postEvent(this, new QEvent(kDrainEvent), Qt::HighEventPriority);
    }

    // Tells the user once that held input did nothing, where its window tells such things.
    // Words of a press whose control changed meaning hold while the control stays so changed.
    void tell(const Held& h, const QString& why) {
        if (!h.event) return;
        std::function<bool()> holds;
        if (h.event->pointer() && !why.isEmpty() && changeOf(h.meaning, *h.event) == why)
            holds = [aim = QPointer<QWidget>(h.event->aim()), onAim = h.event->onAim(), was = h.meaning, why] {
                return changeOf(was, aim.data(), onAim) == why;
            };
        m_teller.tell(h.event->type(), h.what, why, h.tellIn, h.event->aim() ? h.event->aim() : h.aim.data(),
                      std::move(holds));
    }

    void flushTold() { m_teller.flush(); }

    // Why held input h cannot act at its turn, in words; empty when it can go. Input for a window
    // closed or hidden meanwhile, or aimed at a control that was greyed when it was made or is
    // greyed, hidden, gone or covered now, or that means something else now.
    QString judge(const Held& h) const {
        const QEvent::Type t = h.event->type();
        QWindow* window = windowOf(h);
        if (!window || !window->isVisible() || (h.windowWentAway && !h.close && window == h.window.data()))
            return QStringLiteral("the window was closed");
        if (h.follows && m_dropped.count(h.follows)) return QStringLiteral("its press did nothing");
        const bool key = t == QEvent::KeyPress || t == QEvent::KeyRelease;
        if (h.disabledAim) return QStringLiteral("it was greyed");
        if (key) {
            // Keys the window of a held event before them took (the window that event opened)
            // go there; keys for their own field must find it able to take them.
            if (!h.keyAimKnown || window != h.window.data()) return {};
            if (!h.aim) return QStringLiteral("it is no longer there");
            if (!h.aim->isVisible()) return QStringLiteral("it was hidden");
            if (!h.aim->isEnabled()) return QStringLiteral("it was greyed");
            return {};
        }
        if (h.event->pointer()) {
            if (const QString miss = missWords(h.event->check()); !miss.isEmpty()) return miss;
            QWidget* aim = h.event->aim();
            if (aim && (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick || t == QEvent::Wheel) &&
                !aim->isEnabled())
                return QStringLiteral("it was greyed");
            if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) return changeOf(h.meaning, *h.event);
        }
        return {};
    }

    // The oldest held event that can go now, taking out on the way what can never go (see judge),
    // told to the user. Input that a wait still holds, or for a window a modal box blocks, stays
    // in its order until the wait has ended or the box is answered.
    std::deque<Held>::iterator nextReady() {
        for (auto it = m_held.begin(); it != m_held.end();) {
            QWindow* window = windowOf(*it);
            const bool gone = !it->target || (!it->close && (!window || !window->isVisible()));
            if (gone && it->close) {
                it = m_held.erase(it);
                continue;
            }
            if (!gone && (blockedByModal(window) || heldByWait(window, it->aim, it->close))) {
                ++it;
                continue;
            }
            if (it->close) return it;
            const QString why = judge(*it);
            if (why.isEmpty()) return it;
            m_dropped.insert(it->serial);
            tell(*it, why);
            it = m_held.erase(it);
        }
        return m_held.end();
    }

    // The window a held key goes to: the one it was typed in, unless a held event delivered
    // before it opened or activated another window there (a shortcut that opens the Terminal):
    // typed live, the key would have gone to that window.
    QWindow* keysWindow(QWindow* typedIn) const {
        for (const auto& [from, to] : m_keysTo)
            if (from == typedIn && takesKeysAfterOpening(to)) return to;
        return typedIn;
    }

    // What the delivery under way did to the active window: when it opened or activated a window
    // of its own, the keys typed after it in its window go there; when its window is active again
    // (a modal window it opened is gone), they go to its window.
    void followDelivery() {
        if (m_deliveries.empty()) return;
        const Delivery& d = m_deliveries.back();
        QWindow* now = d.opened && d.opened->isVisible() ? d.opened.data() : activeWindowHandle();
        if (!d.window || now == d.activeBefore) return;
        std::erase_if(m_keysTo, [&](const auto& entry) { return !entry.first || entry.first == d.window; });
        if (now != d.window && takesKeysAfterOpening(now)) m_keysTo.emplace_back(d.window, now);
    }

    // A window manager answers a click at once by activating its window, while the click itself
    // is held: by delivery time another window may be the active one. A press or a key was made
    // in a window that was active then, so that window is the active one again before it goes
    // (its click moves the focus, and the field left is validated, as when it was made).
    void activateFor(const Held& h, QWindow* window) {
        const QEvent::Type t = h.event->type();
        const bool activates = t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick ||
                               t == QEvent::KeyPress || t == QEvent::KeyRelease;
        if (!activates) return;
        QWidget* top = widgetOf(window);
        if (top && top->isVisible() && top->windowType() != Qt::Popup && QApplication::activeWindow() != top) {
            QApplication::setActiveWindow(top);
            m_madeActive = true;
        }
    }

    // A held key goes into the control it was typed into, wherever the wait has put the focus.
    static void focusFor(const Held& h, QWindow* window) {
        if (!h.event->key() || !h.keyAimKnown || !h.aim || window != h.window.data()) return;
        QWidget* aim = h.aim;
        QWidget* focus = aim->window()->focusWidget();
        if (focus == aim || (focus && (aim->isAncestorOf(focus) || focus == aim->focusProxy()))) return;
        aim->setFocus(Qt::OtherFocusReason);
    }

    // A press the user made again on a control their own earlier held click changed is judged
    // against what that click left.
    void rebase(QWidget* aim) {
        if (!aim) return;
        // A click on an option chose it and un-chose the others of its set: those are the user's doing.
        const auto sameSet = [aim](const QWidget* other) {
            return other && other != aim && other->parentWidget() == aim->parentWidget() && qobject_cast<const QRadioButton*>(aim) &&
                   qobject_cast<const QRadioButton*>(other);
        };
        for (Held& h : m_held)
            if ((h.event->aim() == aim || (h.meaning.option && sameSet(h.event->aim()))) && h.meaning.button)
                h.meaning = meaningOf(h.event->aim(), h.event->onAim());
    }

    // The window system made a window active: while input is held, that is the user's own doing
    // (a title-bar click, Alt+Tab), unless a delivery under way did it.
    void activated(QWindow* window) {
        // A window a box blocks takes no keys: the box takes the keyboard, and what the user
        // types goes where the box's rule sends it, never lost unseen.
        if (window && blockedByModal(window))
            if (QWindow* modal = QGuiApplication::modalWindow(); modal && isBox(modal) && modal->isVisible())
                modal->requestActivate();
        // A box that shows without the activation (one that holds nothing) is active only by the
        // user's doing: they turned to it. A modal box is made active as it shows, and again when
        // the user clicks a window it blocks: that is no turning to it.
        if (window && window->isVisible() && isBox(window) && window->modality() == Qt::NonModal)
            m_attention.pressed(window);
        if ((m_held.empty() && m_levels.empty()) || !m_deliveries.empty()) return;
        // A pop-up is no one's choice. A box is shown without the activation while the user is
        // busy elsewhere (the prompter's rule): active, it is the one the user turned to.
        if (window && !takesKeysAfterOpening(window) && !(window->isVisible() && isBox(window))) return;
        // None of the program's windows: the user went to another program, which keeps the focus.
        m_userActive = window;
        m_userChose = true;
        m_userActiveAfter = m_serial;
    }

    // From an event loop that runs outside the waits that hold input: what was held goes out in
    // order. Each delivery may start a wait of its own, which holds newer input behind the rest,
    // or open a modal window, whose loop delivers the input held by its own waits as here while
    // the input for the windows it blocks stays until it is gone. Inside a wait, what that wait
    // does not hold (the input a modal box raised inside it held in waits of its own) goes.
    // Once all is delivered, the window the user made active after the last held input is the
    // active one again.
    void drain() {
        if (m_busyCursor && m_levels.empty()) {
            // The wait is over: whatever a delivery opens shows the usual pointer.
            QApplication::restoreOverrideCursor();
            m_busyCursor = false;
        }
        QPointer<Gate> self(this);
        followDelivery();
        const std::size_t depth = m_levels.size();
        while (m_levels.size() == depth) {
            auto it = nextReady();
            flushTold();
            if (!self) return;
            if (it == m_held.end()) break;
            Held h = std::move(*it);
            m_held.erase(it);
            if (depth == 0) m_ended.clear();  // a wait the delivery starts is a wait of its own
            m_lastDelivered = std::max(m_lastDelivered, h.serial);
            m_record.handling(h.madeMark);
            m_deliveredAny = true;
            const QEvent::Type t = h.event->type();
            const bool key = t == QEvent::KeyPress || t == QEvent::KeyRelease;
            // A click in a window makes it the one the keys after it go to, as it was then.
            if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick)
                std::erase_if(m_keysTo, [&](const auto& entry) { return !entry.first || entry.first == h.window; });
            QWindow* window = h.window;
            QObject* target = h.target;
            if (key) {
                window = keysWindow(h.window);
                if (window != h.window) target = window;
            }
            m_deliveries.push_back({h.window, nullptr, nullptr});
            activateFor(h, window);
            if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick || t == QEvent::KeyPress)
                m_lastInputWindow = window;
            focusFor(h, window);
            m_deliveries.back().activeBefore = activeWindowHandle();
            m_sendLoops.emplace_back(loopLevel(), m_levels.size());
            if (t == QEvent::KeyPress) keyWentTo(h.event->key(), window);
            QPointer<QWidget> aim = h.event->aim();
            if (!h.event->sendTo(target) && !h.close) {
                m_dropped.insert(h.serial);
                const QString why = missWords(h.event->check());
                tell(h, why.isEmpty() ? QStringLiteral("it is no longer there") : why);
                flushTold();
            } else if (userPress(t, h.event->key())) {
                m_teller.forgetLast();
            }
            if (!self) return;
            followDelivery();
            m_deliveries.pop_back();
            m_sendLoops.pop_back();
            rebase(aim);
        }
        if (m_busyCursor && m_held.empty()) {
            QApplication::restoreOverrideCursor();
            m_busyCursor = false;
        }
        if (!m_levels.empty()) return;
        bool closeWaits = false;
        for (const Held& h : m_held) closeWaits = closeWaits || (h.close && h.target);
        if (!closeWaits) SetWaitStopRequested(false);
        if (m_held.empty() && m_deliveries.empty()) {
            m_dropped.clear();
            m_teller.forgetLast();
            settleActiveWindow();
            m_keysTo.clear();
            m_userActive = nullptr;
            m_userChose = false;
            m_lastInputWindow = nullptr;
            m_madeActive = false;
            m_deliveredAny = false;
        }
    }

    // Once all held input is delivered, the window active for the toolkit and the window system
    // alike is the one the user's last action made active: the window of the last held click or
    // key (or the window that input opened), or the one the user activated through the window
    // manager after it. When that was another program, it keeps the focus.
    void settleActiveWindow() {
        if (!m_deliveredAny) return;
        QWindow* last = m_lastInputWindow ? keysWindow(m_lastInputWindow) : nullptr;
        if (m_userChose && m_userActiveAfter >= m_lastDelivered) last = m_userActive;
        QWidget* chosen = widgetOf(last);
        if (!chosen || !chosen->isVisible() || chosen->windowType() == Qt::Popup || blockedByModal(last)) return;
        // A delivery that made its window active asked the window system for it too, and that
        // answer may come yet: the window chosen is asked for after it.
        if (m_madeActive || QApplication::activeWindow() != chosen || QGuiApplication::focusWindow() != last) {
            QApplication::setActiveWindow(chosen);
            chosen->activateWindow();
        }
    }

    std::vector<Snapshot> m_levels;
    // The windows of the waits that ended at each depth, while no event loop has run since
    // outside them: a scope beginning there continues that wait.
    std::vector<Snapshot> m_ended;
    std::deque<Held> m_held;
    // The event loop level and the depth of waits of each delivery under way.
    std::vector<std::pair<int, std::size_t>> m_sendLoops;
    std::vector<Delivery> m_deliveries;
    // Windows that held keys typed in the first go to instead (see keysWindow).
    std::vector<std::pair<QPointer<QWindow>, QPointer<QWindow>>> m_keysTo;
    // The window the user made active last while input was held, and how much of it was made by then.
    QPointer<QWindow> m_userActive;
    bool m_userChose = false;
    // The window the last delivered click or key went to.
    QPointer<QWindow> m_lastInputWindow;
    bool m_madeActive = false;  // a delivery made its window the active one
    quint64 m_userActiveAfter = 0;
    quint64 m_serial = 0;
    quint64 m_lastDelivered = 0;
    // The window each key down now went to as it was pressed, by key.
    struct KeyDown {
        QPointer<QWindow> window;
        quint32 scanCode = 0;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };
    std::map<int, KeyDown> m_keysDownIn;
    // Held presses and keys that did nothing: what goes with them goes nowhere either.
    std::set<quint64> m_dropped;
    // Where and how the user is told of input that did nothing.
    DroppedInputTeller m_teller;
    // Whose keys the boxes up take.
    BoxAttention m_attention;
    BlockedPresses m_blockedPresses;
    // The user's last key typed a character: a line is under way, and the Enter that ends it is its.
    bool m_lineUnderway = false;
    bool m_deliveredAny = false;  // since the last time all was delivered
    // The user's input as it is made, for a box that comes by itself.
    UserInputRecord m_record;
    bool m_drainPosted = false;
    bool m_busyCursor = false;
};

Gate* gate() {
    static QPointer<Gate> g;
    if (!g) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread()) return nullptr;
        g = new Gate;
        g->setParent(app);
    }
    return g;
}

}  // namespace
}  // namespace nvforms::inputgate

namespace nvforms {

BusyScope::BusyScope() {
    if (inputgate::Gate* g = inputgate::gate()) {
        g->enter();
        m_active = true;
    }
}

BusyScope::~BusyScope() {
    if (!m_active) return;
    if (inputgate::Gate* g = inputgate::gate()) g->leave();
}

void SetTakesInputWhileBusy(QWidget* widget, bool takes) {
    if (widget) widget->setProperty(inputgate::kTakesInputProperty, takes);
}

void SetTakesCloseWhileBusy(QWidget* window, bool takes) {
    if (window) window->setProperty(inputgate::kTakesCloseProperty, takes);
}

void SetDroppedInputNotice(QWidget* window, std::function<void(const QString& text)> tell) {
    if (inputgate::Gate* g = inputgate::gate()) g->setNotice(window, std::move(tell));
}

bool TakesCloseWhileBusy(const QWidget* window) {
    return window && (inputgate::marked(window) || window->property(inputgate::kTakesCloseProperty).toBool());
}

bool UserActiveElsewhere(int pauseMs) {
    inputgate::Gate* g = inputgate::gate();
    return g && g->userActiveElsewhere(pauseMs);
}

std::int64_t MsSinceUserInput() {
    inputgate::Gate* g = inputgate::gate();
    return g ? g->msSinceInput() : std::numeric_limits<std::int64_t>::max() / 2;
}

std::uint64_t UserInputsMade() {
    inputgate::Gate* g = inputgate::gate();
    return g ? g->inputsMade() : 0;
}

std::uint64_t HandledInputMark() {
    inputgate::Gate* g = inputgate::gate();
    return g ? g->handledMark() : 0;
}

int HeldInputCount() {
    inputgate::Gate* g = inputgate::gate();
    return g ? g->heldCount() : 0;
}

bool Busy() {
    inputgate::Gate* g = inputgate::gate();
    return g && g->busy();
}

}  // namespace nvforms
