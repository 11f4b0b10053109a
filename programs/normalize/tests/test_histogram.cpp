// The search area as the image view's drawing object (its properties, the overflow it refuses,
// OnResize, a drag at half scale) and the histogram panel of the main window: the statistics of
// the search area of the view's image, the labels, the red and blue bars on the green grid, and
// the button face of an empty area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "forms/core/runtimeerror.h"
#include "forms/qtcolor.h"
#include "forms/tests/forms_testing.h"
#include "imageview/DvImageView.h"
#include "imageview/tests/imageview_reports_testing.h"
#include "programs/normalize/searcharea.h"
#include "programs/normalize/tests/normalize_testing.h"

namespace {

using namespace normalize;

std::vector<int> boundsOf(SearchArea& a) {
    LONG l = 0, t = 0, r = 0, b = 0;
    EXPECT_EQ(a.get_Left(&l), S_OK);
    EXPECT_EQ(a.get_Top(&t), S_OK);
    EXPECT_EQ(a.get_Right(&r), S_OK);
    EXPECT_EQ(a.get_Bottom(&b), S_OK);
    return {l, t, r, b};
}

struct AreaCase {
    const char* name;
    HRESULT (SearchArea::*put)(LONG);
    LONG value;
    bool accepted;
    std::vector<int> bounds;  // afterwards, from a 0..100 square
};

// Each let stores, clamps and raises OnResize with the bounds afterwards; a value beyond 16 bits
// is the overflow error, with nothing changed and no event.
TEST(NormalizeSearchArea, PropertyLetsAndOnResize) {
    const AreaCase table[] = {
        {"left -20", &SearchArea::put_Left, -20, true, {0, 0, 100, 100}},
        {"right 700", &SearchArea::put_Right, 700, true, {0, 0, 659, 100}},
        {"right 10 below left 0 is kept", &SearchArea::put_Right, 10, true, {0, 0, 10, 100}},
        {"top 40000 overflows", &SearchArea::put_Top, 40000, false, {0, 0, 100, 100}},
        {"colour: bounds unchanged", &SearchArea::put_Color, 0x0000FF, true, {0, 0, 100, 100}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        SearchArea* area = nullptr;
        const auto ref = SearchArea::create(&area);
        ASSERT_NE(area, nullptr);
        ASSERT_EQ(area->put_Right(100), S_OK);
        ASSERT_EQ(area->put_Bottom(100), S_OK);
        std::vector<std::vector<int>> events;
        QObject::connect(area, &SearchArea::OnResize,
                         [&](int l, int t, int r, int b) { events.push_back({l, t, r, b}); });
        const HRESULT hr = (area->*c.put)(c.value);
        EXPECT_EQ(SUCCEEDED(hr), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(hr, nvforms::RuntimeError(nvforms::kErrOverflow).hresult());
        }
        EXPECT_EQ(boundsOf(*area), c.bounds);
        EXPECT_EQ(events, c.accepted ? std::vector<std::vector<int>>{c.bounds} : std::vector<std::vector<int>>{});
    }
    SearchArea* area = nullptr;
    const auto ref = SearchArea::create(&area);
    LONG color = 0, handles = 0;
    EXPECT_EQ(area->get_Color(&color), S_OK);
    EXPECT_EQ(color, 0xFFFF00) << "cyan";
    EXPECT_EQ(area->get_NumHandles(&handles), S_OK);
    EXPECT_EQ(handles, 4);
    EXPECT_EQ(area->get_Left(nullptr), E_POINTER);
    double x = -1, y = -1;
    LONG flags = 7;
    EXPECT_EQ(area->GetHandle(2, &x, &y, &flags), S_OK);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(659.0, 493.0));
    EXPECT_EQ(flags, 0);
    x = y = -1;
    area->GetHandle(9, &x, &y, &flags);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(-1.0, -1.0)) << "another index leaves the point alone";
}

