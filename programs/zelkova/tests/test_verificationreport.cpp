// The verification report window offscreen: records kept for the one-shot tick, the calibration
// status label, the size the grid asks for, and printing a picture of the window.
#include <gtest/gtest.h>

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "forms/controls.h"
#include "forms/core/clock.h"
#include "forms/core/manualclock.h"
#include "forms/testing/fakes.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/forms_testing.h"
#include "kit/tests/support/verifygrid_fakes.h"
#include "kit/verifygrid.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/tests/zelkova_windows_testing.h"
#include "programs/zelkova/verification/verificationreport.h"
#include "testsupport/testsupport.h"

namespace {

using zelkova::VerificationReport;

constexpr unsigned kGreen = 0x80FF80;
constexpr unsigned kRed = 0x8080FF;
// A window's size in twips is kept in whole pixels of the screen.
constexpr int kPixelTwips = 15;

// The light green of the status label as drawn (the style may shade it a little).
bool looksLightGreen(const QColor& c) {
    return std::abs(c.red() - 0x80) <= 12 && std::abs(c.green() - 0xFF) <= 12 && std::abs(c.blue() - 0x80) <= 12;
}

class VerificationReportTest : public zelkovatest::WindowsTest {
protected:
    void SetUp() override {
        nvforms::setClock(&m_clock);
        m_window = new VerificationReport();
        m_window->Show();
    }
    void TearDown() override {
        // The window is made here, not by name, so the runtime's list of loaded windows may not
        // hold it: it goes with the test either way.
        if (m_window) m_window->Unload();
        windowtest::qtPumpUntil([this] { return m_window.isNull(); }, 5000);
        delete m_window.data();
        zelkovatest::WindowsTest::TearDown();
        nvforms::setClock(nullptr);
    }

    // A record of the type whose exposure tells it apart, its reads logged.
    nvforms::ComRef record(std::int32_t type, std::int32_t exposure, std::shared_ptr<vgtest::ReadLog> log) {
        vgtest::FakeSetup setup = vgtest::Spread(type, 104600000);
        setup.exposure = exposure;
        nvcom::ComPtr<IDvCycleReport> report = vgtest::MakeFakeCycleReport(setup, std::move(log));
        return nvforms::ComRef(report.get());
    }

    zelkit::VerifyReportGrid* grid() const { return m_window->findChild<zelkit::VerifyReportGrid*>("VerifyReportGrid"); }
    nvforms::Label* label(const char* name) const { return m_window->control<nvforms::Label>(QString::fromLatin1(name)); }

