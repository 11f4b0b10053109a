// Checks that text fits where it is shown: a grid cell's text reads from its start (whole, or cut
// at its end with "…"), and the caption of a label, button, check box, option button or frame, and
// each entry of a list or drop-down list, is whole inside its control, measured in the control's
// own font against the room the control's style gives its text, and against what its containers
// leave visible of the control.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QString>
#include <QStyle>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>

#include <optional>

#include "forms/control.h"
#include "forms/gridview.h"

namespace formstest {

inline testing::AssertionResult ShowsWholeOrCutAtEnd(const nvforms::GridView& view, int r, int c) {
    const QString full = QString::fromUtf8(view.model().TextMatrix(r, c));
    const QString shown = view.shownText(r, c);
    QFont font = view.font();
    font.setBold(view.model().cell(r, c).bold);
    const int width = QFontMetrics(font).horizontalAdvance(shown);
    const int room = view.cellRect(r, c).width() - 1;  // the grid line takes the last pixel
    auto tell = [&](const char* what) {
        return testing::AssertionFailure() << "cell (" << r << ", " << c << ") \"" << full.toStdString() << "\" shown as \""
                                           << shown.toStdString() << "\" " << width << " px in " << room << " px: " << what;
    };
    if (width > room) return tell("wider than its cell");
    if (shown == full) return testing::AssertionSuccess();
    if (!shown.endsWith(QChar(0x2026))) return tell("changed but not cut at its end");
    if (!full.startsWith(shown.chopped(1))) return tell("does not keep the start");
    if (shown.size() < 2) return tell("nothing of the text is left");
    return testing::AssertionSuccess();
}

// A control's caption (or its list's entries, one after the other) and the room its style gives
// each, in the control's pixels. The room is worked out from the control's own rectangle, so a
// control hidden at the start (whose inner widget has not been laid out yet) is measured as it will
// show.
struct CaptionRoom {
    QStringList captions;
    QFont font;
    QRect room;
    bool wraps = false;     // a word-wrapped label: the text may take several lines
    bool mnemonic = false;  // "&" marks the access key (shown underlined, not as "&")
};

// The caption room of a label, command button, check box, option button, frame, list box or
// drop-down list; nothing for a control of another kind, or without text, or a button showing a
// picture.
inline std::optional<CaptionRoom> captionRoomOf(const nvforms::Control& control) {
    QWidget* inner = control.inner();
    if (!inner) return std::nullopt;
    const QRect box = control.rect();
    CaptionRoom r;
    r.font = inner->font();
    const QFontMetrics fm(r.font);
    if (auto* label = qobject_cast<QLabel*>(inner)) {
        r.captions = {label->text()};
        r.wraps = label->wordWrap();
        const int inset = label->frameWidth() + label->margin();
        int indent = label->indent();
        if (indent < 0) indent = label->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2 : 0;
        r.room = box.adjusted(inset + indent, inset, -inset - indent, -inset);
    } else if (auto* button = qobject_cast<QPushButton*>(inner)) {
        if (!button->icon().isNull()) return std::nullopt;
        r.captions = {button->text()};
        r.mnemonic = true;
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.rect = box;
        opt.text = button->text();
        r.room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
        // A graphical button draws its caption itself, three pixels inside its edge.
        r.room = r.room.intersected(box.adjusted(3, 3, -3, -3));
    } else if (qobject_cast<QCheckBox*>(inner) || qobject_cast<QRadioButton*>(inner)) {
        auto* check = static_cast<QAbstractButton*>(inner);
        r.captions = {check->text()};
        r.mnemonic = true;
        QStyleOptionButton opt;
        opt.initFrom(check);
        opt.rect = box;
        opt.text = check->text();
        opt.iconSize = check->iconSize();
        const bool isCheckBox = qobject_cast<QCheckBox*>(inner) != nullptr;
        r.room = check->style()->subElementRect(
            isCheckBox ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &opt, check);
    } else if (auto* group = qobject_cast<QGroupBox*>(inner)) {
        r.captions = {group->title()};
        r.mnemonic = true;
        QStyleOptionGroupBox opt;
        opt.initFrom(group);
        opt.rect = box;
        opt.text = group->title();
        opt.lineWidth = 1;
        opt.midLineWidth = 0;
        opt.textAlignment = group->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (group->isFlat()) opt.features |= QStyleOptionFrame::Flat;
        const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
        // The title starts where the style puts it and may reach to just inside the frame's right
        // edge.
        r.room = QRect(label.left(), label.top(), std::max(0, box.width() - 3 - label.left()), label.height());
    } else if (auto* combo = qobject_cast<QComboBox*>(inner)) {
        for (int i = 0; i < combo->count(); ++i) r.captions << combo->itemText(i);
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.rect = box;
        opt.editable = combo->isEditable();
        opt.frame = combo->hasFrame();
        opt.subControls = QStyle::SC_All;
        r.room = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
    } else if (auto* list = qobject_cast<QListWidget*>(inner)) {
        for (int i = 0; i < list->count(); ++i) r.captions << list->item(i)->text();
        // An entry's text keeps a few pixels from the edges; a list longer than it is tall has its
        // scroll bar at the right.
        constexpr int kEntryMargin = 3;
        QRect room = box.adjusted(list->frameWidth() + kEntryMargin, list->frameWidth(),
                                  -list->frameWidth() - kEntryMargin, -list->frameWidth());
        if (list->count() * fm.height() > room.height())
            room.setWidth(room.width() - list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list));
        room.setHeight(fm.height());
        r.room = room;
    } else {
        return std::nullopt;
    }
    r.captions.removeAll(QString());
    if (r.captions.isEmpty()) return std::nullopt;
    return r;
}

