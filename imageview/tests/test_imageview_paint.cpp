// The image view's record list and painting: how a frame fits, how the filmstrip lays out its
// thumbnails, the list rules of MaxRecords and TopRecord, the overlay colours and pen widths, the
// result text and time, and the saved properties. Reports come from simulator records.
#include <QApplication>
#include <QScreen>

#include "imageview/DvImageView.h"
#include "imageview/qtfont.h"
#include "imageview/tests/imageview_reports_testing.h"
#include "imageview/tests/imageview_testing.h"
#include "platform/com/dispatch.h"
#include "forms/qtcolor.h"
#include "forms/tests/window_testing.h"

using ivtest::countNear;
using ivtest::reportOf;
using tamsynui::DvImageView;

namespace {

// The high byte 0x80 marks an OLE system colour index rather than an RGB value, so ToQColor has to
// look the colour up. The border test compares its inner bottom edge with the result.
const QColor kFace = nvforms::ToQColor(0x8000000F);
constexpr int kBlackBack = 0x000000;

// Reports and collections are created through the object model, so registration comes in SetUp,
// before a test body asks for its first object.
class ImageViewTest : public ::testing::Test {
protected:
    void SetUp() override { ivtest::registerObjectModel(); }

    // A shown view of the given size with a black background.
    std::unique_ptr<DvImageView> view(int w, int h) {
        // The size and background are set before show, so the first paint already has them. The
        // caller owns the view, and it is destroyed with the test.
        auto v = std::make_unique<DvImageView>();
        v->resize(w, h);
        v->setBackColor(kBlackBack);
        v->show();
        return v;
    }
    // Callers often pass a temporary report. Its ComPtr lives to the end of the full expression,
    // so the object is still there for the whole NewRecord call it is handed to.
    static nvforms::ComRef disp(const nvcom::ComPtr<IDvCycleReport>& r) { return nvforms::ComRef(r.get()); }
};

// Asks the view for its list again on each call, so the answer is the present count. The result
// starts at -1, which no expected count equals, so a get_Count that writes nothing shows up.
LONG countOf(DvImageView& v) {
    nvcom::ComPtr<IDvCycleReportCollection> list;
    v.Records()->QueryInterface(IDvCycleReportCollection::IID_, list.putVoid());
    LONG n = -1;
    list->get_Count(&n);
    return n;
}

// The CountCycle of list item i: the tests number their reports by it.
LONG cycleOf(DvImageView& v, LONG i) {
    // Positions count from 1, and item 1 is the front of the strip. A position without an item
    // gives -1, a number the tests give to no report.
    nvcom::ComPtr<IDvCycleReportCollection> list;
    v.Records()->QueryInterface(IDvCycleReportCollection::IID_, list.putVoid());
    nvcom::ComPtr<IDvCycleReport> item;
    if (FAILED(list->get_Item(nvcom::Variant(i), item.put())) || !item) return -1;
    LONG c = -1;
    item->get_CountCycle(&c);
    return c;
}

// The frame has the full 660 x 494 size in one flat grey, so a single pixel tells which report was
// drawn. Tests that look at the list alone leave the grey at its default.
nvcom::ComPtr<IDvCycleReport> numbered(LONG cycle, uint8_t grey = 128) {
    camsim::CycleRecord r = ivtest::plainRecord(660, 494, grey);
    r.CountCycle = cycle;
    return reportOf(r);
}

}  // namespace

