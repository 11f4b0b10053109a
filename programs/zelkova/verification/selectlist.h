// A list whose entries are selected independently of each other (a click toggles one entry), as
// the symbology list needs; the runtime's list box selects one entry at a time.
#pragma once

#include "forms/control.h"

class QListWidget;

namespace zelkova {

class SelectList : public nvforms::Control {
    Q_OBJECT
public:
    SelectList(QWidget* parent, const QString& name);

    void AddItem(const QString& item);
    void Clear();
    int ListCount() const;
    QString List(int index) const;
    bool Selected(int index) const;
    // Selecting from code raises no Click.
    void setSelected(int index, bool on);

signals:
    // The user changed the selection.
    void Click();

protected:
    nvforms::Control* createSibling(QWidget* parent, const QString& name) const override;

private:
    QListWidget* m_list;
};

// Registers the kind "SelectList" with the window builder (once per process).
void RegisterSelectListKind();

}  // namespace zelkova
