// The image control: a picture on its container, without a background of its own. Unless Stretch
// is on it takes the size of its picture (and border), as an about box's logo does; with Stretch
// the picture fills whatever size the control is given.
#pragma once

#include <QImage>

#include "forms/control.h"

namespace nvforms {

class Image : public Control {
    Q_OBJECT
public:
    Image(QWidget* parent, const QString& name);

    QImage Picture() const { return m_picture; }
    void setPicture(const QImage& picture);
    bool Stretch() const { return m_stretch; }
    void setStretch(bool on);
    // vbBSNone (the default) or vbFixedSingle.
    int BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(int style);

signals:
    void Click();
    void DblClick();

protected:
    Control* createSibling(QWidget* parent, const QString& name) const override;
    void copyPropertiesTo(Control& other) const override;
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    int border() const { return m_borderStyle == vbFixedSingle ? 1 : 0; }
    void fit();

    QImage m_picture;
    bool m_stretch = false;
    int m_borderStyle = vbBSNone;
};

}  // namespace nvforms
