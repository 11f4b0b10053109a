// The drawing context: the pixel mapping and its rounding, the device-context pixel rules of lines,
// rectangles, ellipses and handles, settings that carry from one object to the next, and the
// drawing target a paint registers (a finished paint's number draws nothing).
#include <cmath>
#include <limits>

#include "imageview/qtfont.h"
#include "imageview/tests/imageview_testing.h"
#include "platform/com/dispatch.h"

using ivtest::Canvas;
using ivtest::countNear;
using ivtest::kCanvas;
using ivtest::pixel;
using tamsynui::CDvDC;

namespace {

const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0), kCyan(0, 255, 255), kBlack(0, 0, 0);
// Colours for the context carry red in the lowest byte, so 0x0000FF is red and 0xFF0000 is blue,
// the reverse of Qt's QRgb.
constexpr DWORD kOleRed = 0x0000FF, kOleBlue = 0xFF0000, kOleGreen = 0x00FF00;

}  // namespace

TEST(DvDCMapping, ConvertsBothWaysAndTheDeviceValueRoundsHalfUp) {
    auto dc = ivtest::makeDC();
    // Screen is pixel times scale plus offset: 100 * 0.5 + 10 = 60 and 50 * 0.5 + 20 = 45.
    dc->put_Scale(0.5);
    dc->put_XOffset(10);
    dc->put_YOffset(20);
    double x = 100, y = 50;
    ASSERT_EQ(dc->PixelToScreen(&x, &y), S_OK);
    EXPECT_DOUBLE_EQ(x, 60);
    EXPECT_DOUBLE_EQ(y, 45);
    ASSERT_EQ(dc->ScreenToPixel(&x, &y), S_OK);
    EXPECT_DOUBLE_EQ(x, 100);
    EXPECT_DOUBLE_EQ(y, 50);

    // The way back divides by the scale, so zero has to be caught before the point is touched.
    dc->put_Scale(0);
    x = 33, y = 44;
    EXPECT_EQ(dc->ScreenToPixel(&x, &y), S_OK);
    EXPECT_EQ(x, 33) << "a zero scale maps nothing back: the point stays";
    EXPECT_EQ(y, 44);

    // The rounding adds a half and then cuts towards zero: -0.7 becomes -0.2 and so 0, -1.6
    // becomes -1.1 and so -1. Huge values and infinity are held at 134217727 either way, and NaN
    // becomes 0, as a plain conversion to int is undefined for them.
    const struct {
        double screen;
        int device;
    } cases[] = {{59.5, 60}, {59.49, 59}, {0.4, 0}, {-0.4, 0}, {-0.7, 0}, {-1.6, -1},
                 {1e300, 134217727}, {-1e300, -134217727},
                 {std::numeric_limits<double>::infinity(), 134217727},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) EXPECT_EQ(tamsynui::ToDevice(c.screen), c.device) << c.screen;
}

// A one-pixel vertical line at a screen x shows in the column the rounding gives.
TEST(DvDCMapping, LinesLandOnTheRoundedColumnAndStopShortOfTheirEnd) {
    const struct {
        double x;
        int column;
    } cases[] = {{59.5, 60}, {59.49, 59}};
    for (const auto& c : cases) {
        Canvas canvas;
        auto dc = ivtest::makeDC();
        dc->put_hDC(canvas.hdc());
        dc->SetPen(tamsynui::kPenSolid, 1, kOleRed);
        dc->MoveTo(c.x, 10);
        dc->LineTo(c.x, 30);
        // 50.2 rounds to row 50, below the 40 rows whose red pixels are counted for the vertical
        // line.
        dc->MoveTo(10, 50.2);
        dc->LineTo(20, 50.2);
        const QImage& img = canvas.finish();
        EXPECT_EQ(pixel(img, c.column, 20), kRed) << c.x;
        EXPECT_EQ(countNear(img, QRect(0, 0, 200, 40), kRed), 20) << "rows 10 to 29 of one column";
        EXPECT_EQ(pixel(img, c.column, 29), kRed);
        EXPECT_EQ(pixel(img, c.column, 30), kCanvas) << "the last pixel of a line is left out";
        EXPECT_EQ(pixel(img, 19, 50), kRed);
        EXPECT_EQ(pixel(img, 20, 50), kCanvas);
    }
}

