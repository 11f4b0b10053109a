// The main window's layout at several sizes, with and without the control toolbar, and the display
// preferences applied to its image view.
#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>

#include <cstdlib>
#include <string>

#include "forms/core/twips.h"
#include "forms/lists.h"
#include "forms/toolbar.h"
#include "imageview/DvImageView.h"
#include "platform/com/bstr.h"
#include "platform/com/olefont.h"
#include "programs/zelkova/mainwindow/frmoptions.h"
#include "programs/zelkova/tests/zelkova_testing.h"

namespace {

using namespace zelkovatest;

template <class T>
T& child(const char* name) {
    T* found = zelkova::g_MainForm->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

struct Twips {
    int left, top, width, height;
    bool operator==(const Twips&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Twips& t) {
    return os << "{" << t.left << ", " << t.top << ", " << t.width << ", " << t.height << "}";
}
Twips placeOf(const QWidget& w) {
    return {nvforms::PixelsToTwipsX(w.x()), nvforms::PixelsToTwipsY(w.y()), nvforms::PixelsToTwipsX(w.width()),
            nvforms::PixelsToTwipsY(w.height())};
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& w) { w.installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class MainLayout : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerServers());
        setMachineValue("ZkSplashEnabled", "0");
        program.start();
        ASSERT_TRUE(zelkova::g_MainForm);
    }
    // Gives the window a client area of width x height twips in one resize, which lays it out
    // (a pixel wider first, so that the same size is a change too).
    void resizeClient(int width, int height) {
        zelkova::BasicInterface& main = program.main();
        const int frameWidth = main.width() - main.clientArea()->width();
        const int frameHeight = main.height() - main.clientArea()->height();
        const int w = nvforms::TwipsToPixelsX(width) + frameWidth, h = nvforms::TwipsToPixelsY(height) + frameHeight;
        main.resize(w + 1, h);
        main.resize(w, h);
        ASSERT_EQ(main.ScaleWidth(), width);
        ASSERT_EQ(main.ScaleHeight(), height);
    }

    CleanRegistry registry;
    Program program;
};

TEST_F(MainLayout, ToolbarsImageAndStatusBarFollowTheSize) {
    struct Case {
        int width, height;
        bool controlBar;
        int imageTop;
    };
    // The camera toolbar is 630 high, the control toolbar 345 below it; the status bar 915.
    const Case cases[] = {
        {3000, 3990, false, 630}, {3000, 3990, true, 975}, {15240, 8580, false, 630}, {15240, 8580, true, 975},
    };
    const int gap = nvforms::PixelsToTwipsX(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                     (c.controlBar ? " with" : " without") + " the control toolbar");
        child<nvforms::Toolbar>("ControlToolbar").setVisible(c.controlBar);
        resizeClient(c.width, c.height);
        const int areaHeight = c.height - c.imageTop - 915;
        EXPECT_EQ(placeOf(child<QWidget>("ZkStatusBar1")), (Twips{0, c.height - 915, c.width, 915}));
        EXPECT_EQ(placeOf(child<QWidget>("ViewToolbar")), (Twips{c.width - 1170, c.imageTop, 1170, areaHeight}));
        EXPECT_EQ(placeOf(child<QWidget>("ImageCtl")), (Twips{0, c.imageTop, c.width - 1170 - gap, areaHeight}));
        // The toolbars at the top keep the full width.
        EXPECT_EQ(placeOf(child<QWidget>("CamToolbar")).width, c.width);
        // Without a serial camera the lists stay where the design put them.
        EXPECT_EQ(placeOf(child<QWidget>("ReportFilter")).left, 3000);
        EXPECT_EQ(placeOf(child<QWidget>("Compression")).left, 5400);
        if (const char* shots = std::getenv("NORVALE_TEST_SHOTS"))
            program.main().grab().save(QString::fromLocal8Bit(shots) +
                                       QStringLiteral("/zelkova_layout_%1_%2.png").arg(c.width).arg(c.controlBar));
    }
}

TEST_F(MainLayout, MovesThatCannotBeMadeInATinyWindowAreSkipped) {
    resizeClient(6000, 4995);
    const Twips view = placeOf(child<QWidget>("ViewToolbar"));
    const Twips image = placeOf(child<QWidget>("ImageCtl"));
    // Too low for the area between the toolbar and the status bar, too narrow for the image.
    resizeClient(900, 1200);
    EXPECT_EQ(placeOf(child<QWidget>("ZkStatusBar1")), (Twips{0, 1200 - 915, 900, 915}));
    EXPECT_EQ(placeOf(child<QWidget>("ViewToolbar")), view);
    EXPECT_EQ(placeOf(child<QWidget>("ImageCtl")), image);
    // Tall enough again but still too narrow: the view toolbar moves, the image keeps its place.
    resizeClient(900, 4995);
    EXPECT_EQ(placeOf(child<QWidget>("ViewToolbar")), (Twips{900 - 1170, 630, 1170, 4995 - 630 - 915}));
    EXPECT_EQ(placeOf(child<QWidget>("ImageCtl")), image);
}

TEST_F(MainLayout, DisplayPreferencesReachTheImageViewInOneRepaint) {
    auto& view = child<tamsynui::DvImageView>("ImageCtl");
    auto* options = static_cast<zelkova::frmOptions*>(program.main().options());
    ASSERT_NE(options, nullptr);
    // The load applied them already.
    EXPECT_EQ(static_cast<unsigned>(view.PassColor()), options->PassColor());
    // Drift every property away from the preferences and let the view show the drift, then apply
    // them again.
    view.setPassColor(static_cast<int>(options->PassColor() ^ 0x00FFFFFF));
    view.setFailColor(static_cast<int>(options->FailColor() ^ 0x00FFFFFF));
    view.setForeColor(static_cast<int>(options->FontColor() ^ 0x00FFFFFF));
    view.setTopTextMode(!options->TopTextMode());
    nvcom::ComPtr<IFontDisp> other = options->ResultFont();
    ASSERT_TRUE(other);
    ASSERT_EQ(other->put_Name(nvcom::Bstr("Courier New")), S_OK);
    ASSERT_EQ(other->put_Size(23), S_OK);
    view.putFont(nvforms::ComRef(other.get()));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    PaintCounter counter(view);
    program.main().ApplyDisplayPreferences();
    // The repaint arrives through the event loop; whatever else was queued by then comes with it.
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return counter.paints > 0; }, kBudgetMs));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    EXPECT_EQ(static_cast<unsigned>(view.PassColor()), options->PassColor());
    EXPECT_EQ(static_cast<unsigned>(view.FailColor()), options->FailColor());
    EXPECT_EQ(static_cast<unsigned>(view.ForeColor()), options->FontColor());
    EXPECT_EQ(view.TopTextMode(), options->TopTextMode());
    EXPECT_TRUE(view.Redraw());
    nvcom::FontInfo shown, preferred;
    nvcom::ComPtr<IFontDisp> viewFont;
    ASSERT_TRUE(view.Font());
    view.Font()->QueryInterface(IFontDisp::IID_, viewFont.putVoid());
    ASSERT_TRUE(nvcom::GetFontInfo(viewFont.get(), &shown));
    ASSERT_TRUE(nvcom::GetFontInfo(options->ResultFont().get(), &preferred));
    EXPECT_EQ(shown.name, preferred.name);
    EXPECT_EQ(shown.sizePoints, preferred.sizePoints);
    EXPECT_EQ(shown.weight, preferred.weight);
}

}  // namespace
