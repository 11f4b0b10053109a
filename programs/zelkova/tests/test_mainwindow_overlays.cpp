// The main window's overlays against a simulated network camera: the search area placed from and
// written to the camera's "ROI" setting, the histogram region, the cross-hairs and the cursor
// read-out.
#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"
#include "forms/menus.h"
#include "forms/tests/forms_testing.h"
#include "programs/zelkova/controls/searcharea.h"
#include "programs/zelkova/tests/mainwindow_state_testing.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;

// Drives the running main window against a simulated camera and judges it by three traces: the
// command lines the camera logged, the colours in a picture of the view, and the text of the
// status bar. start() has to succeed before the other helpers are used, since they reach through
// the window and the camera it sets up. A show takes its rectangle from the window's mirror, so
// queryRoi comes before a show that is meant to work. The log keeps growing, so tests note its
// length first and count only what follows.
struct Session : ProgramSession {
    bool start() { return startProgram(imageCamera()) && focusNetwork() && takeControl(500); }
    // The camera's "ROI" setting read into the window's mirror, as the control toolbar does it.
    void queryRoi(const std::string& params) {
        // Setting the value on the camera alone does not reach the window; the Query below carries
        // it into the mirror. A failed ASSERT here leaves only this helper, and the calling test
        // goes on.
        cam->setSetting("ROI", params);
        nvcom::ComPtr<IDvASCIIConnection> ascii;
        ASSERT_EQ(main().imageConnection()->get_ASCIIConnection(ascii.put()), S_OK);
        ASSERT_EQ(main().appSettings()->Query(ascii.get(), nvcom::Bstr("ROI")), S_OK);
    }
    // The "ROI" lines written to the camera since the mark (its queries left out).
    std::vector<std::string> roiLines(size_t from) const {
        return linesFrom(cam->commandLog(), from, [](const std::string& l) {
            // The space after ROI keeps out longer names that begin with the same letters.
            return l.rfind("ROI ", 0) == 0 && l.find('?') == std::string::npos;
        });
    }
    // True only for a RuntimeError; another exception type passes through and fails the test.
    bool showRaises() {
        try {
            main().ShowSearchArea(true);
            return false;
        } catch (const nvforms::RuntimeError&) {
            return true;
        }
    }
};

TEST(MainWindowOverlays, SearchAreaPlacedFromTheSettingWritesItTwice) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    ASSERT_TRUE(s.start());
    s.queryRoi("10 20 0 0");
    const size_t mark = s.cam->commandLog().size();
    s.main().ShowSearchArea(true);
    ASSERT_NE(s.main().searchArea(), nullptr);
    // The zeros in "10 20 0 0" are not written back: the corner goes out first as 300, 300 and
    // then as 658, 493, while 10, 20 holds in both lines.
    EXPECT_EQ(s.roiLines(mark), (std::vector<std::string>{"ROI  10  20  300  300", "ROI  10  20  658  493"}));
    s.main().ShowSearchArea(true);
    EXPECT_EQ(s.roiLines(mark).size(), 2u) << "already shown: nothing more";
    const QImage shot = formstest::shot(imageView(*s.program), "overlay_searcharea.png");
    EXPECT_TRUE(hasColour(shot, QColor(0, 255, 255))) << "the cyan outline on the view";
    s.main().ShowSearchArea(false);
    EXPECT_EQ(s.main().searchArea(), nullptr);
    EXPECT_FALSE(hasColour(formstest::shot(imageView(*s.program)), QColor(0, 255, 255)));
}

TEST(MainWindowOverlays, MissingOrShortSettingLeavesNothingBehind) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    ASSERT_TRUE(s.start());
    // Taken before the first failing show, so the emptiness check below covers both failures.
    const size_t mark = s.cam->commandLog().size();
    EXPECT_TRUE(s.showRaises()) << "no ROI setting in the mirror";
    EXPECT_EQ(s.main().searchArea(), nullptr);
    s.queryRoi("10 20 300");
    EXPECT_TRUE(s.showRaises()) << "three parameters";
    EXPECT_EQ(s.main().searchArea(), nullptr);
    EXPECT_TRUE(s.roiLines(mark).empty());
    s.queryRoi("30 40 200 100");
    EXPECT_FALSE(s.showRaises());
    ASSERT_NE(s.main().searchArea(), nullptr) << "a later show works";
    // One show may write more than one line, so only the last, the final position, is compared.
    EXPECT_EQ(s.roiLines(mark).back(), "ROI  30  40  200  100");
}

// Each drag step writes the setting at once; against a camera slow to acknowledge the steps still
// go out in order, so the last line is the last position.
TEST(MainWindowOverlays, DragWritesEveryStep) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    ASSERT_TRUE(s.start());
    s.queryRoi("100 100 300 300");
    s.main().ShowSearchArea(true);
    zelkova::SearchArea* area = s.main().searchArea();
    ASSERT_NE(area, nullptr);
    // Set after the show, so the slow acknowledgement meets the drag's writes and not those of the
    // placement.
    s.cam->setScriptedReply("ROI", camsim::ScriptedReply{{}, "OK", 150});
    const size_t mark = s.cam->commandLog().size();
    area->MoveHandleTo(2, 400, 350);
    area->MoveRelative(-5, 6);
    area->MoveHandleTo(0, 5, 6);
    // Handle 2 moves the second corner to 400, 350; the relative move shifts both corners by -5,
    // 6, giving 95, 106 and 395, 356; handle 0 moves the first corner and leaves the second. The
    // log is read with no wait, so each line must have reached the camera when its move returns.
    EXPECT_EQ(s.roiLines(mark), (std::vector<std::string>{"ROI  100  100  400  350", "ROI  95  106  395  356",
                                                          "ROI  5  6  395  356"}));
    s.cam->clearScriptedReply("ROI");
}