TEST(ImageViewLayout, FramesFitWithTheAspectKept) {
    // The smaller of the two ratios wins: 660 x 494 in 330 x 400 has 0.5 across and about 0.81
    // down, so it is drawn at 0.5 as 330 x 247. Space of zero or less gives zeros throughout
    // instead of a negative size.
    const struct {
        int w, h, spaceW, spaceH;
        double scale;
        int drawnW, drawnH;
        // Relates the drawn width to a 660-pixel frame, not to the image's own size. An image 330
        // wide drawn at scale 1.0 therefore has 0.5, and the 240-high one does too, although 240 /
        // 494 is less than a half.
        double viewScale;
    } cases[] = {
        {660, 494, 330, 400, 0.5, 330, 247, 0.5},
        {330, 247, 330, 400, 1.0, 330, 247, 0.5},
        {330, 240, 330, 400, 1.0, 330, 240, 0.5},
        {660, 494, 660, 494, 1.0, 660, 494, 1.0},
        {660, 494, 1000, 247, 0.5, 330, 247, 0.5},
        {660, 494, 0, 0, 0, 0, 0, 0},
        {660, 494, -4, -4, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const tamsynui::FrameFit f = tamsynui::FitFrame(c.w, c.h, c.spaceW, c.spaceH);
        EXPECT_DOUBLE_EQ(f.scale, c.scale) << c.w << "x" << c.h << " in " << c.spaceW << "x" << c.spaceH;
        EXPECT_EQ(f.drawnWidth, c.drawnW) << c.w << "x" << c.h << " in " << c.spaceW << "x" << c.spaceH;
        EXPECT_EQ(f.drawnHeight, c.drawnH) << c.w << "x" << c.h << " in " << c.spaceW << "x" << c.spaceH;
        EXPECT_DOUBLE_EQ(f.viewScale, c.viewScale) << c.w << "x" << c.h;
    }
}

TEST(ImageViewLayout, FilmstripGeometry) {
    const struct {
        int w, h;
        // Above 50 pixels a margin of 10 is taken at top and bottom: 100 leaves 80 and 51 leaves
        // 31, but 50 keeps its full height. The width follows 660:494 and is cut down to whole
        // pixels, so 80 gives 106 (from 106.9) and 31 gives 41.
        int thumbH, top, frameW;
        // Is the strip width divided by the thumbnail width, plus one for a partly shown
        // thumbnail: 400 / 106 is 3, so 4. The gap between thumbnails is not counted in. A
        // thumbnail width of 0 gives 0, which keeps the division from being made with it.
        int64_t visible;
    } cases[] = {
        {400, 100, 80, 10, 106, 4}, {400, 51, 31, 10, 41, 10}, {400, 50, 50, 0, 66, 7},
        {400, 1, 1, 0, 1, 401},     {400, 0, 0, 0, 0, 0},     {0, -4, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const tamsynui::StripLayout s = tamsynui::LayOutStrip(c.w, c.h);
        EXPECT_EQ(s.height, c.thumbH) << c.h;
        EXPECT_EQ(s.top, c.top) << c.h;
        EXPECT_EQ(s.frameWidth, c.frameW) << c.h;
        EXPECT_EQ(s.visible, c.visible) << c.h;
    }
}

TEST_F(ImageViewTest, OneFrameIsAnchoredTopLeftAndTheRestStaysBackground) {
    const struct {
        int w, h;
        double viewScale;
    } images[] = {{660, 494, 0.5}, {330, 247, 0.5}, {330, 240, 0.5}};
    for (const auto& im : images) {
        auto v = view(330, 400);
        v->NewRecord(disp(reportOf(ivtest::plainRecord(im.w, im.h, 200))));
        const QImage img = formstest::shot(v.get(), "imageview_single.png");
        // The first image is halved from 494 to 247 and the second is 247 high already. The third
        // fills the width at scale 1.0 and so keeps its own 240 rows.
        const int drawnH = im.h == 240 ? 240 : 247;
        EXPECT_EQ(img.pixelColor(5, 5), QColor(200, 200, 200)) << im.w << "x" << im.h;
        // The last drawn pixel is at width - 1 and height - 1, so the row numbered drawnH is the
        // first one below the image.
        EXPECT_EQ(img.pixelColor(329, drawnH - 1), QColor(200, 200, 200)) << im.w << "x" << im.h;
        EXPECT_EQ(img.pixelColor(100, drawnH), QColor(0, 0, 0)) << "below the image stays BackColor";
        EXPECT_DOUBLE_EQ(v->viewScale(), im.viewScale);
        // Starts at 0, which matches no expected scale, so a context that leaves the value
        // unwritten fails the comparison.
        double dcScale = 0;
        nvcom::ComPtr<IDvDC> dc;
        v->dvdc()->QueryInterface(IDvDC::IID_, dc.putVoid());
        dc->get_Scale(&dcScale);
        EXPECT_DOUBLE_EQ(dcScale, im.viewScale) << "the context handed to hosts has the view scale";
    }
}

TEST_F(ImageViewTest, AReportWithoutImageStillDrawsItsOverlaysAtFullScale) {
    auto v = view(660, 494);
    // With a 0 x 0 image there is nothing to fit, so record coordinates map one to one onto the
    // view: SearchLeft 100 is expected at x 100.
    camsim::CycleRecord r = ivtest::plainRecord(0, 0);
    r.SearchLeft = 100, r.SearchTop = 120, r.SearchRight = 300, r.SearchBottom = 320;
    v->NewRecord(disp(reportOf(r)));
    const QImage img = formstest::shot(v.get(), "imageview_noimage.png");
    const QColor green(0, 255, 0);
    EXPECT_EQ(img.pixelColor(100, 200), green);
    EXPECT_EQ(img.pixelColor(101, 200), green);
    EXPECT_EQ(img.pixelColor(102, 200), QColor(0, 0, 0)) << "a 2-pixel pen inside the frame";
    EXPECT_EQ(img.pixelColor(99, 200), QColor(0, 0, 0));
    // Right and bottom are exclusive. A region from 100 to 300 has its last column at 299, and one
    // from 120 to 320 has its last row at 319, so the pen stays inside on these sides as well.
    EXPECT_EQ(img.pixelColor(299, 200), green);
    EXPECT_EQ(img.pixelColor(300, 200), QColor(0, 0, 0)) << "right edge left out";
    EXPECT_EQ(img.pixelColor(200, 120), green);
    EXPECT_EQ(img.pixelColor(200, 319), green);
}

TEST_F(ImageViewTest, FilmstripThumbnailsNewestFirstWithMarginAndGap) {
    const struct {
        int w, h;
        bool border;
        // In the last row the border takes 2 pixels from each side of a 4 x 4 view, which leaves
        // an area 0 high. Drawing has to cope with that without a thumbnail.
        int top, thumbH, frameW;
    } cases[] = {{400, 100, false, 10, 80, 106}, {400, 50, false, 0, 50, 66}, {4, 4, true, 0, 0, 0}};
    for (const auto& c : cases) {
        auto v = view(c.w, c.h);
        v->setBorderVisible(c.border);
        v->setFilmstripMode(true);
        const uint8_t greys[] = {60, 120, 180};
        // The reports go in oldest first with rising greys, so the brightest is the newest and
        // belongs at the left end.
        for (int k = 0; k < 3; ++k) v->NewRecord(disp(numbered(k + 1, greys[k])));
        const QImage img = formstest::shot(v.get(), "imageview_strip.png");
        if (c.frameW == 0) {
            EXPECT_EQ(countNear(img, img.rect(), QColor(60, 60, 60), 2) + countNear(img, img.rect(), QColor(180, 180, 180), 2),
                      0)
                << "no thumbnail in an area 0 pixels high";
            continue;
        }
        EXPECT_EQ(v->lastFrameSize(), QSize(c.frameW, c.thumbH));
        const int y = c.top + c.thumbH / 2;
        // Newest (grey 180) at x 0, then 120, then 60, each F + 5 further.
        EXPECT_EQ(img.pixelColor(0, y), QColor(180, 180, 180)) << c.h;
        EXPECT_EQ(img.pixelColor(c.frameW - 1, y), QColor(180, 180, 180)) << c.h;
        // The gap is 5 pixels wide, so an offset of 2 falls inside it. With 106-pixel thumbnails
        // the gap covers x 106 to 110, the second thumbnail starts at 111 and the third at 222.
        EXPECT_EQ(img.pixelColor(c.frameW + 2, y), QColor(0, 0, 0)) << "the gap";
        EXPECT_EQ(img.pixelColor(c.frameW + 5, y), QColor(120, 120, 120)) << c.h;
        EXPECT_EQ(img.pixelColor(2 * (c.frameW + 5), y), QColor(60, 60, 60)) << c.h;
        // A strip of 50 pixels or less has no margin, and the row above its thumbnails would be
        // -1, outside the image.
        if (c.top > 0) {
            EXPECT_EQ(img.pixelColor(5, c.top - 1), QColor(0, 0, 0)) << "the margin";
        }
    }
}

TEST_F(ImageViewTest, MaxRecordsAndTopRecordRules) {
    auto v = view(400, 100);
    v->setFilmstripMode(true);
    v->setMaxRecords(3);
    // The list is newest first, so after four reports with room for three it reads 4, 3, 2.
    for (LONG k = 1; k <= 4; ++k) v->NewRecord(disp(numbered(k)));
    EXPECT_EQ(countOf(*v), 3) << "the fourth removes the oldest";
    EXPECT_EQ(cycleOf(*v, 1), 4);
    EXPECT_EQ(cycleOf(*v, 3), 2);

    v->setMaxRecords(25);
    // These 26 reports join the three already held. With room for 25 the list ends as 30 down to
    // 6, well over the smaller limit set next.
    for (LONG k = 5; k <= 30; ++k) v->NewRecord(disp(numbered(k)));
    ASSERT_EQ(countOf(*v), 25);
    // 10 is within the limit of 25 and is accepted; lowering the limit to 5 then has to pull it
    // down.
    v->setTopRecord(10);
    v->setMaxRecords(5);
    EXPECT_EQ(v->TopRecord(), 5) << "TopRecord follows a MaxRecords below it";
    EXPECT_EQ(countOf(*v), 25) << "the list is not trimmed at once";
    // A report arriving at a list over its limit removes just one old entry. The surplus therefore
    // stays: 25 less one plus one is still 25, although MaxRecords is 5.
    v->NewRecord(disp(numbered(31)));
    EXPECT_EQ(countOf(*v), 25) << "each further report removes one and adds one";
    EXPECT_EQ(cycleOf(*v, 1), 31);
    v->setMaxRecords(0);
    EXPECT_EQ(v->MaxRecords(), 5) << "below 1 is ignored";

    v->setFilmstripMode(false);
    // 2 lies within 1 to 5 and would be a valid position, so it is the mode alone that makes the
    // view ignore it.
    v->setTopRecord(2);
    EXPECT_EQ(v->TopRecord(), 5) << "ignored outside filmstrip mode";
    // In single-image mode a new report replaces the whole list, surplus included, so 25 entries
    // become one.
    v->NewRecord(disp(numbered(32)));
    EXPECT_EQ(countOf(*v), 1) << "one image: the list holds the newest only";
    v->ClearRecords();
    EXPECT_EQ(countOf(*v), 0);
}

// A report handed in again moves to the front of the strip; the strip keeps its length.
TEST_F(ImageViewTest, AReportHandedInAgainMovesToTheFront) {
    auto v = view(400, 100);
    v->setFilmstripMode(true);
    v->setMaxRecords(3);
    // The reports are kept because the test hands in the same objects again; a new report with the
    // same cycle number would be another object.
    const nvcom::ComPtr<IDvCycleReport> reports[] = {numbered(1), numbered(2), numbered(3)};
    for (const auto& r : reports) v->NewRecord(disp(r));
    struct Case {
        LONG again;                   // cycle number handed in again
        std::vector<LONG> afterward;  // cycles from the front
    };
    // The rows build on one another, since the view is not set up afresh. The list starts as 3, 2,
    // 1 and is full, so adding a known report without first taking its old entry out would push
    // another one off the end: handing in 3 a second time would lose 2.
    const Case cases[] = {
        {1, {1, 3, 2}},  // the oldest
        {3, {3, 1, 2}},  // in the middle
        {3, {3, 1, 2}},  // the newest already
    };
    for (const Case& c : cases) {
        // Report numbers start at 1 and array positions at 0.
        v->NewRecord(disp(reports[c.again - 1]));
        std::vector<LONG> got;
        for (LONG i = 1; i <= countOf(*v); ++i) got.push_back(cycleOf(*v, i));
        EXPECT_EQ(got, c.afterward) << "again: " << c.again;
    }
}

namespace {

// A view that counts its paints.
class CountingView : public DvImageView {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* e) override {
        // Counts first and then leaves the drawing to the base class, so the view still shows real
        // pictures that can be probed.
        ++paints;
        DvImageView::paintEvent(e);
    }
};

// Lets whatever was asked for run; for checks that nothing more comes.
void settle() { windowtest::qtPumpUntil([] { return false; }, 100); }

}  // namespace

// Records handed in faster than the screen refreshes share one paint, which draws the newest:
// NewRecord itself never paints, and the paint it asks for comes from the event loop. A report
// handed in again in single-image mode is shown alone, as any other.
TEST_F(ImageViewTest, RecordsOfOneFrameShareOnePaintOfTheNewest) {
    CountingView v;
    v.resize(330, 247);
    v.setBackColor(kBlackBack);
    v.show();
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return v.paints > 0; }, 5000));
    // Showing a window can bring more than one paint. The count is taken after these have run out,
    // so that they are not mistaken for paints of the records.
    settle();
    const int before = v.paints;
    const nvcom::ComPtr<IDvCycleReport> first = numbered(1, 40);
    v.NewRecord(disp(first));
    // The greys run 80, 120, 160, 200, which all fit in a byte and differ from one another, so 200
    // on the screen proves that the fifth record was drawn.
    for (LONG k = 2; k <= 5; ++k) v.NewRecord(disp(numbered(k, static_cast<uint8_t>(40 * k))));
    // No events have been run since the count was taken, so a paint seen here could have come only
    // from inside NewRecord.
    EXPECT_EQ(v.paints, before) << "NewRecord queues its paint";
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return v.paints > before; }, 5000));
    settle();
    EXPECT_EQ(v.paints, before + 1) << "the five records share one paint";
    EXPECT_EQ(formstest::shot(&v).pixelColor(100, 100), QColor(200, 200, 200)) << "the newest is drawn";
    // The second record already pushed this report out of the list, but the local pointer kept it
    // alive. It is therefore older than the one it now replaces, and is shown all the same.
    v.NewRecord(disp(first));
    EXPECT_EQ(countOf(v), 1);
    EXPECT_EQ(cycleOf(v, 1), 1);
    // The margin of 2 leaves room for the shared paint and one for taking the shot above, so the
    // wait is for a further paint caused by the report handed in again.
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return v.paints > before + 2; }, 5000));
    EXPECT_EQ(formstest::shot(&v, "imageview_again.png").pixelColor(100, 100), QColor(40, 40, 40));
}

