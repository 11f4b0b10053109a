// A held event as it was made, and what the control it was made on meant then.
//
// The rule kept here: a held event is made again at its delivery on the control it was made on,
// not at the point of the screen, and a press acts only while that control still means what the
// user saw it mean.
// - A pointer event's point is the pointing device's own and every newer event of the device
//   moves it, so a mouse or wheel event is kept as its values and made anew at delivery; any other
//   event is kept as a copy.
// - A pointer event keeps the control it was made on and its point on that control: at delivery it
//   is made at wherever that control is then, so it lands on that control however the window was
//   laid out anew meanwhile, and goes nowhere when the control is gone, hidden or covered. Made on
//   an entry of a list, it keeps the entry too and lands on it wherever the list has moved it.
//   A release or a drag follows the control that took the press wherever the pointer is, as the
//   toolkit sends it; a press or a turn of the wheel must find its control on top at that point.
// - What a press meant is what the user saw of its control: its caption, or for a button that
//   shows only a picture its picture and tool tip; its ticked or pressed state; whether an option
//   button was the chosen one (a click on it then does nothing, a click once another was chosen
//   chooses it); the text of the list entry or of the tab under it.
// - A control goes by its caption for the user, else by what a label for it or its tool tip says.
#pragma once

#include <QEvent>
#include <QImage>
#include <QPersistentModelIndex>
#include <QPointF>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>

class QAbstractItemView;
class QKeyEvent;
class QPointingDevice;

namespace nvforms::inputgate {

// Why a held pointer event cannot go to its control now.
enum class Miss { None, Gone, Hidden, Covered, EntryGone, EntryOutOfSight };

// The list whose entries a widget shows: an item view's viewport, or the view itself.
QAbstractItemView* listOf(QWidget* w);

class HeldEvent {
public:
    HeldEvent(const QEvent* e, QWidget* aim);
    QEvent::Type type() const { return m_type; }
    QWidget* aim() const { return m_aim; }
    bool pointer() const { return isMouse(m_type) || m_type == QEvent::Wheel; }
    const QKeyEvent* key() const;
    QPointF onAim() const { return m_onAim; }
    // The list entry the event was made on, and where it lay in the list then.
    void setEntry(const QPersistentModelIndex& entry, const QRect& at) {
        m_entry = entry;
        m_entryAt = at;
        m_hasEntry = true;
    }
    bool hasEntry() const { return m_hasEntry; }
    const QPersistentModelIndex& entry() const { return m_entry; }
    const QRect& entryAt() const { return m_entryAt; }

    // Whether the event can be made on its control now, and why not.
    Miss check() const;
    // Sends the event to target; the event is made here, just before it goes. False when a pointer
    // event cannot land on its control (see check): it goes nowhere.
    bool sendTo(QObject* target) const;

private:
    static bool isMouse(QEvent::Type t) {
        return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease ||
               t == QEvent::MouseButtonDblClick || t == QEvent::MouseMove;
    }
    struct Pointer {
        QPointF local, scene, global;
        Qt::MouseButton button = Qt::NoButton;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        const QPointingDevice* device = nullptr;
        quint64 timestamp = 0;
        QPoint pixelDelta, angleDelta;
        Qt::ScrollPhase phase = Qt::NoScrollPhase;
        bool inverted = false;
    };
    // Moves p to where its control (and its list entry) is now in its window.
    Miss placeOnAim(Pointer& p) const;

    QEvent::Type m_type;
    Pointer m_pointer;
    std::unique_ptr<QEvent> m_copy;
    QPointer<QWidget> m_aim;
    bool m_hadAim = false;
    QPointF m_onAim;
    QPersistentModelIndex m_entry;
    QRect m_entryAt;
    bool m_hasEntry = false;
};

// The words a control goes by for the user: its caption, else what a label for it says (one tied
// to it, else the label shown just before it on its row or just above it), else its tool tip;
// empty when it has none.
QString nameOf(const QWidget* w);

// What a press meant on the control it was made on: the control's caption (a picture and tool
// tip for a button without one) and its ticked, pressed or chosen state, the list entry or the
// tab under it.
struct Meaning {
    bool button = false;
    QString text;
    QString toolTip;
    QImage picture;  // the picture of a button without a caption
    bool checkable = false, checked = false, tick = false;
    bool option = false;  // an option button of a set: checked tells whether it was the chosen one
    bool tab = false;
    QString tabText;
    QPersistentModelIndex entry;  // the list entry under the press, and its text then
    QString entryText;
};

Meaning meaningOf(QWidget* aim, QPointF onAim);

// Why a held pointer event cannot act, in the user's words; empty when it can.
QString missWords(Miss miss);

// Whether the control of a press still means what it meant (was) when the press was made; the
// words of the change when not.
QString changeOf(const Meaning& was, const HeldEvent& press);
// The same for a control and the point of it the press was made on.
QString changeOf(const Meaning& was, QWidget* aim, QPointF onAim);

}  // namespace nvforms::inputgate