TEST(MainWindowOverlays, HistogramRegionPerOpeningCrosshairsByTheMenu) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    ASSERT_TRUE(s.start());
    tamsynui::DvImageView* view = imageView(*s.program);
    const QColor blue(0, 0, 255), red(255, 0, 0);
    nvforms::Menu* histogram = s.main().menu("ShowHistogramWindow");
    histogram->action()->trigger();
    // A second trigger does not close the window; it adds another region under the same name.
    histogram->action()->trigger();
    zelkova::frmHisto* window = s.main().histogramWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    window->close();  // the title bar's close: hidden, one region taken off
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(s.main().histogramWindow(), window) << "kept for the next opening";
    EXPECT_TRUE(hasColour(formstest::shot(view, "overlay_histo.png"), blue)) << "the second entry stays";
    // Takes off one entry by name. Blue left after the close means at least two regions were
    // added, and none left after this removal means no more than two.
    view->DrawObjRemove(QStringLiteral("HistoROI"));
    EXPECT_FALSE(hasColour(formstest::shot(view), blue)) << "there were exactly two";

    nvforms::Menu* cross = s.main().menu("ShowCrosshairs");
    cross->action()->trigger();
    EXPECT_TRUE(cross->Checked());
    EXPECT_TRUE(hasColour(formstest::shot(view, "overlay_cross.png"), red));
    cross->action()->trigger();
    EXPECT_FALSE(cross->Checked());
    EXPECT_FALSE(hasColour(formstest::shot(view), red));
}

TEST(MainWindowOverlays, CursorReadOutTable) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Session s;
    ASSERT_TRUE(s.start());
    tamsynui::DvImageView* view = imageView(*s.program);
    auto* bar = s.main().findChild<zelkova::ZkStatusBar*>(QStringLiteral("ZkStatusBar1"));
    ASSERT_NE(bar, nullptr);
    // A view large enough that every pixel has a view point: the point that the view's scale takes
    // to the pixel (rounded as the window rounds it).
    s.main().resize(1600, 1200);
    auto move = [&](int x, int y) {
        formstest::shot(view);  // painted at this size: the view's scale is current
        const double scale = view->viewScale();
        // Below 1, neighbouring view points lie more than one image pixel apart and some pixels
        // could not be hit.
        ASSERT_GE(scale, 1.0);
        auto point = [&](int pixel) {
            // Tries the points around the scaled position. At scale 1.5, pixel 101 starts from 151
            // and tries 148 to 154; 150 gives 100, and 151 gives 100.67, rounded to 101, so 151 is
            // returned.
            for (int v = static_cast<int>(pixel * scale) - 3; v <= static_cast<int>(pixel * scale) + 3; ++v)
                if (nvforms::CLng(v / scale) == pixel) return v;
            ADD_FAILURE() << "no view point for " << pixel;
            return 0;
        };
        emit view->OnMouseMove(point(x), point(y), 0);
    };
    // Fills the field first, so an empty text afterwards proves that the move cleared it.
    bar->SetCursorPos(1, 2);
    move(100, 100);
    EXPECT_EQ(fieldText(*s.program, "CursorField"), "") << "no report yet";

    auto image = [&](int w, int h) {
        auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(w) * h, 5);
        (*pixels)[26 * w + 50] = 77;
        (*pixels)[493 % h * w + 659 % w] = 99;
        camsim::CycleRecord r = s.cam->record();
        // Gives the two images different cycle numbers, 660 and 330.
        r.CountCycle = w;
        r.setImage(w, h, pixels);
        return r;
    };
    ASSERT_TRUE(pushAndWait(*s.program, *s.cam, image(660, 494)));
    const struct {
        int x, y;
        const char* cursor;  // "" cleared
        // The rows take the last pixel, one step past it on each axis, then an inside pixel to
        // show that the read-out comes back after being cleared.
        const char* grey;
    } full[] = {{659, 493, "659,493", "99"}, {660, 10, "", ""}, {10, 494, "", ""}, {50, 26, "50,26", "77"}};
    for (const auto& c : full) {
        bar->SetCursorPos(1, 2);
        move(c.x, c.y);
        EXPECT_EQ(fieldText(*s.program, "CursorField"), c.cursor) << c.x << "," << c.y;
        EXPECT_EQ(fieldText(*s.program, "GrayField"), c.grey) << c.x << "," << c.y;
    }
    ASSERT_TRUE(pushAndWait(*s.program, *s.cam, image(330, 247)));
    // Halving gives 50.5 and 25.5, which must end as 50 and 26, as rounding halves to even does.
    // Cutting off would read row 25 and rounding up column 51, and both hold the background grey
    // 5.
    move(101, 51);
    EXPECT_EQ(fieldText(*s.program, "CursorField"), "101,51") << "full-resolution position";
    EXPECT_EQ(fieldText(*s.program, "GrayField"), "77") << "read at 50, 26 of the half-size image";
}

}  // namespace
