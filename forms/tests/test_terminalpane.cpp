/*
 * Tests a read-only text pane that shows coloured lines, keeps a bounded number of them and
 * follows the newest one until the user scrolls away. Lines are added directly or through Invoke
 * with a dispatch identifier, and then read back as text, colour, pixels or position. Positions
 * depend on layout and scroll bars, which may settle only when events are handled, so the
 * scrolling tests process events before they measure. The fixture converts a line number into the
 * pane's own pixels for those checks.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTextLayout>
#include <QTextBlock>

#include <string>
#include <utility>
#include <vector>

#include "platform/com/bstr.h"
#include "forms/terminalpane.h"
#include "forms/tests/forms_testing.h"

using namespace nvforms;
using namespace formstest;

namespace {

// Packs red into the lowest byte, then green, then blue: rgb(255, 128, 0) is 0x000080FF.
constexpr uint32_t rgb(int r, int g, int b) {
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

// A pane on a shown form, which owns it. The pane is 200 pixels high, a size that the scrolling
// tests count on.
struct Pane {
    QWidget form;
    TerminalPane* pane = new TerminalPane(&form);
    Pane() {
        form.resize(420, 220);
        pane->setObjectName("ctlMsg");
        pane->setGeometry(10, 10, 400, 200);
        form.show();
    }
    // The band of line i in the pane's own pixels.
    QRect band(int i) const {
        // Blocks are numbered from 0. With wrapping on, the rectangle covers just the first row of
        // the line, where the cursor stands.
        QTextCursor at(pane->document()->findBlockByNumber(i));
        QRect r = pane->cursorRect(at);
        // cursorRect is relative to the viewport; this shift makes it relative to the pane, as the
        // images and the viewport's geometry are.
        r.translate(pane->viewport()->pos());
        return QRect(0, r.top(), pane->width(), r.height());
    }
};

TEST(TerminalPane, LineBoundDropsTheOldestLines) {
    struct Case {
        const char* name;
        int limit;
        int appended;
        int wantCount;
        const char* wantFirst;
    } cases[] = {
        {"under the bound", 5, 3, 3, "line 1"},
        {"at the bound", 5, 5, 5, "line 1"},
        {"past the bound", 5, 8, 5, "line 4"},
        {"bound of one", 1, 3, 1, "line 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pane p;
        EXPECT_EQ(p.pane->LineLimit(), 10000);
        p.pane->setLineLimit(c.limit);
        for (int i = 1; i <= c.appended; ++i) p.pane->AppendLine(QString("line %1").arg(i), rgb(0, 255, 0));
        EXPECT_EQ(p.pane->LineCount(), c.wantCount);
        EXPECT_EQ(p.pane->lineText(0), c.wantFirst);
        EXPECT_EQ(p.pane->lineText(c.wantCount - 1), QString("line %1").arg(c.appended));
    }
}

TEST(TerminalPane, LineBreaksInsideTheTextStartNewLines) {
    Pane p;
    EXPECT_EQ(p.pane->LineCount(), 0);
    p.pane->AppendLine("one\r\ntwo\rthree\nfour\r\n", rgb(255, 0, 0));
    // CR LF is one break, and CR or LF alone is one as well. The break at the end closes "four"
    // and adds no empty line after it.
    ASSERT_EQ(p.pane->LineCount(), 4);
    EXPECT_EQ(p.pane->lineText(3), "four");
    EXPECT_EQ(p.pane->lineColour(2), rgb(255, 0, 0));
    p.pane->AppendLine("", rgb(255, 0, 0));  // an empty text is an empty line
    EXPECT_EQ(p.pane->LineCount(), 5);
    // An empty QTextDocument still has one block, so the count has to tell a cleared pane from one
    // holding a single empty line.
    p.pane->Clear();
    EXPECT_EQ(p.pane->LineCount(), 0);
    p.pane->AppendLine("again", rgb(255, 0, 0));
    EXPECT_EQ(p.pane->LineCount(), 1);
}

TEST(TerminalPane, EachLineShowsInItsColour) {
    Pane p;
    const struct {
        const char* text;
        uint32_t colour;
        QColor want;
    } lines[] = {
        {"MMMM received from a serial camera", rgb(0, 255, 0), QColor(0, 255, 0)},
        {"MMMM sent to the camera", rgb(255, 255, 0), QColor(255, 255, 0)},
        {"MMMM failed cycle", rgb(255, 0, 0), QColor(255, 0, 0)},
        {"MMMM network line", rgb(255, 128, 0), QColor(255, 128, 0)},
    };
    for (const auto& l : lines) p.pane->AppendLine(l.text, l.colour);
    const QImage img = shot(p.pane, "commonctl_terminal.png");
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i].text);
        EXPECT_EQ(p.pane->lineColour(i), lines[i].colour);
        EXPECT_TRUE(anyPixelNear(img, p.band(i), lines[i].want, 10));
        // The band of a line must also be free of the other lines' colours, so a colour that
        // spreads to its neighbours is caught.
        for (int j = 0; j < 4; ++j)
            if (j != i && lines[j].want != lines[i].want)
                EXPECT_FALSE(anyPixelNear(img, p.band(i), lines[j].want, 10)) << "colour of line " << j;
    }
    // A point near the bottom, below the four lines, shows the background.
    EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() - 10), QColor(Qt::black));
}

TEST(TerminalPane, NewestLineStaysInView) {
    Pane p;
    for (int i = 1; i <= 200; ++i) p.pane->AppendLine(QString("line %1").arg(i), rgb(192, 192, 255));
    QApplication::processEvents();
    const QRect last = p.band(199);
    EXPECT_TRUE(p.pane->viewport()->geometry().intersects(last));
}

// A line wider than the pane brings the horizontal scroll bar, which takes a row of the view: the
// pane still follows every line after it, as each arrives with the window's messages handled,
// whatever the pane held when the wide line came (empty, partly full, just full, scrolling), also
// while the line bound drops the oldest lines (the wide one among them) as new ones come.
TEST(TerminalPane, FollowsNewLinesAfterALineWiderThanThePane) {
    // Roughly how many lines fit into the 200 pixels of the pane. Running up to three more than
    // that takes the pane from empty to already scrolling.
    const int rows = 200 / QFontMetrics(TerminalPane().font()).lineSpacing();
    std::vector<std::pair<int, int>> cases;  // lines before the wide one, line bound
    // At most rows + 104 lines are added, far below the default bound, so nothing is dropped
    // there. With a bound of 30 the wide line itself is dropped while the later ones arrive.
    for (int limit : {TerminalPane::kDefaultLineLimit, 30})
        for (int before = 0; before <= rows + 3; ++before) cases.emplace_back(before, limit);
    for (const auto& [before, limit] : cases) {
        SCOPED_TRACE(std::to_string(before) + " lines before, bound " + std::to_string(limit));
        Pane p;
        p.pane->setLineLimit(limit);
        for (int i = 1; i <= before; ++i) {
            p.pane->AppendLine(QString("line %1").arg(i), rgb(0, 255, 0));
            QApplication::processEvents();
        }
        p.pane->AppendLine(QString(300, QChar('W')), rgb(255, 255, 0));
        QApplication::processEvents();
        // The case means something only if the wide line really brought up the scroll bar, so it
        // stops here otherwise.
        ASSERT_TRUE(p.pane->horizontalScrollBar()->isVisible());
        for (int i = 1; i <= 100; ++i) {
            p.pane->AppendLine(QString("after %1").arg(i), rgb(0, 255, 0));
            QApplication::processEvents();
        }
        // The index depends on the bound: with 30 lines kept, the last one is 29.
        const int last = p.pane->LineCount() - 1;
        ASSERT_EQ(p.pane->lineText(last), "after 100");
        const QRect view = p.pane->viewport()->geometry(), band = p.band(last);
        // The whole line must be visible. Merely touching the view would also hold for a line half
        // covered by the scroll bar.
        EXPECT_TRUE(band.top() >= view.top() && band.bottom() <= view.bottom())
            << "last line at " << band.top() << "-" << band.bottom() << ", view " << view.top() << "-" << view.bottom();
    }
}

// Scrolled up, the pane stays where the user put it; scrolled back to the end, it follows again.
TEST(TerminalPane, StaysWhereTheUserScrolledUntilBackAtTheEnd) {
    Pane p;
    for (int i = 1; i <= 100; ++i) p.pane->AppendLine(QString("line %1").arg(i), rgb(0, 255, 0));
    QApplication::processEvents();
    QScrollBar* bar = p.pane->verticalScrollBar();
    // triggerAction moves the bar as a user's click on it would.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int held = bar->value();
    // Makes sure the pane has left the end; otherwise an unchanged value below would prove
    // nothing.
    ASSERT_LT(held, bar->maximum());
    for (int i = 1; i <= 20; ++i) p.pane->AppendLine(QString("more %1").arg(i), rgb(0, 255, 0));
    QApplication::processEvents();
    // 120 lines are within the default bound, so no line is dropped above the view and the same
    // value still means the same text.
    EXPECT_EQ(bar->value(), held);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    p.pane->AppendLine("newest", rgb(0, 255, 0));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(p.pane->viewport()->geometry().intersects(p.band(p.pane->LineCount() - 1)));
}

// Wrapping: a long line goes on in further rows and needs no horizontal scrolling.
TEST(TerminalPane, WrappedLinesNeedNoHorizontalScrolling) {
    Pane p;
    p.pane->setWrapLines(true);
    // 60 times five characters, 300 in all, is far wider than the pane.
    p.pane->AppendLine(QString("word ").repeated(60), rgb(0, 255, 0));
    QApplication::processEvents();
    EXPECT_FALSE(p.pane->horizontalScrollBar()->isVisible());
    EXPECT_GT(p.band(0).height(), 0);
    // Still one line of the pane, a single block, but laid out in more than one row.
    EXPECT_GT(p.pane->document()->findBlockByNumber(0).layout()->lineCount(), 1);
}

// --- by dispatch identifier ----------------------------------------------------------------------

TEST(TerminalPane, DispatchElevenClearsAndTwelveAppends) {
    Pane p;
    LONG colour = static_cast<LONG>(rgb(255, 192, 192));
    // Dispatch arguments are stored last to first: the text is args[1] and the colour args[0].
    nvcom::Variant args[2];
    // The single byte E9 has to arrive as the character U+00E9, so the text is converted from an
    // 8-bit code page and not read as UTF-8.
    args[1] = nvcom::Variant("frmMain : start \xE9");
    args[0].vt = VT_BYREF | VT_I4;  // the colour by reference
    args[0].plVal = &colour;
    DISPPARAMS params;
    params.rgvarg = args;
    params.cArgs = 2;
    ASSERT_EQ(p.pane->Invoke(TerminalPane::kDispidAppendLine, DISPATCH_METHOD, &params, nullptr), S_OK);
    // params points to args, so replacing an element is enough for the next call.
    args[0] = nvcom::Variant(LONG(rgb(0, 255, 0)));  // and by value
    ASSERT_EQ(p.pane->Invoke(TerminalPane::kDispidAppendLine, DISPATCH_METHOD, &params, nullptr), S_OK);
    ASSERT_EQ(p.pane->LineCount(), 2);
    EXPECT_EQ(p.pane->lineText(0), QString::fromUtf8("frmMain : start \u00E9"));
    EXPECT_EQ(p.pane->lineColour(0), rgb(255, 192, 192));
    EXPECT_EQ(p.pane->lineColour(1), rgb(0, 255, 0));

    // A string that is no number cannot become a colour. The call is refused before a line is
    // added, so the count stays at 2.
    args[0] = nvcom::Variant("not a colour");
    EXPECT_EQ(p.pane->Invoke(TerminalPane::kDispidAppendLine, DISPATCH_METHOD, &params, nullptr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(p.pane->LineCount(), 2);

    DISPPARAMS none{};
    EXPECT_EQ(p.pane->Invoke(TerminalPane::kDispidClear, DISPATCH_METHOD, &none, nullptr), S_OK);
    EXPECT_EQ(p.pane->LineCount(), 0);
    // An identifier that is neither of the two is reported as unknown.
    EXPECT_EQ(p.pane->Invoke(13, DISPATCH_METHOD, &none, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST(TerminalPane, ReadOnlyInTheMonospacedFamily) {
    Pane p;
    EXPECT_TRUE(p.pane->isReadOnly());
    // QFontInfo describes the font actually in use, not the one requested, so a substituted family
    // would be noticed here.
    EXPECT_EQ(QFontInfo(p.pane->font()).family(), "DejaVu Sans Mono");
    EXPECT_TRUE(QFontInfo(p.pane->font()).fixedPitch());
}

TEST(TerminalPane, FocusIsAnnounced) {
    Pane p;
    int focus = 0;
    QObject::connect(p.pane, &TerminalPane::GotFocus, [&] { ++focus; });
    // The event is sent straight to the pane, so the test does not depend on the window really
    // getting the focus.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(p.pane, &in);
    EXPECT_EQ(focus, 1);
}

}  // namespace
