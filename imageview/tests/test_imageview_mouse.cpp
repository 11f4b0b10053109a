// The image view's mouse: the hit test over handles and insides, dragging a handle or a whole
// object at the view's scale, removal by key, the six events with their key bits, and which
// thumbnail lies under a point.
#include <QApplication>
#include <QMouseEvent>

#include <vector>

#include "imageview/DvImageView.h"
#include "imageview/tests/imageview_reports_testing.h"
#include "imageview/tests/imageview_testing.h"

using ivtest::reportOf;
using tamsynui::DvImageView;

namespace {

// A drawing object with one handle at its top-left corner that counts as inside over its whole
// rectangle; it records the whole-object moves it is given.
class Box : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<IDvDrawObj>, public nvcom::DispatchImpl<IDvDrawHandles> {
public:
    NV_COM_MAP_BEGIN(Box)
        NV_COM_ENTRY(IDvDrawObj)
        NV_COM_ENTRY(IDvDrawHandles)
    NV_COM_MAP_END()

    HRESULT Draw(IDvDC*) override { return S_OK; }
    // The index is ignored, as get_NumHandles reports a single handle.
    HRESULT GetHandle(LONG, double* x, double* y, LONG*) override {
        *x = left;
        *y = top;
        return S_OK;
    }
    // Moving the handle moves the box but adds nothing to moves, so that list tells whole-object
    // drags from handle drags.
    HRESULT MoveHandleTo(LONG, double x, double y) override {
        left = x, top = y;
        return S_OK;
    }
    HRESULT MoveRelative(double x, double y) override {
        moves.push_back({x, y});
        left += x, top += y;
        return S_OK;
    }
    HRESULT get_NumHandles(LONG* n) override {
        *n = 1;
        return S_OK;
    }
    HRESULT DrawHandle(IDvDC*, LONG) override { return S_OK; }
    HRESULT PointIsInside(double x, double y, VARIANT_BOOL* in) override {
        *in = (x >= left && x <= left + size && y >= top && y <= top + size) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    double left = 0, top = 0, size = 0;
    std::vector<std::pair<double, double>> moves;
};

// One event of the six, as the host receives it.
struct Event {
    // flags holds the key and button bits; the defaulted comparison lets a test check a whole
    // event list, order included.
    int id, x, y, flags;
    bool operator==(const Event&) const = default;
};

// Shows a 330 x 400 view for each test and logs its six mouse signals in events, in the order
// raised. Tests put a report or drawing objects in, send synthetic Qt mouse events and check
// handles, moves, the cursor or the log.
class ImageViewMouse : public ::testing::Test {
protected:
    void SetUp() override {
        // reportOf makes its report through CoCreateInstance, so the server must be registered
        // before a test builds one.
        ivtest::registerObjectModel();
        v = std::make_unique<DvImageView>();
        v->resize(330, 400);
        v->show();
        const std::pair<void (DvImageView::*)(int, int, int), int> sigs[] = {
            {&DvImageView::OnMouseMove, 1},    {&DvImageView::OnLButtonDown, 2}, {&DvImageView::OnLButtonUp, 3},
            {&DvImageView::OnLButtonDblClk, 4}, {&DvImageView::OnRButtonDown, 5}, {&DvImageView::OnRButtonUp, 6}};
        // id = id gives each lambda its own copy, since the slots outlive the loop's binding.
        for (const auto& [sig, id] : sigs)
            QObject::connect(v.get(), sig, [this, id = id](int x, int y, int f) { events.push_back({id, x, y, f}); });
    }
    // A 660 x 494 image in 330 x 400: view scale 0.5.
    void showHalfScale() {
        // The tighter side sets the scale: 330 / 660 is 0.5, while 400 / 494 would allow about
        // 0.81.
        v->NewRecord(nvforms::ComRef(reportOf(ivtest::plainRecord(660, 494)).get()));
        v->grab();  // painted, as the window is once it shows
        ASSERT_DOUBLE_EQ(v->viewScale(), 0.5);
    }
    // button is the one that changed and buttons those still down after the event, as Qt reports
    // them. sendEvent delivers at once, so a test can check the outcome on its next line.
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = {}) {
        QMouseEvent e(type, QPointF(at), v->mapToGlobal(QPointF(at)), button, buttons, mods);
        QApplication::sendEvent(v.get(), &e);
    }
    void press(QPoint at, Qt::KeyboardModifiers mods = {}) {
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mods);
    }
    void drag(QPoint to) { send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton); }
    void release(QPoint at) { send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    // Press, move by (dx, 0) in steps of 2 pixels (a dragged handle stays under the pointer, as
    // the hit test runs at every step), release.
    void dragBy(QPoint from, int dx) {
        press(from);
        // A dx of 20 gives ten moves, the last one at the release point; dx must be even for that.
        for (int step = 2; step <= dx; step += 2) drag(from + QPoint(step, 0));
        release(from + QPoint(dx, 0));
    }

    std::unique_ptr<DvImageView> v;
    std::vector<Event> events;
};

