// The histogram window over real image reports: its texts, its three pictures and its close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "forms/labels.h"
#include "forms/picturebox.h"
#include "forms/qtcolor.h"
#include "forms/tests/forms_testing.h"
#include "imageview/tests/imageview_reports_testing.h"
#include "programs/zelkova/controls/searcharea.h"
#include "programs/zelkova/mainwindow/frmhisto.h"

using zelkova::frmHisto;
using zelkova::SearchArea;

namespace {

class HistoWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ivtest::registerObjectModel();
        zelkova::RegisterHistogramForm();
        m_form = nvforms::Forms::LoadNew<frmHisto>(QStringLiteral("frmHisto"));
        m_form->Show();
    }
    void TearDown() override {
        if (m_form) m_form->Unload();
    }

    QString label(const char* name) const { return m_form->control<nvforms::Label>(name)->Caption(); }
    nvforms::PictureBox* picture(const char* name) const { return m_form->control<nvforms::PictureBox>(name); }

    // The image of a grey record of that size and level.
    static nvcom::ComPtr<IDvImageReport> image(int width, int height, uint8_t grey) {
        nvcom::ComPtr<IDvCycleReport> rec = ivtest::reportOf(ivtest::plainRecord(width, height, grey));
        nvcom::ComPtr<IDvImageReport> img;
        if (rec) rec->get_ReportImage(img.put());
        EXPECT_TRUE(img);
        return img;
    }

    QPointer<frmHisto> m_form;
};

bool hasColour(const QImage& img, QColor c) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == c) return true;
    return false;
}

}  // namespace

TEST_F(HistoWindow, CaptionsFromTheProgramsTexts) {
    EXPECT_EQ(m_form->Caption(), "Histogram And Statistics");
    const char* const captions[][2] = {{"capHighPeak", "High Peak:"}, {"capLowPeak", "Low Peak:"},
                                       {"capMean", "Mean:"},          {"capMedian", "Median:"},
                                       {"capStdDev", "StdDev:"},      {"capMinMax", "Min/Max:"}};
    for (const auto& c : captions) EXPECT_EQ(label(c[0]), c[1]) << c[0];
}

// A uniform region: one red bar up to just under the top of a scale of 10100, the grid in green.
TEST_F(HistoWindow, UniformRegionShowsOneBarAndItsFigures) {
    auto roi = SearchArea::Create();
    roi->MoveHandleTo(0, 10, 20);
    roi->MoveHandleTo(2, 110, 120);
    m_form->UpdateHistogram(roi.get(), image(660, 494, 128).get());
    EXPECT_EQ(label("lblHiPeak"), "010000");
    EXPECT_EQ(label("lblLowPeak"), "000255");
    EXPECT_EQ(label("lblMean"), "128.000");
    EXPECT_EQ(label("lblMedian"), "128");
    EXPECT_EQ(label("lblStdDev"), ".000");
    EXPECT_EQ(label("lblMinMax"), "128 / 128");
    EXPECT_EQ(m_form->figures().scaleMax, 10100);

    const QImage bars = formstest::shot(picture("picHisto"), "histo_bars.png");
    EXPECT_TRUE(hasColour(bars, QColor(255, 0, 0))) << "level 128 is even: red";
    EXPECT_FALSE(hasColour(bars, QColor(0, 0, 255))) << "no odd level counts";
    EXPECT_TRUE(hasColour(bars, QColor(0, 255, 0))) << "the grid";
    const int x = static_cast<int>(bars.width() * 128.5 / 256);
    EXPECT_EQ(bars.pixelColor(x, bars.height() * 45 / 100), QColor(255, 0, 0)) << "the bar rises from the bottom";
    EXPECT_NE(bars.pixelColor(x + 3, bars.height() * 45 / 100), QColor(255, 0, 0)) << "one level wide";
    formstest::shot(m_form, "histo_window.png");
}

