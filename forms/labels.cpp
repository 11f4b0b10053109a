/*
 * Provides two controls, Label and Frame, each a Control around a Qt widget that it hands to
 * setInner. Their setters turn the style constants into Qt settings and keep the chosen values in
 * members, from which copyPropertiesTo fills a sibling made by createSibling. Label also raises
 * Click and DblClick from the mouse events it gets.
 */
#include "forms/labels.h"

#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>

namespace nvforms {

// --- Label ----------------------------------------------------------------------------------------
Label::Label(QWidget* parent, const QString& name, const QString& caption)
    : Control(parent, name), m_label(new QLabel(caption)) {
    m_label->setAutoFillBackground(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Mouse events pass through the inner label to this control, whose handlers below raise the
    // clicks.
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

// The value is kept as given; one that is neither vbRightJustify nor vbCenter is drawn
// left-aligned.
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
    // Runs after each change of caption, wrapping or the auto-size setting, since each can alter
    // the size hint. Turning auto-size off leaves the last size.
    if (m_autoSize) resize(m_label->sizeHint());
}

void Label::setBackStyle(int style) {
    // Any style but vbTransparent becomes vbOpaque.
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
    // Set again after the base call so that the back style still decides the fill: a transparent
    // label given a new colour stays transparent.
    m_label->setAutoFillBackground(m_backStyle == vbOpaque);
}

void Label::mouseReleaseEvent(QMouseEvent* e) {
    // A press dragged off the label and released outside it raises no Click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit Click();
    Control::mouseReleaseEvent(e);
}

void Label::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit DblClick();
    Control::mouseDoubleClickEvent(e);
}

Control* Label::createSibling(QWidget* parent, const QString& name) const { return new Label(parent, name); }

void Label::copyPropertiesTo(Control& other) const {
    // The cast is unchecked: other must be a Label, as createSibling makes. Auto-size is set last,
    // so the final fit sees the copied caption and wrapping.
    auto& l = static_cast<Label&>(other);
    l.setAlignment(m_alignment);
    l.setBackStyle(m_backStyle);
    l.setBorderStyle(m_borderStyle);
    l.setWordWrap(WordWrap());
    l.setCaption(Caption());
    l.setAutoSize(m_autoSize);
}

// --- Frame ----------------------------------------------------------------------------------------
// A group box that draws nothing of its own while the frame has no border.
class FrameBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;
    bool borderless = false;

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!borderless) QGroupBox::paintEvent(e);
    }
};

Frame::Frame(QWidget* parent, const QString& name, const QString& caption)
    : Control(parent, name), m_box(new FrameBox(caption)), m_caption(caption) {
    setInner(m_box);
    setFocusPolicy(Qt::NoFocus);
    m_box->setFocusPolicy(Qt::NoFocus);
}

void Frame::setCaption(const QString& text) {
    m_caption = text;
    // While there is no border the text is only stored. A caption set then shows once
    // setBorderStyle brings the border back.
    if (m_borderStyle != vbBSNone) m_box->setTitle(text);
}

void Frame::setBorderStyle(int style) {
    m_borderStyle = style == vbBSNone ? vbBSNone : vbFixedSingle;
    m_box->borderless = m_borderStyle == vbBSNone;
    // Without its border the caption goes too, and with it its access key.
    m_box->setTitle(m_box->borderless ? QString() : m_caption);
    // borderless is a plain field, so changing it asks for no repaint by itself.
    m_box->update();
}

QWidget* Frame::containerWidget() { return m_box; }

Control* Frame::createSibling(QWidget* parent, const QString& name) const { return new Frame(parent, name); }

void Frame::copyPropertiesTo(Control& other) const {
    // As with Label, other must be of this same class.
    auto& f = static_cast<Frame&>(other);
    f.setCaption(m_caption);
    f.setBorderStyle(m_borderStyle);
}

}  // namespace nvforms
