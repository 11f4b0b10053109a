// ImageList: a keyed list of pictures of one size, the source of toolbar and grid pictures. It
// shows nothing itself (a hidden widget, so a form can own it by name like any control). Small
// pictures drawn in code are made here too (DrawnPixmap, DrawnImage).
#pragma once
#include <cstdint>
#include <functional>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "forms/keyedlist.h"

class QPainter;

namespace nvforms {

// Whether a drawn picture's edges are smoothed.
enum class Antialias : bool { Off, On };

// A small picture (a toolbar's, a button's, a window's icon) drawn on a transparent square of
// pixels x pixels: the painter handed to draw starts with the default pen, brush and font, and
// smooths edges only when asked. The pixmap is what buttons and picture lists take; the image
// (32-bit ARGB, not premultiplied) is for a picture kept or examined as an image.
using PictureDrawing = std::function<void(QPainter&)>;
QPixmap DrawnPixmap(int pixels, Antialias edges, const PictureDrawing& draw);
QImage DrawnImage(int pixels, Antialias edges, const PictureDrawing& draw);

class ListImage {
public:
    ListImage(int index, const QString& key, const QPixmap& picture) : m_index(index), m_key(key), m_picture(picture) {}
    int Index() const { return m_index; }
    const QString& Key() const { return m_key; }
    const QString& Tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }
    // The picture as stored (at the list's size, the mask colour made transparent).
    const QPixmap& Picture() const { return m_picture; }
    // The same picture greyed and lightened, as a disabled button shows it.
    QPixmap disabledPicture() const;

    void setIndex(int index) { m_index = index; }

private:
    int m_index;
    QString m_key;
    QString m_tag;
    QPixmap m_picture;
};

class ImageList;

class ListImages {
public:
    explicit ListImages(ImageList* owner) : m_owner(owner) {}
    int Count() const { return m_list.Count(); }
    // position 0 appends. Null when the key is taken, the position is outside 1..Count+1, or the
    // picture is empty (a file that does not load, or no file name: nothing is opened then).
    ListImage* Add(int position, const QString& key, const QImage& picture);
    ListImage* Add(int position, const QString& key, const QPixmap& picture);
    ListImage* Add(int position, const QString& key, const QString& fileName);
    ListImage* Item(const KeyOrIndex& which) const { return m_list.item(which); }
    ListImage* operator()(const KeyOrIndex& which) const { return m_list.item(which); }
    bool Remove(const KeyOrIndex& which);
    void Clear();

private:
    ImageList* m_owner;
    KeyedList<ListImage> m_list;
};

class ImageList : public QWidget {
    Q_OBJECT
public:
    explicit ImageList(QWidget* parent = nullptr);

    class ListImages& ListImages() { return m_images; }

    // Size of every picture in pixels; 0 until set or taken from the first picture added. A
    // picture of another size is scaled to it.
    int ImageWidth() const { return m_width; }
    int ImageHeight() const { return m_height; }
    void setImageWidth(int pixels) { m_width = pixels; }
    void setImageHeight(int pixels) { m_height = pixels; }

    // OLE colour (0x00BBGGRR) that becomes transparent in pictures added while UseMaskColor is on.
    uint32_t MaskColor() const { return m_maskColor; }
    void setMaskColor(uint32_t oleColour) { m_maskColor = oleColour; }
    bool UseMaskColor() const { return m_useMask; }
    void setUseMaskColor(bool on) { m_useMask = on; }

    // A picture made ready for the list: sized and masked (the first picture fixes the size).
    QPixmap prepare(const QImage& picture);

signals:
    // The pictures changed (added, removed): users repaint.
    void changed();

private:
    class ListImages m_images;
    int m_width = 0;
    int m_height = 0;
    uint32_t m_maskColor = 0x00C0C0C0;
    bool m_useMask = true;
};

}  // namespace nvforms
