// The printer as the programs use it: how many printers there are, the page size, pictures
// printed one to a page, scaled to fit, and pictures drawn at a place and size of the page.
// Programs run on the system's default printer; tests install a fake (testing/fakes.h) or print
// into a PDF file.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <memory>

namespace nvforms {

class Printer {
public:
    virtual ~Printer() = default;
    // How many printers the system offers (0: nothing can be printed).
    virtual int PrinterCount() const = 0;
    // The page in twips.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Puts the picture on a page of its own, as large as the printable area allows without
    // changing its proportions, centred. False when there is no printer or it refused the page.
    virtual bool PrintPicture(const QImage& picture) = 0;
    // Draws the picture on the current page (the first drawing after EndDoc starts one) with its
    // top left at (x, y) and scaled to width x height, all in twips. False when there is no
    // printer or it refused the page.
    virtual bool PaintPicture(const QImage& picture, int x, int y, int width, int height) = 0;
    // Sends the pages printed since the last EndDoc as one document. False when there were none
    // or the printer failed.
    virtual bool EndDoc() = 0;
};

// Where a picture of the given size goes in an area: the largest rectangle of its proportions that
// fits, centred. An empty picture or area gives an empty rectangle.
QRect fitPictureToPage(const QSize& picture, const QRect& area);

// The size a picture of the given size (twips) is printed at on a page (twips): its own when it
// fits, else the largest of its proportions that fits, rounded to whole twips.
QSize pictureSizeOnPage(const QSize& picture, const QSize& page);

// The process's printer: the system's default printer until another is installed.
Printer& printer();
// Installs a printer (nullptr: back to the system one); returns the one installed before. The
// caller keeps it alive while installed.
Printer* setPrinter(Printer* p);

// A printer that writes its documents into a PDF file (it counts as the one printer there is).
std::unique_ptr<Printer> makePdfPrinter(const QString& path);

}  // namespace nvforms