// Stored sizes beyond the screens are held to them, so the view still paints.
TEST_F(ImageViewTest, StoredExtentBeyondTheScreenIsHeldToIt) {
    // The virtual geometry spans the whole desktop of joined screens, so the limit depends on the
    // machine and is asked for here instead of being written as a number.
    const QSize screens = QGuiApplication::primaryScreen()->virtualGeometry().size();
    struct Case {
        LONG x, y;
        QSize expected;
    };
    // Width and height are held separately: -5 becomes 0 while the 120 beside it stays. A size
    // that fits is taken over as it is, in pixels, with no conversion of units.
    const Case cases[] = {
        {2000000000, 2000000000, screens},
        {-5, 120, QSize(0, 120)},
        {300, 200, QSize(300, 200)},
    };
    for (const Case& c : cases) {
        // The bag holds nothing but the extent, so reading must also get by with the other
        // properties left out.
        nvforms::PropertyBag bag;
        bag.WriteProperty("_ExtentX", nvcom::Variant(c.x));
        bag.WriteProperty("_ExtentY", nvcom::Variant(c.y));
        DvImageView v;
        v.ReadProperties(bag);
        EXPECT_EQ(v.size(), c.expected) << c.x << " x " << c.y;
    }
}

TEST_F(ImageViewTest, SetFilmstripRecordsCopiesUpToMaxRecordsOnlyInFilmstripMode) {
    auto source = ivtest::createObject<IDvCycleReportCollection>(CLSID_DvCycleReportCollection);
    // The six reports are added in rising order, and the copy keeps that order. Item 1 is then the
    // first one added, unlike a strip filled by NewRecord, where item 1 is the newest.
    for (LONG k = 1; k <= 6; ++k) source->Add(numbered(k).get());
    auto v = view(400, 100);
    v->setMaxRecords(4);
    v->SetFilmstripRecords(nvforms::ComRef(source.get()));
    EXPECT_EQ(countOf(*v), 0) << "not in filmstrip mode: emptied only";
    v->setFilmstripMode(true);
    v->SetFilmstripRecords(nvforms::ComRef(source.get()));
    // Of six records the first four are taken and the last two left out, since copying stops at
    // MaxRecords.
    ASSERT_EQ(countOf(*v), 4);
    EXPECT_EQ(cycleOf(*v, 1), 1) << "copied in order";
    EXPECT_EQ(cycleOf(*v, 4), 4);
}

