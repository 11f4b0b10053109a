// Menus by name: a menu is a QAction in the form's menu bar or in its parent's drop-down (a QMenu
// once it has entries of its own). Captions mark their access key with "&"; a caption "-" makes a
// separator; shortcuts are written as "Ctrl+O", "F12", "Shift+F5". Click follows a chosen entry,
// and for a menu with entries, its opening. Checked does not change by itself when chosen.
#pragma once

#include <QObject>
#include <QString>

class QAction;
class QMenu;

namespace nvforms {

class Form;

class Menu : public QObject {
    Q_OBJECT
public:
    QString Name() const;  // without an array index
    int Index() const;     // index in its group, -1 outside a group

    QString Caption() const { return m_caption; }
    void setCaption(const QString& caption);
    bool Checked() const { return m_checked; }
    void setChecked(bool on);
    bool Enabled() const;
    void setEnabled(bool on);
    bool Visible() const;
    void setVisible(bool on);
    QString Shortcut() const;
    bool IsSeparator() const;

    QAction* action() const { return m_action; }
    // The drop-down of a menu that has entries; nullptr for a plain entry.
    QMenu* subMenu() const { return m_sub; }
    Menu* parentMenu() const { return qobject_cast<Menu*>(parent()); }
    Form* form() const { return m_form; }

    // A new element of this entry's group (named "Name(i)") with its caption, enabled and visible
    // state, placed after the group's last element; nullptr when the name is taken or the entry
    // is not in a group.
    Menu* LoadElement(int index);
    bool LoadedAtRunTime() const { return m_runtime; }

signals:
    void Click();

private:
    friend Menu* AddMenu(Form*, Menu*, const QString&, const QString&, const QString&);
    Menu(QObject* parent, Form* form, const QString& name);
    QMenu* ensureSubMenu();
    void placeIn(QAction* before);

    Form* m_form;
    QAction* m_action;
    QMenu* m_sub = nullptr;
    QString m_caption;
    bool m_checked = false;
    bool m_runtime = false;
};

// A menu named name under parent (nullptr: the form's menu bar), at the end.
Menu* AddMenu(Form* form, Menu* parent, const QString& name, const QString& caption,
              const QString& shortcut = {});
// The form's menu of that name ("Name(i)" for a group element), nullptr when none.
Menu* FindMenu(const Form* form, const QString& name);
// Removes a group element loaded at run time; false for a menu of the layout.
bool UnloadMenu(Menu* menu);
// Shows the drop-down of menu at (x, y) twips in the form's client area, also when the menu is
// hidden in the bar; returns when the pop-up closes, after the chosen entry's Click.
void PopupMenu(Form* form, Menu* menu, int xTwips, int yTwips);

}  // namespace nvforms
