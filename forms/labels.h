// Controls that show rather than take input: the label, the frame (a captioned container) and the
// picture box (a container with a picture and a canvas that Cls clears and PaintPicture draws on).
#pragma once

#include <QImage>

#include "forms/control.h"

class QGroupBox;
class QLabel;

namespace nvforms {

enum AlignmentConstants { vbLeftJustify = 0, vbRightJustify = 1, vbCenter = 2 };
enum BackStyleConstants { vbTransparent = 0, vbOpaque = 1 };
enum BorderStyleConstants { vbBSNone = 0, vbFixedSingle = 1 };

class Label : public Control {
    Q_OBJECT
public:
    Label(QWidget* parent, const QString& name, const QString& caption = {});

    QString Caption() const;
    void setCaption(const QString& text);
    int Alignment() const { return m_alignment; }
    void setAlignment(int a);
    // On: the label takes the size of its caption whenever the caption or font changes.
    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool on);
    int BackStyle() const { return m_backStyle; }
    void setBackStyle(int style);
    int BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(int style);
    bool WordWrap() const;
    void setWordWrap(bool on);
    void setBackColor(unsigned oleColor) override;

signals:
    void Click();
    void DblClick();

protected:
    Control* createSibling(QWidget* parent, const QString& name) const override;
    void copyPropertiesTo(Control& other) const override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void fit();
    QLabel* m_label;
    int m_alignment = vbLeftJustify;
    bool m_autoSize = false;
    int m_backStyle = vbOpaque;
    int m_borderStyle = vbBSNone;
};

class Frame : public Control {
    Q_OBJECT
public:
    Frame(QWidget* parent, const QString& name, const QString& caption = {});
    QString Caption() const;
    void setCaption(const QString& text);
    QWidget* containerWidget() override;

protected:
    Control* createSibling(QWidget* parent, const QString& name) const override;
    void copyPropertiesTo(Control& other) const override;

private:
    QGroupBox* m_box;
};

class PictureBox : public Control {
    Q_OBJECT
public:
    PictureBox(QWidget* parent, const QString& name);

    // The picture shown at the top left, under whatever was painted.
    QImage Picture() const { return m_picture; }
    void setPicture(const QImage& picture);
    int BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(int style);
    // Clears what was painted to the back colour.
    void Cls();
    // Draws a picture at (x, y) in twips, scaled to width x height twips (negative: its own size).
    void PaintPicture(const QImage& picture, int x, int y, int width = -1, int height = -1);
    void setBackColor(unsigned oleColor) override;
    // What the box shows (back colour, picture, painting), at its current size.
    QImage canvas() const { return m_canvas; }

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
    QColor backColor() const;
    QImage m_picture;
    QImage m_canvas;
    int m_borderStyle = vbFixedSingle;
};

}  // namespace nvforms