// The overlay colour by verification status and pass flag, the outline's wide edges 2-3-0 by the
// secure-camera word: probed across the bottom (wide) and top (thin) edges and the search region.
TEST_F(ImageViewTest, OverlayColourAndPenWidths) {
    const QColor pass(0, 255, 0), fail(255, 0, 0), good(128, 255, 128), fair(255, 255, 128), poor(255, 128, 128);
    // With verification on a decoded record the status alone picks the colour: 1 poor, 2 fair, 3
    // good, and 0 or 4 fail, whatever the pass flag says. Without verification, or without a
    // decode, the pass flag decides. The secure word changes the width and not the colour.
    const struct {
        const char* name;
        bool verified;
        int status;
        bool decoded;
        bool passed;
        int secure;
        QColor color;
        int wide;
    } cases[] = {
        {"no verification, passed", false, 0, true, true, 0, pass, 2},
        {"no verification, failed", false, 0, true, false, 0, fail, 2},
        {"status 1", true, 1, true, true, 0, poor, 2},
        {"status 2", true, 2, true, false, 0, fair, 2},
        {"status 3", true, 3, true, false, 0, good, 2},
        {"status 4", true, 4, true, true, 0, fail, 2},
        {"status 0 verified", true, 0, true, false, 0, fail, 2},
        {"verified but not decoded", true, 2, false, true, 0, pass, 2},
        {"status 2, secure camera", true, 2, true, true, 1, fair, 6},
    };
    for (const auto& c : cases) {
        camsim::CycleRecord r = ivtest::plainRecord(0, 0);
        r.SearchLeft = 100, r.SearchTop = 100, r.SearchRight = 400, r.SearchBottom = 400;
        // Four x, y pairs, clockwise from the top left: 0 is (150, 150), 1 is (350, 150), 2 is
        // (350, 350) and 3 is (150, 350). Edge 2-3 is thus the bottom and edge 3-0 the left side.
        // The record has no image, so these are view pixels.
        const int32_t corners[8] = {150, 150, 350, 150, 350, 350, 150, 350};
        std::copy(corners, corners + 8, r.SymbolCorners);
        r.Passed = c.passed;
        r.Decoded = c.decoded;
        r.SecureCamera = c.secure;
        if (c.verified) {
            r.VerifyFlag = 2;
            r.VerifyType = camsim::kVerifyAIM;
            r.verify.Status.currentStatus = c.status;
        }
        auto v = view(660, 494);
        v->NewRecord(disp(reportOf(r)));
        const QImage img = formstest::shot(v.get(), "imageview_overlay.png");
        EXPECT_EQ(img.pixelColor(250, 350), c.color) << c.name;
        // A probe one pixel thick laid across a line counts the line's width. This one covers y
        // 335 to 364 around the edge at 350 and ends well before the search region's bottom at
        // 400, so no other line adds to the count.
        EXPECT_EQ(countNear(img, QRect(250, 335, 1, 30), c.color, 0), c.wide) << c.name << ": edge 2-3";
        EXPECT_EQ(countNear(img, QRect(135, 250, 30, 1), c.color, 0), c.wide) << c.name << ": edge 3-0";
        EXPECT_EQ(countNear(img, QRect(250, 135, 1, 30), c.color, 0), 2) << c.name << ": edge 0-1";
        EXPECT_EQ(countNear(img, QRect(335, 250, 30, 1), c.color, 0), 2) << c.name << ": edge 1-2";
        EXPECT_EQ(countNear(img, QRect(250, 95, 1, 20), c.color, 0), 2) << c.name << ": search region";
    }
}

