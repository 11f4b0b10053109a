#include "forms/labels.h"

#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "forms/core/twips.h"
#include "forms/qtcolor.h"

namespace nvforms {

// --- Label ----------------------------------------------------------------------------------------
Label::Label(QWidget* parent, const QString& name, const QString& caption)
    : Control(parent, name), m_label(new QLabel(caption)) {
    m_label->setAutoFillBackground(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setInner(m_label);
    setFocusPolicy(Qt::NoFocus);
    m_label->setFocusPolicy(Qt::NoFocus);
}

QString Label::Caption() const { return m_label->text(); }

void Label::setCaption(const QString& text) {
    m_label->setText(text);
    fit();
}

void Label::setAlignment(int a) {
    m_alignment = a;
    const Qt::Alignment h = a == vbRightJustify ? Qt::AlignRight : a == vbCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    m_label->setAlignment(h | Qt::AlignTop);
}

void Label::setAutoSize(bool on) {
    m_autoSize = on;
    fit();
}

void Label::fit() {
    if (m_autoSize) resize(m_label->sizeHint());
}

void Label::setBackStyle(int style) {
    m_backStyle = style == vbTransparent ? vbTransparent : vbOpaque;
    m_label->setAutoFillBackground(m_backStyle == vbOpaque);
}

void Label::setBorderStyle(int style) {
    m_borderStyle = style == vbFixedSingle ? vbFixedSingle : vbBSNone;
    m_label->setFrameStyle(m_borderStyle == vbFixedSingle ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
}

bool Label::WordWrap() const { return m_label->wordWrap(); }
void Label::setWordWrap(bool on) {
    m_label->setWordWrap(on);
    fit();
}

void Label::setBackColor(unsigned ole) {
    Control::setBackColor(ole);
    m_label->setAutoFillBackground(m_backStyle == vbOpaque);
}

void Label::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit Click();
    Control::mouseReleaseEvent(e);
}

void Label::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit DblClick();
    Control::mouseDoubleClickEvent(e);
}

Control* Label::createSibling(QWidget* parent, const QString& name) const { return new Label(parent, name); }

void Label::copyPropertiesTo(Control& other) const {
    auto& l = static_cast<Label&>(other);
    l.setAlignment(m_alignment);
    l.setBackStyle(m_backStyle);
    l.setBorderStyle(m_borderStyle);
    l.setWordWrap(WordWrap());
    l.setCaption(Caption());
    l.setAutoSize(m_autoSize);
}

// --- Frame ----------------------------------------------------------------------------------------
Frame::Frame(QWidget* parent, const QString& name, const QString& caption)
    : Control(parent, name), m_box(new QGroupBox(caption)) {
    setInner(m_box);
    setFocusPolicy(Qt::NoFocus);
    m_box->setFocusPolicy(Qt::NoFocus);
}

QString Frame::Caption() const { return m_box->title(); }
void Frame::setCaption(const QString& text) { m_box->setTitle(text); }
QWidget* Frame::containerWidget() { return m_box; }

Control* Frame::createSibling(QWidget* parent, const QString& name) const { return new Frame(parent, name); }
void Frame::copyPropertiesTo(Control& other) const { static_cast<Frame&>(other).setCaption(Caption()); }

// --- PictureBox -----------------------------------------------------------------------------------
PictureBox::PictureBox(QWidget* parent, const QString& name) : Control(parent, name) {
    setFocusPolicy(Qt::NoFocus);
}

QColor PictureBox::backColor() const {
    return BackColor() == 0xFFFFFFFFu ? palette().color(QPalette::Button) : ToQColor(BackColor());
}

void PictureBox::setPicture(const QImage& picture) {
    m_picture = picture;
    Cls();
}

void PictureBox::setBorderStyle(int style) {
    m_borderStyle = style == vbBSNone ? vbBSNone : vbFixedSingle;
    update();
}

void PictureBox::Cls() {
    m_canvas = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    m_canvas.fill(backColor());
    if (!m_picture.isNull()) {
        QPainter p(&m_canvas);
        p.drawImage(0, 0, m_picture);
    }
    update();
}

void PictureBox::PaintPicture(const QImage& picture, int x, int y, int w, int h) {
    if (picture.isNull()) return;
    if (m_canvas.size() != size()) Cls();
    const QRect target(TwipsToPixelsX(x), TwipsToPixelsY(y), w < 0 ? picture.width() : TwipsToPixelsX(w),
                       h < 0 ? picture.height() : TwipsToPixelsY(h));
    QPainter p(&m_canvas);
    p.drawImage(target, picture);
    update();
}

void PictureBox::setBackColor(unsigned ole) {
    Control::setBackColor(ole);
    Cls();
}

void PictureBox::resizeEvent(QResizeEvent* e) {
    Control::resizeEvent(e);
    if (m_canvas.size() != size()) Cls();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, m_canvas);
    emit Paint();
    if (m_borderStyle == vbFixedSingle) {
        p.setPen(palette().color(QPalette::Dark));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void PictureBox::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit Click();
    Control::mouseReleaseEvent(e);
}

Control* PictureBox::createSibling(QWidget* parent, const QString& name) const {
    return new PictureBox(parent, name);
}

void PictureBox::copyPropertiesTo(Control& other) const {
    auto& b = static_cast<PictureBox&>(other);
    b.m_borderStyle = m_borderStyle;
    b.setPicture(m_picture);
}

}  // namespace nvforms
