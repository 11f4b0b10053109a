// The report toolbar: the latest report is shown at the next tick (a stream faster than the tick
// is shown at every tick, not starved), a rebinding shows "<NOT CONNECTED>", the passed/failed
// colours, the heartbeat of a serial camera, and the two layouts of the size toggle. Time is a
// stepped clock; the focus moves through the real coordinator to simulated cameras.
#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include "kit/reporttoolbar.h"
#include "kit/tests/access_testing.h"
#include "kit/tests/reportviews_testing.h"
#include "forms/buttons.h"
#include "forms/core/manualclock.h"
#include "forms/core/twips.h"
#include "forms/labels.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/forms_testing.h"
#include "forms/timer.h"
#include "testsupport/privatenet.h"

namespace {

using zelkit::ReportToolbar;

class ReportToolbarTest : public rvtest::ReportViewTest {
protected:
    void SetUp() override {
        rvtest::ReportViewTest::SetUp();
        nvforms::setClock(&m_clock);
    }
    void TearDown() override { nvforms::setClock(nullptr); }

    // A report whose cycle count names it.
    static nvforms::ComRef numbered(int n, bool passed = true) {
        camsim::CycleRecord r = rvtest::distinctRecord();
        r.CountCycle = n;
        r.CountDecodes = n - 1;
        r.DecodePassed = passed ? 1 : 0;
        r.TimeDecode = 7;
        r.TimeCycle = 9;
        r.setDecodeData("CODE-" + std::to_string(n));
        return nvforms::ComRef(rvtest::reportOf(r).get());
    }
    static std::string caption(const nvforms::Label* l) { return l->Caption().toStdString(); }