TEST_F(ImageViewTest, ResultTextFollowsDecodeAndMatch) {
    // A decoded record gives both texts for match state 1, the formatted text for 0 and the
    // decoded data for -1. Without a decode the data is left out even at match state 1, and the
    // failure text follows the formatted one. CR LF stands between two parts and not at the end.
    const struct {
        int decoded, matchState;
        const char* text;
    } cases[] = {
        {1, 1, "DATA\r\nFORMATTED"},
        {1, 0, "FORMATTED"},
        {1, -1, "DATA"},
        {0, 1, "FORMATTED\r\nWHY"},
    };
    for (const auto& c : cases) {
        camsim::CycleRecord r = ivtest::plainRecord(0, 0);
        r.Decoded = c.decoded;
        r.MatchState = c.matchState;
        r.setDecodeData("DATA");
        r.setFormattedData("FORMATTED");
        r.DecodeFailString = "WHY";
        auto report = reportOf(r);
        nvcom::ComPtr<IDvDecodeReport> decode;
        // Ends the test at once on failure, so ResultText is not given a pointer that was never
        // filled.
        ASSERT_EQ(report->get_ReportDecode(decode.put()), S_OK);
        EXPECT_EQ(tamsynui::ResultText(decode.get()), c.text);
    }
}

// The overlays are laid out once and kept between paints (from the second paint of a picture, composed
// with it): every change of what a frame shows (a colour, the record's own values, another record,
// another size, a show setting, the text mode) is on the screen at the next paint, and what it
// showed before is gone.
TEST_F(ImageViewTest, KeptOverlaysFollowEveryChangeOfWhatTheyShow) {
    const QColor orange(250, 162, 27), blue(0, 0, 255), red(255, 0, 0), black(0, 0, 0);
    auto recordAt = [](int32_t left, int32_t top, int32_t right, int32_t bottom, const char* text) {
        // A black frame on a black background leaves the overlays as the only colour, so a pixel
        // that turns black means that its line is gone.
        camsim::CycleRecord r = ivtest::plainRecord(660, 494, 0);
        r.SearchLeft = left, r.SearchTop = top, r.SearchRight = right, r.SearchBottom = bottom;
        r.Passed = 1;
        r.Decoded = 1;
        // With -1 the result text is the decoded data alone, so its width follows the string
        // passed in.
        r.MatchState = -1;
        r.setDecodeData(text);
        return reportOf(r);
    };
    auto first = recordAt(100, 100, 400, 400, "WWWWWWWW");
    auto v = view(660, 494);
    v->NewRecord(disp(first));
    // Text ink in a band across the middle of the frame, and where it ends on the right.
    auto textInk = [&](const QImage& img) { return countNear(img, QRect(0, img.height() / 2 - 15, img.width(), 30), orange, 60); };
    // Gives the rightmost column with text ink, or -1 when there is none. The tolerance of 60 also
    // takes in the softened edge pixels of the letters.
    auto textRight = [&](const QImage& img) {
        int right = -1;
        for (int y = img.height() / 2 - 15; y < img.height() / 2 + 15; ++y)
            for (int x = 0; x < img.width(); ++x)
                if (countNear(img, QRect(x, y, 1, 1), orange, 60)) right = std::max(right, x);
        return right;
    };
    // The first paint of a picture draws the overlays on it; the next ones copy the two composed:
    // both show the same pixels.
    auto shots = [&](const char* name = nullptr) {
        // Two shots in a row with no change between them: the first meets the overlays newly
        // drawn, the second meets the composed copy. Every later step changes the view first and
        // then calls this, so both ways of painting are checked for that change.
        const QImage drawn = formstest::shot(v.get());
        const QImage composed = formstest::shot(v.get(), name);
        EXPECT_EQ(drawn, composed);
        return composed;
    };
    QImage img = shots();
    ASSERT_EQ(img.pixelColor(250, 100), QColor(0, 255, 0)) << "the search region in the pass colour";
    ASSERT_GT(textInk(img), 0);
    const int wideRight = textRight(img);

    v->setPassColor(0xFF0000);  // blue, as an OLE colour
    img = shots("imageview_kept_colour.png");
    EXPECT_EQ(img.pixelColor(250, 100), blue) << "a colour put";

    // The value is put on the report itself, past the view, so Refresh is what makes the view read
    // its record again.
    ASSERT_EQ(first->put_Passed(VARIANT_FALSE), S_OK);
    v->Refresh();
    img = shots();
    EXPECT_EQ(img.pixelColor(250, 100), red) << "the shown record's own value changed";

    // The new record has passed, so its region appears in the blue set earlier and not in the red
    // of the changed one. The probe at (175, 50) is the middle of its top edge.
    v->NewRecord(disp(recordAt(50, 50, 300, 300, "WW")));
    img = shots("imageview_kept_record.png");
    EXPECT_EQ(img.pixelColor(175, 50), blue) << "the new record's region";
    EXPECT_EQ(img.pixelColor(250, 100), black) << "the old region is gone";
    // Needed before the next check: with no text at all textRight gives -1, which would count as
    // shorter.
    EXPECT_GT(textInk(img), 0);
    EXPECT_LT(textRight(img), wideRight) << "the new record's shorter text";

    v->resize(330, 247);
    img = shots("imageview_kept_size.png");
    // Half of (175, 50) is (87.5, 25), hence pixel (87, 25). The region now ends at x 150, so the
    // old probe point lies outside it.
    EXPECT_EQ(img.pixelColor(87, 25), blue) << "the region at half the scale";
    EXPECT_EQ(img.pixelColor(175, 50), black);

    v->resize(660, 494);
    v->setTopTextMode(true);
    img = shots();
    EXPECT_EQ(textInk(img), 0) << "the text moved to the top";
    EXPECT_GT(countNear(img, QRect(0, 0, 660, 40), orange, 60), 0);

    v->setShowCycleText(false);
    img = shots();
    // The whole frame is searched, so text left behind in either the middle or the top position
    // would be found.
    EXPECT_EQ(countNear(img, QRect(0, 0, 660, 494), orange, 60), 0) << "no text";
    EXPECT_EQ(img.pixelColor(175, 50), blue) << "the region stays";

    v->setShowCycleGraphics(false);
    img = shots();
    EXPECT_EQ(img.pixelColor(175, 50), black) << "no region";
}

