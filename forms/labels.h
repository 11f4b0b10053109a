// Controls that show rather than take input: the label and the frame (a captioned container, or
// with BorderStyle 0 an invisible one). The picture box, the image and the line are next door.
#pragma once

#include "forms/control.h"
#include "forms/imagecontrol.h"
#include "forms/linecontrol.h"
#include "forms/picturebox.h"

class QLabel;

namespace nvforms {

enum AlignmentConstants { vbLeftJustify = 0, vbRightJustify = 1, vbCenter = 2 };
enum BackStyleConstants { vbTransparent = 0, vbOpaque = 1 };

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
    void fontChanged() override { fit(); }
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

class FrameBox;

class Frame : public Control {
    Q_OBJECT
public:
    Frame(QWidget* parent, const QString& name, const QString& caption = {});
    // The caption as set; it shows only while the frame has its border.
    QString Caption() const { return m_caption; }
    void setCaption(const QString& text);
    // vbFixedSingle (the default): a captioned border; vbBSNone: neither border nor caption, the
    // frame only groups and places its controls.
    int BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(int style);
    QWidget* containerWidget() override;

protected:
    Control* createSibling(QWidget* parent, const QString& name) const override;
    void copyPropertiesTo(Control& other) const override;

private:
    FrameBox* m_box;
    QString m_caption;
    int m_borderStyle = vbFixedSingle;
};

}  // namespace nvforms
