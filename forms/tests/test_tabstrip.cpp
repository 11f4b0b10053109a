/*
 * Exercises a tab strip built around a QTabBar: selection by user and by code, the Click event,
 * the collection of tabs with its keys and positions, and the client area left for the pages. Tabs
 * are numbered from 1 in the strip and from 0 in the QTabBar, and the tests cross between the two.
 * A shared fixture counts Click from before the first tab is added, so an event raised by the
 * filling itself would show.
 */
#include <gtest/gtest.h>

#include <QTabBar>

#include "forms/core/twips.h"
#include "forms/tabstrip.h"
#include "forms/tests/forms_testing.h"

using namespace nvforms;
using namespace formstest;

namespace {

// A strip with three tabs on a shown form, which owns the strip as its child.
struct Strip {
    QWidget form;
    TabStrip* strip = new TabStrip(&form);
    int clicks = 0;
    Strip() {
        form.resize(420, 260);
        strip->setObjectName("tbsOptions");
        strip->setGeometry(20, 30, 360, 200);
        form.show();
        QObject::connect(strip, &TabStrip::Click, [this] { ++clicks; });
        // Position 0 appends. The key is the first three letters in lower case, giving "rep",
        // "gen" and "ima".
        for (const char* caption : {"Report Connectivity", "General", "Image Display"})
            strip->Tabs().Add(0, QString::fromLatin1(caption).left(3).toLower(), caption);
    }
    // The index counts from 1, tabRect from 0.
    void userClicks(int index) { click(strip->bar(), strip->bar()->tabRect(index - 1).center()); }
};

TEST(TabStrip, FirstTabIsSelectedWithoutAClick) {
    Strip s;
    EXPECT_EQ(s.strip->Tabs().Count(), 3);
    EXPECT_EQ(s.strip->SelectedItem(), s.strip->Tabs(1));
    EXPECT_TRUE(s.strip->Tabs("rep")->Selected());
    EXPECT_EQ(s.clicks, 0);
}

TEST(TabStrip, ClickFollowsEverySelectionChangeByUserOrCode) {
    struct Step {
        const char* name;
        bool byUser;
        // A negative index selects that tab through its own Selected property: -2 stands for the
        // second tab.
        int index;
        int wantSelected;
        int wantClicks;  // running total
    } steps[] = {
        {"code selects the third", false, 3, 3, 1},
        {"code selects it again", false, 3, 3, 1},
        {"user clicks the second", true, 2, 2, 2},
        {"user clicks it again", true, 2, 2, 2},
        {"user clicks the first", true, 1, 1, 3},
        {"code selects the second through Selected", false, -2, 2, 4},
    };
    Strip s;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        if (st.byUser) s.userClicks(st.index);
        else if (st.index > 0) s.strip->setSelectedItem(s.strip->Tabs(st.index));
        else s.strip->Tabs(-st.index)->setSelected(true);
        EXPECT_EQ(s.strip->SelectedItem()->Index(), st.wantSelected);
        EXPECT_EQ(s.clicks, st.wantClicks);
    }
}

TEST(TabStrip, TabsCollectionKeysPositionsAndRemoval) {
    Strip s;
    auto& tabs = s.strip->Tabs();
    // Inserting at position 1 pushes the others back, so "rep" moves from 1 to 2 and "gen" to 3.
    Tab* first = tabs.Add(1, "new", "New");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tabs("rep")->Index(), 2);
    EXPECT_EQ(s.strip->bar()->tabText(0), "New");
    // A key already in use and a position far past the end are both refused with a null pointer,
    // and the collection stays as it was.
    EXPECT_EQ(tabs.Add(0, "gen", "Again"), nullptr);
    EXPECT_EQ(tabs.Add(9, "far", "Far"), nullptr);
    tabs("gen")->setCaption("Allgemein");
    tabs("gen")->setTag("page 2");
    EXPECT_EQ(s.strip->bar()->tabText(2), "Allgemein");
    EXPECT_EQ(tabs(3)->Tag(), "page 2");

    s.strip->setSelectedItem(tabs("ima"));
    // Selecting "ima" raised a Click of its own, so the count is taken after it.
    const int clicks = s.clicks;
    EXPECT_TRUE(tabs.Remove("ima"));  // the selected one: a neighbour takes over, no Click
    ASSERT_NE(s.strip->SelectedItem(), nullptr);
    EXPECT_EQ(s.strip->SelectedItem()->Key(), "gen");
    EXPECT_EQ(s.clicks, clicks);
    tabs.Clear();
    EXPECT_EQ(s.strip->SelectedItem(), nullptr);
    EXPECT_EQ(s.strip->bar()->count(), 0);
    EXPECT_EQ(s.clicks, clicks);
}

TEST(TabStrip, ClientAreaLiesBelowTheTabsInsideTheStripInContainerTwips) {
    Strip s;
    // Adding the strip's y turns the bar's height into a position in the form, the container whose
    // twips the client area uses.
    const int tabsBottom = s.strip->y() + s.strip->bar()->height();
    EXPECT_GT(s.strip->ClientLeft(), PixelsToTwipsX(s.strip->x()));
    EXPECT_GE(s.strip->ClientTop(), PixelsToTwipsY(tabsBottom));
    EXPECT_LT(s.strip->ClientLeft() + s.strip->ClientWidth(), PixelsToTwipsX(s.strip->x() + s.strip->width()));
    EXPECT_LT(s.strip->ClientTop() + s.strip->ClientHeight(), PixelsToTwipsY(s.strip->y() + s.strip->height()));
    EXPECT_GT(s.strip->ClientHeight(), PixelsToTwipsY(100));

    // A frame of the same container moved onto the client area covers the page, not the tabs.
    QWidget frame(&s.form);
    frame.setGeometry(TwipsToPixelsX(s.strip->ClientLeft()), TwipsToPixelsY(s.strip->ClientTop()),
                      TwipsToPixelsX(s.strip->ClientWidth()), TwipsToPixelsY(s.strip->ClientHeight()));
    // The bar's geometry is relative to the strip; moving it by the strip's position puts both
    // rectangles into form coordinates.
    EXPECT_FALSE(frame.geometry().intersects(s.strip->bar()->geometry().translated(s.strip->pos())));
    shot(&s.form, "commonctl_tabstrip.png");
}

}  // namespace
