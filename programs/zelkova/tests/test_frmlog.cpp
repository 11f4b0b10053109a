// The log window as the configuration-file loader uses it: a caption line, coloured lines that keep
// their colours, Clear, and a layout that follows the window's size.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "forms/core/twips.h"
#include "forms/tests/forms_testing.h"
#include "programs/zelkova/mainwindow/frmlog.h"
#include "programs/zelkova/tests/zelkova_windows_testing.h"

namespace {

using zelkova::frmLog;

// Colours are packed with red in the lowest byte, then green, then blue. 65535 is 0x00FFFF, red
// and green both full, which is the yellow QColor(255, 255, 0) searched for in the picture further
// down.
constexpr std::uint32_t kYellow = 65535;
constexpr std::uint32_t kRed = 255;
constexpr std::uint32_t kGreen = 0x00FF00;

// The defaulted comparison covers text and colour, so comparing two vectors of these checks
// content, colour, order and number of lines at once.
struct Line {
    std::string text;
    std::uint32_t colour;
    bool operator==(const Line&) const = default;
};

// Reads the lines back from the pane itself, not from what was passed to AddText. An empty pane
// gives an empty vector, which the check after Clear relies on.
std::vector<Line> linesOf(frmLog& log) {
    auto* pane = log.control<nvforms::TerminalPane>(QStringLiteral("m_log"));
    std::vector<Line> out;
    for (int i = 0; i < pane->LineCount(); ++i) out.push_back({pane->lineText(i).toStdString(), pane->lineColour(i)});
    return out;
}

class LogWindow : public zelkovatest::WindowsTest {};

TEST_F(LogWindow, LinesKeepTheirColoursUnderTheCaptionAndClearEmptiesThePane) {
    frmLog* log = zelkova::LoadLogWindow();
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->separateInstance());
    EXPECT_EQ(log->Caption().toStdString(), "Loading Corvane\u2122 Configuration File");
    EXPECT_EQ(log->control<nvforms::CommandButton>(QStringLiteral("btnOK"))->Caption(), "OK");
    log->SetCaption(QStringLiteral("Loading settings.ccf"));
    EXPECT_EQ(log->control<nvforms::Label>(QStringLiteral("lblCaption"))->Caption(), "Loading settings.ccf");
    log->Show();

    // Yellow comes back after red, so a colour that spread to earlier or later lines would show up
    // as a mismatch.
    const std::vector<Line> written = {{"TRIG C", kYellow}, {"!TRIG ERROR", kRed}, {"ILLUM 3", kYellow},
                                       {"done", kGreen}};
    for (const Line& l : written) log->AddText(QString::fromStdString(l.text), l.colour);
    EXPECT_EQ(linesOf(*log), written);
    const QImage shot = formstest::shot(log, "frmLog.png");
    auto* pane = log->control<nvforms::TerminalPane>(QStringLiteral("m_log"));
    // The picture is of the whole window, so the pane's rectangle is mapped to window coordinates.
    // Limiting the search to it keeps a matching colour elsewhere in the window from passing the
    // check.
    const QRect paneRect(pane->mapTo(log, QPoint(0, 0)), pane->size());
    for (QColor c : {QColor(255, 255, 0), QColor(255, 0, 0), QColor(0, 255, 0)})
        EXPECT_TRUE(formstest::anyPixelNear(shot, paneRect, c, 40)) << c.name().toStdString();

    log->Clear();
    EXPECT_TRUE(linesOf(*log).empty());
    log->AddText(QStringLiteral("again"), kRed);
    EXPECT_EQ(linesOf(*log), (std::vector<Line>{{"again", kRed}}));
}

// The caption box and the pane span the window, the pane just below the box and down to the OK
// button, which stands centred at the bottom, at any size.
TEST_F(LogWindow, LayoutFollowsTheWindowsSize) {
    frmLog* log = zelkova::LoadLogWindow();
    ASSERT_NE(log, nullptr);
    log->Show();
    auto* box = log->control<nvforms::PictureBox>(QStringLiteral("Picture1"));
    auto* pane = log->control<nvforms::TerminalPane>(QStringLiteral("m_log"));
    auto* ok = log->control<nvforms::CommandButton>(QStringLiteral("btnOK"));
    // The sizes grow and then shrink, so the layout has to follow in both directions. The checks
    // compare with the client area's own pixel size, not with these numbers.
    const std::pair<int, int> sizes[] = {{7200, 4800}, {9000, 6000}, {4500, 3000}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        log->setClientSize(w, h);
        QApplication::processEvents();
        const QWidget* client = log->clientArea();
        const QRect b = box->geometry(), p = pane->geometry(), o = ok->geometry();
        EXPECT_EQ(b.width(), client->width());
        EXPECT_EQ(p.left(), 0);
        EXPECT_EQ(p.width(), client->width());
        // QRect::bottom() is the last row inside the rectangle. For a box covering rows 0 to 39,
        // the pane may start at rows 41 to 48.
        EXPECT_GT(p.top(), b.bottom() + 1);
        EXPECT_LE(p.top(), b.bottom() + 1 + 8) << "a few pixels below the caption box";
        EXPECT_LT(p.bottom(), o.top());
        // A centred button has left + right within a pixel or so of the client width: 100 pixels
        // wide in 480, it spans 190 to 289, which sums to 479.
        EXPECT_LE(std::abs((o.left() + o.right()) - client->width()), 2) << "centred";
        EXPECT_LT(o.bottom(), client->height());
        EXPECT_GE(o.bottom(), client->height() - 8) << "at the bottom edge";
    }
    // The pointer is read after the press, so OK may unload the window but must not delete the
    // object at once.
    ok->press();
    EXPECT_FALSE(log->IsLoaded());
}

}  // namespace