// A region below a half-height image counts nothing; one without width clears the pictures and
// keeps the other figures.
TEST_F(HistoWindow, OffImageThenZeroWidth) {
    auto roi = SearchArea::Create();
    roi->MoveHandleTo(2, 200, 400);
    roi->MoveHandleTo(0, 100, 300);
    auto img = image(330, 247, 60);
    m_form->UpdateHistogram(roi.get(), img.get());
    EXPECT_EQ(label("lblHiPeak"), "000000");
    EXPECT_EQ(label("lblLowPeak"), "000255");
    EXPECT_EQ(label("lblMedian"), "-001");
    EXPECT_EQ(label("lblMinMax"), "-001 / -001");
    EXPECT_EQ(m_form->figures().scaleMax, 100);
    EXPECT_FALSE(hasColour(formstest::shot(picture("picHisto")), QColor(255, 0, 0))) << "no bar rises";

    // The corner of a new object pulled onto its untouched 300/300 corner's column: no width.
    auto flat = SearchArea::Create();
    flat->MoveHandleTo(0, 300, 150);
    ASSERT_EQ(flat->Left(), flat->Right());
    m_form->UpdateHistogram(flat.get(), img.get());
    EXPECT_EQ(label("lblMean"), ".000");
    EXPECT_EQ(label("lblStdDev"), ".000");
    EXPECT_EQ(label("lblMinMax"), "-001 / 000");
    EXPECT_EQ(label("lblHiPeak"), "000000");
    for (const char* name : {"picHisto", "picVscale", "picHscale"}) {
        const QImage img2 = formstest::shot(picture(name));
        const QColor face = img2.pixelColor(img2.width() / 2, img2.height() / 2);
        EXPECT_EQ(face, nvforms::ToQColor(0x8000000F)) << name << " cleared to the button face";
    }
}

TEST_F(HistoWindow, UserCloseHidesAndProgramCloseCloses) {
    int closings = 0;
    QObject::connect(m_form, &frmHisto::Closing, [&] { ++closings; });
    m_form->close();  // the title bar's close
    EXPECT_EQ(closings, 1);
    EXPECT_TRUE(m_form->IsLoaded());
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_TRUE(m_form->Unload());
    EXPECT_EQ(closings, 2);
    EXPECT_FALSE(m_form->IsLoaded());
}

// The level axis prints its numbers apart from each other: at the window's design size each of
// "0" to "240" starts at its level and ends before the next one's, so no two run together; a
// window made narrow leaves numbers out instead of printing them over each other.
TEST_F(HistoWindow, LevelNumbersStandApart) {
    auto roi = SearchArea::Create();
    roi->MoveHandleTo(0, 10, 20);
    roi->MoveHandleTo(2, 110, 120);
    const auto img = image(660, 494, 128);
    m_form->UpdateHistogram(roi.get(), img.get());
    const QImage axis = formstest::shot(picture("picHscale"), "histo_level_axis.png");
    // Ink: the dark pixels of the numbers, inside the box's sunken border.
    constexpr int kBorder = 2, kDark = 128;
    auto dark = [](const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < kDark; };
    auto inkIn = [&](int from, int to) {
        for (int x = std::max(0, from); x < std::min(to, axis.width()); ++x)
            for (int y = kBorder; y < axis.height() - kBorder; ++y)
                if (dark(axis, x, y)) return true;
        return false;
    };
    auto columnOf = [&](int level) { return level * axis.width() / 256; };
    for (int level = 0; level < 256; level += 16) {
        SCOPED_TRACE(level);
        EXPECT_TRUE(inkIn(columnOf(level), columnOf(level) + 4)) << "the number starts at its level";
        if (level + 16 < 256) EXPECT_FALSE(inkIn(columnOf(level + 16) - 2, columnOf(level + 16))) << "a gap before the next";
    }

    m_form->setWidth(m_form->Width() / 2);
    m_form->UpdateHistogram(roi.get(), img.get());
    const QImage narrow = formstest::shot(picture("picHscale"));
    bool gapAfterEachRun = true;
    int run = 0;
    for (int x = 0; x < narrow.width(); ++x) {
        bool ink = false;
        for (int y = kBorder; y < narrow.height() - kBorder && !ink; ++y) ink = dark(narrow, x, y);
        run = ink ? run + 1 : 0;
        if (run > narrow.width() / 3) gapAfterEachRun = false;
    }
    EXPECT_TRUE(gapAfterEachRun) << "numbers printed over each other make one long run of ink";
}