// Text and time in the fore colour: the result text only on frames higher than 100 pixels, the
// time with its bottom 4 pixels above the image's bottom whatever the height.
TEST_F(ImageViewTest, ResultTextNeedsHeightButTheTimeDoesNot) {
    const QColor orange(250, 162, 27);
    const struct {
        int w, h;
        bool text;
    } cases[] = {{134, 100, false}, {330, 247, true}};
    for (const auto& c : cases) {
        camsim::CycleRecord r = ivtest::plainRecord(660, 494, 0);
        r.setDecodeData("WWWW");
        r.TimeStamp = 1765696205;  // a second count since 1970
        auto v = view(c.w, c.h);
        v->setShowAcqTime(true);
        v->NewRecord(disp(reportOf(r)));
        const QImage img = formstest::shot(v.get(), "imageview_text.png");
        // Image and background are both black, so the box holds just what was written. The time
        // stands below the result text, so the bottom of the box belongs to the time in both
        // cases.
        const QRect ink = ivtest::inkBox(img, QColor(0, 0, 0));
        ASSERT_FALSE(ink.isEmpty()) << "the time is drawn";
        // The time's box ends 4 pixels above the image's bottom; its digits end on the baseline,
        // the font's descent higher.
        EXPECT_LE(ink.bottom(), c.h - 5) << "the time's bottom 4 pixels above the image's";
        // Allows up to 10 pixels for the descent: in the 100-pixel view the lowest ink may lie
        // anywhere from row 85 to row 95.
        EXPECT_GE(ink.bottom(), c.h - 5 - 10);
        // The band of 20 rows round the middle is where the result text goes; at 100 pixels it is
        // rows 40 to 59, above the time.
        const bool middle = countNear(img, QRect(0, c.h / 2 - 10, c.w, 20), orange, 60) > 0;
        EXPECT_EQ(middle, c.text) << c.h;
    }
}