// On the image view at half scale, a whole-area drag of 20 screen pixels moves it 40 image pixels.
TEST(NormalizeSearchArea, DragOnTheViewAtHalfScale) {
    ivtest::registerObjectModel();
    tamsynui::DvImageView view;
    view.resize(330, 400);
    view.show();
    view.NewRecord(nvforms::ComRef(ivtest::reportOf(ivtest::plainRecord(660, 494)).get()));
    view.grab();
    ASSERT_DOUBLE_EQ(view.viewScale(), 0.5);
    SearchArea* area = nullptr;
    const auto ref = SearchArea::create(&area);
    area->put_Left(210);
    area->put_Top(128);
    area->put_Right(450);
    area->put_Bottom(368);
    view.DrawObjAdd(nvforms::ComRef(ref.get()), QStringLiteral("SearchArea"));
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), view.mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
    };
    const QPoint from(165, 124);  // image (330, 248): inside, away from the corners
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int step = 2; step <= 20; step += 2) send(QEvent::MouseMove, from + QPoint(step, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + QPoint(20, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(boundsOf(*area), (std::vector<int>{250, 128, 490, 368}));
    const QImage shot = formstest::shot(&view, "normalize_searcharea.png");
    // The outline in cyan at the area's new left edge (image 250: screen 125).
    EXPECT_TRUE(formstest::anyPixelNear(shot, QRect(123, 70, 5, 40), QColor(0, 255, 255)));
}

class NormalizeHistogramTest : public normtest::NormalizeWindowTest {
protected:
    // An image whose columns are levels 0 and 1 by turns.
    static camsim::CycleRecord stripes() {
        camsim::CycleRecord r = ivtest::plainRecord(660, 494);
        auto pixels = std::make_shared<std::vector<uint8_t>>(660 * 494);
        for (size_t i = 0; i < pixels->size(); ++i) (*pixels)[i] = static_cast<uint8_t>((i % 660) % 2);
        r.setImage(660, 494, pixels);
        return r;
    }
    frmMain* showImage() {
        frmMain* f = load();
        EXPECT_TRUE(windowtest::showActive(f));
        auto* view = f->findChild<tamsynui::DvImageView*>(QStringLiteral("DvImageView1"));
        view->NewRecord(nvforms::ComRef(ivtest::reportOf(stripes()).get()));
        SearchArea* area = f->searchArea();
        area->put_Left(210);
        area->put_Top(128);
        area->put_Right(450);
        area->put_Bottom(368);
        return f;
    }
};

TEST_F(NormalizeHistogramTest, BarsGridAndLabels) {
    frmMain* f = showImage();
    f->UpdateHistogram();
    // 240 x 240 pixels (the right column and bottom row left out), half at each level.
    EXPECT_EQ(f->histogram()[0], 28800);
    EXPECT_EQ(f->histogram()[1], 28800);
    EXPECT_EQ(f->stats().scale, 28900);
    EXPECT_DOUBLE_EQ(f->stats().darkMean, 0);
    EXPECT_DOUBLE_EQ(f->stats().lightMean, 1);
    EXPECT_EQ(ctl<nvforms::Label>(f, "lblDarkMeanValue")->Caption(), "0.00");
    EXPECT_EQ(ctl<nvforms::Label>(f, "lblLightMeanValue")->Caption(), "1.00");
    auto* histo = ctl<nvforms::PictureBox>(f, "picHisto");
    const QImage img = histo->canvas();
    formstest::saveShot(formstest::shot(f), "normalize_histogram.png");
    const int bottom = img.height() - 3;
    EXPECT_TRUE(formstest::near(img.pixelColor(0, bottom), QColor(255, 0, 0))) << "level 0 red";
    EXPECT_TRUE(formstest::near(img.pixelColor(img.width() * 3 / 512, bottom), QColor(0, 0, 255))) << "level 1 blue";
    EXPECT_TRUE(formstest::anyPixelNear(img, QRect(img.width() / 2 - 4, img.height() / 2 - img.height() / 10 - 2, 8,
                                                   img.height() / 10 + 4),
                                        QColor(0, 255, 0)))
        << "a grid line in every tenth of the height";
    EXPECT_FALSE(formstest::anyPixelNear(img, QRect(img.width() / 2 - 4, img.height() / 2 - 2, 8, 4),
                                         QColor(255, 0, 0)))
        << "no bar where no level is";
}

// A search area of no width: no statistics, and each plot paints the button face once.
TEST_F(NormalizeHistogramTest, EmptyAreaPaintsTheButtonFace) {
    frmMain* f = showImage();
    f->UpdateHistogram();
    f->searchArea()->put_Right(210);
    auto* histo = ctl<nvforms::PictureBox>(f, "picHisto");
    int paints = 0;
    QObject::connect(histo, &nvforms::PictureBox::Paint, [&] { ++paints; });
    f->UpdateHistogram();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(f->stats().darkMean, 0) << "the means are kept";
    EXPECT_EQ(f->stats().lightMean, 1);
    const QImage img = histo->canvas();
    EXPECT_TRUE(formstest::near(img.pixelColor(img.width() / 2, img.height() / 2), nvforms::ToQColor(0x8000000F)));
    EXPECT_FALSE(formstest::anyPixelNear(img, img.rect(), QColor(0, 255, 0)));
}

}  // namespace