// The part of a shown widget's rectangle that its shown containers, up to its window, leave
// visible; in the widget's own pixels. A hidden widget, or one in a hidden container, is laid out
// only when it shows: all of it counts.
inline QRect visiblePart(const QWidget& w) {
    QRect visible = w.rect();
    const QWidget* window = w.window();
    if (!w.isVisibleTo(window)) return visible;
    for (const QWidget* p = w.parentWidget(); p; p = p->parentWidget()) {
        const QRect parentInW(w.mapFrom(p, QPoint(0, 0)), p->size());
        visible = visible.intersected(parentInW);
        if (p == window) break;
    }
    return visible;
}

// A text's size as the control draws it: wrapped, the lines it takes; on one line, its advance
// across and the height of its ink (a short control still shows a caption whose letters fit, where
// the line's full height with its leading would not).
inline QSize captionSize(const CaptionRoom& r, const QString& text) {
    const QFontMetrics fm(r.font);
    if (r.wraps) return fm.boundingRect(QRect(0, 0, std::max(1, r.room.width()), 100000), Qt::TextWordWrap, text).size();
    QString shown = text;
    if (r.mnemonic) shown.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
    int height = 0;
    for (const QString& line : shown.split(QLatin1Char('\n'))) height += fm.tightBoundingRect(line).height();
    return {fm.size(r.mnemonic ? Qt::TextShowMnemonic : 0, text).width(), height};
}

// Whether each text of the control is whole inside it: not wider, not taller than its room, and
// not cut by a container that ends inside the control.
inline testing::AssertionResult CaptionFits(const nvforms::Control& control) {
    const std::optional<CaptionRoom> r = captionRoomOf(control);
    if (!r) return testing::AssertionSuccess();
    const QRect room = r->room.intersected(visiblePart(control));
    for (const QString& text : r->captions) {
        const QSize need = captionSize(*r, text);
        if (need.width() <= room.width() && need.height() <= room.height()) continue;
        const QFontInfo face(r->font);
        return testing::AssertionFailure() << "\"" << text.toStdString() << "\" needs " << need.width() << " x "
                                           << need.height() << " px, has " << room.width() << " x " << room.height()
                                           << " px (" << face.family().toStdString() << " " << r->font.pointSizeF()
                                           << " pt)";
    }
    return testing::AssertionSuccess();
}

}  // namespace formstest