TEST_F(ImageViewTest, BorderIsASunkenEdgeAndShiftsTheImage) {
    auto v = view(100, 80);
    v->setBorderVisible(true);
    v->NewRecord(disp(reportOf(ivtest::plainRecord(660, 494, 200))));
    const QImage img = formstest::shot(v.get(), "imageview_border.png");
    // The edge is two pixels deep on the sides probed: rows 0 and 1 at the top, 78 and 79 at the
    // bottom of the 80-pixel view. The system colours are looked up, so the test follows the
    // desktop's palette.
    EXPECT_EQ(img.pixelColor(50, 0), nvforms::ToQColor(0x80000010)) << "outer top: shadow";
    EXPECT_EQ(img.pixelColor(50, 1), QColor(0, 0, 0)) << "inner top: black";
    EXPECT_EQ(img.pixelColor(50, 79), nvforms::ToQColor(0x80000014)) << "outer bottom: highlight";
    EXPECT_EQ(img.pixelColor(50, 78), kFace) << "inner bottom: button face";
    EXPECT_EQ(img.pixelColor(2, 2), QColor(200, 200, 200)) << "the image starts at (2, 2)";
}

TEST_F(ImageViewTest, PropertiesRoundTripThroughThePropertyBag) {
    auto a = view(200, 150);
    a->setBackColor(0x123456);
    a->setBorderVisible(true);
    a->setForeColor(0x00FFFF);
    a->setPassColor(1);
    a->setFailColor(2);
    a->setGoodColor(3);
    a->setFairColor(4);
    a->setPoorColor(5);
    a->setShowCycleGraphics(false);
    a->setShowOverlay(false);
    // Comes before setTopRecord, which is ignored outside filmstrip mode. MaxRecords is set in
    // between, so that 7 is within the limit of 9.
    a->setFilmstripMode(true);
    a->setMaxRecords(9);
    a->setTopRecord(7);
    a->setShowCycleText(false);
    a->setShowAcqTime(true);
    a->putFont(nvforms::ComRef(tamsynui::MakeFontObject("Courier New", 12, 400).get()));
    nvforms::PropertyBag bag;
    a->WriteProperties(bag);
    nvforms::PropertyBag loaded;
    // The bag goes through its saved form and back, so the test also covers how the values are
    // stored and not just the copy in memory.
    ASSERT_TRUE(loaded.load(bag.save()));
    DvImageView b;
    b.ReadProperties(loaded);
    EXPECT_EQ(b.BackColor(), 0x123456);
    EXPECT_TRUE(b.BorderVisible());
    EXPECT_EQ(b.ForeColor(), 0x00FFFF);
    // Each colour fills one decimal digit: 1 + 20 + 300 + 4000 + 50000 = 54321. Two colours stored
    // under each other's names would swap digits and change the sum.
    EXPECT_EQ(b.PassColor() + b.FailColor() * 10 + b.GoodColor() * 100 + b.FairColor() * 1000 + b.PoorColor() * 10000,
              54321);
    EXPECT_FALSE(b.ShowCycleGraphics());
    EXPECT_FALSE(b.ShowOverlay());
    EXPECT_TRUE(b.FilmstripMode());
    EXPECT_EQ(b.MaxRecords(), 9);
    EXPECT_EQ(b.TopRecord(), 7);
    EXPECT_FALSE(b.ShowCycleText());
    EXPECT_TRUE(b.ShowAcqTime());
    EXPECT_TRUE(b.Redraw());
    EXPECT_EQ(b.size(), QSize(200, 150)) << "the extent is saved too";
    nvcom::ComPtr<IFontDisp> font;
    b.Font()->QueryInterface(IFontDisp::IID_, font.putVoid());
    nvcom::FontInfo info;
    ASSERT_TRUE(nvcom::GetFontInfo(font.get(), &info));
    EXPECT_EQ(info.name, "Courier New");
    EXPECT_EQ(info.sizePoints, 12);
    EXPECT_EQ(info.weight, 400);

    nvforms::PropertyBag defaults;
    // Only its size has been touched, so the other properties still have their start values when
    // they are written.
    DvImageView fresh;
    fresh.resize(0, 0);
    fresh.WriteProperties(defaults);
    EXPECT_FALSE(defaults.contains("BackColor")) << "start values are not stored";
    EXPECT_FALSE(defaults.contains("TopTextMode")) << "not a saved property";
}

