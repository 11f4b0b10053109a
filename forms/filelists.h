// The drive list and the directory list. On this system there is one drive, "/"; the directory
// list shows the folders from the root down to Path (indices -n .. -1, Path itself at -1) and the
// sub-folders of Path (0 .. ListCount-1), as the lists of a folder picker expect.
#pragma once

#include <QStringList>

#include "forms/control.h"

class QComboBox;
class QListWidget;

namespace nvforms {

class DriveListBox : public Control {
    Q_OBJECT
public:
    DriveListBox(QWidget* parent, const QString& name);

    QString Drive() const;
    // The drive of a path ("/" or any absolute path); false for anything else.
    bool setDrive(const QString& drive);
    int ListCount() const { return 1; }
    QString List(int index) const;
    int ListIndex() const { return 0; }

signals:
    void Change();

protected:
    Control* createSibling(QWidget* parent, const QString& name) const override;

private:
    QComboBox* m_combo;
};

class DirListBox : public Control {
    Q_OBJECT
public:
    DirListBox(QWidget* parent, const QString& name);

    QString Path() const { return m_path; }
    // Moves to an existing folder (Change when it differs); false, nothing changed, otherwise.
    bool setPath(const QString& path);
    int ListCount() const { return static_cast<int>(m_subfolders.size()); }
    // Full path of entry index: sub-folders from 0, Path at -1, its parents below.
    QString List(int index) const;
    int ListIndex() const { return m_index; }
    void setListIndex(int index);
    // Reads the sub-folders again.
    void Refresh();

signals:
    void Change();
    void Click();

protected:
    Control* createSibling(QWidget* parent, const QString& name) const override;

private:
    int rowOf(int index) const { return index + static_cast<int>(m_ancestors.size()); }
    void fill();
    QListWidget* m_list;
    QString m_path;
    QStringList m_ancestors;   // root first, Path last
    QStringList m_subfolders;  // full paths
    int m_index = -1;
};

}  // namespace nvforms
