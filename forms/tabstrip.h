// TabStrip: a row of keyed tabs over a framed client area. The strip holds no pages: the form
// places its own frames on the client area and shows the one of the selected tab on Click.
#pragma once
#include <QWidget>

#include "forms/keyedlist.h"

class QTabBar;

namespace nvforms {

class TabStrip;

class Tab {
public:
    Tab(TabStrip* owner, const QString& key, const QString& caption) : m_owner(owner), m_key(key), m_caption(caption) {}
    int Index() const { return m_index; }
    const QString& Key() const { return m_key; }
    const QString& Caption() const { return m_caption; }
    void setCaption(const QString& caption);
    const QString& Tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }
    bool Selected() const;
    // Selecting a tab that is not selected raises the strip's Click.
    void setSelected(bool on);

    void setIndex(int index) { m_index = index; }

private:
    TabStrip* m_owner;
    int m_index = 0;
    QString m_key;
    QString m_caption;
    QString m_tag;
};

class Tabs {
public:
    explicit Tabs(TabStrip* owner) : m_owner(owner) {}
    int Count() const { return m_list.Count(); }
    // position 0 appends; null when the key is taken or the position is outside 1..Count+1. The
    // first tab of an empty strip becomes the selected one (no Click).
    Tab* Add(int position = 0, const QString& key = {}, const QString& caption = {});
    Tab* Item(const KeyOrIndex& which) const { return m_list.item(which); }
    Tab* operator()(const KeyOrIndex& which) const { return m_list.item(which); }
    // Removing the selected tab selects a neighbour without a Click.
    bool Remove(const KeyOrIndex& which);
    void Clear();

    const KeyedList<Tab>& list() const { return m_list; }

private:
    TabStrip* m_owner;
    KeyedList<Tab> m_list;
};

class TabStrip : public QWidget {
    Q_OBJECT
public:
    explicit TabStrip(QWidget* parent = nullptr);

    class Tabs& Tabs() { return m_tabs; }
    Tab* Tabs(const KeyOrIndex& which) const { return m_tabs.Item(which); }

    // The selected tab; null only while the strip has no tabs.
    Tab* SelectedItem() const;
    void setSelectedItem(Tab* tab);

    // The area inside the frame below the tabs, in twips, in the coordinates of the strip's
    // container (so a frame of the same container can be moved onto it).
    int ClientLeft() const;
    int ClientTop() const;
    int ClientWidth() const;
    int ClientHeight() const;

    QTabBar* bar() const { return m_bar; }
    // The tab bar follows the collection (the collection calls these).
    void inserted(Tab* tab);
    void removing(Tab* tab);
    void captionChanged(Tab* tab);

signals:
    // The selection changed, by the user or by code.
    void Click();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QRect clientPixels() const;

    class Tabs m_tabs{this};
    QTabBar* m_bar;
    bool m_quiet = false;
};

}  // namespace nvforms