TEST(DvDCShapes, RectanglesAndEllipsesLeaveOutTheirRightAndBottomEdge) {
    Canvas canvas;
    auto dc = ivtest::makeDC();
    dc->put_hDC(canvas.hdc());
    dc->SetPen(tamsynui::kPenSolid, 1, kOleRed);
    dc->SetSolidBrush(kOleBlue);
    // From 10 to 20 covers pixels 10 to 19 each way.
    dc->Rectangle(10, 10, 20, 20);
    dc->Ellipse(40, 10, 60, 30);
    // The inside-frame pen keeps its whole width within the box: columns 100 to 103 on the left
    // and 116 to 119 on the right.
    dc->SetPen(tamsynui::kPenInsideFrame, 4, kOleGreen);
    dc->Rectangle(100, 10, 120, 30);
    // Without a pen the fill loses one more pixel on the right and bottom, so 130 to 140 covers
    // columns 130 to 138. The blue brush is still the one set above.
    dc->SetPen(tamsynui::kPenNull, 1, 0);
    dc->Rectangle(130, 10, 140, 20);
    const QImage& img = canvas.finish();
    formstest::saveShot(img, "dvdc_shapes.png");

    // Probes stand on both sides of an edge where it matters, so a shift by one pixel fails.
    const struct {
        int x, y;
        QColor want;
        const char* what;
    } probes[] = {
        {10, 10, kRed, "rectangle's top left"},   {19, 19, kRed, "last outlined pixel"},
        {20, 15, kCanvas, "right edge left out"}, {15, 20, kCanvas, "bottom edge left out"},
        {15, 15, kBlue, "brush inside"},          {50, 20, kBlue, "ellipse filled"},
        {59, 20, kRed, "ellipse outlined to column 59"}, {60, 20, kCanvas, "ellipse's right edge"},
        {50, 30, kCanvas, "ellipse's bottom edge"},
        {40, 10, kCanvas, "no corner of an ellipse"},
        {100, 20, kGreen, "inside-frame pen starts at the box"},
        {103, 20, kGreen, "four pixels wide"},    {104, 20, kBlue, "then the brush"},
        {99, 20, kCanvas, "nothing outside the box"}, {119, 20, kGreen, "right band ends in the box"},
        {120, 20, kCanvas, "right edge left out"}, {130, 10, kBlue, "no pen: filled from the corner"},
        {138, 18, kBlue, "no pen: a pixel smaller"}, {139, 15, kCanvas, "no pen: not the last column"},
    };
    for (const auto& p : probes) EXPECT_EQ(pixel(img, p.x, p.y), p.want) << p.what;
}

TEST(DvDCShapes, HandleIsAHollowSevenPixelSquare) {
    Canvas canvas;
    auto dc = ivtest::makeDC();
    dc->put_hDC(canvas.hdc());
    dc->put_Scale(0.5);
    dc->put_XOffset(10);
    dc->put_YOffset(20);
    dc->SetSolidBrush(kOleBlue);  // the handle uses neither the context's brush nor its pen
    dc->SetPen(tamsynui::kPenSolid, 3, kOleRed);
    ASSERT_EQ(dc->DrawHandle(100, 50, kOleGreen, 0), S_OK);  // screen (60, 45)
    const QImage& img = canvas.finish();
    formstest::saveShot(img, "dvdc_handle.png");
    // Scans two pixels beyond the square on each side, which is centred on (60, 45) and so spans
    // 57 to 63 and 42 to 48. The middle must show the canvas, not the blue brush.
    for (int y = 40; y <= 50; ++y) {
        for (int x = 55; x <= 65; ++x) {
            const bool inside = x >= 57 && x <= 63 && y >= 42 && y <= 48;
            const bool outline = inside && (x == 57 || x == 63 || y == 42 || y == 48);
            EXPECT_EQ(pixel(img, x, y), outline ? kGreen : kCanvas) << x << "," << y;
        }
    }
}