std::pair<double, double> handleOf(const nvcom::ComPtr<IDvDrawHandles>& h, LONG i) {
    double x = 0, y = 0;
    LONG f = 0;
    h->GetHandle(i, &x, &y, &f);
    return {x, y};
}

// A box held by its drawing interface, with its fields at hand.
struct BoxRef {
    nvcom::ComPtr<IDvDrawObj> ref;
    // Valid only because makeBox is what fills ref with a Box; the cast itself checks nothing.
    Box* operator->() const { return static_cast<Box*>(ref.get()); }
    IDvDrawObj* get() const { return ref.get(); }
};

BoxRef makeBox(double left, double top, double size) {
    nvcom::ComObject<Box>* b = nullptr;
    EXPECT_EQ(nvcom::makeObject(&b), S_OK);
    b->left = left, b->top = top, b->size = size;
    return BoxRef{nvcom::ComPtr<IDvDrawObj>::attach(static_cast<IDvDrawObj*>(b))};
}

nvforms::ComRef dispOf(IDvDrawObj* obj) { return nvforms::ComRef(obj); }

}  // namespace

// Handle 0 of the default object is image pixel (100, 100): screen (50, 50) at scale 0.5.
TEST_F(ImageViewMouse, HandleIsHitWithinFivePixels) {
    showHalfScale();
    // The distance is taken per axis: (45, 45) is 5 away both ways and hits, though about 7 in a
    // straight line, while 6 along one axis misses.
    const struct {
        QPoint at;
        bool hit;
    } cases[] = {{{45, 45}, true}, {{55, 55}, true}, {{50, 50}, true}, {{56, 50}, false}, {{50, 44}, false}};
    for (const auto& c : cases) {
        auto obj = ivtest::makeDrawObj();
        v->DrawObjClear();
        v->DrawObjAdd(dispOf(ivtest::as<IDvDrawObj>(obj).get()), "ROI");
        dragBy(c.at, 20);
        const auto [x, y] = handleOf(obj, 0);
        if (c.hit) {
            // The handle jumps to the pointer and keeps no grab offset: pressed at 45 and released
            // at 65, it ends at image x 130.
            EXPECT_DOUBLE_EQ(x, (c.at.x() + 20) * 2.0) << c.at.x() << "," << c.at.y();
            EXPECT_DOUBLE_EQ(y, c.at.y() * 2.0);
        } else {
            EXPECT_EQ(x, 100) << c.at.x() << "," << c.at.y();
        }
    }
}

