// The status bar as the main window drives it: its captions from the program's texts, the counts,
// cursor and grey fields, the progress bar's range, messages that repaint only on a change, the
// switches' pictures and events, the trigger row shown and hidden, and its members by dispatch id.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "forms/buttons.h"
#include "forms/labels.h"
#include "forms/progressbar.h"
#include "forms/core/twips.h"
#include "forms/toolbar.h"
#include "forms/tests/forms_testing.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "programs/zelkova/controls/zkstatusbar.h"

namespace {

using zelkova::ZkStatusBar;

// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    // The counter neither owns nor keeps the widget. Qt takes an event filter away when the filter
    // object is destroyed, so a counter local to a test may go before the widget does.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        // False passes the event on, so the widget still paints itself while it is being counted.
        return false;
    }
};

class StatusBarTest : public ::testing::Test {
protected:
    // The bar is a member and so already constructed when this runs, fresh for each test. Running
    // the events after show() works off what showing and resizing have queued, so a test starts
    // from a settled bar.
    void SetUp() override {
        zelkova::RegisterStatusBarKind();
        bar.resize(nvforms::TwipsToPixelsX(12000), 40);
        bar.show();
        QCoreApplication::processEvents();
    }
    template <class T>
    T* child(const char* name) {
        // Both the object name and the type T must match, so a wrong T gives null just as a wrong
        // name does. ASSERT_TRUE cannot stand here, because it returns without a value.
        T* w = bar.findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    nvforms::Label* label(const char* name) { return child<nvforms::Label>(name); }
    // QRect::right() is left + width - 1, the last column inside the pane, which matters wherever
    // right edges are compared below.
    QRect rectOf(const char* name) { return child<QWidget>(name)->geometry(); }

    ZkStatusBar bar;
};

}  // namespace

TEST_F(StatusBarTest, StartsWithItsTextsNoProgressAndNoTriggerRow) {
    EXPECT_EQ(label("TotalLabel")->Caption(), "Total");
    EXPECT_EQ(label("PassLabel")->Caption(), "Pass");
    EXPECT_EQ(label("FailLabel")->Caption(), "Fail");
    EXPECT_EQ(label("CursorLabel")->Caption(), "Cursor");
    EXPECT_TRUE(child<QWidget>("Progress")->isHidden());
    EXPECT_TRUE(child<QWidget>("SendVTrigger")->isHidden());
    EXPECT_TRUE(child<QWidget>("WaitTriggerMsg")->isHidden());
    EXPECT_EQ(child<QWidget>("SendVTrigger")->toolTip(), "Send Virtual Trigger");
    // The bar sets this height itself, whatever SetUp asked for: a row starting at 600 twips and
    // 315 high ends at 915.
    EXPECT_EQ(nvforms::PixelsToTwipsY(bar.height()), 915) << "as high as its trigger row reaches";
    formstest::shot(&bar, "zkstatusbar.png");
}

TEST_F(StatusBarTest, CountsCursorAndGreyValue) {
    // The largest 32-bit value, zero and a negative number are all shown as plain decimals,
    // neither clamped nor left blank.
    bar.SetCounts(2147483647, 0, -5);
    EXPECT_EQ(label("TotalField")->Caption(), "2147483647");
    EXPECT_EQ(label("PassField")->Caption(), "0");
    EXPECT_EQ(label("FailField")->Caption(), "-5");
    bar.ClearCounts();
    EXPECT_EQ(label("TotalField")->Caption(), "");

    // Without a cursor position, clearing leaves the grey field alone.
    bar.SetGrayVal(140);
    bar.ClearCursorInfo();
    EXPECT_EQ(label("GrayField")->Caption(), "140");
    // The value is repeated in all three colour bytes: 140 is 0x8C, which gives 0x8C8C8C. It is
    // also the last value with white text; 141 below is the first with black.
    EXPECT_EQ(label("GrayField")->BackColor(), 0x8C8C8Cu);
    EXPECT_EQ(label("GrayField")->ForeColor(), 0xFFFFFFu);
    bar.SetGrayVal(141);
    EXPECT_EQ(label("GrayField")->ForeColor(), 0x000000u);

    bar.SetCursorPos(12, 345);
    EXPECT_EQ(label("CursorField")->Caption(), "12,345");
    // Now that a position has been set, the same call empties the grey field too and turns its
    // background black.
    bar.ClearCursorInfo();
    EXPECT_EQ(label("CursorField")->Caption(), "");
    EXPECT_EQ(label("GrayField")->Caption(), "");
    EXPECT_EQ(label("GrayField")->BackColor(), 0x000000u);
}

