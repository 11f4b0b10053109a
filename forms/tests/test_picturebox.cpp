// The picture box's drawing (user scale, lines and boxes, printed text, AutoRedraw and Paint), the
// image control and a form's picture, each probed by pixels.
#include <QPointer>

#include <cmath>
#include <vector>

#include "forms/core/runtimeerror.h"
#include "forms/core/twips.h"
#include "forms/form.h"
#include "forms/imagecontrol.h"
#include "forms/picturebox.h"
#include "forms_testing.h"
#include "window_testing.h"

namespace {

using namespace nvforms;
using formstest::anyPixelNear;
using formstest::near;

constexpr unsigned kRed = 0x0000FF;    // OLE colours, 0x00BBGGRR
constexpr unsigned kBlue = 0xFF0000;
constexpr unsigned kGreen = 0x00FF00;
constexpr unsigned kWhite = 0xFFFFFF;

// A histogram as the statistics windows draw it: 256 bars standing on the bottom edge, red and blue
// by turns, under green grid lines every tenth of the scale.
void drawHistogram(PictureBox& box, const std::vector<int>& counts, int scaleMax) {
    box.setScaleHeight(scaleMax);
    box.setScaleWidth(256);
    // The scale's y runs downwards from 0, so a bar starts at scaleMax and ends at scaleMax less
    // its count: under a scale of 400, a count of 300 spans 400 to 100.
    for (int i = 0; i < 256; ++i)
        box.Line(i, scaleMax, i + 1, scaleMax - counts[i], i % 2 ? kBlue : kRed, LineKind::FilledBox);
    // For 400 the step is 40, which gives eleven lines from 400 to 0. scaleMax must be at least 6,
    // where the step rounds to 1; a step of 0 would never end the loop.
    const int step = static_cast<int>(std::nearbyint(scaleMax / 10.0));
    // Drawn after the bars so that the lines lie on top of them, which the probe at pixel 1, 100
    // relies on.
    for (int y = scaleMax; y >= 0; y -= step) box.Line(0, y, 256, y, kGreen);
}

// Counts of 300 on every fourth level, 100 on the level after it, none elsewhere.
std::vector<int> sampleCounts() {
    std::vector<int> counts(256, 0);
    for (int i = 0; i < 256; i += 4) {
        counts[i] = 300;
        counts[i + 1] = 100;
    }
    return counts;
}

// Probes of the sample histogram on a 512 x 200 pixel inside under the scale 256 x 400: each level
// is two pixels wide, each count half a pixel high.
void expectSampleHistogram(const QImage& img) {
    // The probes are fixed pixel positions and mean nothing at another size. A failed assertion
    // leaves this helper only; the calling test goes on.
    ASSERT_EQ(img.size(), QSize(512, 200));
    struct Probe {
        const char* what;
        QPoint at;
        QColor colour;
    };
    // Level i covers the columns 2i and 2i + 1. A count of 300 reaches up to y 100, pixel row 50,
    // so row 70 is bar and row 45 is background; a count of 100 ends at row 150. Grid lines fall
    // on every twentieth row, and the probes for bars and background keep clear of them.
    const Probe probes[] = {
        {"bar of level 0 (300), red", {1, 70}, Qt::red},
        {"above it, background", {1, 45}, Qt::white},
        {"bar of level 1 (100), blue", {3, 170}, Qt::blue},
        {"above it, background", {3, 145}, Qt::white},
        {"level 2 (no count), background", {5, 190}, Qt::white},
        {"bar of level 4, red", {9, 199}, Qt::red},
        {"bar of level 253 (100), blue", {507, 170}, Qt::blue},
        {"grid line at 200 counts over a bar", {1, 100}, Qt::green},
        {"grid line at 400 counts (the top)", {5, 0}, Qt::green},
        {"grid line at 40 counts", {100, 180}, Qt::green},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(near(img.pixelColor(p.at), p.colour)) << img.pixelColor(p.at).name().toStdString();
    }
}

class PictureBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = new Form;
        form->resize(640, 480);
        box = new PictureBox(form, "picHisto");
        // Without a border the whole 512 x 200 is the inside, the size the histogram probes
        // expect.
        box->setBorderStyle(vbBSNone);
        box->setBackColor(kWhite);
        box->setGeometry(10, 10, 512, 200);
        form->show();
    }
    void TearDown() override { delete form.data(); }
    QPointer<Form> form;
    PictureBox* box = nullptr;
};