TEST_F(ImageViewMouse, LaterObjectWinsAndAHandleBeatsAnInsideHit) {
    showHalfScale();
    auto first = ivtest::makeDrawObj();
    auto second = ivtest::makeDrawObj();
    v->DrawObjAdd(dispOf(ivtest::as<IDvDrawObj>(first).get()), "a");
    v->DrawObjAdd(dispOf(ivtest::as<IDvDrawObj>(second).get()), "b");
    // Both objects have handle 0 at screen (50, 50); the drag ends at 60, image x 120.
    dragBy({50, 50}, 10);
    EXPECT_EQ(handleOf(first, 0).first, 100) << "the earlier object stays";
    EXPECT_EQ(handleOf(second, 0).first, 120);

    // A box whose inside covers the point, and later a handle 3 screen pixels away.
    v->DrawObjClear();
    // Covers screen 0 to 200 each way, with its own handle at (0, 0), out of reach of the press at
    // (53, 50).
    auto box = makeBox(0, 0, 400);
    auto handles = ivtest::makeDrawObj();
    v->DrawObjAdd(dispOf(box.get()), "box");
    v->DrawObjAdd(dispOf(ivtest::as<IDvDrawObj>(handles).get()), "roi");
    dragBy({53, 50}, 10);
    EXPECT_TRUE(box->moves.empty()) << "the inside hit lost to the later handle";
    EXPECT_EQ(handleOf(handles, 0).first, 126);
}

TEST_F(ImageViewMouse, WholeObjectDragMovesTwiceTheScreenDistanceAtHalfScale) {
    showHalfScale();
    auto box = makeBox(100, 100, 200);  // screen (50,50) to (150,150)
    v->DrawObjAdd(dispOf(box.get()), "box");
    dragBy({100, 100}, 20);
    // Moves arrive as increments, so the sum is checked and not how many there are.
    double total = 0;
    for (const auto& m : box->moves) total += m.first;
    EXPECT_DOUBLE_EQ(total, 40) << "20 screen pixels are 40 image pixels";
    EXPECT_DOUBLE_EQ(box->left, 140);
    EXPECT_DOUBLE_EQ(box->top, 100);
}

TEST_F(ImageViewMouse, RemoveTakesTheFirstOfTwoEntriesWithTheKey) {
    // No report: the objects draw at scale 1.0.
    auto first = ivtest::makeDrawObj();
    auto second = ivtest::makeDrawObj();
    second->MoveRelative(150, 150);
    v->DrawObjAdd(dispOf(ivtest::as<IDvDrawObj>(first).get()), "k");
    v->DrawObjAdd(dispOf(ivtest::as<IDvDrawObj>(second).get()), "k");
    v->DrawObjRemove("k");
    const QImage img = formstest::shot(v.get(), "imageview_remove.png");
    const QColor green(0, 255, 0);
    // The probes are the left sides of handle 0, three pixels from its centre: 97 for an object at
    // 100 and 247 for the one moved to 250.
    EXPECT_NE(img.pixelColor(97, 100), green) << "the first one added is gone";
    EXPECT_EQ(img.pixelColor(247, 250), green) << "the second stays";
}

TEST_F(ImageViewMouse, PressOnEmptySpaceDragsNothingButRaisesTheEvent) {
    auto obj = ivtest::makeDrawObj();
    v->DrawObjAdd(dispOf(ivtest::as<IDvDrawObj>(obj).get()), "roi");
    // No handle is within reach, and the default object never counts as inside.
    press({10, 12}, Qt::ShiftModifier);
    drag({30, 12});
    release({30, 12});
    EXPECT_EQ(handleOf(obj, 0).first, 100);
    // The bits are 0x1 for the left button and 0x4 for Shift; the move comes without Shift and the
    // release has no button left, so its flags are 0.
    const std::vector<Event> want = {{2, 10, 12, 0x1 | 0x4}, {1, 30, 12, 0x1}, {3, 30, 12, 0}};
    EXPECT_EQ(events, want);
}

