/*
 * Keeps a keyed list of tabs and a QTabBar in step, and paints the frame below the bar. Changes
 * start with the list: adding, removing or renaming a tab tells the strip, which then updates the
 * bar at slot Index() - 1, as the list counts from 1 and the bar from 0. The selection lives in
 * the bar alone, and Click is sent from the bar's currentChanged unless m_quiet is set.
 */
#include "forms/tabstrip.h"

#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

#include "forms/core/twips.h"

namespace nvforms {

namespace {
constexpr int kFramePixels = 2;
}

// --- Tab -----------------------------------------------------------------------------------------

void Tab::setCaption(const QString& caption) {
    m_caption = caption;
    m_owner->captionChanged(this);
}

bool Tab::Selected() const { return m_owner->SelectedItem() == this; }

// Passing false changes nothing; a tab loses the selection when another one gets it.
void Tab::setSelected(bool on) {
    if (on) m_owner->setSelectedItem(this);
}

// --- Tabs ----------------------------------------------------------------------------------------

Tab* Tabs::Add(int position, const QString& key, const QString& caption) {
    Tab* t = m_list.add(position, key, [&] { return std::make_unique<Tab>(m_owner, key, caption); });
    // The tab must be in the list by now, since inserted() places it in the bar by its Index().
    if (t) m_owner->inserted(t);
    return t;
}

bool Tabs::Remove(const KeyOrIndex& which) {
    Tab* t = m_list.item(which);
    if (!t) return false;
    // removing() reads the tab's Index(), so it runs while the tab is still in the list.
    m_owner->removing(t);
    m_list.take(which);
    return true;
}

void Tabs::Clear() {
    while (Count() > 0) Remove(Count());
}

// --- TabStrip ------------------------------------------------------------------------------------

TabStrip::TabStrip(QWidget* parent) : QWidget(parent), m_bar(new QTabBar(this)) {
    m_bar->setObjectName(QStringLiteral("tabs"));
    m_bar->setDrawBase(false);
    m_bar->setExpanding(false);
    connect(m_bar, &QTabBar::currentChanged, this, [this] {
        if (!m_quiet) emit Click();
    });
}

Tab* TabStrip::SelectedItem() const {
    const int slot = m_bar->currentIndex();
    return slot < 0 || slot >= m_tabs.Count() ? nullptr : m_tabs.list().at(slot);
}

void TabStrip::setSelectedItem(Tab* tab) {
    if (!tab || tab == SelectedItem()) return;
    m_bar->setCurrentIndex(tab->Index() - 1);  // Click follows from the bar
}

void TabStrip::inserted(Tab* tab) {
    // QTabBar makes the first tab inserted the current one and emits currentChanged, which must
    // not become a Click.
    m_quiet = true;
    m_bar->insertTab(tab->Index() - 1, tab->Caption());
    m_quiet = false;
    m_bar->setGeometry(0, 0, width(), m_bar->sizeHint().height());
}

void TabStrip::removing(Tab* tab) {
    m_quiet = true;
    m_bar->removeTab(tab->Index() - 1);
    m_quiet = false;
}

void TabStrip::captionChanged(Tab* tab) {
    m_bar->setTabText(tab->Index() - 1, tab->Caption());
}

QRect TabStrip::clientPixels() const {
    // For a strip of 200 x 100 pixels with a bar 25 high, this gives x 2, y 27, width 196 and
    // height 71. A strip too small for the frame gives 0, not a negative size.
    const int top = m_bar->sizeHint().height();
    return QRect(kFramePixels, top + kFramePixels, std::max(0, width() - 2 * kFramePixels),
                 std::max(0, height() - top - 2 * kFramePixels));
}

int TabStrip::ClientLeft() const { return PixelsToTwipsX(x() + clientPixels().x()); }
int TabStrip::ClientTop() const { return PixelsToTwipsY(y() + clientPixels().y()); }
int TabStrip::ClientWidth() const { return PixelsToTwipsX(clientPixels().width()); }
int TabStrip::ClientHeight() const { return PixelsToTwipsY(clientPixels().height()); }

void TabStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionTabWidgetFrame opt;
    opt.initFrom(this);
    opt.rect = QRect(0, m_bar->sizeHint().height(), width(), height() - m_bar->sizeHint().height());
    opt.lineWidth = kFramePixels;
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, this);
}

void TabStrip::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_bar->setGeometry(0, 0, width(), m_bar->sizeHint().height());
}

}  // namespace nvforms