TEST_F(StatusBarTest, ProgressTakesOnlyZeroToHundred) {
    bar.ShowProgress(true);
    auto* progress = child<nvforms::ProgressBar>("Progress");
    EXPECT_FALSE(progress->isHidden());
    // Values outside the range are dropped, not clamped. With clamping, the last call would leave
    // 100 here instead of the 40 set first.
    for (short p : {short(40), short(-1), short(101)}) bar.SetProgressPercent(p);
    EXPECT_EQ(progress->Value(), 40);
    bar.SetProgressPercent(0);
    EXPECT_EQ(progress->Value(), 0);
    bar.SetProgressPercent(100);
    EXPECT_EQ(progress->Value(), 100);
    EXPECT_EQ(progress->geometry().left(), child<QWidget>("TotalField")->geometry().left()) << "over the trigger row";
    // Hiding also puts the value back from 100 to 0, so the next run does not open on a full bar.
    bar.ShowProgress(false);
    EXPECT_TRUE(progress->isHidden());
    EXPECT_EQ(progress->Value(), 0);
}

TEST_F(StatusBarTest, AMessageRepaintsItsPaneOnlyWhenTextOrColourChange) {
    // The pane's text is drawn by the widget inside the label.
    PaintCounter info(label("Info2")->inner()), status(label("Info3")->inner());
    bar.SetStatusMsg("Ready");
    EXPECT_EQ(bar.StatusMsgText(), " Ready");
    const int afterFirst = status.paints;
    // No events are run between SetStatusMsg and this check, so the paint has to happen inside the
    // call; a merely queued update would still count 0.
    EXPECT_GE(afterFirst, 1) << "repainted at once";
    bar.SetStatusMsg("Ready");
    EXPECT_EQ(status.paints, afterFirst) << "the same text and colours draw nothing";
    // Only the text colour differs from the call before, and that alone must be enough to repaint.
    bar.SetStatusMsg("Ready", 0x0000FF);
    EXPECT_GT(status.paints, afterFirst);
    EXPECT_EQ(label("Info3")->ForeColor(), 0x0000FFu);

    bar.SetInfoMsg("a\r\nb\nc", 0xFFFFFF, 0x000080);
    // The CR LF pair turns into one blank while the lone LF stays, and a blank is put in front:
    // "a\r\nb\nc" is shown as " a b\nc".
    EXPECT_EQ(label("Info2")->Caption(), " a b\nc");
    EXPECT_EQ(label("Info2")->BackColor(), 0x000080u);
    EXPECT_EQ(label("Info3")->Caption(), " Ready") << "the other pane keeps its text";
    EXPECT_GE(info.paints, 1);
}

TEST_F(StatusBarTest, SwitchesShowTheirStateAndTellTheirKey) {
    auto* tbar = child<nvforms::Toolbar>("TBar");
    nvforms::Button* beep = tbar->Buttons("beep");
    nvforms::Button* laser = tbar->Buttons("laser");
    ASSERT_TRUE(beep && laser);
    EXPECT_EQ(beep->Image().key(), "beep_active");
    // The second argument switches the button on and the third picks the option picture. The
    // picture's key is the button's key plus a suffix, hence "laser_option" and, for a button
    // switched off, "beep_inactive".
    bar.SetButtonState("laser", true, true);
    bar.SetButtonState("beep", false);
    bar.SetButtonState("Beep", true);  // no button has that key: nothing changes
    EXPECT_EQ(laser->Image().key(), "laser_option");
    EXPECT_EQ(beep->Image().key(), "beep_inactive");

    std::vector<QString> pressed;
    int triggers = 0;
    QObject::connect(&bar, &ZkStatusBar::OnButtonPress, [&](const QString& key) { pressed.push_back(key); });
    QObject::connect(&bar, &ZkStatusBar::OnSendVTrigger, [&] { ++triggers; });
    tbar->ButtonClick(laser);
    EXPECT_EQ(pressed, std::vector<QString>{"laser"});
    // The trigger button starts hidden, so its row is brought up before the button is pressed.
    bar.ShowWaitingForTrigger(true);
    child<nvforms::CommandButton>("SendVTrigger")->press();
    EXPECT_EQ(triggers, 1);

    bar.EnableToobarButtons(false);
    EXPECT_FALSE(beep->Enabled());
    EXPECT_FALSE(laser->Enabled());
}

