#include "imageview/framepicture.h"

#include <algorithm>
#include <cstring>

namespace tamsynui {

namespace {

bool sameColors(const std::vector<nvcom::PaletteEntry>& kept, const nvcom::DibSectionInfo& dib) {
    const UINT n = std::min<UINT>(dib.colorCount, nvcom::kMaxPaletteEntries);
    return kept.size() == n && (n == 0 || std::memcmp(kept.data(), dib.colors, n * sizeof(nvcom::PaletteEntry)) == 0);
}

// The source index of each destination column or row, nearest neighbour: the pixel under the
// centre of destination pixel i.
void nearest(std::vector<int>& at, int drawn, int source) {
    at.resize(static_cast<size_t>(drawn));
    for (int i = 0; i < drawn; ++i) {
        const int64_t s = ((2 * int64_t{i} + 1) * source) / (2 * int64_t{drawn});
        at[static_cast<size_t>(i)] = static_cast<int>(std::min<int64_t>(s, source - 1));
    }
}

}  // namespace

bool FramePictures::sameBitmap(const Kept& k, const FrameFacts& f, QSize drawn) {
    return k.picture.get() == f.picture.get() && k.bits == f.dib.bits && k.width == f.dib.width &&
           k.height == f.dib.height && k.pitch == f.dib.widthBytes && k.drawn == drawn && sameColors(k.colors, f.dib);
}

// Every drawn pixel takes the colour of the bitmap's pixel under its centre through the colour
// table (entries the table lacks are black), written into k.image, which has the drawn size.
void FramePictures::convert(Kept& k, const nvcom::DibSectionInfo& dib) {
    QRgb table[256];
    for (int i = 0; i < 256; ++i) table[i] = qRgb(0, 0, 0);
    for (UINT i = 0; i < dib.colorCount && i < 256; ++i)
        table[i] = qRgb(dib.colors[i].red, dib.colors[i].green, dib.colors[i].blue);
    const int w = k.drawn.width(), h = k.drawn.height();
    const bool sameSize = w == dib.width && h == dib.height;
    if (!sameSize) {
        nearest(m_columns, w, dib.width);
        nearest(m_rows, h, dib.height);
    }
    for (int y = 0; y < h; ++y) {
        const BYTE* src = dib.bits + static_cast<size_t>(sameSize ? y : m_rows[static_cast<size_t>(y)]) *
                                         static_cast<size_t>(dib.widthBytes);
        auto* out = reinterpret_cast<QRgb*>(k.image.scanLine(y));
        if (sameSize) {
            for (int x = 0; x < w; ++x) out[x] = table[src[x]];
        } else {
            for (int x = 0; x < w; ++x) out[x] = table[src[m_columns[static_cast<size_t>(x)]]];
        }
    }
}

QImage FramePictures::picture(const FrameFacts& f, QSize drawn) {
    if (!f.hasBitmap || drawn.isEmpty()) return QImage();
    for (Kept& k : m_kept) {
        if (!sameBitmap(k, f, drawn)) continue;
        k.used = true;
        return k.image;
    }
    // A new picture: into the memory of one of the same size that this paint has not asked for
    // (the record it showed has given way), so records of one size need no new memory.
    Kept* k = nullptr;
    for (Kept& old : m_kept) {
        if (!old.used && old.drawn == drawn && old.image.isDetached()) {
            k = &old;
            break;
        }
    }
    if (!k) {
        QImage image(drawn, QImage::Format_RGB32);
        if (image.isNull()) return image;
        m_kept.push_back(Kept());
        k = &m_kept.back();
        k->image = std::move(image);
        k->drawn = drawn;
    }
    k->picture = f.picture;
    k->bits = f.dib.bits;
    k->width = f.dib.width;
    k->height = f.dib.height;
    k->pitch = f.dib.widthBytes;
    k->colors.assign(f.dib.colors, f.dib.colors + std::min<UINT>(f.dib.colorCount, nvcom::kMaxPaletteEntries));
    k->used = true;
    convert(*k, f.dib);
    return k->image;
}

void FramePictures::beginPaint() {
    for (Kept& k : m_kept) k.used = false;
}

void FramePictures::endPaint() {
    m_kept.erase(std::remove_if(m_kept.begin(), m_kept.end(), [](const Kept& k) { return !k.used; }), m_kept.end());
}

}  // namespace tamsynui
