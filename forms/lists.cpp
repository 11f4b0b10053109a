/*
 * Keeps the entries of the list box and the combo box apart from the Qt widgets that show them. An
 * added or removed entry goes first into ListEntries, which checks the index and settles the
 * position, and then into the widget, so a row number means the same in both. m_index holds the
 * selection; code brings the widget into line with it through showIndex, with the widget's signals
 * blocked, while a user's choice comes back through rowChosen. Click is emitted after m_index has
 * its new value, so a handler reads the new selection.
 */
#include "forms/lists.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>

#include "forms/keyevents.h"

namespace nvforms {

// --- ListEntries ----------------------------------------------------------------------------------
int ListEntries::insert(const QString& text, int index) {
    int at;
    if (m_sorted) {
        // The given index is ignored here. Equal texts count as smaller, so a new entry goes
        // behind its equals: "Bob" added to "Anna", "bob", "Carl" lands at 2.
        at = 0;
        while (at < count() && QString::compare(m_texts[at], text, Qt::CaseInsensitive) <= 0) ++at;
    } else if (index < 0 || index == count()) {
        at = count();
    } else if (index > count()) {
        return -1;
    } else {
        at = index;
    }
    // Texts and data must grow and shrink together, as one index serves both.
    m_texts.insert(m_texts.begin() + at, text);
    m_data.insert(m_data.begin() + at, 0);
    m_newIndex = at;
    return at;
}

bool ListEntries::remove(int index) {
    if (!valid(index)) return false;
    m_texts.erase(m_texts.begin() + index);
    m_data.erase(m_data.begin() + index);
    // The rows below have moved, so the remembered position no longer holds.
    m_newIndex = -1;
    return true;
}

void ListEntries::clear() {
    m_texts.clear();
    m_data.clear();
    m_newIndex = -1;
}

void ListEntries::setText(int index, const QString& text) {
    if (valid(index)) m_texts[index] = text;
}

void ListEntries::setData(int index, int value) {
    if (valid(index)) m_data[index] = value;
}

int ListEntries::find(const QString& text) const {
    for (int i = 0; i < count(); ++i)
        if (QString::compare(m_texts[i], text, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// The selection after removing index: gone with it, or moved up with the entries below.
static int indexAfterRemoval(int selected, int removed) {
    // With 4 selected, removing 2 gives 3; with 1 selected, removing 2 leaves 1.
    if (selected == removed) return -1;
    return selected > removed ? selected - 1 : selected;
}

// --- ListControl ----------------------------------------------------------------------------------
ListControl::ListControl(QWidget* parent, const QString& name, bool sorted) : Control(parent, name), m_entries(sorted) {}

void ListControl::RemoveItem(int index) {
    // An invalid index ends here, before the widget is touched.
    if (!m_entries.remove(index)) return;
    removeRow(index);
    m_index = indexAfterRemoval(m_index, index);
    // Removing a row can make the widget pick another current row, so the selection is set again.
    // No Click is raised, even if the selected entry is gone.
    showIndex();
}

void ListControl::Clear() {
    m_entries.clear();
    clearRows();
    m_index = -1;
}

void ListControl::setList(int index, const QString& text) {
    if (!m_entries.valid(index)) return;
    m_entries.setText(index, text);
    setRowText(index, text);
}

void ListControl::setListIndex(int index) {
    // -1 is allowed and clears the selection. Setting the present index again does nothing, so a
    // Click handler that repeats the assignment does not loop.
    if (index < -1 || index >= ListCount() || index == m_index) return;
    m_index = index;
    showIndex();
    emit Click();
}

void ListControl::rowChosen(int row) {
    // The widget can report the same row twice for one click, as a changed current row and as a
    // changed selection; the second report stops here.
    if (row == m_index) return;
    m_index = row;
    emit Click();
}

// --- ListBox --------------------------------------------------------------------------------------
ListBox::ListBox(QWidget* parent, const QString& name, bool sorted)
    : ListControl(parent, name, sorted), m_list(new QListWidget) {
    setInner(m_list);
    connect(m_list, &QListWidget::currentRowChanged, this, &ListBox::rowPicked);
    // A click on the row the focus made current changes the selection, not the current row.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { rowPicked(m_list->currentRow()); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { emit DblClick(); });
}

void ListBox::rowPicked(int row) {
    // Taking the focus with no entry chosen makes the first row current without selecting it:
    // only a selected row is the user's choice.
    const QListWidgetItem* item = row >= 0 ? m_list->item(row) : nullptr;
    // Row -1 is let through, so that losing the current row also clears the index.
    if (row >= 0 && !(item && item->isSelected())) return;
    rowChosen(row);
}

void ListBox::showIndex() {
    // Unblocked, the change of row would come back through rowPicked and could raise Click for a
    // change made by code.
    const QSignalBlocker block(m_list);
    m_list->setCurrentRow(m_index);
    if (m_index < 0) m_list->clearSelection();
}

void ListBox::removeRow(int index) {
    const QSignalBlocker block(m_list);
    // takeItem hands the item over to the caller, who has to delete it.
    delete m_list->takeItem(index);
}

void ListBox::clearRows() {
    const QSignalBlocker block(m_list);
    m_list->clear();
}

void ListBox::setRowText(int index, const QString& text) { m_list->item(index)->setText(text); }

void ListBox::AddItem(const QString& item, int index) {
    const int at = m_entries.insert(item, index);
    if (at < 0) return;
    const QSignalBlocker block(m_list);
    m_list->insertItem(at, item);
    // The selection stays with its entry: with 2 selected, an insertion at 1 makes it 3. With
    // nothing selected, -1 is below any position and stays.
    if (m_index >= at) ++m_index;
    showIndex();
}

Control* ListBox::createSibling(QWidget* parent, const QString& name) const {
    return new ListBox(parent, name, Sorted());
}

// The sort setting already went in through the constructor; the entries are not copied.
void ListBox::copyPropertiesTo(Control&) const {}

// --- ComboBox -------------------------------------------------------------------------------------
ComboBox::ComboBox(QWidget* parent, const QString& name, int style, bool sorted)
    : ListControl(parent, name, sorted), m_combo(new QComboBox),
      m_style(style == vbComboDropdownList ? vbComboDropdownList : style == vbComboSimple ? vbComboSimple : vbComboDropdown) {
    m_combo->setEditable(m_style != vbComboDropdownList);
    // Otherwise Enter in the edit field could add the typed text as a row that m_entries does not
    // have.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    setInner(m_combo);
    // activated is emitted for user choices, also when the same row is picked again; rowChosen
    // drops those.
    connect(m_combo, &QComboBox::activated, this, &ComboBox::rowChosen);
    // The combo box has the focus (its edit field is its focus proxy) and gets every key first.
    m_combo->installEventFilter(this);
    // The drop-down list style has no edit field, so lineEdit() is null there.
    if (QLineEdit* edit = m_combo->lineEdit()) {
        connect(edit, &QLineEdit::textEdited, this, [this] {
            m_index = -1;  // typed text is not an entry
            emit Change();
        });
    }
}

void ComboBox::showIndex() {
    const QSignalBlocker block(m_combo);
    m_combo->setCurrentIndex(m_index);
}

void ComboBox::removeRow(int index) {
    const QSignalBlocker block(m_combo);
    m_combo->removeItem(index);
}

void ComboBox::clearRows() {
    const QSignalBlocker block(m_combo);
    m_combo->clear();
}

void ComboBox::setRowText(int index, const QString& text) { m_combo->setItemText(index, text); }

void ComboBox::AddItem(const QString& item, int index) {
    const int at = m_entries.insert(item, index);
    if (at < 0) return;
    // With no entry selected, showIndex sets index -1, which empties the edit field. The user's
    // typed text is therefore saved here and put back at the end.
    const QString edit = m_combo->currentText();
    {
        const QSignalBlocker block(m_combo);
        m_combo->insertItem(at, item);
    }
    if (m_index >= at) ++m_index;
    // Qt can select the first row added to an empty combo box; this restores m_index.
    showIndex();
    if (m_index < 0 && m_combo->isEditable()) m_combo->setEditText(edit);
}

QString ComboBox::Text() const {
    if (m_style == vbComboDropdownList) return m_entries.text(m_index);
    return m_combo->currentText();
}

bool ComboBox::setText(const QString& text) {
    if (m_style == vbComboDropdownList) {
        const int found = m_entries.find(text);
        if (found < 0) return false;
        // Raises Click rather than Change, and neither if the entry is already selected.
        setListIndex(found);
        return true;
    }
    if (text == m_combo->currentText()) return true;
    {
        const QSignalBlocker block(m_combo);
        m_combo->setEditText(text);
    }
    // Text set by code counts as typed text, even when an entry has the same wording.
    m_index = -1;
    emit Change();
    return true;
}

bool ComboBox::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_combo && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
        const KeyHandlers handlers{[this](int& code, int shift) { emit KeyDown(code, shift); },
                                   [this](int& ascii) { emit KeyPress(ascii); },
                                   [this](int& code, int shift) { emit KeyUp(code, shift); }};
        // The handlers get the key by reference and may alter it; true keeps the event from the
        // combo box.
        if (RaiseKeyEvents(this, m_combo, static_cast<QKeyEvent*>(e), handlers)) return true;
    }
    return ListControl::eventFilter(watched, e);
}

Control* ComboBox::createSibling(QWidget* parent, const QString& name) const {
    return new ComboBox(parent, name, m_style, Sorted());
}

void ComboBox::copyPropertiesTo(Control&) const {}

}  // namespace nvforms
