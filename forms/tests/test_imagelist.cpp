/*
 * Checks a keyed picture list and two helpers that draw on a transparent ground, by reading single
 * pixels back. The list tests follow one path: build a fresh list, set its size or mask colour
 * where the case needs it, add plain-coloured pictures, then fetch one by key or position and turn
 * it into a QImage, whose alpha can be read. The drawing test runs one shape through both helpers
 * and compares points whose coverage is known from geometry. No test depends on another having
 * run.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>

#include "forms/imagelist.h"
#include "forms/tests/forms_testing.h"

using namespace nvforms;
using namespace formstest;

namespace {

TEST(ImageList, PicturesByKeyOrPositionFromImagesPixmapsAndFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("back.png");
    ASSERT_TRUE(solid(Qt::yellow).save(file));

    ImageList list;
    list.setObjectName("imlToolbarIcons");
    auto& images = list.ListImages();
    // Position 0 appends, while a position from 1 inserts there: Back, Forward, then Save at 1
    // gives Save, Back, Forward, so Back ends up at 2.
    ASSERT_NE(images.Add(0, "Back", file), nullptr);
    ASSERT_NE(images.Add(0, "Forward", QPixmap::fromImage(solid(Qt::cyan))), nullptr);
    ASSERT_NE(images.Add(1, "Save", solid(Qt::magenta)), nullptr);
    EXPECT_EQ(images.Count(), 3);
    EXPECT_EQ(images("Back")->Index(), 2);
    EXPECT_EQ(images(1)->Key(), "Save");
    EXPECT_EQ(images("Back")->Picture().toImage().pixelColor(8, 8), QColor(Qt::yellow));

    // Each row breaks one rule and is valid otherwise, so a null result can only come from the
    // rule it names.
    struct Refused {
        const char* name;
        int position;
        QString key;
        QString file;
    } refused[] = {
        {"key taken", 0, "Back", file},
        {"file missing", 0, "Gone", dir.filePath("none.png")},
        {"position past the end", 5, "Far", file},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(images.Add(r.position, r.key, r.file), nullptr);
    }
    // No file name: refused without Qt's "QFSFileEngine::open: No file name specified".
    static QStringList warnings;
    // The handler is a plain function pointer, so its lambda cannot capture and the list has to be
    // static. It then outlives the test, and a repeated run must start with it empty.
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings.append(text); });
    EXPECT_EQ(images.Add(0, "Nameless", QString()), nullptr);
    // Put back before the check, so that later messages reach the usual handler again.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    // Still three: a refused Add leaves no entry behind.
    EXPECT_EQ(images.Count(), 3);
    EXPECT_TRUE(images.Remove("Save"));
    EXPECT_EQ(images("Back")->Index(), 1);
    EXPECT_EQ(images("Save"), nullptr);
}

TEST(ImageList, FirstPictureFixesTheSizeAndOthersAreScaled) {
    ImageList list;
    list.ListImages().Add(0, "a", solid(Qt::red, 16, 16));
    // 32x24 is stored as 16x16, so the proportions are not kept.
    list.ListImages().Add(0, "b", solid(Qt::blue, 32, 24));
    EXPECT_EQ(list.ImageWidth(), 16);
    EXPECT_EQ(list.ImageHeight(), 16);
    EXPECT_EQ(list.ListImages()("b")->Picture().size(), QSize(16, 16));

    ImageList sized;
    // A size set before the first Add wins over that picture's own, which is scaled up from 16 to
    // 32.
    sized.setImageWidth(32);
    sized.setImageHeight(32);
    sized.ListImages().Add(0, "a", solid(Qt::red, 16, 16));
    EXPECT_EQ(sized.ListImages()(1)->Picture().size(), QSize(32, 32));
}

TEST(ImageList, MaskColourBecomesTransparentOnlyWhileUsed) {
    QImage picture = solid(QColor(255, 0, 255));
    // The one pixel that differs from the mask colour must stay opaque in each case.
    picture.setPixelColor(8, 8, Qt::black);
    struct Case {
        const char* name;
        bool useMask;
        uint32_t maskColour;  // 0x00BBGGRR
        int wantAlphaAtEdge;
    } cases[] = {
        {"magenta masked", true, 0x00FF00FF, 0},
        {"mask off", false, 0x00FF00FF, 255},
        {"other mask colour", true, 0x00C0C0C0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageList list;
        list.setUseMaskColor(c.useMask);
        list.setMaskColor(c.maskColour);
        list.ListImages().Add(0, "p", picture);
        const QImage stored = list.ListImages()("p")->Picture().toImage();
        EXPECT_EQ(stored.pixelColor(0, 0).alpha(), c.wantAlphaAtEdge);
        EXPECT_EQ(stored.pixelColor(8, 8), QColor(Qt::black));
    }
}

TEST(ImageList, DisabledPictureIsALightGreyKeepingTransparency) {
    ImageList list;
    // setUseMaskColor is not called, so the clear pixel expected at (0, 0) relies on the mask
    // being in use by default.
    list.setMaskColor(0x00FFFFFF);
    QImage picture = solid(Qt::white);
    picture.setPixelColor(4, 4, QColor(0, 0, 0));
    picture.setPixelColor(5, 5, QColor(255, 0, 0));
    list.ListImages().Add(0, "p", picture);
    const QImage grey = list.ListImages()("p")->disabledPicture().toImage();
    EXPECT_EQ(grey.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(grey.pixelColor(4, 4), QColor(128, 128, 128));
    // qGray weighs red 11/32, so 255 gives 87, half of that is 43, and the result is 171. Black
    // gives 128, the darkest grey possible.
    const int red = 128 + qGray(qRgb(255, 0, 0)) / 2;
    EXPECT_EQ(grey.pixelColor(5, 5), QColor(red, red, red));
}

// A red triangle whose long side runs corner to corner across the pixel grid, drawn by each of the
// two helpers with smoothing on and off: clear outside, solid inside, and partly covered pixels on
// the slanted side only when smoothing is on.
TEST(DrawnPicture, TransparentAroundTheDrawingAndSmoothEdgesOnlyWhenAsked) {
    constexpr int kPixels = 20;
    const PictureDrawing triangle = [](QPainter& p) {
        // The default pen would add a black outline and cover pixels beyond the corners.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::red);
        const QPointF corners[] = {{2, 2}, {18, 2}, {2, 18}};
        p.drawPolygon(corners, 3);
    };
    struct Case {
        const char* name;
        bool asImage;
        Antialias edges;
    } cases[] = {
        {"pixmap, smooth", false, Antialias::On},
        {"pixmap, sharp", false, Antialias::Off},
        {"image, smooth", true, Antialias::On},
        {"image, sharp", true, Antialias::Off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage drawn = c.asImage ? DrawnImage(kPixels, c.edges, triangle)
                                       : DrawnPixmap(kPixels, c.edges, triangle).toImage();
        // Fatal, because the pixel reads below need coordinates inside the image.
        ASSERT_EQ(drawn.size(), QSize(kPixels, kPixels));
        // Only the image helper's format is checked, as what a pixmap converts to can depend on
        // the platform.
        if (c.asImage) {
            EXPECT_EQ(drawn.format(), QImage::Format_ARGB32);
        }
        for (const QPoint outside : {QPoint(0, 0), QPoint(19, 0), QPoint(0, 19), QPoint(15, 15), QPoint(19, 19)})
            EXPECT_EQ(drawn.pixelColor(outside).alpha(), 0) << outside.x() << "," << outside.y();
        for (const QPoint inside : {QPoint(3, 3), QPoint(8, 8), QPoint(14, 3), QPoint(3, 14)})
            EXPECT_EQ(drawn.pixelColor(inside), QColor(Qt::red)) << inside.x() << "," << inside.y();
        bool partlyCovered = false;
        for (int x = 0; x < kPixels; ++x) {
            // The long side is the line x + y = 20. Pixel (x, 19 - x) has its centre on it, for
            // example (5.5, 14.5), so smoothing leaves it about half covered. The pixels at both
            // ends of this diagonal lie outside the triangle, hence one partial pixel is enough.
            const int alpha = drawn.pixelColor(x, kPixels - 1 - x).alpha();
            partlyCovered = partlyCovered || (alpha > 0 && alpha < 255);
        }
        EXPECT_EQ(partlyCovered, c.edges == Antialias::On);
    }
}

}  // namespace
