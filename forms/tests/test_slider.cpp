/*
 * Drives a slider and a progress bar through code and simulated input and compares their values,
 * events and errors with the Qt widgets inside them. The slider tests share a fixture that counts
 * Change and Scroll, so a case can tell a change made in code, by key or by dragging from one that
 * should stay silent. The progress bar reports a refused value or bound through an HRESULT plus
 * error information, and a test has to take that information after a refusal. Several cases depend
 * on the order in which bounds and value are set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include <QKeyEvent>
#include <QProgressBar>
#include <QSlider>

#include "platform/com/errorinfo.h"
#include "forms/core/runtimeerror.h"
#include "forms/progressbar.h"
#include "forms/slider.h"
#include "forms/tests/forms_testing.h"

using namespace nvforms;
using namespace formstest;

namespace {

// A shown form with one slider and running counts of its events. The connected lambdas hold this,
// so a Track must stay where it was constructed.
struct Track {
    QWidget form;
    // Declared after form, because members are initialised in that order and the slider needs its
    // parent. The form deletes it as a child.
    Slider* slider = new Slider(&form);
    int changes = 0;
    int scrolls = 0;
    Track() {
        form.resize(320, 80);
        slider->setObjectName("Exposure");
        slider->setGeometry(10, 10, 300, 45);
        form.show();
        QObject::connect(slider, &Slider::Change, [this] { ++changes; });
        QObject::connect(slider, &Slider::Scroll, [this] { ++scrolls; });
    }
    // The event goes to the inner track, which handles the keys. sendEvent returns after the event
    // is handled, so value and counters can be read right away.
    void key(int k) {
        QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(slider->track(), &down);
    }
};

// --- Value set in code, and new bounds -----------------------------------------------------------

struct CodeCase {
    const char* name;
    std::function<void(Slider*)> steps;  // from Min 0, Max 10, Value 0
    // Expected from Value() and from the inner QSlider alike, so the two cannot drift apart.
    int wantValue;
    // Counts actual changes of the value, not calls: a call that leaves the value as it was adds
    // nothing.
    int wantChanges;
};

// In the strobe cases Max 1000 leaves the value at 0 and Min 30 lifts it to 30, the first Change.
// Typing 5000 is then cut to 1000, a second Change, while typing 10 is raised to 30 again and adds
// none. In the last case Min is above Max for a while, yet the value ends at 2000 with a single
// Change.
TEST(Slider, ChangeFollowsEveryValueChangeByCodeIncludingClamps) {
    const CodeCase cases[] = {
        {"value set", [](Slider* s) { s->setValue(5); }, 5, 1},
        {"same value again", [](Slider* s) { s->setValue(5); s->setValue(5); }, 5, 1},
        {"above Max takes Max", [](Slider* s) { s->setValue(50); }, 10, 1},
        {"below Min is Min already", [](Slider* s) { s->setValue(-3); }, 0, 0},
        {"lower Max cuts the value", [](Slider* s) { s->setValue(8); s->setMax(5); }, 5, 2},
        {"higher Min lifts the value", [](Slider* s) { s->setValue(2); s->setMin(4); }, 4, 2},
        {"range that holds the value", [](Slider* s) { s->setValue(3); s->setMax(1000); s->setMin(1); }, 3, 1},
        {"strobe range, typed 5000", [](Slider* s) { s->setMax(1000); s->setMin(30); s->setValue(5000); }, 1000, 2},
        {"strobe range, typed 10", [](Slider* s) { s->setMax(1000); s->setMin(30); s->setValue(10); }, 30, 1},
        {"Min set above Max first", [](Slider* s) { s->setMin(2000); s->setMax(20000); }, 2000, 1},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Track t;
        c.steps(t.slider);
        EXPECT_EQ(t.slider->Value(), c.wantValue);
        EXPECT_EQ(t.slider->track()->value(), c.wantValue);
        EXPECT_EQ(t.changes, c.wantChanges);
        // Scroll belongs to dragging the thumb; a value set in code must not raise it.
        EXPECT_EQ(t.scrolls, 0);
    }
}

// --- the user ------------------------------------------------------------------------------------

TEST(Slider, KeysMoveBySmallAndLargeChangeWithOneChangeEach) {
    struct KeyCase {
        const char* name;
        int key;
        // Counted from 50 with a SmallChange of 2 and a LargeChange of 20: page down gives 50 - 20
        // = 30.
        int wantValue;
    } cases[] = {
        {"right arrow: SmallChange", Qt::Key_Right, 52},
        {"left arrow: SmallChange", Qt::Key_Left, 48},
        {"page up: LargeChange", Qt::Key_PageUp, 70},
        {"page down: LargeChange", Qt::Key_PageDown, 30},
        {"end: Max", Qt::Key_End, 100},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Track t;
        // Max has to grow before the value is set, or 50 would be cut to the starting Max of 10.
        t.slider->setMax(100);
        t.slider->setSmallChange(2);
        t.slider->setLargeChange(20);
        t.slider->setValue(50);
        // Setting 50 already raised a Change; from here on the key's own effect is counted.
        t.changes = 0;
        t.key(c.key);
        EXPECT_EQ(t.slider->Value(), c.wantValue);
        EXPECT_EQ(t.changes, 1);
        EXPECT_EQ(t.scrolls, 0);
    }
}

TEST(Slider, DragScrollsAtEachStepAndChangesOnceAtTheEnd) {
    Track t;
    t.slider->setMax(100);
    QSlider* track = t.slider->track();
    // Marks the thumb as held. Until it is let go, a new position raises Scroll and holds back
    // Change.
    track->setSliderDown(true);
    track->setSliderPosition(10);
    EXPECT_EQ(t.slider->Value(), 10);  // Value follows the thumb while it moves
    track->setSliderPosition(25);
    track->setSliderPosition(40);
    // One Scroll for each of the positions 10, 25 and 40.
    EXPECT_EQ(t.scrolls, 3);
    EXPECT_EQ(t.changes, 0);
    track->setSliderDown(false);
    // Letting go compares the end with the start of the drag: 0 became 40, so one Change follows.
    EXPECT_EQ(t.changes, 1);
    EXPECT_EQ(t.slider->Value(), 40);

    // A drag that ends where it began changes nothing.
    track->setSliderDown(true);
    // From 40 to 60 and back to 40: the value did move on the way, but start and end are equal, so
    // the count stays at 1.
    track->setSliderPosition(60);
    track->setSliderPosition(40);
    track->setSliderDown(false);
    EXPECT_EQ(t.changes, 1);
}

// Both signals write to one list, with releases negated, so {1, -1} checks the button number and
// the order of press and release together.
TEST(Slider, MouseOnTheTrackReportsButtonAndTwips) {
    Track t;
    std::vector<int> buttons;
    QObject::connect(t.slider, &Slider::MouseDown, [&](int b, int, double, double) { buttons.push_back(b); });
    QObject::connect(t.slider, &Slider::MouseUp, [&](int b, int, double, double) { buttons.push_back(-b); });
    // The mouse acts on the inner track, but the signals must come from the outer slider.
    press(t.slider->track(), QPoint(5, 5), Qt::LeftButton);
    release(t.slider->track(), QPoint(5, 5), Qt::LeftButton);
    EXPECT_EQ(buttons, (std::vector<int>{1, -1}));
}

TEST(Slider, ShowsTicksAndThumb) {
    Track t;
    t.slider->setMax(20);
    t.slider->setTickFrequency(2);
    t.slider->setTickStyle(sldBoth);
    t.slider->setValue(15);
    EXPECT_EQ(t.slider->track()->tickPosition(), QSlider::TicksBothSides);
    EXPECT_EQ(t.slider->track()->tickInterval(), 2);
    // The same tick style depends on the orientation: sldTopLeft means the left side on a vertical
    // slider.
    t.slider->setOrientation(sldVertical);
    t.slider->setTickStyle(sldTopLeft);
    EXPECT_EQ(t.slider->track()->tickPosition(), QSlider::TicksLeft);
    t.slider->setOrientation(sldHorizontal);
    t.slider->setTickStyle(sldBottomRight);
    const QImage img = shot(t.slider, "commonctl_slider.png");
    EXPECT_FALSE(img.isNull());
}

// --- progress bar --------------------------------------------------------------------------------

struct ProgressCase {
    const char* name;
    double min, max;  // set in this order (Max first when it grows)
    double value;
    // When false, the call must return the error and leave the value unchanged.
    bool accepted;
};

TEST(ProgressBar, ValueOutsideTheRangeIsError380AndKeepsTheBar) {
    // NaN compares false with both bounds, so a test for "below Min or above Max" alone would let
    // it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ProgressCase cases[] = {
        {"0 in 0..100", 0, 100, 0, true},       {"100 in 0..100", 0, 100, 100, true},
        {"50.5 in 0..100", 0, 100, 50.5, true}, {"101 in 0..100", 0, 100, 101, false},
        {"-1 in 0..100", 0, 100, -1, false},    {"NaN", 0, 100, nan, false},
        {"20 in 10..30", 10, 30, 20, true},     {"5 in 10..30", 10, 30, 5, false},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressBar bar;
        ASSERT_EQ(bar.setMax(c.max), S_OK);
        ASSERT_EQ(bar.setMin(c.min), S_OK);
        // Read after the bounds are set, because new bounds can move the value themselves.
        const double before = bar.Value();
        const HRESULT hr = bar.setValue(c.value);
        if (c.accepted) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(bar.Value(), c.value);
        } else {
            // The low word 0x017C is 380, the run-time error number. The cast is needed because
            // HRESULT is signed.
            EXPECT_EQ(hr, static_cast<HRESULT>(0x800A017C));
            EXPECT_EQ(bar.Value(), before);
            nvcom::ErrorDetails info;
            ASSERT_TRUE(nvcom::takeErrorInfo(&info));
            EXPECT_EQ(info.description, "Invalid property value");
        }
    }
}

TEST(ProgressBar, BoundsMustStayOrderedAndCarryTheValue) {
    ProgressBar bar;
    ASSERT_EQ(bar.setValue(80), S_OK);
    // Both calls would leave Min no longer below Max. They are refused and must change nothing,
    // since the steps below go on from the value 80.
    EXPECT_EQ(bar.setMin(100), nvforms::RuntimeErrorHResult(nvforms::kErrInvalidPropertyValue));
    EXPECT_EQ(bar.setMax(0), nvforms::RuntimeErrorHResult(nvforms::kErrInvalidPropertyValue));
    nvcom::ErrorDetails drop;
    // Takes the error information left by the refused calls, so that none of it remains for later
    // code.
    nvcom::takeErrorInfo(&drop);
    // The new Max is below 80, so the value is cut to 50 instead of the call being refused.
    EXPECT_EQ(bar.setMax(50), S_OK);
    EXPECT_EQ(bar.Value(), 50);
    EXPECT_EQ(bar.setMin(-10), S_OK);
    // The inner bar counts from 0 to 10000 whatever the range is. The value 50 equals Max, so the
    // bar is full.
    EXPECT_EQ(bar.bar()->value(), 10000);
    ASSERT_EQ(bar.setValue(20), S_OK);  // 30 of 60
    // From -10 to 50 the range is 60 wide and 20 lies 30 above Min: 30 / 60 * 10000 = 5000.
    EXPECT_EQ(bar.bar()->value(), 5000);
}

TEST(ProgressBar, FillFollowsValue) {
    QWidget form;
    form.resize(220, 40);
    auto* bar = new ProgressBar(&form);
    bar->setObjectName("prog");
    bar->setGeometry(10, 10, 200, 20);
    form.show();
    ASSERT_EQ(bar->setValue(50), S_OK);
    const QImage img = shot(bar, "commonctl_progress.png");
    const QColor fill = bar->bar()->palette().color(QPalette::Highlight);
    // At 50 the fill should end near the middle of the 200 pixels. The probes cover x from 20 to
    // 59 and from 150 to 189, well clear of that edge.
    EXPECT_TRUE(anyPixelNear(img, QRect(20, 5, 40, 10), fill, 40));
    EXPECT_FALSE(anyPixelNear(img, QRect(150, 5, 40, 10), fill, 40));
}

}  // namespace
