/*
 * Two folder-picking controls over Qt widgets. The drive list holds the single entry "/", while
 * the directory list rebuilds its rows from its path whenever that path is set or refreshed. Rows
 * count from the top and indices from the first sub-folder, so the number of ancestors is the
 * offset between them.
 */
#include "forms/filelists.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QSignalBlocker>

namespace nvforms {
namespace {
const QString kRoot = QStringLiteral("/");
}

// --- DriveListBox ---------------------------------------------------------------------------------
DriveListBox::DriveListBox(QWidget* parent, const QString& name) : Control(parent, name), m_combo(new QComboBox) {
    m_combo->addItem(kRoot);
    setInner(m_combo);
}

QString DriveListBox::Drive() const { return kRoot; }

// Accepts or refuses the path without storing anything, as there is just one drive.
bool DriveListBox::setDrive(const QString& drive) { return drive.startsWith(kRoot); }

QString DriveListBox::List(int index) const { return index == 0 ? kRoot : QString(); }

Control* DriveListBox::createSibling(QWidget* parent, const QString& name) const {
    return new DriveListBox(parent, name);
}

// --- DirListBox -----------------------------------------------------------------------------------
DirListBox::DirListBox(QWidget* parent, const QString& name) : Control(parent, name), m_list(new QListWidget) {
    setInner(m_list);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        // With Path /home/user the ancestors fill rows 0 to 2, so row 1 is index -2 and row 3 is
        // index 0, the first sub-folder.
        const int index = row - static_cast<int>(m_ancestors.size());
        if (row < 0 || index == m_index) return;
        m_index = index;
        emit Click();
    });
    // Opening an entry makes it the path, as a double click does in a folder tree.
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        setPath(List(m_list->row(item) - static_cast<int>(m_ancestors.size())));
    });
    setPath(QDir::currentPath());
}

bool DirListBox::setPath(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir()) return false;
    // Makes a relative path absolute and drops "." and ".." parts, so two spellings of one folder
    // do not count as a change.
    const QString clean = QDir::cleanPath(info.absoluteFilePath());
    const bool changed = clean != m_path;
    m_path = clean;
    // Runs even for the same path, which rereads the sub-folders and puts the selection back on
    // Path.
    fill();
    if (changed) emit Change();
    return true;
}

void DirListBox::Refresh() { fill(); }

void DirListBox::fill() {
    m_ancestors.clear();
    for (QString p = m_path;; p = QFileInfo(p).path()) {
        m_ancestors.prepend(p);
        // The root is its own parent, so the walk up must end here.
        if (p == kRoot || QFileInfo(p).path() == p) break;
    }
    m_subfolders.clear();
    const QDir dir(m_path);
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        m_subfolders << dir.filePath(sub);
    // Clearing and refilling move the current row; blocked, this raises no Click.
    const QSignalBlocker block(m_list);
    m_list->clear();
    int depth = 0;
    for (const QString& a : m_ancestors)
        m_list->addItem(QString(depth++ * 2, QLatin1Char(' ')) + (a == kRoot ? kRoot : QFileInfo(a).fileName()));
    for (const QString& s : m_subfolders) m_list->addItem(QString(depth * 2, QLatin1Char(' ')) + QFileInfo(s).fileName());
    m_index = -1;
    m_list->setCurrentRow(rowOf(-1));
}

QString DirListBox::List(int index) const {
    if (index >= 0) return index < m_subfolders.size() ? m_subfolders[index] : QString();
    const int row = rowOf(index);
    return row >= 0 ? m_ancestors[row] : QString();
}

void DirListBox::setListIndex(int index) {
    const int row = rowOf(index);
    // For three ancestors, index -4 gives row -1 and is ignored, as is an index past the last row.
    if (row < 0 || row >= m_list->count() || index == m_index) return;
    m_index = index;
    {
        const QSignalBlocker block(m_list);
        m_list->setCurrentRow(row);
    }
    emit Click();
}

Control* DirListBox::createSibling(QWidget* parent, const QString& name) const {
    return new DirListBox(parent, name);
}

}  // namespace nvforms
