// The list box and the combo box over one list of entries (text and ItemData). Setting
// ListIndex in code raises Click only when the index changes; Sorted lists keep their entries in
// order as they are added (NewIndex tells where the last one went). The combo box raises the key
// events of its keys.
#pragma once

#include <QStringList>
#include <vector>

#include "forms/control.h"

class QComboBox;
class QListWidget;

namespace nvforms {

enum ComboBoxConstants { vbComboDropdown = 0, vbComboSimple = 1, vbComboDropdownList = 2 };

// The entries of a list control, without the widget.
class ListEntries {
public:
    explicit ListEntries(bool sorted) : m_sorted(sorted) {}
    bool sorted() const { return m_sorted; }
    // Where an entry goes: index for an unsorted list (-1 or past the end: at the end), its place
    // in case-insensitive order for a sorted one. -1 when index is out of range.
    int insert(const QString& text, int index);
    bool remove(int index);
    void clear();
    int count() const { return static_cast<int>(m_texts.size()); }
    bool valid(int index) const { return index >= 0 && index < count(); }
    QString text(int index) const { return valid(index) ? m_texts[index] : QString(); }
    void setText(int index, const QString& text);
    int data(int index) const { return valid(index) ? m_data[index] : 0; }
    void setData(int index, int value);
    int newIndex() const { return m_newIndex; }
    // The first entry whose text equals text, case ignored; -1 when none.
    int find(const QString& text) const;

private:
    std::vector<QString> m_texts;
    std::vector<int> m_data;
    bool m_sorted;
    int m_newIndex = -1;
};

// What the list box and the combo box share: the entries, the selected index, and keeping the
// widget's rows in step with them. A subclass shows them in its widget.
class ListControl : public Control {
    Q_OBJECT
public:
    void RemoveItem(int index);
    void Clear();
    QString List(int index) const { return m_entries.text(index); }
    void setList(int index, const QString& text);
    int ListCount() const { return m_entries.count(); }
    int ListIndex() const { return m_index; }
    void setListIndex(int index);  // -1 selects nothing
    int ItemData(int index) const { return m_entries.data(index); }
    void setItemData(int index, int value) { m_entries.setData(index, value); }
    int NewIndex() const { return m_entries.newIndex(); }
    bool Sorted() const { return m_entries.sorted(); }

signals:
    void Click();

protected:
    ListControl(QWidget* parent, const QString& name, bool sorted);

    // The widget's side of a change, made without the widget's own signals.
    virtual void showIndex() = 0;
    virtual void removeRow(int index) = 0;
    virtual void clearRows() = 0;
    virtual void setRowText(int index, const QString& text) = 0;
    // A row the user chose in the widget: Click when it is a new index.
    void rowChosen(int row);

    ListEntries m_entries;
    int m_index = -1;
};

class ListBox : public ListControl {
    Q_OBJECT
public:
    ListBox(QWidget* parent, const QString& name, bool sorted = false);

    void AddItem(const QString& item, int index = -1);
    QString Text() const { return m_entries.text(m_index); }

signals:
    void DblClick();

protected:
    Control* createSibling(QWidget* parent, const QString& name) const override;
    void copyPropertiesTo(Control& other) const override;
    void showIndex() override;
    void removeRow(int index) override;
    void clearRows() override;
    void setRowText(int index, const QString& text) override;

private:
    void rowPicked(int row);

    QListWidget* m_list;
};

class ComboBox : public ListControl {
    Q_OBJECT
public:
    ComboBox(QWidget* parent, const QString& name, int style = vbComboDropdown, bool sorted = false);

    int Style() const { return m_style; }
    void AddItem(const QString& item, int index = -1);
    // Editable styles: the edit text (Change follows). Drop-down list: the selected entry's
    // text; setting it selects the entry of that text (false, nothing changed, when none has it).
    QString Text() const;
    bool setText(const QString& text);

signals:
    void Change();
    // The keys of the box (Enter among them); a handler that sets the key to 0 swallows it.
    void KeyDown(int& KeyCode, int Shift);
    void KeyPress(int& KeyAscii);
    void KeyUp(int& KeyCode, int Shift);

protected:
    Control* createSibling(QWidget* parent, const QString& name) const override;
    void copyPropertiesTo(Control& other) const override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showIndex() override;
    void removeRow(int index) override;
    void clearRows() override;
    void setRowText(int index, const QString& text) override;

private:
    QComboBox* m_combo;
    int m_style;
};

}  // namespace nvforms