// What one drawing object leaves set stays for the next: the pen, the brush and the font; the
// target's own pen and brush are back after every call.
TEST(DvDCSettings, PenCarriesToTheNextObjectAndTheTargetGetsItsOwnBack) {
    Canvas canvas;
    // Black is used by neither the drawing object nor the canvas, so a trace of this pen in the
    // second line would show.
    canvas.painter->setPen(QPen(kBlack));
    canvas.painter->setBrush(QBrush(kGreen));
    auto first = ivtest::makeDrawObj();
    auto dc = ivtest::makeDC();
    dc->put_hDC(canvas.hdc());
    first->MoveRelative(-90, -90);  // handles at (10,10) (110,10) (110,110) (10,110)
    ASSERT_EQ(ivtest::as<IDvDrawObj>(first)->Draw(dc.get()), S_OK);
    // A second object that sets no pen.
    dc->MoveTo(150, 20);
    dc->LineTo(150, 60);
    // Read before finish(), which destroys the painter.
    EXPECT_EQ(canvas.painter->pen().color(), kBlack) << "the target's own pen is back";
    EXPECT_EQ(canvas.painter->brush().color(), kGreen);
    const QImage& img = canvas.finish();
    formstest::saveShot(img, "dvdc_carried_pen.png");
    // The first object's outline ends at column 110, so cyan in column 150 can come only from the
    // second line.
    const int cyanInLine = countNear(img, QRect(150, 20, 1, 40), kCyan);
    EXPECT_GT(cyanInLine, 10) << "the second line is drawn with the first object's dotted cyan pen";
    EXPECT_LT(cyanInLine, 40) << "dotted, so with gaps";
    EXPECT_EQ(countNear(img, QRect(150, 20, 1, 40), kBlack), 0);
}

TEST(DvDCSettings, TextColourActsOnThePresentTargetOnly) {
    auto dc = ivtest::makeDC();
    ASSERT_EQ(dc->SetTextColor(kOleRed), S_OK) << "no target yet: nothing to set";
    const nvcom::Bstr text("MMMM");
    Canvas first;
    dc->put_hDC(first.hdc());
    dc->TextOut(5, 5, text.get());
    dc->SetTextColor(kOleRed);
    dc->TextOut(5, 50, text.get());
    Canvas second;
    // The text colour belongs to the target while pens, brushes and fonts stay with the context,
    // so red must not follow the context here.
    dc->put_hDC(second.hdc());
    dc->TextOut(5, 5, text.get());
    const QImage& a = first.finish();
    const QImage& b = second.finish();
    EXPECT_GT(countNear(a, QRect(0, 0, 200, 40), kBlack, 40), 10) << "the target's own colour, black";
    EXPECT_EQ(countNear(a, QRect(0, 0, 200, 40), kRed, 40), 0);
    EXPECT_GT(countNear(a, QRect(0, 45, 200, 40), kRed, 40), 10);
    EXPECT_EQ(countNear(b, b.rect(), kRed, 40), 0) << "a new target starts with its own colour";
}

TEST(DvDCSettings, OpaqueBackgroundFillsBehindTextAndFontsSetTheSize) {
    const nvcom::Bstr text("Hg");
    auto big = tamsynui::MakeFontObject("ARIAL", 30, nvcom::FW_BOLD);
    auto dc = ivtest::makeDC();
    // Set before any target is attached and still in force afterwards, unlike the text colour.
    dc->SetBkColor(kOleBlue);
    Canvas canvas(300, 120);
    dc->put_hDC(canvas.hdc());
    dc->TextOut(5, 5, text.get());  // transparent by default
    dc->SetBkMode(tamsynui::kBkOpaque);
    dc->TextOut(60, 5, text.get());
    dc->SetFont(big.get());
    dc->SetBkMode(tamsynui::kBkTransparent);
    dc->TextOut(120, 5, text.get());
    dc->SetFont(nullptr);
    dc->TextOut(220, 5, text.get());
    const QImage& img = canvas.finish();
    formstest::saveShot(img, "dvdc_text.png");
    EXPECT_EQ(countNear(img, QRect(0, 0, 55, 120), kBlue), 0);
    EXPECT_GT(countNear(img, QRect(55, 0, 60, 120), kBlue), 20);
    // Each copy holds one of the texts, so the ink heights compare the fonts alone; the opaque
    // text is left out because its background would count as ink.
    const int plain = ivtest::inkBox(img.copy(0, 0, 55, 120), kCanvas).height();
    const int large = ivtest::inkBox(img.copy(115, 0, 100, 120), kCanvas).height();
    const int cleared = ivtest::inkBox(img.copy(215, 0, 85, 120), kCanvas).height();
    // Integer arithmetic: a plain height of 13 gives a limit of 19, so the large text needs at
    // least 20 pixels.
    EXPECT_GT(large, plain * 3 / 2) << plain << " vs " << large;
    EXPECT_EQ(cleared, plain) << "a null font goes back to the target's own";
}

