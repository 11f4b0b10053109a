#include "forms/heldevent.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QRadioButton>
#include <QTabBar>
#include <QWheelEvent>
#include <QWidget>

#include <climits>

#include "forms/control.h"
#include "forms/labels.h"

namespace nvforms::inputgate {

QAbstractItemView* listOf(QWidget* w) {
    if (!w) return nullptr;
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) return view;
    if (auto* view = qobject_cast<QAbstractItemView*>(w->parentWidget()); view && view->viewport() == w) return view;
    return nullptr;
}

HeldEvent::HeldEvent(const QEvent* e, QWidget* aim) : m_type(e->type()) {
    if (isMouse(m_type)) {
        const auto* m = static_cast<const QMouseEvent*>(e);
        m_pointer = {m->position(), m->scenePosition(), m->globalPosition(), m->button(), m->buttons(),
                     m->modifiers(), m->pointingDevice(), m->timestamp(), {}, {}, Qt::NoScrollPhase, false};
    } else if (m_type == QEvent::Wheel) {
        const auto* w = static_cast<const QWheelEvent*>(e);
        m_pointer = {w->position(), w->position(), w->globalPosition(), Qt::NoButton, w->buttons(),
                     w->modifiers(), w->pointingDevice(), w->timestamp(), w->pixelDelta(), w->angleDelta(),
                     w->phase(), w->inverted()};
    } else {
        m_copy.reset(e->clone());
        return;
    }
    if (aim) {
        m_aim = aim;
        m_hadAim = true;
        m_onAim = aim->mapFromGlobal(m_pointer.global);
    }
}

const QKeyEvent* HeldEvent::key() const {
    return m_type == QEvent::KeyPress || m_type == QEvent::KeyRelease ? static_cast<const QKeyEvent*>(m_copy.get())
                                                                      : nullptr;
}

Miss HeldEvent::check() const {
    Pointer p = m_pointer;
    return pointer() ? placeOnAim(p) : Miss::None;
}

bool HeldEvent::sendTo(QObject* target) const {
    Pointer p = m_pointer;
    if (pointer() && placeOnAim(p) != Miss::None) return false;
    if (isMouse(m_type)) {
        QMouseEvent e(m_type, p.local, p.scene, p.global, p.button, p.buttons, p.modifiers, p.device);
        e.setTimestamp(p.timestamp);
        QCoreApplication::sendEvent(target, &e);
    } else if (m_type == QEvent::Wheel) {
        QWheelEvent e(p.local, p.global, p.pixelDelta, p.angleDelta, p.buttons, p.modifiers, p.phase, p.inverted,
                      Qt::MouseEventNotSynthesized, p.device);
        e.setTimestamp(p.timestamp);
        QCoreApplication::sendEvent(target, &e);
    } else {
        QCoreApplication::sendEvent(target, m_copy.get());
    }
    return true;
}

// A release or a drag goes to the control that took the press wherever the pointer is, as the
// toolkit sends it; a press or a turn of the wheel must find its control on top at that point.
Miss HeldEvent::placeOnAim(Pointer& p) const {
    if (!m_hadAim) return Miss::None;  // made on no control of a window: by its point
    if (m_aim.isNull()) return Miss::Gone;
    QWidget* aim = m_aim.data();
    if (!aim->isVisible()) return Miss::Hidden;
    QPointF onAim = m_onAim;
    if (m_hasEntry) {
        QAbstractItemView* list = listOf(aim);
        if (!list || !m_entry.isValid()) return Miss::EntryGone;
        const QRect now = list->visualRect(m_entry);
        onAim += QPointF(now.topLeft() - m_entryAt.topLeft());
        if (now.isEmpty() || !list->viewport()->rect().contains(onAim.toPoint())) return Miss::EntryOutOfSight;
    }
    QWidget* top = aim->window();
    const QPoint at = onAim.toPoint();
    const QPointF shift = onAim - QPointF(at);
    const QPointF local = QPointF(aim == top ? at : aim->mapTo(top, at)) + shift;
    const bool follows = m_type == QEvent::MouseButtonRelease || m_type == QEvent::MouseMove;
    if (!follows) {
        QWidget* under = top->childAt(local.toPoint());
        if (!under) under = top;
        if (under != aim && !aim->isAncestorOf(under)) return Miss::Covered;
    }
    p.local = local;
    p.scene = local;
    p.global = QPointF(top->mapToGlobal(local.toPoint())) + shift;
    return Miss::None;
}

// The words a control goes by for the user: its caption, else what a label for it or its tool tip
// says; empty when it has none.
namespace {

QString plainCaption(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text.simplified();
}

// The caption a widget shows as a label of another: a toolkit label's text or a forms Label's
// caption; empty for any other widget.
QString labelCaption(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) return plainCaption(label->text());
    if (const auto* label = qobject_cast<const Label*>(w)) return plainCaption(label->Caption());
    return {};
}

