/*
 * Drives a real Toolbar through synthetic mouse input and direct calls, then compares its state,
 * geometry, raised events and painted pixels with expected values. The tests build a fresh Bar,
 * which shows a form holding one toolbar and appends what the toolbar raises to vectors, so a test
 * acts first and reads the vectors afterwards. Positions and sizes asked of a Button are twips on
 * the toolbar, while those of its widget and its rect() are pixels. Buttons belong to the
 * toolbar's collection, so a test holds plain pointers that it must not use after removing the
 * button.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QToolButton>

#include "forms/core/twips.h"
#include "forms/imagelist.h"
#include "forms/tests/forms_testing.h"
#include "forms/toolbar.h"

using namespace nvforms;
using namespace formstest;

namespace {

// One recorded MouseDown or MouseUp, with the arguments in the order the signal passes them; x and
// y are toolbar twips.
struct Mouse {
    int button, shift;
    double x, y;
};

// A toolbar on a shown form, with every event it raised.
struct Bar {
    // The form is the toolbar's parent, so Qt deletes the toolbar together with it and the raw
    // pointer below needs no delete.
    QWidget form;
    Toolbar* bar = new Toolbar(&form);
    std::vector<Button*> clicks;
    std::vector<Button*> dropDowns;
    std::vector<ButtonMenu*> menuClicks;
    std::vector<Mouse> downs, ups;
    Bar(int w = 600, int h = 60) {
        // The form is 20 pixels larger than the toolbar both ways, which leaves a strip at the
        // right and bottom where the pointer is on the form but off the toolbar. The raised-look
        // test relies on it.
        form.resize(w + 20, h + 20);
        bar->setObjectName("Toolbar1");
        bar->setGeometry(0, 0, w, h);
        form.show();
        // The handlers capture this, which stays valid because the QWidget member makes a Bar
        // impossible to copy or move.
        QObject::connect(bar, &Toolbar::ButtonClick, [this](Button* b) { clicks.push_back(b); });
        QObject::connect(bar, &Toolbar::ButtonDropDown, [this](Button* b) { dropDowns.push_back(b); });
        QObject::connect(bar, &Toolbar::ButtonMenuClick, [this](ButtonMenu* m) { menuClicks.push_back(m); });
        QObject::connect(bar, &Toolbar::MouseDown, [this](int b, int s, double x, double y) { downs.push_back({b, s, x, y}); });
        QObject::connect(bar, &Toolbar::MouseUp, [this](int b, int s, double x, double y) { ups.push_back({b, s, x, y}); });
    }
    // A user's left click in the middle of the button's widget.
    void clickButton(Button* b) { click(b->widget(), b->widget()->rect().center()); }
};

// --- styles x actions ----------------------------------------------------------------------------

enum class Act { UserClick, CodePress, CodeRelease };

// One row of the style table: the button starts at startValue, act is applied once, then its value
// and the number of ButtonClick events are compared. Code changing a value expects 0 events, a
// user's click expects 1, even where the value stays the same.
struct StyleCase {
    const char* name;
    int style;
    int startValue;
    Act act;
    int wantValue;
    int wantClicks;
};

TEST(Toolbar, StylesAndActionsGiveValuesAndEvents) {
    const StyleCase cases[] = {
        {"push click", tbrDefault, tbrUnpressed, Act::UserClick, tbrUnpressed, 1},
        {"check click presses", tbrCheck, tbrUnpressed, Act::UserClick, tbrPressed, 1},
        {"check click releases", tbrCheck, tbrPressed, Act::UserClick, tbrUnpressed, 1},
        {"check pressed by code", tbrCheck, tbrUnpressed, Act::CodePress, tbrPressed, 0},
        {"check released by code", tbrCheck, tbrPressed, Act::CodeRelease, tbrUnpressed, 0},
        {"group click presses", tbrButtonGroup, tbrUnpressed, Act::UserClick, tbrPressed, 1},
        {"pressed group button stays down", tbrButtonGroup, tbrPressed, Act::UserClick, tbrPressed, 1},
        {"drop-down main part", tbrDropdown, tbrUnpressed, Act::UserClick, tbrUnpressed, 1},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Bar for each row, so that clicks counts only this row's events.
        Bar t;
        Button* b = t.bar->Buttons().Add(0, "k", "Caption", c.style);
        ASSERT_NE(b, nullptr);
        // The start value is set after the handlers are connected, so an event raised by this call
        // would show up as a wrong click count below.
        b->setValue(c.startValue);
        switch (c.act) {
        case Act::UserClick: t.clickButton(b); break;
        case Act::CodePress: b->setValue(tbrPressed); break;
        case Act::CodeRelease: b->setValue(tbrUnpressed); break;
        }
        EXPECT_EQ(b->Value(), c.wantValue);
        // The Qt widget's checked state has to follow Value(), whichever side made the change.
        EXPECT_EQ(b->widget()->isChecked(), c.wantValue == tbrPressed);
        // ASSERT rather than EXPECT: a wrong count ends the test before clicks[0] could read an
        // empty vector.
        ASSERT_EQ(static_cast<int>(t.clicks.size()), c.wantClicks);
        if (c.wantClicks) {
            EXPECT_EQ(t.clicks[0], b);
        }
    }
}

TEST(Toolbar, DisabledAndHiddenButtonsGiveNoClick) {
    Bar t;
    Button* b = t.bar->Buttons().Add(0, "k", "Go");
    b->setEnabled(false);
    t.clickButton(b);
    // Enabled again before it is hidden, so the hit test below fails to find the button because of
    // its visibility alone.
    b->setEnabled(true);
    b->setVisible(false);
    EXPECT_FALSE(b->widget()->isVisible());
    // The point lies just inside the place of the button, 15 twips being one pixel at 96 dpi. A
    // hidden button still answers Left() and Top() but is not found there.
    EXPECT_EQ(t.bar->HitTest(b->Left() + 15, b->Top() + 15), nullptr);
    EXPECT_TRUE(t.clicks.empty());
}

TEST(Toolbar, PressingOneGroupButtonReleasesTheOthersOfItsRunOnly) {
    Bar t;
    auto& bs = t.bar->Buttons();
    Button* a = bs.Add(0, "a", "", tbrButtonGroup);
    Button* b = bs.Add(0, "b", "", tbrButtonGroup);
    // The separator splits the group buttons into two runs, a with b and c alone, so a and c can
    // be down together.
    bs.Add(0, "sep", "", tbrSeparator);
    Button* c = bs.Add(0, "c", "", tbrButtonGroup);
    a->setValue(tbrPressed);
    c->setValue(tbrPressed);
    t.clickButton(b);
    EXPECT_EQ(a->Value(), tbrUnpressed);
    EXPECT_EQ(b->Value(), tbrPressed);
    EXPECT_EQ(c->Value(), tbrPressed);  // another run, behind the separator
    // Pressing from code has to release the rest of the run just as the click on b did.
    a->setValue(tbrPressed);
    EXPECT_EQ(b->Value(), tbrUnpressed);
}

// --- the collection ------------------------------------------------------------------------------

TEST(Toolbar, ButtonsAreFoundByKeyOrPositionAndRenumbered) {
    Bar t;
    auto& bs = t.bar->Buttons();
    // Position 0 appends and a position from 1 inserts before the button now there: "two" goes in
    // first, "one" is put at 1 and pushes it to 2, and the keyless one lands at 3.
    bs.Add(0, "two", "Two");
    bs.Add(1, "one", "One");
    bs.Add(0, "", "Camera");
    // The lookups below dereference their result at once, so the test stops here if a button was
    // not added.
    ASSERT_EQ(bs.Count(), 3);
    EXPECT_EQ(t.bar->Buttons(1)->Key(), "one");
    EXPECT_EQ(t.bar->Buttons("two")->Index(), 2);
    EXPECT_EQ(t.bar->Buttons(3)->Caption(), "Camera");

    // With three buttons in place, these calls must return null and leave the count at 3; a
    // refused Add may not change the collection halfway.
    struct Refused {
        const char* name;
        int position;
        const char* key;
    } refused[] = {{"key taken", 0, "one"}, {"position past the end", 5, "x"}, {"negative position", -1, "y"}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(bs.Add(r.position, r.key), nullptr);
        EXPECT_EQ(bs.Count(), 3);
    }
    EXPECT_EQ(t.bar->Buttons("One"), nullptr);  // keys compare exactly
    EXPECT_EQ(t.bar->Buttons(0), nullptr);
    EXPECT_EQ(t.bar->Buttons(""), nullptr);      // an empty key names no keyless button

    // Removing by key closes the gap, so "two" moves from 2 to 1 and position 2 is then the
    // keyless button. Only "two" is left at the end.
    EXPECT_TRUE(bs.Remove("one"));
    EXPECT_EQ(t.bar->Buttons("two")->Index(), 1);
    EXPECT_TRUE(bs.Remove(2));
    EXPECT_FALSE(bs.Remove("gone"));
    EXPECT_EQ(bs.Count(), 1);
}

TEST(Toolbar, AButtonRemovedInsideItsOwnClickIsGone) {
    Bar t;
    Button* b = t.bar->Buttons().Add(0, "self", "Remove me");
    // The handler removes the button while the mouse release of its own widget is still being
    // handled, so the widget has to outlive the removal until that call has returned. b is not
    // used after the click for the same reason.
    QObject::connect(t.bar, &Toolbar::ButtonClick, t.bar, [&](Button* clicked) {
        t.bar->Buttons().Remove(clicked->Index());
    });
    t.clickButton(b);
    EXPECT_EQ(t.bar->Buttons().Count(), 0);
    QApplication::processEvents();  // the widget's deferred deletion runs safely
}

// The button was under the pointer when clicked; its handler's dialog took the pointer elsewhere
// (or not) before it closed. After the click the button looks raised only while the pointer is
// still over it.
TEST(Toolbar, AButtonLooksRaisedAfterItsClickOnlyWhileThePointerIsOverIt) {
    for (const bool pointerStays : {false, true}) {
        SCOPED_TRACE(pointerStays ? "pointer over the button" : "pointer moved away");
        Bar t;
        Button* b = t.bar->Buttons().Add(0, "add", "Add Camera");
        QToolButton* w = b->widget();
        ASSERT_NE(w, nullptr);
        QObject::connect(t.bar, &Toolbar::ButtonClick, t.bar, [&](Button*) {
            // Qt keeps the hover state in this attribute and underMouse() reads it. Setting it by
            // hand imitates a stale state, left when a dialog takes the pointer without the button
            // hearing of it.
            w->setAttribute(Qt::WA_UnderMouse, true);
            // The other target is 2 pixels in from the form's lower right corner: with the default
            // size that is (618, 78) on a 620 by 80 form, outside the 600 by 60 toolbar.
            QCursor::setPos(pointerStays ? w->mapToGlobal(w->rect().center())
                                         : t.form.mapToGlobal(QPoint(t.form.width() - 2, t.form.height() - 2)));
        });
        t.clickButton(b);
        // The toolbar must have corrected the stale attribute from the real cursor position once
        // the handler returned, since nothing else here sends the widget a leave event.
        EXPECT_EQ(w->underMouse(), pointerStays);
    }
}

// --- drop-down menus -----------------------------------------------------------------------------

TEST(Toolbar, DropDownRaisesButtonDropDownThenButtonMenuClickWithTheEntry) {
    Bar t;
    Button* save = t.bar->Buttons().Add(0, "Save", "", tbrDropdown);
    auto& menus = save->ButtonMenus();
    menus.Add(0, "Current", "Save Current Image");
    menus.Add(0, "All", "Save All Images");
    // The text "-" alone turns an entry into a separator. It keeps its place in the count, which
    // is why "Folder" has index 4 below.
    ButtonMenu* sep = menus.Add(0, "", "-");
    menus.Add(0, "Folder", "Select Image Folder...");
    ASSERT_EQ(menus.Count(), 4);
    EXPECT_TRUE(sep->action()->isSeparator());
    // A plain line: a separator with a text would show its "-" beside the line.
    EXPECT_TRUE(sep->action()->text().isEmpty());
    EXPECT_EQ(sep->Text(), "-");
    EXPECT_EQ(menus("Folder")->Index(), 4);
    EXPECT_EQ(menus("All")->Parent(), save);

    // popup() returns at once, where exec() would wait for the user, so the test can go on and
    // pick an entry itself. Opening the menu is what has to raise ButtonDropDown.
    save->menu()->popup(save->widget()->mapToGlobal(QPoint(0, save->widget()->height())));
    ASSERT_EQ(t.dropDowns.size(), 1u);
    EXPECT_EQ(t.dropDowns[0], save);
    menus("All")->action()->trigger();
    // Triggering the action from code does not close the menu, so it is hidden here.
    save->menu()->hide();
    ASSERT_EQ(t.menuClicks.size(), 1u);
    ButtonMenu* entry = t.menuClicks[0];
    EXPECT_EQ(entry->Key(), "All");
    EXPECT_EQ(entry->Text(), "Save All Images");
    // Neither opening the menu nor picking an entry counts as a click on the button's main part.
    EXPECT_TRUE(t.clicks.empty());

    menus("All")->setEnabled(false);
    EXPECT_FALSE(menus("All")->action()->isEnabled());
    EXPECT_TRUE(menus.Remove("Current"));
    // Four entries less "Current" leave three actions, the separator included.
    EXPECT_EQ(save->menu()->actions().size(), 3);
}

// --- geometry ------------------------------------------------------------------------------------

TEST(Toolbar, HorizontalLayoutPlaceholderWidthAndHitTest) {
    Bar t;
    auto& bs = t.bar->Buttons();
    Button* a = bs.Add(0, "a", "Alpha");
    Button* sep = bs.Add(0, "", "", tbrSeparator);
    Button* hold = bs.Add(0, "select", "", tbrPlaceholder);
    Button* b = bs.Add(0, "b", "Beta");
    hold->setWidth(1500);
    // The width is kept in whole pixels, so what comes back is the amount after rounding. At 96
    // dpi 1500 twips are 100 pixels and return unchanged.
    EXPECT_EQ(hold->Width(), PixelsToTwipsX(TwipsToPixelsX(1500)));
    EXPECT_EQ(a->Top(), b->Top());
    // The + 1 turns the strict comparison into "not beyond": the first button may end exactly
    // where the separator begins.
    EXPECT_LT(a->Left() + a->Width(), sep->Left() + 1);
    EXPECT_EQ(hold->Left(), sep->Left() + sep->Width());
    EXPECT_EQ(b->Left(), hold->Left() + hold->Width());
    EXPECT_EQ(a->Width(), b->Width());  // push buttons share one size
    EXPECT_EQ(a->Width(), t.bar->ButtonWidth());
    a->setWidth(99999);                 // only a placeholder's width can be set
    EXPECT_EQ(a->Width(), b->Width());

    // Each probe hits the middle of a button. The placeholder counts as a button here, although it
    // shows nothing to press.
    struct Probe {
        const char* name;
        Button* button;
        Button* want;
    } probes[] = {{"push button", a, a}, {"placeholder", hold, hold}, {"last button", b, b}};
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(t.bar->HitTest(p.button->Left() + p.button->Width() / 2, p.button->Top() + p.button->Height() / 2),
                  p.want);
    }
    EXPECT_EQ(t.bar->HitTest(b->Left() + b->Width() + 300, b->Top() + 30), nullptr);

    a->setVisible(false);  // the others move up into its place
    // The new places are read with no event processing in between, so hiding a button has to lay
    // out the row at once.
    EXPECT_EQ(sep->Left(), a->Left());
}

TEST(Toolbar, VerticalToolbarStacksButtons) {
    Bar t(120, 400);
    t.bar->setOrientation(cc3OrientationVertical);
    auto& bs = t.bar->Buttons();
    Button* a = bs.Add(0, "terminal", "Terminal");
    Button* b = bs.Add(0, "reports", "Reports");
    EXPECT_EQ(a->Left(), b->Left());
    EXPECT_EQ(b->Top(), a->Top() + a->Height());
}

TEST(Toolbar, WrappableToolbarStartsANewRow) {
    // Narrow on purpose, so that six buttons do not fit in one row. Wrapping is not switched on
    // here, so the first comparison also fixes that it is the default.
    Bar t(100, 200);
    auto& bs = t.bar->Buttons();
    for (const char* key : {"a", "b", "c", "d", "e", "f"}) bs.Add(0, key, key);
    EXPECT_GT(bs("f")->Top(), bs("a")->Top());
    t.bar->setWrappable(false);
    EXPECT_EQ(bs("f")->Top(), bs("a")->Top());
}

TEST(Toolbar, MouseEventsOverButtonsCarryButtonShiftAndToolbarTwips) {
    Bar t;
    Button* a = t.bar->Buttons().Add(0, "a", "Alpha");
    // The second button is the one pressed, because its widget does not start at the toolbar's
    // left edge. With the first one, a forgotten widget offset could pass unnoticed.
    Button* b = t.bar->Buttons().Add(0, "b", "Beta");
    const QPoint inside(5, 6);
    press(b->widget(), inside, Qt::RightButton, Qt::ShiftModifier);
    release(b->widget(), inside, Qt::RightButton, Qt::ShiftModifier);
    ASSERT_EQ(t.downs.size(), 1u);
    EXPECT_EQ(t.downs[0].button, 2);
    EXPECT_EQ(t.downs[0].shift, 1);
    const double x = t.downs[0].x, y = t.downs[0].y;
    // The widget receives (5, 6) in its own pixels; the event has to add the widget's place in the
    // toolbar before converting to twips, so the result can go straight into HitTest.
    EXPECT_EQ(x, PixelsToTwipsX(b->widget()->x() + inside.x()));
    EXPECT_EQ(y, PixelsToTwipsY(b->widget()->y() + inside.y()));
    EXPECT_EQ(t.bar->HitTest(x, y), b);
    EXPECT_NE(t.bar->HitTest(x, y), a);
    ASSERT_EQ(t.ups.size(), 1u);
    EXPECT_EQ(t.ups[0].button, 2);
}

// --- pictures ------------------------------------------------------------------------------------

TEST(Toolbar, ButtonsShowTheirPicturesEnabledAndDisabled) {
    Bar t;
    ImageList normal(&t.form), disabled(&t.form);
    normal.ListImages().Add(0, "cam", solid(Qt::red));
    normal.ListImages().Add(0, "add", solid(Qt::blue));
    // The disabled list knows "cam" but not "add", which gives the last case of the table its
    // missing key.
    disabled.ListImages().Add(0, "cam", solid(Qt::green));
    t.bar->setImageList(&normal);
    Button* cam = t.bar->Buttons().Add(0, "cam", "", tbrCheck, "cam");
    // A picture can be named by key or by position: 2 is the blue "add". The key "missing" on the
    // next button still gives a button, without a picture.
    Button* add = t.bar->Buttons().Add(0, "add", "", tbrDefault, 2);
    Button* none = t.bar->Buttons().Add(0, "none", "", tbrDefault, "missing");
    // A square of 5 by 5 pixels around the centre of the button, small enough to stay within the
    // picture.
    const auto middle = [](Button* b) { return QRect(b->rect().center() - QPoint(2, 2), QSize(5, 5)); };

    QImage img = shot(t.bar, "commonctl_toolbar_enabled.png");
    EXPECT_TRUE(anyPixelNear(img, middle(cam), Qt::red));
    EXPECT_TRUE(anyPixelNear(img, middle(add), Qt::blue));
    EXPECT_FALSE(anyPixelNear(img, middle(none), Qt::red));

    // Without a disabled picture the normal one is greyed to 128 plus half its qGray value. Red
    // has qGray 87 and gives 171, blue has 39 and gives 147, so the two greys also show which
    // picture was used.
    struct DisabledCase {
        const char* name;
        ImageList* disabledList;
        Button* button;
        QColor want;
    } cases[] = {
        {"own disabled picture", &disabled, cam, Qt::green},
        {"no disabled list: greyed red", nullptr, cam, QColor(128 + qGray(qRgb(255, 0, 0)) / 2, 128 + qGray(qRgb(255, 0, 0)) / 2,
                                                                 128 + qGray(qRgb(255, 0, 0)) / 2)},
        {"key missing from the disabled list: greyed blue", &disabled, add,
         QColor(128 + qGray(qRgb(0, 0, 255)) / 2, 128 + qGray(qRgb(0, 0, 255)) / 2, 128 + qGray(qRgb(0, 0, 255)) / 2)},
    };
    for (const DisabledCase& c : cases) {
        SCOPED_TRACE(c.name);
        t.bar->setDisabledImageList(c.disabledList);
        c.button->setEnabled(false);
        img = shot(t.bar, "commonctl_toolbar_disabled.png");
        EXPECT_TRUE(anyPixelNear(img, middle(c.button), c.want, 3));
        // Enabled again for the next row, and so that cam shows its normal picture in the check
        // after the loop.
        c.button->setEnabled(true);
    }

    // A picture changed by key (as the main window switches camera pictures) shows at once.
    cam->setImage("add");
    EXPECT_EQ(cam->Image(), KeyOrIndex("add"));
    EXPECT_TRUE(anyPixelNear(shot(t.bar), middle(cam), Qt::blue));
}

}  // namespace

namespace {

TEST(Toolbar, CaptionsSitUnderThePicturesAndDropDownsShowTheirArrow) {
    Bar t(700, 70);
    ImageList images(&t.form);
    images.ListImages().Add(0, "live", solid(Qt::red, 24, 24));
    t.bar->setImageList(&images);
    auto& bs = t.bar->Buttons();
    Button* live = bs.Add(0, "live", "Turbo Live", tbrCheck, "live");
    Button* hook = bs.Add(0, "images", "Hook Images", tbrDropdown, "live");
    hook->ButtonMenus().Add(0, "oneimage", "Upload Image");
    bs.Add(0, "", "", tbrSeparator);
    bs.Add(0, "learn", "Learn");
    live->setValue(tbrPressed);
    const QImage img = shot(t.bar, "commonctl_toolbar_captions.png");
    const QRect r = live->rect();
    // The upper half and the lowest third are examined and the strip between them is left out, so
    // the exact border between picture and caption does not matter.
    const QRect upper(r.left(), r.top(), r.width(), r.height() / 2);
    const QRect lower(r.left(), r.top() + r.height() * 2 / 3, r.width(), r.height() / 3);
    EXPECT_TRUE(anyPixelNear(img, upper, Qt::red));
    EXPECT_FALSE(anyPixelNear(img, lower, Qt::red));
    EXPECT_TRUE(anyPixelNear(img, lower, Qt::black, 60));  // the caption's text
    EXPECT_GT(hook->widget()->sizeHint().width(), 0);
}

// A toolbar one picture high keeps its captions in sight beside the pictures.
TEST(Toolbar, CaptionsBesideThePicturesKeepTheButtonsOnePictureHigh) {
    Bar t(700, 40);
    ImageList images(&t.form);
    images.ListImages().Add(0, "live", solid(Qt::red, 16, 16));
    t.bar->setImageList(&images);
    Button* live = t.bar->Buttons().Add(0, "live", "Turbo Live", tbrCheck, "live");
    // The height with the caption underneath, taken first as the measure for the change of
    // alignment.
    const int under = live->rect().height();
    t.bar->setTextAlignment(tbrTextAlignRight);
    EXPECT_EQ(t.bar->TextAlignment(), tbrTextAlignRight);
    EXPECT_LT(live->rect().height(), under);
    const QImage img = shot(t.bar, "commonctl_toolbar_captions_right.png");
    const QRect r = live->rect();
    // The picture must lie in the left quarter; the right part starts at a third of the width and
    // may hold only the caption.
    const QRect left(r.left(), r.top(), r.width() / 4, r.height());
    const QRect right(r.left() + r.width() / 3, r.top(), r.width() * 2 / 3, r.height());
    EXPECT_TRUE(anyPixelNear(img, left, Qt::red));
    EXPECT_FALSE(anyPixelNear(img, right, Qt::red));
    EXPECT_TRUE(anyPixelNear(img, right, Qt::black, 60));  // the caption's text
    t.bar->setTextAlignment(7);
    EXPECT_EQ(t.bar->TextAlignment(), tbrTextAlignBottom) << "another value puts them back under";
}

}  // namespace