TEST_F(ImageViewMouse, DoubleClickRaisesOnlyTheDoubleClickForItsSecondPress) {
    press({5, 6});
    release({5, 6});
    // Qt sends this event in place of a second press, so no second OnLButtonDown may appear, but
    // the release still follows.
    send(QEvent::MouseButtonDblClick, {5, 6}, Qt::LeftButton, Qt::LeftButton);
    release({5, 6});
    send(QEvent::MouseButtonPress, {7, 8}, Qt::RightButton, Qt::RightButton, Qt::ControlModifier);
    send(QEvent::MouseButtonRelease, {7, 8}, Qt::RightButton, Qt::NoButton);
    // A right double click raises nothing, so the expected list ends with the release before it.
    send(QEvent::MouseButtonDblClick, {7, 8}, Qt::RightButton, Qt::RightButton);
    const std::vector<Event> want = {{2, 5, 6, 1}, {3, 5, 6, 0}, {4, 5, 6, 1}, {3, 5, 6, 0},
                                     {5, 7, 8, 0x2 | 0x8}, {6, 7, 8, 0}};
    EXPECT_EQ(events, want);
}

TEST_F(ImageViewMouse, ThumbnailUnderAPoint) {
    v->resize(400, 100);
    v->setFilmstripMode(true);
    EXPECT_FALSE(v->CycleReportFromMousePos(5, 50)) << "nothing before the first paint";
    std::vector<nvcom::ComPtr<IDvCycleReport>> reports;
    for (int k = 0; k < 3; ++k) {
        reports.push_back(reportOf(ivtest::plainRecord(660, 494)));
        v->NewRecord(nvforms::ComRef(reports.back().get()));
    }
    v->grab();
    // The cases below show bands 80 pixels high, y 10 to 90; 80 * 660 / 494 is 106.9, cut to 106.
    ASSERT_EQ(v->lastFrameSize().width(), 106);
    const struct {
        int x, y;
        int report;  // index into reports, -1 for none; bands share their edges, the first wins
    } cases[] = {{0, 10, 2},   {108, 50, 2}, {111, 50, 2}, {112, 50, 1}, {222, 90, 1}, {223, 90, 0},
                 {50, 9, -1},  {50, 91, -1}, {340, 50, -1}};
    // The newest report is leftmost. The bands meet at x 111 and 222 and the last ends before 340,
    // so 111 is still report 2 and 112 is report 1.
    for (const auto& c : cases) {
        nvforms::ComRef got = v->CycleReportFromMousePos(c.x, c.y);
        IDispatch* want = c.report < 0 ? nullptr : static_cast<IDispatch*>(reports[c.report].get());
        EXPECT_EQ(got.get(), want) << c.x << "," << c.y;
    }
    v->setFilmstripMode(false);
    EXPECT_FALSE(v->CycleReportFromMousePos(5, 50)) << "only in filmstrip mode";
}

TEST_F(ImageViewMouse, CursorShowsWhatLiesUnderThePointer) {
    auto box = makeBox(200, 200, 100);  // scale 1.0: screen (200,200) to (300,300)
    auto roi = ivtest::makeDrawObj();
    v->DrawObjAdd(dispOf(box.get()), "box");
    v->DrawObjAdd(dispOf(ivtest::as<IDvDrawObj>(roi).get()), "roi");
    // At (204, 196) the pointer is above the box, whose top is 200, but within five pixels of its
    // corner handle and of the outline's, both at (200, 200), so the handle cursor shows.
    const struct {
        QPoint at;
        Qt::CursorShape shape;
    } cases[] = {{{100, 100}, Qt::SizeAllCursor}, {{250, 250}, Qt::ClosedHandCursor}, {{20, 20}, Qt::ArrowCursor},
                 {{204, 196}, Qt::SizeAllCursor}};
    for (const auto& c : cases) {
        send(QEvent::MouseMove, c.at, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(v->cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
    }
    EXPECT_EQ(events.size(), 4u) << "every move raises OnMouseMove";
}