    nvforms::ManualClock m_clock;
    nvforms::ScriptedPrompter m_prompts;
};

TEST_F(ReportToolbarTest, TenReportsBeforeATickShowTheTenth) {
    ReportToolbar bar;
    std::vector<nvforms::ComRef> reports;
    for (int n = 1; n <= 10; ++n) reports.push_back(numbered(n));
    for (int n = 1; n <= 10; ++n) {
        bar.m_conn_OnNewRecord(reports[size_t(n - 1)]);
        if (n % 2 == 0) m_clock.advance(1);  // ten reports within 5 ms
    }
    EXPECT_EQ(caption(bar.Total), "");
    m_clock.advance(5);
    EXPECT_EQ(caption(bar.Total), "10");
    EXPECT_EQ(caption(bar.Pass), "9");
    EXPECT_EQ(caption(bar.Fail), "1");
    EXPECT_EQ(caption(bar.Info), "CODE-10");
    EXPECT_EQ(caption(bar.DecTime), "7");
    EXPECT_EQ(caption(bar.CycleTime), "9");
    EXPECT_FALSE(bar.ReportTimer->Enabled());
}

// Reports every 3 ms: each tick shows the latest report received before it. A report arriving
// while the tick is pending must not push it back, or nothing would ever be shown.
TEST_F(ReportToolbarTest, AStreamFasterThanTheTickIsShownAtEveryTick) {
    ReportToolbar bar;
    std::vector<nvforms::ComRef> reports;
    for (int n = 1; n <= 40; ++n) reports.push_back(numbered(n));
    std::vector<std::string> shown;
    int latest = 0;
    for (int t = 0; t < 120; ++t) {
        if (t % 3 == 0 && latest < 40) bar.m_conn_OnNewRecord(reports[size_t(latest++)]);
        const std::string before = caption(bar.Total);
        m_clock.advance(1);
        const std::string now = caption(bar.Total);
        if (now != before) {
            shown.push_back(now);
            EXPECT_EQ(now, std::to_string(latest)) << "at " << t;
        }
    }
    EXPECT_GE(shown.size(), 10u);
    EXPECT_LT(shown.size(), 40u);
    EXPECT_EQ(shown.back(), "40");
}

TEST_F(ReportToolbarTest, PassedAndFailedColours) {
    struct Case {
        bool passed;
        unsigned infoText, passLabel, pass, failLabel, fail;
    };
    const Case cases[] = {
        {true, 0x000000, 0x00FF00, 0x80FF80, 0x8000000F, 0xC0C0FF},
        {false, 0x0000FF, 0x8000000F, 0xC0FFC0, 0x0000FF, 0x8080FF},
        {true, 0x000000, 0x00FF00, 0x80FF80, 0x8000000F, 0xC0C0FF},
    };
    ReportToolbar bar;
    for (const Case& c : cases) {
        bar.m_conn_OnNewRecord(numbered(3, c.passed));
        m_clock.advance(10);
        EXPECT_EQ(bar.Info->ForeColor(), c.infoText) << c.passed;
        EXPECT_EQ(bar.PassLabel->BackColor(), c.passLabel) << c.passed;
        EXPECT_EQ(bar.Pass->BackColor(), c.pass) << c.passed;
        EXPECT_EQ(bar.FailLabel->BackColor(), c.failLabel) << c.passed;
        EXPECT_EQ(bar.Fail->BackColor(), c.fail) << c.passed;
    }
}

// Every rebinding (here: the focus moving to a network camera and away) shows "<NOT CONNECTED>" in
// red and empties the values until the next report; the report waiting for the tick is dropped.
TEST_F(ReportToolbarTest, ARebindingShowsNotConnected) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(accesstest::cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    auto coord = accesstest::coordinator();
    ReportToolbar bar;
    for (const char* focus : {"127.0.0.2", ""}) {
        bar.m_conn_OnNewRecord(numbered(5));
        m_clock.advance(10);
        ASSERT_EQ(caption(bar.Total), "5");
        bar.m_conn_OnNewRecord(numbered(6));
        ASSERT_EQ(accesstest::focus(coord.get(), focus), S_OK);
        EXPECT_EQ(caption(bar.Info), "<NOT CONNECTED>") << focus;
        EXPECT_EQ(bar.Info->ForeColor(), 0x0000FFu) << focus;
        for (const nvforms::Label* l : {bar.Total, bar.Pass, bar.Fail, bar.DecTime, bar.DecAve, bar.CycleTime})
            EXPECT_EQ(caption(l), "") << focus << " " << l->objectName().toStdString();
        EXPECT_EQ(bar.lastReport(), nullptr);
        EXPECT_FALSE(bar.HeartbeatTimer->Enabled());
        m_clock.advance(10);
        EXPECT_EQ(caption(bar.Total), "") << focus;
    }
}

// On a serial camera the counters follow the device every 500 ms; a report shows its decoded text
// in black and leaves the counters to the heartbeat.
TEST_F(ReportToolbarTest, ASerialCameraShowsTheDevicesCountersAtEachHeartbeat) {
    TEST_PRIVATE_NETWORK();
    if (!testsupport::haveProgram("socat")) GTEST_SKIP() << "socat is not installed";
    testsupport::TempDir dir;
    camsim::Camera cam(accesstest::serialCamera("SERCAM", 3, dir));
    std::string error;
    ASSERT_TRUE(cam.start(&error)) << error;
    ASSERT_TRUE(accesstest::offerAsPort(cam, 3));
    auto coord = accesstest::coordinator();
    ReportToolbar bar;
    ASSERT_EQ(accesstest::focus(coord.get(), "COM3:"), S_OK);
    ASSERT_TRUE(bar.HeartbeatTimer->Enabled());
    EXPECT_EQ(bar.HeartbeatTimer->Interval(), 500);
    EXPECT_EQ(caption(bar.Total), "");
    m_clock.advance(499);
    EXPECT_EQ(caption(bar.Total), "");
    m_clock.advance(1);
    nvcom::ComPtr<IDvDevice> device;
    ASSERT_EQ(bar.connection()->get_Device(device.put()), S_OK);
    ASSERT_TRUE(device);
    LONG cycles = -1, passed = -1;
    device->get_CountCycle(&cycles);
    device->get_CountPassed(&passed);
    EXPECT_EQ(caption(bar.Total), std::to_string(cycles));
    EXPECT_EQ(caption(bar.Pass), std::to_string(passed));
    EXPECT_EQ(caption(bar.Fail), std::to_string(std::int64_t{cycles} - passed));
    bar.m_conn_OnNewRecord(numbered(77, false));
    m_clock.advance(10);
    EXPECT_EQ(caption(bar.Info), "CODE-77");
    EXPECT_EQ(bar.Info->ForeColor(), 0x000000u);
    EXPECT_EQ(caption(bar.Total), std::to_string(cycles));  // not the report's 77
    EXPECT_EQ(bar.FailLabel->BackColor(), 0x8000000Fu);
    EXPECT_EQ(bar.Fail->BackColor(), 0xC0C0FFu);
    ASSERT_EQ(accesstest::focus(coord.get(), ""), S_OK);
    EXPECT_FALSE(bar.HeartbeatTimer->Enabled());
}

TEST_F(ReportToolbarTest, TogglingTwiceReturnsToTheContractedLayout) {
    ReportToolbar bar;
    bar.resize(700, bar.height());
    bar.show();
    int recalc = 0;
    QObject::connect(&bar, &ReportToolbar::RecalcLayout, [&recalc] { ++recalc; });
    const auto captionsShown = [&] {
        int n = 0;
        for (const nvforms::Label* l :
             {bar.TotalLabel, bar.PassLabel, bar.FailLabel, bar.DecTimeLabel, bar.DecAveLabel, bar.CycleLabel})
            n += l->Visible();
        return n;
    };
    // Contracted: one row as high as Total, Info 10 pixels right of Fail up to 15 pixels short of the edge.
    EXPECT_TRUE(bar.contracted());
    EXPECT_EQ(bar.togglePicture(), "expand");
    EXPECT_EQ(bar.height(), nvforms::TwipsToPixelsY(315));
    EXPECT_EQ(captionsShown(), 0);
    EXPECT_EQ(bar.Total->Top(), 0);
    EXPECT_EQ(bar.Total->Left(), 375);
    EXPECT_EQ(bar.Pass->Left(), 375 + 1275);
    EXPECT_EQ(bar.Info->Left(), 375 + 3 * 1275 + 150);
    EXPECT_EQ(bar.Info->Width(), 700 * 15 - bar.Info->Left() - 225);

    bar.SizeToggle->press();
    EXPECT_FALSE(bar.contracted());
    EXPECT_EQ(bar.togglePicture(), "contract");
    EXPECT_EQ(captionsShown(), 6);
    EXPECT_EQ(bar.Total->Top(), 255);
    // each value under its caption, at the caption's column
    EXPECT_EQ(bar.Total->Left(), bar.TotalLabel->Left());
    EXPECT_EQ(bar.Pass->Left(), bar.PassLabel->Left());
    EXPECT_EQ(bar.Fail->Left(), bar.FailLabel->Left());
    EXPECT_EQ(bar.Pass->Left(), 1620);
    EXPECT_EQ(bar.Info->Height(), 1155 + 90);
    EXPECT_EQ(bar.height(), nvforms::TwipsToPixelsY(1155 + 90 + 90));
    formstest::shot(&bar, "reporttoolbar_expanded.png");

    bar.SizeToggle->press();
    EXPECT_EQ(recalc, 2);
    EXPECT_TRUE(bar.contracted());
    EXPECT_EQ(bar.togglePicture(), "expand");
    EXPECT_EQ(bar.height(), nvforms::TwipsToPixelsY(315));
    EXPECT_EQ(captionsShown(), 0);
    EXPECT_EQ(bar.Total->Top(), 0);
}

TEST_F(ReportToolbarTest, RendersTheCountersInTheirColours) {
    ReportToolbar bar;
    bar.resize(700, bar.height());
    bar.m_conn_OnNewRecord(numbered(12, false));
    m_clock.advance(10);
    const QImage img = formstest::shot(&bar, "reporttoolbar_failed.png");
    const QRect fail = bar.Fail->geometry();
    EXPECT_TRUE(formstest::near(img.pixelColor(fail.left() + 2, fail.center().y()), QColor(255, 128, 128)));
    EXPECT_TRUE(formstest::anyPixelNear(img, bar.Info->geometry(), QColor(255, 0, 0), 60));
}

}  // namespace
