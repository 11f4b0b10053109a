// The message control on screen (offscreen): its viewable lines, automatic scrolling in a real
// window, the scroll bars, the horizontal bar's first appearance, and what it paints.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QFontInfo>
#include <QStyle>

#include "forms/propertybag.h"
#include "msgwnd/tests/msgwnd_testing.h"
#include "platform/com/bstr.h"
#include "platform/com/olefont.h"

using msgwndtest::addNumbered;
using msgwndtest::settle;
using msgwndtest::shownControl;
using zkmsgwnd::ZkMsgWnd;

TEST(ZkMsgWnd, ViewableLinesAndTheAutomaticScrollInAWindow) {
    auto c = shownControl(20);
    EXPECT_EQ(c->NumViewableMessages(), 20);
    addNumbered(*c, 100);
    settle();
    EXPECT_EQ(c->MsgCount(), 100);
    c->setMsgScrollPos(80);
    c->MsgAdd("just below", 0x00FF00);
    EXPECT_EQ(c->MsgScrollPos(), 90);
    c->MsgAdd("further", 0x00FF00);
    settle();
    EXPECT_EQ(c->MsgScrollPos(), 90);
    EXPECT_EQ(c->verticalScrollBar()->value(), 90);
    EXPECT_EQ(c->verticalScrollBar()->maximum(), 102);
}

TEST(ZkMsgWnd, ScrollPositionPuts) {
    struct Case {
        int put;
        int expected;
    };
    const Case cases[] = {{-1, 80}, {100, 37}, {-2, 37}, {99, 99}, {0, 0}};
    auto c = shownControl(20);
    addNumbered(*c, 100);
    settle();
    for (const Case& k : cases) {
        c->setMsgScrollPos(37);
        c->setMsgScrollPos(k.put);
        EXPECT_EQ(c->MsgScrollPos(), k.expected) << "put " << k.put;
    }
    // All lines fit: the last page is the top.
    auto few = shownControl(20);
    addNumbered(*few, 5);
    settle();
    few->setMsgScrollPos(-1);
    EXPECT_EQ(few->MsgScrollPos(), 0);
    EXPECT_FALSE(few->verticalScrollBar()->isVisible());
}

TEST(ZkMsgWnd, VerticalBarStepsLinesTenLinePagesAndTheEnds) {
    struct Case {
        QAbstractSlider::SliderAction action;
        int from;
        int expected;
    };
    const Case cases[] = {
        {QAbstractSlider::SliderSingleStepAdd, 40, 41}, {QAbstractSlider::SliderSingleStepSub, 40, 39},
        {QAbstractSlider::SliderPageStepAdd, 40, 50},   {QAbstractSlider::SliderPageStepSub, 40, 30},
        {QAbstractSlider::SliderToMinimum, 40, 0},      {QAbstractSlider::SliderToMaximum, 40, 100},
        {QAbstractSlider::SliderPageStepSub, 5, 0},     {QAbstractSlider::SliderPageStepAdd, 95, 100},
    };
    // A window of 35 lines still pages by ten.
    auto c = shownControl(35);
    addNumbered(*c, 100);
    settle();
    for (const Case& k : cases) {
        c->setMsgScrollPos(k.from);
        c->verticalScrollBar()->triggerAction(k.action);
        EXPECT_EQ(c->MsgScrollPos(), k.expected) << "action " << k.action << " from " << k.from;
    }
    // At the bottom the view is empty: nothing of the text colour is painted.
    c->setBackColor(0x000000);
    c->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    settle();
    const QImage img = formstest::shot(c->viewport());
    EXPECT_FALSE(formstest::anyPixelNear(img, img.rect(), QColor(0, 255, 0), 40));
}

TEST(ZkMsgWnd, HorizontalBarAppearsForAWideEntryAndMovesTheViewDownOnce) {
    auto c = shownControl(20, 300, 8);
    addNumbered(*c, 100);
    settle();
    ASSERT_FALSE(c->horizontalScrollBar()->isVisible());
    c->setMsgScrollPos(50);
    const int lh = c->lineHeight();
    const int bar = c->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, c.get());
    ASSERT_GT(bar / lh, 0) << "the test needs a bar at least one line high";
    c->MsgAdd(QString(200, QChar('w')), 0x0000FF);
    settle();
    EXPECT_TRUE(c->horizontalScrollBar()->isVisible());
    EXPECT_EQ(c->MsgScrollPos(), 50 + bar / lh);
    EXPECT_EQ(c->horizontalScrollBar()->maximum(), c->widestEntry() - c->viewport()->width());
    EXPECT_LT(c->NumViewableMessages(), 20);
    formstest::shot(c.get(), "msgwnd_hbar.png");
    // A second wide entry does not move it again.
    c->MsgAdd(QString(210, QChar('w')), 0x0000FF);
    settle();
    EXPECT_EQ(c->MsgScrollPos(), 50 + bar / lh);
    // Ten pixels a line, a hundred a page, the maximum at the right end.
    QScrollBar* h = c->horizontalScrollBar();
    h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(h->value(), 10);
    h->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(h->value(), 110);
    h->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(h->value(), h->maximum());
    // Cleared: nothing is wide any more, and the bar goes with the next update.
    c->MsgClearAll();
    EXPECT_EQ(c->widestEntry(), 0);
    EXPECT_EQ(c->MsgCount(), 0);
    EXPECT_EQ(c->MsgScrollPos(), 0);
}