    nvforms::ManualClock m_clock;
    QPointer<VerificationReport> m_window;
    nvforms::ScriptedPrompter m_prompts;
};

TEST_F(VerificationReportTest, OnlyTheLastRecordOfABurstReachesTheGridAtTheTick) {
    ASSERT_NE(grid(), nullptr);
    std::vector<std::shared_ptr<vgtest::ReadLog>> logs;
    for (int i = 0; i < 3; ++i) {
        logs.push_back(std::make_shared<vgtest::ReadLog>());
        m_window->m_rconn_OnNewRecord(record(1, 101 + i, logs.back()));
    }
    // Nothing is shown before the tick.
    EXPECT_TRUE(m_window->hasWaitingRecord());
    EXPECT_TRUE(label("lblCurrentTime")->Caption().isEmpty());
    for (const auto& log : logs) EXPECT_EQ(log->count(), 0);

    m_clock.advance(VerificationReport::kUpdateDelayMs);
    EXPECT_FALSE(m_window->hasWaitingRecord());
    EXPECT_EQ(logs[0]->count(), 0);
    EXPECT_EQ(logs[1]->count(), 0);
    EXPECT_GT(logs[2]->count(), 0);
    EXPECT_EQ(grid()->recordState().m_exposure, "103");
    EXPECT_EQ(grid()->visiblePage(), 0);
    const QRegularExpression timeText(
        QStringLiteral("^(January|February|March|April|May|June|July|August|September|October|November|December) "
                       "\\d\\d \\d{4}  \\d\\d:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(timeText.match(label("lblCurrentTime")->Caption()).hasMatch()) << label("lblCurrentTime")->Caption().toStdString();

    // A later tick without a record changes nothing.
    label("lblCurrentTime")->setCaption(QStringLiteral("kept"));
    m_clock.advance(1000);
    EXPECT_EQ(label("lblCurrentTime")->Caption(), QStringLiteral("kept"));
    formstest::shot(m_window, "zelkova_VerificationReport_record.png");
}

TEST_F(VerificationReportTest, StatusLabelFollowsTheProgramsCalibrationTextAtEachTick) {
    struct Case {
        const char* status;
        const char* shown;
        unsigned colour;
    };
    const Case cases[] = {{"", "Not Calibrated", kRed},
                          {"Not Calibrated", "Not Calibrated", kRed},
                          {"Calibrated : May 04 2026  10:11:12", "Calibrated : May 04 2026  10:11:12", kGreen},
                          {"Calibrated : ", "Calibrated : ", kGreen}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        zelkova::g_CalStatusText = c.status;
        m_window->m_rconn_OnNewRecord(record(1, 7, std::make_shared<vgtest::ReadLog>()));
        m_clock.advance(VerificationReport::kUpdateDelayMs);
        EXPECT_EQ(label("lblCalibrateStatus")->Caption().toStdString(), c.shown);
        EXPECT_EQ(label("lblCalibrateStatus")->BackColor(), c.colour);
    }
}

TEST_F(VerificationReportTest, ARecordSizesTheWindowOnlyInTheNormalState) {
    // The first record sizes the window for the page shown before it (the AIM page).
    const int aimHeight = grid()->GridHeight(), aimWidth = grid()->GridWidth();
    m_window->m_rconn_OnNewRecord(record(5, 7, std::make_shared<vgtest::ReadLog>()));
    EXPECT_NEAR(m_window->Height(), aimHeight + 1068, kPixelTwips);
    EXPECT_NEAR(m_window->Width(), aimWidth + 178, kPixelTwips);
    m_clock.advance(VerificationReport::kUpdateDelayMs);
    ASSERT_EQ(grid()->visiblePage(), 4);
    // The size catches up with the next record.
    m_window->m_rconn_OnNewRecord(record(5, 8, std::make_shared<vgtest::ReadLog>()));
    EXPECT_NEAR(m_window->Height(), grid()->GridHeight() + 1068, kPixelTwips);
    EXPECT_NEAR(m_window->Width(), grid()->GridWidth() + 178, kPixelTwips);
    m_clock.advance(VerificationReport::kUpdateDelayMs);

    for (int state : {nvforms::vbMaximized, nvforms::vbMinimized}) {
        SCOPED_TRACE(state);
        m_window->setWindowState(nvforms::vbNormal);
        m_window->Move(300, 300, 5000, 4000);
        m_window->setWindowState(state);
        const int width = m_window->Width(), height = m_window->Height();
        auto log = std::make_shared<vgtest::ReadLog>();
        m_window->m_rconn_OnNewRecord(record(1, 9, log));
        EXPECT_EQ(m_window->Width(), width);
        EXPECT_EQ(m_window->Height(), height);
        m_clock.advance(VerificationReport::kUpdateDelayMs);
        EXPECT_GT(log->count(), 0);  // the grid is still updated
    }
}

TEST_F(VerificationReportTest, PrintPutsTheWindowPictureOnTheClipboardAndOnOnePage) {
    zelkova::g_CalStatusText = "Calibrated : target 3";
    m_window->m_rconn_OnNewRecord(record(1, 7, std::make_shared<vgtest::ReadLog>()));
    m_clock.advance(VerificationReport::kUpdateDelayMs);
    auto* print = m_window->control<nvforms::CommandButton>(QStringLiteral("cmdPrintForm"));
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->Caption(), QStringLiteral("Print Form"));

    struct Case {
        const char* what;
        int windowWidth;
        int pageWidth;
    };
    const Case cases[] = {{"wider than the page", 12000, 9000}, {"narrower than the page", 8000, 9000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_window->Move(0, 0, c.windowWidth, 6000);
        nvforms::FakeClipboard board;
        board.SetData(QImage(4, 4, QImage::Format_RGB32));
        nvforms::FakePrinter printer(1, c.pageWidth, 12000);
        print->Click();
        const QImage expected = m_window->grab().toImage();
        EXPECT_EQ(board.GetData().size(), expected.size());
        ASSERT_EQ(printer.documents().size(), 1u);
        ASSERT_EQ(printer.documents()[0].size(), 1u);
        const nvforms::PrintedPage& page = printer.documents()[0][0];
        const int windowWidth = m_window->Width(), windowHeight = m_window->Height();
        const int width = std::min(windowWidth, c.pageWidth);
        EXPECT_EQ(page.placement,
                  QRect(0, 0, width, static_cast<int>(std::lround(static_cast<double>(windowHeight) * width / windowWidth))));
        // The page shows the status label on its light green.
        nvforms::Label* status = label("lblCalibrateStatus");
        const QPoint probe = status->mapTo(m_window, QPoint(3, status->height() / 2));
        EXPECT_TRUE(looksLightGreen(page.picture.pixelColor(probe))) << page.picture.pixelColor(probe).name().toStdString();
        EXPECT_TRUE(looksLightGreen(board.GetData().pixelColor(probe)));
        formstest::shot(m_window, "zelkova_VerificationReport_print.png");
    }
}

// Without a printer the box offers a PDF file instead; declined, nothing is printed, and the
// clipboard holds the picture either way.
TEST_F(VerificationReportTest, WithoutAPrinterTheBoxOffersAPdfAndTheClipboardHoldsThePicture) {
    const testsupport::TempDir dir;
    struct Case {
        const char* what;
        bool yes;
        bool chosen;  // a file named in the save dialog
    };
    const Case cases[] = {{"declined", false, false}, {"dialog cancelled", true, false}, {"saved", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file(std::string(c.what) + ".pdf");
        nvforms::FakeClipboard board;
        nvforms::FakePrinter printer(0);
        m_prompts.expectMessage(c.yes ? nvforms::vbYes : nvforms::vbNo)
            .title("No printer installed")
            .text("Cannot print if no printer is installed\r\n\r\nSave the page as a PDF file instead?")
            .style(nvforms::vbYesNo | nvforms::vbExclamation);
        if (c.yes && c.chosen) m_prompts.expectSaveFile(path).title("Save Page as PDF");
        if (c.yes && !c.chosen) m_prompts.expectCancel(nvforms::PromptKind::SaveFile);
        m_window->control<nvforms::CommandButton>(QStringLiteral("cmdPrintForm"))->Click();
        m_prompts.checkAllAsked();
        EXPECT_FALSE(board.GetData().isNull());
        EXPECT_EQ(board.GetData().size(), m_window->grab().size());
        EXPECT_TRUE(printer.documents().empty());
        // One page of PDF, holding the window's picture.
        const std::string pdf = testsupport::readFile(path);
        EXPECT_EQ(!pdf.empty(), c.chosen);
        if (!c.chosen) continue;
        EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
        std::size_t pages = 0;
        for (std::size_t at = pdf.find("/Type /Page\n"); at != std::string::npos; at = pdf.find("/Type /Page\n", at + 1))
            ++pages;
        EXPECT_EQ(pages, 1u);
        EXPECT_NE(pdf.find("/Subtype /Image"), std::string::npos);
    }
    const nvforms::AskedPrompt& save = m_prompts.asked().back();
    EXPECT_EQ(save.file.filter, "PDF Files (*.pdf)|*.pdf");
    EXPECT_EQ(save.file.defaultExt, "pdf");
}

}  // namespace
