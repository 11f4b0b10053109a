/*
 * Puts each fake in place of what was in use in its constructor and puts that back in its
 * destructor, so nested fakes must end in reverse order. The printer collects pictures until
 * EndDoc() moves them into a finished document and counts pages afresh.
 */
#include "forms/testing/fakes.h"

#include <utility>

namespace nvforms {

FakeClipboard::FakeClipboard() : m_before(setClipboard(this)) {}

FakeClipboard::~FakeClipboard() { setClipboard(m_before); }

FakePrinter::FakePrinter(int printerCount, int widthTwips, int heightTwips)
    : m_before(setPrinter(this)), m_count(printerCount), m_width(widthTwips), m_height(heightTwips) {}

FakePrinter::~FakePrinter() { setPrinter(m_before); }

bool FakePrinter::PrintPicture(const QImage& picture) {
    if (m_count == 0 || picture.isNull()) return false;
    m_open.push_back({picture, fitPictureToPage(picture.size(), QRect(0, 0, m_width, m_height)), m_pages++});
    return true;
}

bool FakePrinter::PaintPicture(const QImage& picture, int x, int y, int width, int height) {
    if (m_count == 0 || picture.isNull()) return false;
    if (m_pages == 0) m_pages = 1;
    // m_pages counts the pages begun, so the open one is m_pages - 1: PrintPicture, PaintPicture,
    // PrintPicture give pages 0, 0 and 1.
    m_open.push_back({picture, QRect(x, y, width, height), m_pages - 1});
    return true;
}

bool FakePrinter::EndDoc() {
    if (m_open.empty()) return false;
    m_documents.push_back(std::move(m_open));
    m_open.clear();
    m_pages = 0;
    return true;
}

}  // namespace nvforms
