/*
 * Prints pictures through Qt, on the system printer or into a PDF file, and works out how a
 * picture fits a page. One painter stays open on the printer from the first drawing until EndDoc,
 * so its state decides whether a call starts a document or continues one. printer() hands out the
 * installed printer, else the system one.
 */
#include "forms/printer.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cmath>

namespace nvforms {
namespace {

constexpr double kTwipsPerPoint = 20.0;

class QtPrinter final : public Printer {
public:
    QtPrinter() = default;
    explicit QtPrinter(const QString& pdfPath) : m_toFile(true) {
        m_printer.setOutputFormat(QPrinter::PdfFormat);
        m_printer.setOutputFileName(pdfPath);
    }
    // Ending the painter here finishes a document that was never closed with EndDoc.
    ~QtPrinter() override {
        if (m_painter.isActive()) m_painter.end();
    }

    int PrinterCount() const override {
        return m_toFile ? 1 : static_cast<int>(QPrinterInfo::availablePrinters().size());
    }
    int Width() const override { return toTwips(m_printer.pageLayout().fullRect(QPageLayout::Point).width()); }
    int Height() const override { return toTwips(m_printer.pageLayout().fullRect(QPageLayout::Point).height()); }

    bool PrintPicture(const QImage& picture) override {
        if (PrinterCount() == 0 || picture.isNull()) return false;
        if (!m_painter.isActive()) {
            // Beginning the painter already opens the first page, so newPage() is only for later
            // pictures.
            if (!m_painter.begin(&m_printer)) return false;
        } else if (!m_printer.newPage()) {
            return false;
        }
        const QRect area = m_printer.pageLayout().paintRectPixels(m_printer.resolution());
        // The target starts at (0, 0) because the painter's origin is the corner of the printable
        // area, not of the paper.
        const QRect target = fitPictureToPage(picture.size(), QRect(QPoint(0, 0), area.size()));
        m_painter.drawImage(target, picture);
        return true;
    }

    bool PaintPicture(const QImage& picture, int x, int y, int w, int h) override {
        if (PrinterCount() == 0 || picture.isNull()) return false;
        if (!m_painter.isActive() && !m_painter.begin(&m_printer)) return false;
        // 1440 twips make an inch: at 600 dots per inch, 720 twips become 300 pixels.
        const double perTwip = m_printer.resolution() / 1440.0;
        m_painter.drawImage(QRectF(x * perTwip, y * perTwip, w * perTwip, h * perTwip), picture);
        return true;
    }

    bool EndDoc() override { return m_painter.isActive() && m_painter.end(); }

private:
    static int toTwips(double points) { return static_cast<int>(std::lround(points * kTwipsPerPoint)); }

    QPrinter m_printer{QPrinter::HighResolution};
    // Declared after m_printer so that it is destroyed first, while its device still exists.
    QPainter m_painter;
    bool m_toFile = false;
};

Printer* g_printer = nullptr;

}  // namespace

QRect fitPictureToPage(const QSize& picture, const QRect& area) {
    if (picture.isEmpty() || area.isEmpty()) return {};
    const QSize size = picture.scaled(area.size(), Qt::KeepAspectRatio);
    // Half the spare room goes on each side: a 400 x 200 picture in a 1000 x 1000 area becomes
    // 1000 x 500 at (0, 250).
    const QPoint origin(area.left() + (area.width() - size.width()) / 2,
                        area.top() + (area.height() - size.height()) / 2);
    return {origin, size};
}

QSize pictureSizeOnPage(const QSize& picture, const QSize& page) {
    if (picture.width() <= page.width() && picture.height() <= page.height()) return picture;
    // Keeps zero sizes out of the divisions below.
    if (picture.isEmpty() || page.isEmpty()) return {};
    // The tighter side decides: 20000 x 10000 on a 10000 x 15000 page gives min(0.5, 1.5), so
    // 10000 x 5000.
    const double factor = std::min(double(page.width()) / picture.width(), double(page.height()) / picture.height());
    return {static_cast<int>(std::lround(picture.width() * factor)),
            static_cast<int>(std::lround(picture.height() * factor))};
}

Printer& printer() {
    // Kept to the end of the process: a printer must not be torn down after the application.
    static QtPrinter* system = new QtPrinter;
    return g_printer ? *g_printer : *system;
}

Printer* setPrinter(Printer* p) {
    Printer* before = g_printer;
    g_printer = p;
    return before;
}

std::unique_ptr<Printer> makePdfPrinter(const QString& path) { return std::make_unique<QtPrinter>(path); }

}  // namespace nvforms
