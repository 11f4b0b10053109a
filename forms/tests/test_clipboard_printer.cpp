/*
 * Checks the clipboard and the printer through the accessors nvforms::clipboard() and
 * nvforms::printer(), and the arithmetic that places a picture on a page. A fake takes over its
 * accessor from construction to destruction, so a test acts through the accessor and reads the
 * outcome from the fake object. Printed pages stay open until EndDoc turns them into one document.
 * Pictures are made in pixels, while places and sizes on a page are in twips, 1440 to the inch.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "forms/clipboard.h"
#include "forms/printer.h"
#include "forms/testing/fakes.h"
#include "testsupport/testsupport.h"

namespace {

// QImage leaves the pixels of a new image uninitialised, so the fill is what makes two pictures
// comparable.
QImage picture(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(Clipboard, SystemClipboardHoldsThePictureUntilCleared) {
    const QImage shot = picture(64, 48, Qt::red);
    nvforms::clipboard().SetData(shot);
    const QImage back = nvforms::clipboard().GetData();
    // A null image has size 0 x 0, so this also stops the test when nothing came back.
    ASSERT_EQ(back.size(), shot.size());
    // QImage equality also compares the pixel format, and the clipboard may hand the picture back
    // in another one, hence the conversion first.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), shot);
    nvforms::clipboard().Clear();
    EXPECT_TRUE(nvforms::clipboard().GetData().isNull());
}

TEST(Clipboard, FakeStandsInWhileItLives) {
    nvforms::clipboard().SetData(picture(8, 8, Qt::blue));
    {
        nvforms::FakeClipboard fake;
        // The fake starts empty and does not show the blue picture held by the clipboard behind
        // it.
        EXPECT_TRUE(nvforms::clipboard().GetData().isNull());
        nvforms::clipboard().SetData(picture(4, 4, Qt::green));
        EXPECT_EQ(fake.GetData().size(), QSize(4, 4));
    }
    // With the fake gone the earlier clipboard answers again, still holding its 8 x 8 picture; the
    // 4 x 4 one went only to the fake.
    EXPECT_EQ(nvforms::clipboard().GetData().size(), QSize(8, 8));
}

// The placed rectangle is in the same coordinates as the area, so the area's own origin is part of
// it. An empty picture or area gives a default QRect.
struct FitCase {
    QSize picture;
    QRect area;
    QRect placed;
};

TEST(Printer, PictureFillsThePageKeepingItsProportions) {
    // First row: the full width 12240 gives a height of 12240 * 480 / 640 = 9180, and half of the
    // remaining 6660 is the top, 3330. Third row: a 500 square leaves 500 of the width, so the
    // left edge is 100 + 250 = 350.
    const FitCase cases[] = {
        {{640, 480}, {0, 0, 12240, 15840}, {0, 3330, 12240, 9180}},     // wide picture, tall page: centred
        {{480, 640}, {0, 0, 12240, 15840}, {180, 0, 11880, 15840}},     // tall picture fills the height
        {{100, 100}, {100, 200, 1000, 500}, {350, 200, 500, 500}},      // area not at the origin
        {{660, 494}, {0, 0, 660, 494}, {0, 0, 660, 494}},               // already the size
        {{0, 10}, {0, 0, 100, 100}, {}},                                // empty picture
        {{10, 10}, {0, 0, 0, 100}, {}},                                 // empty area
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height());
        EXPECT_EQ(nvforms::fitPictureToPage(c.picture, c.area), c.placed);
    }
}

TEST(Printer, FakeCollectsPagesIntoDocuments) {
    nvforms::FakePrinter fake;
    nvforms::Printer& p = nvforms::printer();
    ASSERT_EQ(&p, &fake);
    EXPECT_FALSE(p.EndDoc());  // nothing printed yet
    // A null picture is refused and adds no page, which is why the document below has two entries
    // and not three.
    EXPECT_FALSE(p.PrintPicture(QImage()));
    EXPECT_TRUE(p.PrintPicture(picture(640, 480, Qt::gray)));
    EXPECT_TRUE(p.PrintPicture(picture(480, 640, Qt::gray)));
    EXPECT_TRUE(p.EndDoc());
    ASSERT_EQ(fake.documents().size(), 1u);
    ASSERT_EQ(fake.documents()[0].size(), 2u);
    // The fake's page is 12240 x 15840, so this is the placement of the first fitting case above.
    EXPECT_EQ(fake.documents()[0][0].placement, QRect(0, 3330, 12240, 9180));
    EXPECT_TRUE(fake.openPages().empty());
}

TEST(Printer, NothingPrintsWithoutAPrinter) {
    // The argument is the number of printers the fake reports; with none, printing and ending a
    // document both fail.
    nvforms::FakePrinter none(0);
    EXPECT_EQ(nvforms::printer().PrinterCount(), 0);
    EXPECT_FALSE(nvforms::printer().PrintPicture(picture(10, 10, Qt::black)));
    EXPECT_FALSE(nvforms::printer().EndDoc());
    EXPECT_TRUE(none.documents().empty());
}

struct SizeCase {
    QSize picture;
    QSize page;
    QSize printed;
};

TEST(Printer, PictureKeepsItsOwnSizeUnlessThePageIsTooSmall) {
    // A picture is only ever shrunk here, by one factor for both sides: 16000 x 8000 becomes 12240
    // wide and 8000 * 12240 / 16000 = 6120 high. In the last row 1001 * 12000 / 15000 = 800.8
    // comes out as 801.
    const SizeCase cases[] = {
        {{9000, 6000}, {12240, 15840}, {9000, 6000}},     // fits: its own size
        {{12240, 15840}, {12240, 15840}, {12240, 15840}},  // exactly the page
        {{16000, 8000}, {12240, 15840}, {12240, 6120}},   // wider than the page: page width, proportions kept
        {{10000, 20000}, {12240, 15840}, {7920, 15840}},  // taller than the page
        {{15000, 1001}, {12000, 15840}, {12000, 801}},    // rounded to whole twips
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height());
        EXPECT_EQ(nvforms::pictureSizeOnPage(c.picture, c.page), c.printed);
    }
}

TEST(Printer, PaintPictureDrawsAtTheGivenPlaceAndSizeOnOnePage) {
    nvforms::FakePrinter fake;
    nvforms::Printer& p = nvforms::printer();
    const QImage window = picture(600, 400, Qt::gray);  // 9000 x 6000 twips at 15 twips a pixel
    const QSize own = nvforms::pictureSizeOnPage({9000, 6000}, {p.Width(), p.Height()});
    ASSERT_TRUE(p.PaintPicture(window, 0, 0, own.width(), own.height()));
    ASSERT_TRUE(p.EndDoc());
    const QImage wide = picture(1200, 400, Qt::gray);  // 18000 twips: wider than the page
    const QSize scaled = nvforms::pictureSizeOnPage({18000, 6000}, {p.Width(), p.Height()});
    ASSERT_TRUE(p.PaintPicture(wide, 0, 0, scaled.width(), scaled.height()));
    // Unlike PrintPicture, a second PaintPicture starts no new page; the page stays open until
    // EndDoc.
    ASSERT_TRUE(p.PaintPicture(window, 0, 8000, 3000, 2000));  // same page
    ASSERT_TRUE(p.EndDoc());
    ASSERT_EQ(fake.documents().size(), 2u);
    ASSERT_EQ(fake.documents()[0].size(), 1u);
    EXPECT_EQ(fake.documents()[0][0].placement, QRect(0, 0, 9000, 6000));
    // The document's entries are pictures, not pages: both paintings are listed, and the second
    // carries page index 0 as well.
    ASSERT_EQ(fake.documents()[1].size(), 2u);
    EXPECT_EQ(fake.documents()[1][0].placement, QRect(0, 0, 12240, 4080));
    EXPECT_EQ(fake.documents()[1][1].page, 0);
    EXPECT_EQ(fake.documents()[1][1].placement, QRect(0, 8000, 3000, 2000));
    // This fake is made while the first still lives, and the accessor goes to the newer one.
    nvforms::FakePrinter none(0);
    EXPECT_FALSE(nvforms::printer().PaintPicture(window, 0, 0, 9000, 6000));
}

TEST(Printer, PdfPrinterWritesOneDocumentOfTheRightPageSize) {
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("report.pdf"));
    auto pdf = nvforms::makePdfPrinter(path);
    EXPECT_EQ(pdf->PrinterCount(), 1);
    // A4 (595 x 842 points) or US Letter (612 x 792), whichever the locale prefers, in twips.
    const QSize page(pdf->Width(), pdf->Height());
    // A point is 20 twips, so 595 x 842 points are 11900 x 16840 twips.
    EXPECT_TRUE(page == QSize(11900, 16840) || page == QSize(12240, 15840)) << page.width() << "x" << page.height();
    ASSERT_TRUE(pdf->PrintPicture(picture(640, 480, Qt::red)));
    ASSERT_TRUE(pdf->PrintPicture(picture(640, 480, Qt::blue)));
    ASSERT_TRUE(pdf->PaintPicture(picture(64, 48, Qt::green), 1440, 1440, 960, 720));  // on the second page
    ASSERT_TRUE(pdf->EndDoc());
    // The document has just been ended and no page was started since, so there is nothing to end.
    EXPECT_FALSE(pdf->EndDoc());
    const std::string written = testsupport::readFile(path.toStdString());
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test of the file's first bytes.
    EXPECT_EQ(written.rfind("%PDF", 0), 0u);
    // The page tree of a PDF states its number of pages as Count; the painted picture must not
    // have added a third.
    EXPECT_NE(written.find("/Count 2"), std::string::npos);
}

}  // namespace
