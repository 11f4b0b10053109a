// The report views against a camera streaming 640 x 480 reports flat out: the toolbar, the kit
// image view and the terminal (reports shown) run the real event loop and clock for 10 s; the
// terminal's pane stays within its line bound. At each tick the toolbar shows the
// latest report received before it, and it shows fewer times than reports arrive; every 100th
// report, held by a probe, has no other holder once the views are gone (nothing kept or leaked).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "kit/kitimageview.h"
#include "kit/reporttoolbar.h"
#include "kit/terminal.h"
#include "kit/tests/access_testing.h"
#include "kit/tests/reportviews_testing.h"
#include "kit/eventadaptor.h"
#include "forms/eventloop.h"
#include "forms/labels.h"
#include "forms/qtclock.h"
#include "forms/terminalpane.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/timer.h"
#include "testsupport/privatenet.h"

namespace {

constexpr int kRunMs = 10000;
constexpr long kProbeEvery = 100;

class ReportViewsLive : public rvtest::ReportViewTest {
protected:
    void SetUp() override {
        rvtest::ReportViewTest::SetUp();
        nvforms::InstallEventLoopBridge();
        nvforms::setClock(&m_clock);
    }
    void TearDown() override {
        nvforms::setClock(nullptr);
        nvforms::RemoveEventLoopBridge();
    }
    nvforms::QtClock m_clock;
};

// Only the probe holds the report.
bool soleHolder(IDvCycleReport* r) {
    r->AddRef();
    return r->Release() == 1;
}

TEST_F(ReportViewsLive, TheViewsKeepUpWithAFlatOutStream) {
    TEST_PRIVATE_NETWORK();
    camsim::CameraConfig cfg = accesstest::cameraAt("127.0.0.2", "CAM-LIVE");
    cfg.record = camsim::sampleRecord(camsim::kVerifyNone, 640, 480);
    cfg.record.FormattedOutputEnabled = 1;  // the terminal prints each report's formatted text
    cfg.record.setFormattedData("LIVE");
    cfg.reportRate = -1;  // flat out
    camsim::Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    nvforms::ScriptedPrompter prompts;
    auto coord = accesstest::coordinator();
    auto bar = std::make_unique<zelkit::ReportToolbar>();
    auto view = std::make_unique<zelkit::ImageView>();
    auto terminal = std::make_unique<zelkit::Terminal>();  // reports shown, as it starts
    bar->resize(700, bar->height());
    view->resize(320, 240);

    // The probe sinks the toolbar's wrapper after the toolbar, so it sees each report right after
    // the toolbar did, and nothing runs between the two.
    zelkit::EventAdaptor probe;
    std::string latest;
    long received = 0;
    std::vector<nvcom::ComPtr<IDvCycleReport>> held;
    QObject::connect(&probe, &zelkit::EventAdaptor::event, [&](int id, const QVariantList& args) {
        if (id != zelkit::DISPID_OnNewRecord || args.isEmpty()) return;
        nvcom::ComPtr<IDvCycleReport> report;
        const nvforms::ComRef object = qvariant_cast<nvforms::ComRef>(args.at(0));
        if (!object || FAILED(object->QueryInterface(IDvCycleReport::IID_, report.putVoid()))) return;
        LONG cycle = 0;
        report->get_CountCycle(&cycle);
        latest = std::to_string(cycle);
        if (++received % kProbeEvery == 0) held.push_back(report);
    });
    ASSERT_EQ(probe.advise(bar->connection(), IID___ReportConnection), S_OK);
    long ticks = 0;
    std::vector<std::string> stale;  // "shown / latest" of each tick that showed an older report
    QObject::connect(bar->ReportTimer, &nvforms::TimerControl::Timer, [&] {
        ++ticks;
        const std::string shown = bar->Total->Caption().toStdString();
        if (shown != latest) stale.push_back(shown + " / " + latest);
    });

    ASSERT_EQ(accesstest::focus(coord.get(), "127.0.0.2"), S_OK);
    QEventLoop loop;
    QTimer::singleShot(kRunMs, &loop, &QEventLoop::quit);
    loop.exec();

    cam.setReportRate(0);
    // read before the focus goes: a reset empties the pane
    const auto* pane = terminal->findChild<nvforms::TerminalPane*>(QStringLiteral("ctlMsg"));
    ASSERT_NE(pane, nullptr);
    const int terminalLines = pane->LineCount();
    ASSERT_EQ(accesstest::focus(coord.get(), ""), S_OK);
    probe.unadvise();
    terminal.reset();
    view.reset();
    bar.reset();
    std::printf("%ld reports received, %ld shown by the toolbar\n", received, ticks);
    EXPECT_GT(ticks, 0);
    EXPECT_LT(ticks, received);
    EXPECT_GT(terminalLines, 0);
    EXPECT_LE(terminalLines, zelkit::Terminal::kPaneLineLimit);
    EXPECT_TRUE(stale.empty()) << stale.size() << " ticks showed an older report, first " << stale.front();
    ASSERT_FALSE(held.empty());
    // Reports still in flight when the views went are let go as the queue drains.
    const bool alone = testsupport::pumpUntil(
        [&] {
            QCoreApplication::processEvents();
            for (const auto& r : held)
                if (!soleHolder(r.get())) return false;
            return true;
        },
        accesstest::kWait);
    EXPECT_TRUE(alone);
    for (size_t i = 0; i < held.size(); ++i) EXPECT_TRUE(soleHolder(held[i].get())) << "probe " << i;
}

}  // namespace