TEST_F(PictureBoxTest, AutoRedrawHistogramUnderAUserScaleSurvivesRepaintsAndRaisesNoPaint) {
    int paints = 0;
    QObject::connect(box, &PictureBox::Paint, [&] { ++paints; });
    box->setAutoRedraw(true);
    drawHistogram(*box, sampleCounts(), 400);
    expectSampleHistogram(formstest::shot(box, "picturebox_histogram.png"));
    // Both the box and its parent are made to paint again; the picture must come back from what
    // the box has stored, without asking the program through Paint.
    box->repaint();
    form->repaint();
    expectSampleHistogram(formstest::shot(box));
    EXPECT_EQ(paints, 0);
    // Grown, the persistent drawing keeps what it holds; the new part is background.
    box->resize(600, 260);
    const QImage grown = formstest::shot(box);
    // Cut back to the old size so that the same probes apply. The pixel checked next lies beyond
    // the old edge both to the right and below.
    expectSampleHistogram(grown.copy(0, 0, 512, 200));
    EXPECT_TRUE(near(grown.pixelColor(550, 230), Qt::white));
}

TEST_F(PictureBoxTest, WithoutAutoRedrawPaintDrawsAgainAndOtherDrawingIsLostOnRepaint) {
    int paints = 0;
    QObject::connect(box, &PictureBox::Paint, [&] {
        ++paints;
        drawHistogram(*box, sampleCounts(), 400);
    });
    box->Refresh();
    EXPECT_EQ(paints, 1);  // at once, before Refresh returns
    expectSampleHistogram(box->canvas());
    // Drawing outside Paint shows until the box must be drawn again.
    box->Line(0, 0, 256, 400, kBlue, LineKind::FilledBox);
    EXPECT_TRUE(near(formstest::shot(box).pixelColor(5, 190), Qt::blue));
    // A change of size makes the box draw again; it returns to 512 x 200 because the probes need
    // that size.
    box->resize(513, 200);
    box->resize(512, 200);
    const QImage again = formstest::shot(box);
    // How many paints two resizes and a shot cause is not fixed, only that there was at least one
    // after Refresh.
    EXPECT_GE(paints, 2);
    expectSampleHistogram(again);
}

TEST_F(PictureBoxTest, ScaleMapsBoxesToPixels) {
    box->setGeometry(10, 10, 200, 100);
    const double tx = TwipsPerPixelX();
    const double ty = TwipsPerPixelY();
    struct Case {
        const char* scale;
        double left, top, width, height;  // width 0: the default twips scale
        double x1, y1, x2, y2;
    };
    // Every row describes the same pixels, columns 10 to 19 and rows 10 to 29. With y upwards, 100
    // units cover 100 pixels from 100 at the top, so y 90 is row 10 and y 70 is row 30, while x
    // has 10 pixels a unit.
    const Case cases[] = {
        {"twips", 0, 0, 0, 0, 10 * tx, 10 * ty, 20 * tx, 30 * ty},
        {"pixel-sized user scale", 0, 0, 200, 100, 10, 10, 20, 30},
        {"moved origin", 100, 50, 200, 100, 110, 60, 120, 80},
        {"y upwards", 0, 100, 20, -100, 1, 90, 2, 70},
        {"corners given the other way round", 0, 0, 20, 10, 2, 3, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // Back to the default first, so that a row does not start from the user scale of the one
        // before.
        box->setScaleMode(vbTwips);
        if (c.width != 0) {
            box->setScaleLeft(c.left);
            box->setScaleTop(c.top);
            box->setScaleWidth(c.width);
            box->setScaleHeight(c.height);
            EXPECT_EQ(box->ScaleMode(), vbUser);
        }
        // The box of the previous round covers the same pixels and would hide a failure to draw.
        box->Cls();
        box->Line(c.x1, c.y1, c.x2, c.y2, kRed, LineKind::FilledBox);
        const QImage img = box->canvas();
        EXPECT_TRUE(near(img.pixelColor(10, 10), Qt::red));
        // The far corner is exclusive: 20, 30 is the end given, 19, 29 the last pixel filled.
        EXPECT_TRUE(near(img.pixelColor(19, 29), Qt::red));
        for (QPoint outside : {QPoint(9, 15), QPoint(20, 15), QPoint(15, 9), QPoint(15, 30)})
            EXPECT_TRUE(near(img.pixelColor(outside), Qt::white)) << outside.x() << "," << outside.y();
        // The position moves to the second point as given, even in the last row, where that is the
        // upper left corner.
        EXPECT_EQ(box->CurrentX(), c.x2);
        EXPECT_EQ(box->CurrentY(), c.y2);
    }
}

TEST_F(PictureBoxTest, DefaultScaleIsTheInsideInTwipsAndAZeroScaleIsRefused) {
    box->setBorderStyle(vbFixedSingle);
    // The border takes one pixel on each side, so 202 x 102 leaves an inside of 200 x 100.
    box->setGeometry(10, 10, 202, 102);
    EXPECT_EQ(box->ScaleMode(), vbTwips);
    EXPECT_DOUBLE_EQ(box->ScaleWidth(), 200 * TwipsPerPixelX());
    EXPECT_DOUBLE_EQ(box->ScaleHeight(), 100 * TwipsPerPixelY());
    box->setScaleHeight(400);
    EXPECT_DOUBLE_EQ(box->ScaleWidth(), 200 * TwipsPerPixelX());  // kept from the twips scale
    // Both setters go through the same check by member pointer; a scale of zero units could not be
    // mapped to pixels.
    for (auto set : {&PictureBox::setScaleWidth, &PictureBox::setScaleHeight}) {
        try {
            (box->*set)(0);
            ADD_FAILURE() << "a zero scale was taken";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), kErrInvalidPropertyValue);
        }
    }
    // A refused value leaves the earlier scale in force.
    EXPECT_DOUBLE_EQ(box->ScaleHeight(), 400);
    box->setScaleMode(vbPixels);
    EXPECT_DOUBLE_EQ(box->ScaleWidth(), 200);
}

