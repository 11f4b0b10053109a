// How controls look as a layout gives them: a graphical button in its back colour, a frame
// without border or caption, the line control, and fonts with their style flags on every control.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>

#include <functional>

#include "forms/controls.h"
#include "forms/core/twips.h"
#include "forms/form.h"
#include "forms/testing/scriptedprompter.h"
#include "forms_testing.h"

namespace {

using namespace nvforms;
using formstest::anyPixelNear;
using formstest::near;

// Each test has a plain form on screen to put controls on. The controls are children of the form,
// so deleting it in TearDown deletes them too.
class ControlStyleTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = new Form;
        form->resize(400, 300);
        form->show();
    }
    void TearDown() override { delete form.data(); }
    // A QPointer turns null if the form is destroyed earlier, and deleting null does nothing, so
    // TearDown cannot delete it twice.
    QPointer<Form> form;
};

TEST_F(ControlStyleTest, GraphicalButtonShowsItsBackColour) {
    auto* green = new CommandButton(form, "cmdCalibrate", "NORMALIZE");
    green->setGeometry(10, 10, 120, 30);
    green->setStyle(vbButtonGraphical);
    green->setBackColor(0x00FF00);
    auto* plain = new CommandButton(form, "cmdPlain", "Plain");
    plain->setGeometry(10, 50, 120, 30);
    plain->setStyle(vbButtonGraphical);
    const QImage g = formstest::shot(green, "button_graphical_green.png");
    // Both sample points lie inside the border and beside the caption, near opposite ends of the
    // button, so a back colour that covers only part of the face would show.
    EXPECT_TRUE(near(g.pixelColor(6, 15), Qt::green, 2));
    EXPECT_TRUE(near(g.pixelColor(113, 24), Qt::green, 2));
    // The wide tolerance of 60 allows for smoothed text, which may have no fully black pixel.
    EXPECT_TRUE(anyPixelNear(g, QRect(30, 5, 60, 20), Qt::black, 60));  // the caption
    // Until a back colour is set, the button face colour.
    const QImage p = formstest::shot(plain);
    EXPECT_TRUE(near(p.pixelColor(6, 15), plain->palette().color(QPalette::Button), 2));
    green->setStyle(vbButtonStandard);
    EXPECT_EQ(green->Style(), vbButtonStandard);
}

// Disabled, a graphical button still shows its caption, greyed: pixels that stand out from the face
// lie where the caption is, and none of them is the enabled caption's black.
TEST_F(ControlStyleTest, DisabledGraphicalButtonDrawsItsCaptionGreyed) {
    // A green, a light and a dark face: a single fixed grey for the caption could vanish on one of
    // them.
    for (unsigned back : {0x00FF00u, 0x00F0F0F0u, 0x00404040u}) {
        auto* button = new CommandButton(form, "cmdCalibrate", "NORMALIZE");
        button->setGeometry(10, 10, 136, 33);
        button->setStyle(vbButtonGraphical);
        button->setBackColor(back);
        button->setEnabled(false);
        const QImage img = formstest::shot(button, "button_graphical_disabled.png");
        // The face colour is read from the image and not taken from the colour set, so the count
        // below measures contrast with what was really drawn.
        const QColor face = img.pixelColor(8, 16);
        const int captionWidth = button->fontMetrics().horizontalAdvance("NORMALIZE");
        // The area is as wide as the text in the button's own font and centred like the caption; 6
        // pixels are left off at the top and bottom to keep the border out of the count.
        const QRect caption((img.width() - captionWidth) / 2, 6, captionWidth, img.height() - 12);
        int standingOut = 0;
        bool black = false;
        for (int y = caption.top(); y <= caption.bottom(); ++y)
            for (int x = caption.left(); x <= caption.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // The difference is summed over the three channels, so it runs from 0 to 765, and
                // a pixel stands out from 120 up.
                const int diff = std::abs(c.red() - face.red()) + std::abs(c.green() - face.green()) +
                                 std::abs(c.blue() - face.blue());
                if (diff >= 120) ++standingOut;
                if (near(c, Qt::black, 10)) black = true;
            }
        EXPECT_GT(standingOut, 40) << std::hex << back << ": no readable caption";
        // The dark face, 64 in each channel, is left out of this check; there only the count of
        // pixels that stand out applies.
        if (back != 0x00404040u) {
            EXPECT_FALSE(black) << std::hex << back << ": drawn as enabled";
        }
        // The next button goes to the same place under the same name, so this one has to go first.
        delete button;
    }
}

