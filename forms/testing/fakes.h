// Stand-ins for the clipboard and the printer in tests: each installs itself while it lives and
// keeps what the code under test gave it, so a test checks the picture copied or the pages printed
// without touching the desktop's clipboard or a real printer.
#pragma once

#include <QImage>
#include <QRect>

#include <vector>

#include "forms/clipboard.h"
#include "forms/printer.h"

namespace nvforms {

class FakeClipboard final : public Clipboard {
public:
    FakeClipboard();
    ~FakeClipboard() override;
    FakeClipboard(const FakeClipboard&) = delete;
    FakeClipboard& operator=(const FakeClipboard&) = delete;

    void Clear() override { m_picture = QImage(); }
    void SetData(const QImage& picture) override { m_picture = picture; }
    QImage GetData() const override { return m_picture; }

private:
    Clipboard* m_before;
    QImage m_picture;
};

// A printed picture and where it was put on its page, in twips. PrintPicture starts a page of its
// own for each; PaintPicture draws on the page that is open (starting one when none is).
struct PrintedPage {
    QImage picture;
    QRect placement;
    int page = 0;  // 0 for the first page of its document
};

// The page is the whole printable area. Default: one printer, US Letter (8.5 x 11 inches).
class FakePrinter final : public Printer {
public:
    explicit FakePrinter(int printerCount = 1, int widthTwips = 12240, int heightTwips = 15840);
    ~FakePrinter() override;
    FakePrinter(const FakePrinter&) = delete;
    FakePrinter& operator=(const FakePrinter&) = delete;

    int PrinterCount() const override { return m_count; }
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    bool PrintPicture(const QImage& picture) override;
    bool PaintPicture(const QImage& picture, int x, int y, int width, int height) override;
    bool EndDoc() override;

    // Documents sent by EndDoc, in order, and the pictures printed since the last one.
    const std::vector<std::vector<PrintedPage>>& documents() const { return m_documents; }
    const std::vector<PrintedPage>& openPages() const { return m_open; }

private:
    Printer* m_before;
    int m_count;
    int m_width;
    int m_height;
    std::vector<PrintedPage> m_open;
    int m_pages = 0;  // pages begun in the open document
    std::vector<std::vector<PrintedPage>> m_documents;
};

}  // namespace nvforms