TEST_F(StatusBarTest, TheTriggerRowComesAndGoes) {
    // Taken before the row first appears, so the check at the end proves that hiding it restores
    // the whole rectangle, not just one edge.
    const QRect idle = rectOf("Info1");
    bar.ShowWaitingForTrigger(true);
    EXPECT_FALSE(child<QWidget>("SendVTrigger")->isHidden());
    EXPECT_FALSE(child<QWidget>("WaitTriggerMsg")->isHidden());
    EXPECT_EQ(rectOf("SendVTrigger").left(), rectOf("TotalField").left());
    // The pane gives way to the button and leaves a gap. In the figures of the layout rules' test
    // the button ends at 120 + 375 = 495 twips and the pane begins at 540.
    EXPECT_GT(rectOf("Info1").left(), rectOf("SendVTrigger").right());
    EXPECT_TRUE(rectOf("Info1").contains(rectOf("WaitTriggerMsg")));
    formstest::shot(&bar, "zkstatusbar_waiting.png");
    bar.ShowWaitingForTrigger(false);
    EXPECT_EQ(rectOf("Info1"), idle);
    EXPECT_EQ(rectOf("Info1").left(), rectOf("TotalField").left());
    EXPECT_EQ(rectOf("Info1").right(), rectOf("FailField").right());
}

TEST_F(StatusBarTest, MessagePanesFollowTheBarsWidth) {
    bar.resize(bar.width() + 300, bar.height());
    // The extra 1 makes up for right() being the last column inside: on a bar 100 pixels wide, a
    // pane whose right() is 91 leaves 100 - 91 - 1 = 8 free.
    EXPECT_EQ(bar.width() - rectOf("Info3").right() - 1, rectOf("TotalField").left()) << "the margin on the right";
    EXPECT_EQ(rectOf("Info2").right(), rectOf("Info3").right());
}

TEST_F(StatusBarTest, MembersAnswerTheirDispatchIds) {
    IDispatch* d = bar.dispatch();
    ASSERT_TRUE(d);
    using nvcom::Variant;
    // The ids are spelled out as numbers because callers bound early carry them in their own code,
    // so a renumbered member must fail here. Arguments are listed in calling order: 7 reaches the
    // total field and 2 the fail field.
    EXPECT_EQ(nvcom::invokeById(d, 0x60030001, DISPATCH_METHOD, {Variant(LONG{7}), Variant(LONG{5}), Variant(LONG{2})},
                                nullptr),
              S_OK);
    EXPECT_EQ(label("TotalField")->Caption(), "7");
    EXPECT_EQ(label("FailField")->Caption(), "2");
    EXPECT_EQ(nvcom::invokeById(d, 0x6003000E, DISPATCH_METHOD, {Variant("Online")}, nullptr), S_OK)
        << "the colours may be left out";
    EXPECT_EQ(bar.StatusMsgText(), " Online");
    // With the colours omitted, the pane's background falls back to the button face colour.
    EXPECT_EQ(label("Info3")->BackColor(), zelkova::kButtonFaceColor);
    Variant text;
    EXPECT_EQ(nvcom::invokeByName(d, "StatusMsgText", DISPATCH_PROPERTYGET, {}, &text), S_OK);
    std::string shown;
    EXPECT_TRUE(nvcom::variantToString(text, &shown));
    EXPECT_EQ(shown, " Online");
    EXPECT_EQ(nvcom::invokeById(d, 0x6003000A, DISPATCH_METHOD, {Variant(short{101})}, nullptr), S_OK);
}
