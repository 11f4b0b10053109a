// The pictures of the frames on show, ready to copy: each record's 8-bit bitmap is converted to
// screen pixels through its colour table and scaled (nearest neighbour) to its drawn size once, so
// a repaint of the same record (a drawing object dragged, the cursor read-out, the frame-rate text)
// copies it instead of converting and scaling the bitmap again. The picture of a new record takes
// the memory of the one it replaces on the screen.
#pragma once
#include <QImage>
#include <QSize>

#include <vector>

#include "imageview/framefacts.h"

namespace tamsynui {

class FramePictures {
public:
    // The picture of f at the drawn size: the one kept from an earlier paint when it is the same
    // bitmap (the same picture object, bits, geometry and colour table) at that size, else a new
    // conversion (into the memory of a kept picture of that size not asked for in this paint, when
    // there is one). Null when f has no bitmap or the size is empty.
    QImage picture(const FrameFacts& f, QSize drawn);
    // Marks the start of a paint; pictures not asked for since go at the next endPaint, so only
    // what is on show is kept.
    void beginPaint();
    void endPaint();
    void clear() { m_kept.clear(); }
    size_t kept() const { return m_kept.size(); }

private:
    struct Kept {
        nvcom::ComPtr<IPictureDisp> picture;  // holds the bitmap the key names
        const BYTE* bits = nullptr;
        LONG width = 0, height = 0, pitch = 0;
        std::vector<nvcom::PaletteEntry> colors;
        QSize drawn;
        QImage image;
        bool used = false;
    };
    static bool sameBitmap(const Kept& k, const FrameFacts& f, QSize drawn);
    void convert(Kept& k, const nvcom::DibSectionInfo& dib);

    std::vector<Kept> m_kept;
    std::vector<int> m_columns, m_rows;  // the bitmap's column and row of each drawn one
};

}  // namespace tamsynui