// The label the user reads a field by when nothing ties the two: the one shown just before it on
// its row (to its left, the nearest), else the one just above it (over its left part, the
// nearest), among the widgets beside it.
QString labelBeside(const QWidget* field) {
    const QWidget* parent = field->parentWidget();
    if (!parent) return {};
    const QRect at = field->geometry();
    QString onRow, above;
    int rowGap = INT_MAX, aboveGap = INT_MAX;
    for (const QObject* o : parent->children()) {
        const auto* w = qobject_cast<const QWidget*>(o);
        if (!w || w == field || w->isHidden()) continue;
        const QString caption = labelCaption(w);
        if (caption.isEmpty()) continue;
        const QRect r = w->geometry();
        const bool sameRow = r.top() < at.bottom() && at.top() < r.bottom();
        if (sameRow && r.right() <= at.left() && at.left() - r.right() < rowGap) {
            rowGap = at.left() - r.right();
            onRow = caption;
        } else if (!sameRow && r.bottom() <= at.top() && r.left() < at.left() + at.width() / 2 && r.right() > at.left() &&
                   at.top() - r.bottom() < aboveGap) {
            aboveGap = at.top() - r.bottom();
            above = caption;
        }
    }
    return onRow.isEmpty() ? above : onRow;
}

}  // namespace

QString nameOf(const QWidget* w) {
    // The control as the window placed it (a text box, not the line inside it).
    const QWidget* placed = w;
    for (const QWidget* c = w; c && !c->isWindow(); c = c->parentWidget())
        if (qobject_cast<const Control*>(c)) {
            placed = c;
            break;
        }
    for (const QWidget* c = w; c && !c->isWindow(); c = c->parentWidget()) {
        if (const auto* button = qobject_cast<const QAbstractButton*>(c); button && !button->text().isEmpty())
            return plainCaption(button->text());
        if (!c->accessibleName().isEmpty()) return c->accessibleName();
        if (c->parentWidget())
            for (const QLabel* label : c->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
                if (label->buddy() == c && !label->text().isEmpty()) return plainCaption(label->text());
        if (c == placed && !qobject_cast<const QAbstractButton*>(w))
            if (const QString beside = labelBeside(c); !beside.isEmpty()) return beside;
        if (!c->toolTip().isEmpty()) return plainCaption(c->toolTip());
    }
    return {};
}

Meaning meaningOf(QWidget* aim, QPointF onAim) {
    Meaning m;
    if (auto* button = qobject_cast<QAbstractButton*>(aim)) {
        m.button = true;
        m.text = button->text();
        m.toolTip = button->toolTip();
        // A button with a caption goes by it; one without, by its picture (drawn anew as the
        // same picture, it means the same).
        if (m.text.isEmpty() && !button->icon().isNull()) m.picture = button->icon().pixmap(button->iconSize()).toImage();
        m.option = qobject_cast<QRadioButton*>(button) && button->autoExclusive();
        m.checkable = button->isCheckable() && !m.option;
        m.checked = button->isChecked();
        m.tick = qobject_cast<QCheckBox*>(button) != nullptr;
    } else if (auto* tabs = qobject_cast<QTabBar*>(aim)) {
        const int at = tabs->tabAt(onAim.toPoint());
        m.tab = at >= 0;
        m.tabText = at >= 0 ? tabs->tabText(at) : QString();
    } else if (QAbstractItemView* list = listOf(aim)) {
        m.entry = QPersistentModelIndex(list->indexAt(onAim.toPoint()));
        m.entryText = m.entry.isValid() ? m.entry.data(Qt::DisplayRole).toString() : QString();
    }
    return m;
}

QString missWords(Miss miss) {
    switch (miss) {
    case Miss::None: return {};
    case Miss::Gone: return QStringLiteral("it is no longer there");
    case Miss::Hidden: return QStringLiteral("it was hidden");
    case Miss::Covered: return QStringLiteral("something else lay over it");
    case Miss::EntryGone: return QStringLiteral("the entry is no longer in the list");
    case Miss::EntryOutOfSight: return QStringLiteral("the entry moved out of sight");
    }
    return {};
}

QString changeOf(const Meaning& was, const HeldEvent& press) { return changeOf(was, press.aim(), press.onAim()); }

QString changeOf(const Meaning& was, QWidget* aim, QPointF onAim) {
    if (!aim) return {};
    const Meaning now = meaningOf(aim, onAim);
    if (was.button && now.button) {
        if (now.text != was.text || (now.text.isEmpty() && now.toolTip != was.toolTip))
            return QStringLiteral("it now reads \"%1\"").arg(nameOf(aim));
        if (was.text.isEmpty() && now.picture != was.picture) return QStringLiteral("its picture changed meanwhile");
        // A click on the chosen option does nothing; once another was chosen it would choose it.
        if (was.option && was.checked && !now.checked) return QStringLiteral("another option was chosen meanwhile");
        if (was.checkable && now.checked != was.checked) {
            if (was.tick) return now.checked ? QStringLiteral("it was ticked meanwhile") : QStringLiteral("it was cleared meanwhile");
            return now.checked ? QStringLiteral("it was pressed in meanwhile") : QStringLiteral("it came up meanwhile");
        }
    }
    if (was.tab && (!now.tab || now.tabText != was.tabText)) return QStringLiteral("the tabs moved");
    // The entry is followed wherever the list moved it; renamed in place, it is another entry.
    if (was.entry.isValid() && was.entry.data(Qt::DisplayRole).toString() != was.entryText)
        return QStringLiteral("the entry now reads \"%1\"").arg(was.entry.data(Qt::DisplayRole).toString());
    return {};
}

}  // namespace nvforms::inputgate