// A context keeps a paint's number after the paint: the number finds no target, so later calls
// succeed and draw nothing, even while another paint is registered.
TEST(DvDCTarget, AFinishedPaintsNumberDrawsNothing) {
    auto dc = ivtest::makeDC();
    LONG_PTR stale = 0;
    {
        // The inner scope ends the paint, and its target goes out of the register with it, while
        // the context still holds the number.
        Canvas first;
        dc->put_hDC(first.hdc());
        stale = first.hdc();
    }
    Canvas second;
    ASSERT_NE(second.hdc(), stale) << "numbers are not reused";
    LONG_PTR held = 0;
    dc->get_hDC(&held);
    EXPECT_EQ(held, stale);
    // Pen, brush and rectangle would cover the whole of the second canvas if the old number
    // reached it.
    dc->SetPen(tamsynui::kPenSolid, 3, kOleRed);
    dc->SetSolidBrush(kOleRed);
    EXPECT_EQ(dc->Rectangle(0, 0, 200, 120), S_OK);
    EXPECT_EQ(dc->DrawHandle(50, 50, kOleRed, 0), S_OK);
    const nvcom::Bstr text("x");
    EXPECT_EQ(dc->TextOut(5, 5, text.get()), S_OK);
    const QImage& img = second.finish();
    // With tolerance 0 all 24000 pixels must be untouched.
    EXPECT_EQ(countNear(img, img.rect(), kCanvas, 0), 200 * 120);
    // Zero, too, names no target.
    EXPECT_EQ(tamsynui::findTarget(0), nullptr);
}

// Late-bound drawing objects reach the context by dispatch id; the handle's flags may be left out.
TEST(DvDCDispatch, MembersAnswerTheirDispatchIds) {
    Canvas canvas;
    auto dc = ivtest::makeDC();
    nvcom::ComPtr<IDispatch> disp;
    ASSERT_EQ(dc->QueryInterface(IDispatch::IID_, disp.putVoid()), S_OK);
    using nvcom::Variant;
    // Id 1 is the target's number, passed as a 32-bit LONG, so numbers must fit that size.
    ASSERT_EQ(nvcom::invokeById(disp.get(), 1, DISPATCH_PROPERTYPUT, {Variant(static_cast<LONG>(canvas.hdc()))},
                                nullptr),
              S_OK);
    // Id 9 is the scale; the property get below uses the same id.
    ASSERT_EQ(nvcom::invokeById(disp.get(), 9, DISPATCH_PROPERTYPUT, {Variant(2.0)}, nullptr), S_OK);
    // Id 0xE is DrawHandle with its fourth argument left out. With scale 2 and no offset, (20, 20)
    // goes to (40, 40), so the outline's left side is column 37 and the centre stays hollow.
    ASSERT_EQ(nvcom::invokeById(disp.get(), 0xE, DISPATCH_METHOD,
                                {Variant(20.0), Variant(20.0), Variant(static_cast<LONG>(kOleGreen))}, nullptr),
              S_OK);
    Variant scale;
    ASSERT_EQ(nvcom::invokeById(disp.get(), 9, DISPATCH_PROPERTYGET, {}, &scale), S_OK);
    EXPECT_EQ(scale.dblVal, 2.0);
    const QImage& img = canvas.finish();
    EXPECT_EQ(pixel(img, 37, 40), kGreen);
    EXPECT_EQ(pixel(img, 40, 40), kCanvas);
}