TEST(ZkMsgWnd, PaintsEachLineInItsColourOnTheBackgroundWholeLinesOnly) {
    auto c = shownControl(3, 300);
    c->setBackColor(0x000000);
    const uint32_t colours[] = {0x00FF00, 0x00FFFF, 0x0000FF, 0x00FF00};
    for (uint32_t colour : colours) c->MsgAdd("W\tW\rW\nW", static_cast<int>(colour));
    // The fourth add scrolled by half a view (one line); back to the top.
    EXPECT_EQ(c->MsgScrollPos(), 1);
    c->setMsgScrollPos(0);
    settle();
    const QImage img = formstest::shot(c->viewport(), "msgwnd_lines.png");
    const int lh = c->lineHeight();
    EXPECT_TRUE(msgwndtest::lineShows(img, lh, 0, 0x00FF00));
    EXPECT_TRUE(msgwndtest::lineShows(img, lh, 1, 0x00FFFF));
    EXPECT_TRUE(msgwndtest::lineShows(img, lh, 2, 0x0000FF));
    EXPECT_FALSE(msgwndtest::lineShows(img, lh, 1, 0x0000FF));
    // The fourth line would end below the client bottom: none of it shows, and the 2-pixel bands
    // above and left of the lines are background.
    const QRect below(0, ZkMsgWnd::kBand + 3 * lh, img.width(), img.height() - (ZkMsgWnd::kBand + 3 * lh));
    EXPECT_FALSE(formstest::anyPixelNear(img, below, QColor(0, 255, 0), 40));
    EXPECT_FALSE(formstest::anyPixelNear(img, QRect(0, 0, img.width(), ZkMsgWnd::kBand), QColor(0, 255, 0), 40));
    EXPECT_FALSE(formstest::anyPixelNear(img, QRect(0, 0, ZkMsgWnd::kBand, img.height()), QColor(0, 255, 0), 40));
    EXPECT_EQ(img.pixelColor(img.width() - 1, img.height() - 1), QColor(0, 0, 0));
    // Stored with blanks for the tab, CR and LF.
    EXPECT_EQ(c->entryAt(0), "0000FF00W W W W");
}

TEST(ZkMsgWnd, MostKeptTrimsAtOnceAndTheAddKeepsTheCount) {
    auto c = shownControl(20);
    addNumbered(*c, 1000);
    EXPECT_EQ(c->MsgCount(), 999);
    EXPECT_EQ(c->entryAt(0), "0000FF00line 1");
    c->setMsgMax(10);
    EXPECT_EQ(c->MsgCount(), 10);
    EXPECT_EQ(c->entryAt(0), "0000FF00line 990");
    c->setMsgMax(-5);
    EXPECT_EQ(c->MsgMax(), 1);
    EXPECT_EQ(c->MsgCount(), 1);
}

namespace {

nvcom::ComPtr<IDispatch> fontObject(const char* face, double points) {
    nvcom::FONTDESC desc;
    desc.lpstrName = face;
    desc.sizePoints = points;
    nvcom::ComPtr<IDispatch> font;
    EXPECT_EQ(nvcom::OleCreateFontIndirect(&desc, IDispatch::IID_, font.putVoid()), S_OK);
    return font;
}

}  // namespace

// The stock font: read with the stored properties before anything else, so the first line is
// measured and drawn in it; a put through the interface takes a copy and the metrics follow.
TEST(ZkMsgWnd, StockFontComesWithTheStoredPropertiesAndByDispatch) {
    nvforms::InstallEventLoopBridge();
    zkmsgwnd::ZkMsgWnd c;
    nvforms::PropertyBag bag;
    bag.WriteProperty("Font.Name", nvcom::Variant("Lucida Console"));
    bag.WriteProperty("Font.Size", nvcom::Variant(8.25));
    c.ReadProperties(bag);
    EXPECT_EQ(QFontInfo(c.font()).family(), "DejaVu Sans Mono");
    EXPECT_TRUE(QFontInfo(c.font()).fixedPitch());
    c.MsgAdd(QStringLiteral("iiii"), 0x00FF00);
    EXPECT_EQ(c.widestEntry(), QFontMetrics(c.font()).horizontalAdvance(QStringLiteral("0000FF00iiii")));

    nvcom::ComPtr<IDispatch> d = c.dispatch();
    const nvcom::ComPtr<IDispatch> courier = fontObject("Courier New", 12);
    ASSERT_EQ(nvcom::invokeById(d.get(), zkmsgwnd::DISPID_ZkMsgWnd_Font, DISPATCH_PROPERTYPUT,
                                {nvcom::Variant(courier.get())}, nullptr),
              S_OK);
    EXPECT_EQ(QFontInfo(c.font()).family(), "Liberation Mono");
    EXPECT_EQ(c.lineHeight(), QFontMetrics(c.font()).lineSpacing());
    nvcom::Variant got;
    ASSERT_EQ(nvcom::invokeById(d.get(), zkmsgwnd::DISPID_ZkMsgWnd_Font, DISPATCH_PROPERTYGET, {}, &got), S_OK);
    ASSERT_EQ(got.vt, VT_DISPATCH);
    EXPECT_NE(got.pdispVal, courier.get()) << "a put by value keeps a copy";
    nvcom::ComPtr<IFontDisp> kept;
    ASSERT_EQ(got.pdispVal->QueryInterface(IFontDisp::IID_, kept.putVoid()), S_OK);
    nvcom::FontInfo info;
    ASSERT_TRUE(nvcom::GetFontInfo(kept.get(), &info));
    EXPECT_EQ(info.name, "Courier New");
    EXPECT_EQ(info.sizePoints, 12);
    // and it is kept with the other stored properties
    nvforms::PropertyBag saved;
    c.WriteProperties(saved);
    EXPECT_EQ(nvcom::toString(saved.ReadProperty("Font.Name").bstrVal), "Courier New");
    zkmsgwnd::ZkMsgWnd again;
    again.ReadProperties(saved);
    EXPECT_EQ(QFontInfo(again.font()).family(), "Liberation Mono");
}
