#include "forms/imagelist.h"

#include <QPainter>

#include "forms/qtcolor.h"

namespace nvforms {
namespace {

// QPixmap and QImage alike: cleared to transparent, drawn on, the painter ended before the picture
// is handed on.
template <class Surface>
Surface drawnOn(Surface surface, Antialias edges, const PictureDrawing& draw) {
    surface.fill(Qt::transparent);
    QPainter p(&surface);
    if (edges == Antialias::On) p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.end();
    return surface;
}

}  // namespace

QPixmap DrawnPixmap(int pixels, Antialias edges, const PictureDrawing& draw) {
    return drawnOn(QPixmap(pixels, pixels), edges, draw);
}

QImage DrawnImage(int pixels, Antialias edges, const PictureDrawing& draw) {
    return drawnOn(QImage(pixels, pixels, QImage::Format_ARGB32), edges, draw);
}

QPixmap ListImage::disabledPicture() const {
    // Grey by luminance, pulled halfway to white so it reads as unavailable on a button face;
    // transparency is kept.
    QImage img = m_picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int grey = 128 + qGray(line[x]) / 2;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    return QPixmap::fromImage(img);
}

ListImage* ListImages::Add(int position, const QString& key, const QImage& picture) {
    if (picture.isNull()) return nullptr;
    const QPixmap ready = m_owner->prepare(picture);
    ListImage* added = m_list.add(position, key, [&] { return std::make_unique<ListImage>(0, key, ready); });
    if (added) emit m_owner->changed();
    return added;
}

ListImage* ListImages::Add(int position, const QString& key, const QPixmap& picture) {
    return Add(position, key, picture.toImage());
}

ListImage* ListImages::Add(int position, const QString& key, const QString& fileName) {
    // No name is no picture; Qt would otherwise try to open it and print a warning about it.
    if (fileName.isEmpty()) return nullptr;
    return Add(position, key, QImage(fileName));
}

bool ListImages::Remove(const KeyOrIndex& which) {
    if (!m_list.take(which)) return false;
    emit m_owner->changed();
    return true;
}

void ListImages::Clear() {
    m_list.clear();
    emit m_owner->changed();
}

ImageList::ImageList(QWidget* parent) : QWidget(parent), m_images(this) {
    hide();
}

QPixmap ImageList::prepare(const QImage& picture) {
    if (m_width <= 0) m_width = picture.width();
    if (m_height <= 0) m_height = picture.height();
    QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    if (img.width() != m_width || img.height() != m_height)
        img = img.scaled(m_width, m_height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (m_useMask) {
        const QRgb mask = ToQColor(m_maskColor).rgb();
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if ((line[x] & 0x00FFFFFF) == (mask & 0x00FFFFFF)) line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return QPixmap::fromImage(img);
}

}  // namespace nvforms