TEST_F(PictureBoxTest, PrintWritesAtCurrentXYInTheFontAndMovesDownALine) {
    box->setAutoRedraw(true);
    box->setScaleWidth(256);
    box->setScaleHeight(100);  // two pixels a unit both ways
    box->setFontByName("Small Fonts", 6);
    // Measured now, in scale units, because the font grows further down and the checks need the
    // height of the small line.
    const double smallLine = box->TextHeight("16");
    box->setCurrentX(16);
    box->setCurrentY(10);
    box->Print("16");
    const QImage img = formstest::shot(box, "picturebox_print.png");
    const double w = box->TextWidth("16");
    // Position 16, 10 is pixel 32, 20 at two pixels a unit, and the text's width and height double
    // likewise; the extra pixel makes up for the cut to int.
    EXPECT_TRUE(anyPixelNear(img, QRect(32, 20, int(2 * w) + 1, int(2 * smallLine) + 1), Qt::black, 60));
    EXPECT_FALSE(anyPixelNear(img, QRect(0, 0, 512, 19), Qt::black, 60));  // nothing above the top
    EXPECT_FALSE(anyPixelNear(img, QRect(0, 0, 31, 200), Qt::black, 60));  // nor left of the left
    // Printing returns to the left edge of the scale, not to the 16 it started from.
    EXPECT_DOUBLE_EQ(box->CurrentX(), 0);
    EXPECT_DOUBLE_EQ(box->CurrentY(), 10 + smallLine);
    box->setFontSize(16);
    // Going from 6 to 16 points is a factor of about 2.7, so more than double leaves room for
    // rounding in the font's metrics.
    EXPECT_GT(box->TextHeight("16"), 2 * smallLine);
    box->Cls();
    EXPECT_FALSE(anyPixelNear(box->canvas(), box->canvas().rect(), Qt::black, 60));
    EXPECT_EQ(box->CurrentY(), 0);
}

TEST(ImageControl, TakesThePicturesSizeUnlessStretched) {
    Form form;
    auto* img = new Image(&form, "imgCompanyLogo");
    // This size is given up as soon as a picture is set, since Stretch is off.
    img->Move(150, 150, 3000, 3000);
    img->setPicture(formstest::solid(Qt::red, 40, 30));
    EXPECT_EQ(img->size(), QSize(40, 30));
    img->setStretch(true);
    img->resize(80, 60);
    const QImage shot = formstest::shot(img, "image_stretched.png");
    // The last pixel of the enlarged control lies well outside 40 x 30, so red there shows that
    // the picture was scaled.
    EXPECT_TRUE(near(shot.pixelColor(79, 59), Qt::red));
    img->setStretch(false);
    EXPECT_EQ(img->size(), QSize(40, 30));
}

TEST(FormPicture, ShowsAtTheTopLeftOfTheClientArea) {
    Form form;
    form.resize(200, 150);
    form.setPicture(formstest::solid(Qt::blue, 50, 40));
    form.show();
    const QImage shot = formstest::shot(&form, "form_picture.png");
    EXPECT_TRUE(near(shot.pixelColor(10, 10), Qt::blue));
    // The last pixel of the 50 x 40 picture; the point after it lies beyond both edges, so the
    // picture is neither stretched nor tiled over the form.
    EXPECT_TRUE(near(shot.pixelColor(49, 39), Qt::blue));
    EXPECT_FALSE(near(shot.pixelColor(60, 50), Qt::blue));
    EXPECT_EQ(form.Picture().size(), QSize(50, 40));
}

}  // namespace
