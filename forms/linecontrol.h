// The line control: a line between two points of its container, given in twips. It takes no input
// and raises no events; its points stay as set (hosts read them to place other controls), and it
// draws in BorderColor, BorderWidth pixels wide.
#pragma once

#include "forms/control.h"

namespace nvforms {

// How a line is drawn: solid, or one of the broken patterns; 0 (vbTransparent) draws nothing.
enum LineBorderStyleConstants { vbBSSolid = 1, vbBSDash = 2, vbBSDot = 3, vbBSDashDot = 4 };

class Line : public Control {
    Q_OBJECT
public:
    Line(QWidget* parent, const QString& name);

    int X1() const { return m_x1; }
    int Y1() const { return m_y1; }
    int X2() const { return m_x2; }
    int Y2() const { return m_y2; }
    void setX1(int twips);
    void setY1(int twips);
    void setX2(int twips);
    void setY2(int twips);
    // Both points at once.
    void setPoints(int x1, int y1, int x2, int y2);
    // OLE colour; black until set.
    unsigned BorderColor() const { return m_color; }
    void setBorderColor(unsigned oleColor);
    // Pixels, at least 1.
    int BorderWidth() const { return m_width; }
    void setBorderWidth(int pixels);
    int BorderStyle() const { return m_style; }
    void setBorderStyle(int style);

protected:
    Control* createSibling(QWidget* parent, const QString& name) const override;
    void copyPropertiesTo(Control& other) const override;
    void paintEvent(QPaintEvent* e) override;

private:
    // The widget covers the line's pixels and its width around them.
    void place();
    QPoint start() const;
    QPoint end() const;

    int m_x1 = 0;
    int m_y1 = 0;
    int m_x2 = 0;
    int m_y2 = 0;
    unsigned m_color = 0;
    int m_width = 1;
    int m_style = vbBSSolid;
};

}  // namespace nvforms
