// The status bar's rules without a window: the message text, the grey field, the switch pictures'
// keys and the layout of its panes (margins, the trigger row, the progress bar, a bar too narrow).
#include <gtest/gtest.h>

#include "programs/zelkova/controls/zkstatusbar_rules.h"

namespace {

using nvforms::TwipsRect;
using zelkova::LayOutStatusBar;
using zelkova::StatusBarGeometry;

bool same(const TwipsRect& a, const TwipsRect& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}
std::string text(const TwipsRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// The panes as the design places them, on a bar 10500 twips wide with two 345-twip switches.
StatusBarGeometry designed() {
    StatusBarGeometry g;
    g.totalField = {120, 240, 1275, 315};
    g.failField = {2640, 240, 1275, 315};
    g.info1 = {480, 600, 3015, 315};
    g.info2 = {3960, 600, 4335, 315};
    g.info3 = {6120, 240, 4335, 315};
    g.sendVTrigger = {7200, 480, 375, 255};
    g.waitTriggerMsg = {510, 630, 2955, 255};
    g.toolbar = {3960, 570, 780, 345};
    g.progress = {120, 600, 3795, 315};
    g.innerWidth = 10500;
    g.toolbarButtonsWidth = 690;
    return g;
}

}  // namespace

TEST(StatusBarRules, MessagesStartWithABlankAndJoinOnlyCrLfPairs) {
    const struct {
        std::string msg, shown;
    } cases[] = {
        {"Ready", " Ready"},
        {"", " "},
        {"a\r\nb", " a b"},
        {"a\nb", " a\nb"},
        {"a\rb", " a\rb"},
        {"a\r\n\r\nb\r", " a  b\r"},
        {"\n\r\nx", " \n x"},
    };
    for (const auto& c : cases) EXPECT_EQ(zelkova::StatusMessageText(c.msg), c.shown) << c.msg;
}

TEST(StatusBarRules, GreyFieldTurnsItsTextBlackFrom141) {
    const struct {
        int v;
        unsigned back;
        bool white;
    } cases[] = {{0, 0x000000, true}, {140, 0x8C8C8C, true}, {141, 0x8D8D8D, false}, {255, 0xFFFFFF, false}};
    for (const auto& c : cases) {
        const zelkova::GrayLook look = zelkova::GrayFieldLook(c.v);
        EXPECT_EQ(look.backColor, c.back) << c.v;
        EXPECT_EQ(look.whiteText, c.white) << c.v;
    }
}

TEST(StatusBarRules, SwitchPictureKeys) {
    EXPECT_EQ(zelkova::StatusButtonImageKey("beep", false, true), "beep_inactive") << "inactive wins over option";
    EXPECT_EQ(zelkova::StatusButtonImageKey("laser", true, true), "laser_option");
    EXPECT_EQ(zelkova::StatusButtonImageKey("laser", true, false), "laser_active");
}

TEST(StatusBarLayout, IdleRowSpansTheCountsAndThePanesFollowTheWidth) {
    const zelkova::StatusBarLayout out = LayOutStatusBar(designed());
    EXPECT_FALSE(out.triggerVisible);
    EXPECT_TRUE(same(out.info1, {120, 600, 3795, 315})) << text(out.info1) << ": from the total field to the fail field's right";
    EXPECT_TRUE(same(out.toolbar, {3960, 570, 690, 345})) << text(out.toolbar);
    EXPECT_TRUE(same(out.info2, {4695, 600, 5685, 315})) << text(out.info2) << ": up to the width less the margin";
    EXPECT_TRUE(same(out.info3, {6120, 240, 4260, 315})) << text(out.info3);
    EXPECT_TRUE(same(out.waitTriggerMsg, {150, 630, 3735, 255})) << text(out.waitTriggerMsg);
    ASSERT_TRUE(out.height);
    EXPECT_EQ(*out.height, 915);
}

TEST(StatusBarLayout, WaitingPutsTheButtonFirstAndHidingItRestoresTheRow) {
    StatusBarGeometry g = designed();
    g.waiting = true;
    const zelkova::StatusBarLayout waiting = LayOutStatusBar(g);
    EXPECT_TRUE(waiting.triggerVisible);
    EXPECT_TRUE(same(waiting.sendVTrigger, {120, 600, 375, 315})) << text(waiting.sendVTrigger);
    EXPECT_TRUE(same(waiting.info1, {540, 600, 3375, 315})) << text(waiting.info1);
    EXPECT_TRUE(same(waiting.waitTriggerMsg, {570, 630, 3315, 255})) << text(waiting.waitTriggerMsg);

    // Laid out again from where the first pass left everything.
    g.waiting = false;
    g.info1 = waiting.info1;
    g.sendVTrigger = waiting.sendVTrigger;
    g.waitTriggerMsg = waiting.waitTriggerMsg;
    const zelkova::StatusBarLayout idle = LayOutStatusBar(g);
    EXPECT_FALSE(idle.triggerVisible);
    EXPECT_TRUE(same(idle.info1, {120, 600, 3795, 315})) << text(idle.info1);
}

TEST(StatusBarLayout, ProgressCoversTheWholeTriggerRow) {
    StatusBarGeometry g = designed();
    g.waiting = true;
    g.progressVisible = true;
    EXPECT_TRUE(same(LayOutStatusBar(g).progress, {120, 600, 3795, 315}));
    g.progressVisible = false;
    EXPECT_TRUE(same(LayOutStatusBar(g).progress, g.progress)) << "a hidden bar is not moved";
}

// A bar narrower than its fixed panes: the panes that would get a negative width stay where they
// were; every other step is still applied.
TEST(StatusBarLayout, ANarrowBarLaysOutEveryStepThatFits) {
    StatusBarGeometry g = designed();
    g.innerWidth = 3000;
    const zelkova::StatusBarLayout out = LayOutStatusBar(g);
    EXPECT_TRUE(same(out.info2, g.info2)) << text(out.info2);
    EXPECT_TRUE(same(out.info3, g.info3)) << text(out.info3);
    EXPECT_TRUE(same(out.info1, {120, 600, 3795, 315})) << text(out.info1);
    EXPECT_TRUE(same(out.toolbar, {3960, 570, 690, 345})) << text(out.toolbar);
    EXPECT_EQ(out.height, 915);
}

// The panes follow a window wider than a 16-bit twips count reaches (2184 pixels and more).
TEST(StatusBarLayout, AVeryWideBarStillStretchesItsPanes) {
    StatusBarGeometry g = designed();
    g.innerWidth = 40000;
    const zelkova::StatusBarLayout out = LayOutStatusBar(g);
    EXPECT_EQ(out.info3.left + out.info3.width, 40000 - 120);
    EXPECT_EQ(out.info2.left + out.info2.width, 40000 - 120);
}
