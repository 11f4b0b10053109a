// The picture box: a container that shows a picture and what code draws on it. Drawing (Line,
// Print, PaintPicture) is in the box's scale, twips from the top left of its inside until code sets
// ScaleLeft, ScaleTop, ScaleWidth or ScaleHeight (a user scale, kept when the box is resized).
// With AutoRedraw the drawing goes into a persistent picture and survives every repaint; without
// it the box raises Paint whenever it must be drawn again (and at Refresh), and the Paint handler
// draws.
#pragma once

#include <QImage>
#include <optional>

#include "forms/control.h"

namespace nvforms {

enum ScaleModeConstants { vbUser = 0, vbTwips = 1, vbPixels = 3 };

// What Line draws between its two corners: a line, a box (Line ... B) or a filled box (Line ... BF).
enum class LineKind { Line, Box, FilledBox };

class PictureBox : public Control {
    Q_OBJECT
public:
    PictureBox(QWidget* parent, const QString& name);

    // The picture shown at the top left of the inside, under whatever is drawn.
    QImage Picture() const { return m_picture; }
    void setPicture(const QImage& picture);
    // On: the box takes the size of its picture (and border).
    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool on);
    int BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(int style);
    bool AutoRedraw() const { return m_autoRedraw; }
    void setAutoRedraw(bool on);

    // The scale: vbTwips (the default), vbPixels, or vbUser once a scale value is set. A scale width
    // or height of 0 raises run-time error 380 and leaves the scale as it was.
    int ScaleMode() const { return m_scaleMode; }
    void setScaleMode(int mode);
    double ScaleLeft() const;
    void setScaleLeft(double v);
    double ScaleTop() const;
    void setScaleTop(double v);
    double ScaleWidth() const;
    void setScaleWidth(double v);
    double ScaleHeight() const;
    void setScaleHeight(double v);
    // Where the next Print goes, in the scale; Line leaves it at its second corner.
    double CurrentX() const { return m_currentX; }
    void setCurrentX(double x) { m_currentX = x; }
    double CurrentY() const { return m_currentY; }
    void setCurrentY(double y) { m_currentY = y; }

    // Clears the drawing to the back colour and the picture; CurrentX and CurrentY go to 0.
    void Cls();
    // From (x1, y1) to (x2, y2) in the fore colour unless a colour (OLE) is given. Boxes cover
    // the corners' rectangle, so boxes that share an edge tile without gap or overlap.
    void Line(double x1, double y1, double x2, double y2, std::optional<unsigned> oleColor = std::nullopt,
              LineKind kind = LineKind::Line);
    // Text in the fore colour and the box's font with its top left at (CurrentX, CurrentY); then
    // CurrentX goes back to ScaleLeft and CurrentY one line down.
    void Print(const QString& text);
    // The size text takes in the box's font, in the scale.
    double TextWidth(const QString& text) const;
    double TextHeight(const QString& text) const;
    // Draws a picture at (x, y) scaled to width x height, in the scale (negative: its own size).
    void PaintPicture(const QImage& picture, double x, double y, double width = -1, double height = -1);
    // Draws the box again now: without AutoRedraw it clears and raises Paint before returning.
    void Refresh();
    void setBackColor(unsigned oleColor) override;
    // What the inside of the box shows now (back colour, picture, drawing).
    QImage canvas() const { return m_image; }

signals:
    void Click();
    void Paint();

protected:
    Control* createSibling(QWidget* parent, const QString& name) const override;
    void copyPropertiesTo(Control& other) const override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    struct Scale {
        double left, top, width, height;
    };
    int border() const { return m_borderStyle == vbFixedSingle ? 1 : 0; }
    QSize insideSize() const;
    Scale scale() const;
    void toUserScale();
    QPointF toPixels(double x, double y) const;
    QColor backColor() const;
    QColor drawColor(std::optional<unsigned> oleColor) const;
    // A fresh inside: the back colour and the picture.
    void clearImage();
    // The drawing sized to the inside, keeping what it holds.
    void fitImage();
    // Without AutoRedraw: a fresh inside, then Paint to draw on it.
    void redraw();
    // Something was drawn: shown at the next paint (the one running when Paint draws).
    void changed();
    void fitToPicture();

    QImage m_picture;
    QImage m_image;
    Scale m_user{0, 0, 1, 1};
    double m_currentX = 0;
    double m_currentY = 0;
    int m_scaleMode = vbTwips;
    int m_borderStyle = vbFixedSingle;
    bool m_autoSize = false;
    bool m_autoRedraw = false;
    bool m_inPaint = false;
    bool m_stale = true;  // without AutoRedraw: the next paint draws afresh and raises Paint
};

}  // namespace nvforms