TEST_F(ControlStyleTest, FrameWithoutBorderDrawsNeitherBorderNorCaption) {
    auto* bordered = new Frame(form, "fraShown", "Lighting");
    bordered->setGeometry(10, 10, 150, 100);
    auto* bare = new Frame(form, "frameOptions", "Options frame is hidden at run time");
    bare->setGeometry(200, 10, 150, 100);
    auto* inside = new Label(bare, "lblLightMean", "Light Mean:");
    inside->setGeometry(10, 10, 100, 20);
    bare->setBorderStyle(vbBSNone);
    // Turning the border off stops the caption from being drawn but does not lose its text.
    EXPECT_EQ(bare->Caption(), "Options frame is hidden at run time");
    const QImage b = formstest::shot(bordered, "frame_bordered.png");
    const QImage n = formstest::shot(bare, "frame_borderless.png");
    // A point in the lower right of the frame, outside the label, stands for the background that
    // the rest of the frame must match exactly.
    const QColor ground = n.pixelColor(140, 90);
    int differing = 0;
    for (int y = 0; y < n.height(); ++y)
        for (int x = 0; x < n.width(); ++x)
            if (!QRect(10, 10, 100, 20).contains(x, y) && !near(n.pixelColor(x, y), ground, 0)) ++differing;
    EXPECT_EQ(differing, 0) << "the borderless frame draws something outside its label";
    EXPECT_TRUE(anyPixelNear(n, QRect(10, 10, 100, 20), Qt::black, 80));  // its label still shows
    // A border crosses the middle row at the frame's sides.
    const auto borderPixels = [](const QImage& img) {
        // Row 50 is the middle of a frame 100 high. It lies below the label, which ends at 29, and
        // away from the caption, so only the sides of a border can differ from the centre pixel.
        int n = 0;
        for (int x = 0; x < img.width(); ++x)
            if (!near(img.pixelColor(x, 50), img.pixelColor(img.width() / 2, 50), 0)) ++n;
        return n;
    };
    EXPECT_GT(borderPixels(b), 0) << "the bordered frame shows no border";
    // The border style can be changed back at run time, so the frame must not have lost its border
    // for good.
    bare->setBorderStyle(vbFixedSingle);
    EXPECT_GT(borderPixels(formstest::shot(bare)), 0) << "the border does not come back";
}

