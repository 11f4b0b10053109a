/*
 * Wraps a Qt list in multi-selection mode as a form control and passes selection changes on as
 * Click. The methods that alter the list from code block the inner list's signals first, so
 * filling or selecting does not look like a user's click. An index outside the list reads as an
 * empty text or as not selected, and setting it does nothing.
 */
#include "programs/zelkova/verification/selectlist.h"

#include <QListWidget>
#include <QSignalBlocker>

#include "forms/formbuilder.h"

namespace zelkova {

SelectList::SelectList(QWidget* parent, const QString& name) : Control(parent, name), m_list(new QListWidget) {
    m_list->setSelectionMode(QAbstractItemView::MultiSelection);
    setInner(m_list);
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { emit Click(); });
}

void SelectList::AddItem(const QString& item) {
    const QSignalBlocker block(m_list);
    m_list->addItem(item);
}

void SelectList::Clear() {
    const QSignalBlocker block(m_list);
    m_list->clear();
}

int SelectList::ListCount() const { return m_list->count(); }

QString SelectList::List(int index) const {
    const QListWidgetItem* item = m_list->item(index);
    return item ? item->text() : QString();
}

bool SelectList::Selected(int index) const {
    const QListWidgetItem* item = m_list->item(index);
    return item && item->isSelected();
}

void SelectList::setSelected(int index, bool on) {
    QListWidgetItem* item = m_list->item(index);
    if (!item) return;
    const QSignalBlocker block(m_list);
    item->setSelected(on);
    m_list->viewport()->update();
}

nvforms::Control* SelectList::createSibling(QWidget* parent, const QString& name) const {
    // The sibling starts empty: entries and selection are not copied here.
    return new SelectList(parent, name);
}

void RegisterSelectListKind() {
    // The initialiser of a local static runs once, so each window's constructor may call this
    // without registering the kind again.
    static const bool registered = [] {
        nvforms::RegisterKind("SelectList", [](const nvforms::KindContext& k) -> QObject* {
            return new SelectList(k.host, k.name);
        });
        return true;
    }();
    (void)registered;
}

}  // namespace zelkova