// Font put by value takes a copy (the small font follows it); put by reference holds the object.
TEST_F(ImageViewTest, FontPutCopiesAndPutRefHolds) {
    DvImageView v;
    auto font = tamsynui::MakeFontObject("Verdana", 30, 400);
    v.putFont(nvforms::ComRef(font.get()));
    EXPECT_NE(v.Font().get(), nvforms::ComRef(font.get()).get());
    // Changes the caller's font after the put. The view must still answer 30, which shows that its
    // copy is not tied to the original.
    font->put_Size(40);
    nvcom::ComPtr<IFontDisp> held;
    v.Font()->QueryInterface(IFontDisp::IID_, held.putVoid());
    double size = 0;
    held->get_Size(&size);
    EXPECT_EQ(size, 30);
    // Now the view holds the very object it was given, so the pointers are equal and a later
    // change to the font would reach the view's font as well.
    v.putRefFont(nvforms::ComRef(font.get()));
    v.Font()->QueryInterface(IFontDisp::IID_, held.putVoid());
    EXPECT_EQ(held.get(), font.get());
}

TEST_F(ImageViewTest, HostsReachTheMembersByDispatchId) {
    auto v = view(330, 247);
    // Built on a plain pointer to the view and declared after it, so it is released before the
    // view is destroyed.
    nvforms::ComRef facade = tamsynui::MakeImageViewFacade(v.get());
    using nvcom::Variant;
    auto report = numbered(7);
    // The calls go by number, as a host with the ids built in makes them, so a changed id breaks
    // such a host even when the member's name stays.
    ASSERT_EQ(nvcom::invokeById(facade.get(), 0x60020000, DISPATCH_METHOD, {Variant(static_cast<IDispatch*>(report.get()))},
                                nullptr),
              S_OK);
    Variant records;
    ASSERT_EQ(nvcom::invokeById(facade.get(), 0xE, DISPATCH_PROPERTYGET, {}, &records), S_OK);
    // The pointer below is one member of a union and may be read only once the type tag says that
    // it holds an object.
    ASSERT_EQ(records.vt, VT_DISPATCH);
    EXPECT_EQ(records.pdispVal, v->Records().get()) << "the list itself";
    // -501 is the standard dispatch id for a background colour. The value 0xFF is red as an OLE
    // colour, since red is the low byte.
    EXPECT_EQ(nvcom::invokeById(facade.get(), -501, DISPATCH_PROPERTYPUT, {Variant(LONG{0xFF})}, nullptr), S_OK);
    EXPECT_EQ(v->BackColor(), 0xFF);
    auto obj = ivtest::makeDrawObj();
    EXPECT_EQ(nvcom::invokeById(facade.get(), 5, DISPATCH_METHOD, {Variant(static_cast<IDispatch*>(
                                                                        ivtest::as<IDvDrawObj>(obj).get()))},
                                nullptr),
              S_OK)
        << "the key may be left out";
    EXPECT_EQ(nvcom::invokeById(facade.get(), 6, DISPATCH_METHOD, {Variant("")}, nullptr), S_OK);
    Variant dc;
    ASSERT_EQ(nvcom::invokeById(facade.get(), 0x11, DISPATCH_PROPERTYGET, {}, &dc), S_OK);
    nvcom::ComPtr<IDvDC> ctx;
    EXPECT_EQ(dc.pdispVal->QueryInterface(IDvDC::IID_, ctx.putVoid()), S_OK);
}