TEST_F(ControlStyleTest, LineKeepsItsPointsInTwipsAndDrawsInItsColour) {
    auto* sep = new Line(form, "m_sep");
    sep->setPoints(150, 480, 4650, 480);
    // Red is in the low byte of these colours, so 0x0000FF is red, as the pixel check below
    // confirms.
    sep->setBorderColor(0x0000FF);
    sep->setBorderWidth(2);
    EXPECT_EQ(sep->X1(), 150);
    EXPECT_EQ(sep->Y1(), 480);
    EXPECT_EQ(sep->X2(), 4650);
    EXPECT_EQ(sep->Y2(), 480);
    // Moves one end only and then puts it back, because the pixel checks below need a horizontal
    // line.
    sep->setY2(1200);
    EXPECT_EQ(sep->Y2(), 1200);
    sep->setY2(480);
    // A control placed by the line: its top is the line's.
    auto* grid = new Label(form, "lblBelow", "below");
    grid->Move(150, sep->Y1(), 1500, 300);
    sep->show();  // made after the form was shown
    grid->show();
    // A control is placed on whole pixels, so its Top is the twips value rounded to pixels and
    // back. The line gives back the exact twips it was set to, hence the double conversion on this
    // side.
    EXPECT_EQ(grid->Top(), PixelsToTwipsY(TwipsToPixelsY(sep->Y1())));
    const QImage shot = formstest::shot(form, "line_control.png");
    const int y = TwipsToPixelsY(480);
    // Halfway along the line, (150 + 4650) / 2 = 2400, well away from its ends.
    const int mid = TwipsToPixelsX(2400);
    // A strip three pixels high around the line allows a width of 2 to fall on either side of the
    // computed row. The next check looks a few pixels higher, where there must be no red.
    EXPECT_TRUE(anyPixelNear(shot, QRect(mid, y - 1, 1, 3), Qt::red, 2));
    EXPECT_FALSE(anyPixelNear(shot, QRect(mid, y - 6, 1, 3), Qt::red, 60));
    EXPECT_EQ(sep->focusPolicy(), Qt::NoFocus);
    // Array elements copy the points and the look.
    auto* first = new Line(form, "Line(0)");
    first->setPoints(0, 0, 1000, 0);
    first->setBorderColor(0x00FF00);
    // Elements of an array are made with the type of their template, so the cast to Line holds.
    auto* second = static_cast<Line*>(first->LoadElement(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->X2(), 1000);
    EXPECT_EQ(second->BorderColor(), 0x00FF00u);
}

// Every intrinsic control takes a font with its style flags and gives it back as set.
TEST_F(ControlStyleTest, FontStyleFlagsOnEveryControl) {
    // The controls are built by functions so that each is made only when its turn comes. The text
    // box appears twice, single-line and multi-line.
    const std::function<Control*(Form*)> makers[] = {
        [](Form* f) { return new Label(f, "lbl", "Result Text"); },
        [](Form* f) { return new TextBox(f, "txt"); },
        [](Form* f) { return new TextBox(f, "txtMulti", true); },
        [](Form* f) { return new CommandButton(f, "cmd", "OK"); },
        [](Form* f) { return new CheckBox(f, "chk", "Check"); },
        [](Form* f) { return new OptionButton(f, "opt", "Option"); },
        [](Form* f) { return new ListBox(f, "lst"); },
        [](Form* f) { return new ComboBox(f, "cbo"); },
        [](Form* f) { return new Frame(f, "fra", "Frame"); },
        [](Form* f) { return new PictureBox(f, "pic"); },
    };
    // The two flags set are italic and underline, as the checks in the loop confirm; bold and
    // strikethrough are off.
    const FontChoice italicUnderline{"Arial", 19, false, true, false, true};
    for (const auto& make : makers) {
        Control* c = make(form);
        SCOPED_TRACE(c->objectName().toStdString());
        c->setFontChoice(italicUnderline);
        EXPECT_EQ(c->fontChoice(), italicUnderline);
        EXPECT_TRUE(c->FontItalic());
        EXPECT_TRUE(c->FontUnderline());
        EXPECT_FALSE(c->FontStrikethru());
        EXPECT_FALSE(c->FontBold());
        EXPECT_EQ(c->FontName(), "Arial");  // as given, whatever family stands in for it
        EXPECT_DOUBLE_EQ(c->FontSize(), 19);
        // Some controls have no inner widget, and then the font is on the control itself.
        const QFont shown = c->inner() ? c->inner()->font() : c->font();
        EXPECT_TRUE(shown.italic() && shown.underline() && !shown.strikeOut());
        // Changing one flag must leave the others alone: strikethrough goes on, italic goes off,
        // and underline stays as it was.
        c->setFontStrikethru(true);
        c->setFontItalic(false);
        EXPECT_TRUE(c->fontChoice().strikethrough);
        EXPECT_FALSE(c->fontChoice().italic);
        EXPECT_TRUE(c->fontChoice().underline);
    }
}

TEST_F(ControlStyleTest, TheFontChoosersAnswerGoesOntoASampleWhole) {
    // Answers the font dialog in place of a user. The answer has to be queued before ShowFont is
    // called.
    ScriptedPrompter prompts;
    const FontChoice chosen{"Times New Roman", 14, true, true, true, true};
    prompts.expectFont(chosen);
    auto* sample = new Label(form, "txtResultText", "Result Text");
    sample->setGeometry(10, 10, 250, 40);
    // The starting font differs from the chosen one in name, size and all four flags, so a field
    // that was not carried over would show in the comparison.
    sample->setFontChoice({"Arial", 19, false, false, false, false});
    const FontAnswer answer = ShowFont({sample->fontChoice()});
    // The prompter also records what it was asked, which shows that the dialog was opened with the
    // sample's current font.
    EXPECT_EQ(prompts.asked().at(0).font.font.name, "Arial");
    sample->setFontChoice(answer.font);
    EXPECT_EQ(sample->fontChoice(), chosen);
    formstest::shot(sample, "font_sample.png");
    // An element of a control array starts with its first element's font.
    auto* first = new Label(form, "lblArr(0)", "x");
    first->setFontChoice(chosen);
    Control* next = first->LoadElement(1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->fontChoice(), chosen);
}

}  // namespace
