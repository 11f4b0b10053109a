/*
 * Draws into an off-screen image, m_image, which the paint event copies to the widget. Callers
 * give coordinates in the current scale and toPixels turns them into image pixels; Line and Print
 * also move the current point, which is kept in scale units. With AutoRedraw on, the image keeps
 * what was drawn and is refitted when the size changes. With it off, a stale image is cleared and
 * Paint is emitted during the paint event, so that the host draws again. Drawing methods call
 * fitImage first, as the inside may have changed size since the image was made.
 */
#include "forms/picturebox.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "forms/core/runtimeerror.h"
#include "forms/core/twips.h"
#include "forms/qtcolor.h"

namespace nvforms {
namespace {

// Marks a colour that was not set; the palette's button colour or black is used instead.
constexpr unsigned kUnset = 0xFFFFFFFFu;

int pixel(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

PictureBox::PictureBox(QWidget* parent, const QString& name) : Control(parent, name) {
    setFocusPolicy(Qt::NoFocus);
    clearImage();
}

// --- look -----------------------------------------------------------------------------------------
QSize PictureBox::insideSize() const {
    // At least one pixel each way: the image must not be null, and the scale conversions divide by
    // values taken from this size.
    return QSize(width() - 2 * border(), height() - 2 * border()).expandedTo(QSize(1, 1));
}

QColor PictureBox::backColor() const {
    return BackColor() == kUnset ? palette().color(QPalette::Button) : ToQColor(BackColor());
}

QColor PictureBox::drawColor(std::optional<unsigned> ole) const {
    if (ole) return ToQColor(*ole);
    return ForeColor() == kUnset ? QColor(Qt::black) : ToQColor(ForeColor());
}

void PictureBox::setPicture(const QImage& picture) {
    m_picture = picture;
    // Before Cls, so that the image is built at the new size.
    fitToPicture();
    Cls();
}

void PictureBox::setAutoSize(bool on) {
    m_autoSize = on;
    fitToPicture();
}

void PictureBox::fitToPicture() {
    if (m_autoSize && !m_picture.isNull()) resize(m_picture.size() + QSize(2 * border(), 2 * border()));
}

void PictureBox::setBorderStyle(int style) {
    m_borderStyle = style == vbBSNone ? vbBSNone : vbFixedSingle;
    fitToPicture();
    update();
}

void PictureBox::setAutoRedraw(bool on) {
    m_autoRedraw = on;
    // Switching AutoRedraw off makes the next paint raise Paint.
    m_stale = !on;
    update();
}

void PictureBox::setBackColor(unsigned ole) {
    // The base comes first because Cls fills with the colour it stores. Earlier drawing is lost.
    Control::setBackColor(ole);
    Cls();
}

// --- scale ----------------------------------------------------------------------------------------
PictureBox::Scale PictureBox::scale() const {
    // A user scale keeps its numbers when the box is resized; the other modes follow the inside
    // size.
    if (m_scaleMode == vbUser) return m_user;
    const QSize in = insideSize();
    if (m_scaleMode == vbPixels) return {0, 0, double(in.width()), double(in.height())};
    return {0, 0, in.width() * TwipsPerPixelX(), in.height() * TwipsPerPixelY()};
}

// A scale value set in code starts a user scale from the one in use.
void PictureBox::toUserScale() {
    m_user = scale();
    m_scaleMode = vbUser;
}

void PictureBox::setScaleMode(int mode) {
    if (mode == vbUser) toUserScale();
    else if (mode == vbTwips || mode == vbPixels) m_scaleMode = mode;
    else Raise(kErrInvalidPropertyValue);
}

double PictureBox::ScaleLeft() const { return scale().left; }
double PictureBox::ScaleTop() const { return scale().top; }
double PictureBox::ScaleWidth() const { return scale().width; }
double PictureBox::ScaleHeight() const { return scale().height; }

void PictureBox::setScaleLeft(double v) {
    // Must come first, as it overwrites m_user with the scale in use. The other three values then
    // carry on from there.
    toUserScale();
    m_user.left = v;
}

void PictureBox::setScaleTop(double v) {
    toUserScale();
    m_user.top = v;
}

void PictureBox::setScaleWidth(double v) {
    // toPixels divides by the width. Negative values are accepted and turn the axis round.
    if (v == 0) Raise(kErrInvalidPropertyValue);
    toUserScale();
    m_user.width = v;
}

void PictureBox::setScaleHeight(double v) {
    if (v == 0) Raise(kErrInvalidPropertyValue);
    toUserScale();
    m_user.height = v;
}

QPointF PictureBox::toPixels(double x, double y) const {
    const Scale s = scale();
    const QSize in = insideSize();
    // With left -10, width 20 and 200 pixels inside, x = 0 gives (0 + 10) * 200 / 20 = 100.
    return {(x - s.left) * in.width() / s.width, (y - s.top) * in.height() / s.height};
}

// --- drawing --------------------------------------------------------------------------------------
void PictureBox::clearImage() {
    m_image = QImage(insideSize(), QImage::Format_RGB32);
    m_image.fill(backColor());
    if (!m_picture.isNull()) {
        QPainter p(&m_image);
        p.drawImage(0, 0, m_picture);
    }
}

void PictureBox::fitImage() {
    if (m_image.size() == insideSize()) return;
    // What was drawn stays at the top left; a larger inside shows the background around it.
    const QImage before = m_image;
    clearImage();
    QPainter p(&m_image);
    p.drawImage(0, 0, before);
}

void PictureBox::Cls() {
    clearImage();
    // Zero in scale units, which is the top left corner only while the scale starts at 0.
    m_currentX = 0;
    m_currentY = 0;
    update();
}

void PictureBox::Line(double x1, double y1, double x2, double y2, std::optional<unsigned> ole, LineKind kind) {
    fitImage();
    const QPointF a = toPixels(x1, y1);
    const QPointF b = toPixels(x2, y2);
    const QPoint pa(pixel(a.x()), pixel(a.y()));
    const QPoint pb(pixel(b.x()), pixel(b.y()));
    const QColor c = drawColor(ole);
    QPainter p(&m_image);
    if (kind == LineKind::Line) {
        p.setPen(c);
        p.drawLine(pa, pb);
    } else {
        // Corners as pixel edges: the box covers the pixels from the lower edge up to the higher.
        const QRect box(QPoint(std::min(pa.x(), pb.x()), std::min(pa.y(), pb.y())),
                        QPoint(std::max(pa.x(), pb.x()) - 1, std::max(pa.y(), pb.y()) - 1));
        if (kind == LineKind::FilledBox) {
            p.fillRect(box, c);
        } else {
            p.setPen(c);
            // drawRect with a one-pixel pen reaches one pixel beyond the rectangle's size, so it
            // is shrunk to cover the same pixels as the filled box.
            p.drawRect(box.adjusted(0, 0, -1, -1));
        }
    }
    m_currentX = x2;
    m_currentY = y2;
    changed();
}

void PictureBox::Print(const QString& text) {
    fitImage();
    const QFontMetricsF fm(font());
    const QPointF at = toPixels(m_currentX, m_currentY);
    {
        QPainter p(&m_image);
        p.setFont(font());
        p.setPen(drawColor(std::nullopt));
        // drawText takes the baseline; adding the ascent puts the top of the text at the current
        // point.
        p.drawText(QPointF(at.x(), at.y() + fm.ascent()), text);
    }
    m_currentX = ScaleLeft();
    m_currentY += TextHeight(text);
    changed();
}

double PictureBox::TextWidth(const QString& text) const {
    // Pixels times scale units per pixel: a text 50 pixels wide, with 20 units across 200 pixels,
    // measures 5. The absolute value keeps it positive on a reversed axis.
    return QFontMetricsF(font()).horizontalAdvance(text) * std::abs(scale().width) / insideSize().width();
}

double PictureBox::TextHeight(const QString&) const {
    return QFontMetricsF(font()).height() * std::abs(scale().height) / insideSize().height();
}

void PictureBox::PaintPicture(const QImage& picture, double x, double y, double w, double h) {
    if (picture.isNull()) return;
    fitImage();
    const QPointF at = toPixels(x, y);
    QRectF target(at, QSizeF(picture.size()));
    // If either size is negative, the picture keeps its own size in pixels; otherwise it is
    // stretched to the given area.
    if (w >= 0 && h >= 0) target.setBottomRight(toPixels(x + w, y + h));
    QPainter p(&m_image);
    p.drawImage(target, picture);
    changed();
}

void PictureBox::changed() {
    // Drawing from a Paint handler must not ask for another paint, or painting would never come to
    // rest.
    if (!m_inPaint) update();
}

void PictureBox::redraw() {
    m_stale = false;
    // Unlike Cls, this leaves the current point where it is.
    clearImage();
    struct Painting {
        bool& on;
        // Resets the flag even if a Paint handler leaves by an exception.
        ~Painting() { on = false; }
    } painting{m_inPaint = true};
    emit Paint();
}

void PictureBox::Refresh() {
    // Paint is raised here; as the image is then no longer stale, the repaint does not normally
    // raise it again.
    if (!m_autoRedraw) redraw();
    repaint();
}

// --- events ---------------------------------------------------------------------------------------
void PictureBox::resizeEvent(QResizeEvent* e) {
    Control::resizeEvent(e);
    if (m_image.size() == insideSize()) return;
    if (m_autoRedraw) fitImage();
    else m_stale = true;
}

void PictureBox::paintEvent(QPaintEvent*) {
    // The size test also catches a changed inside that came without a resize event.
    if (!m_autoRedraw && (m_stale || m_image.size() != insideSize())) redraw();
    fitImage();
    QPainter p(this);
    p.drawImage(border(), border(), m_image);
    if (m_borderStyle == vbFixedSingle) {
        p.setPen(palette().color(QPalette::Dark));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void PictureBox::mouseReleaseEvent(QMouseEvent* e) {
    // Releasing the button outside the box does not count as a click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit Click();
    Control::mouseReleaseEvent(e);
}

Control* PictureBox::createSibling(QWidget* parent, const QString& name) const {
    return new PictureBox(parent, name);
}

void PictureBox::copyPropertiesTo(Control& other) const {
    auto& b = static_cast<PictureBox&>(other);
    b.m_borderStyle = m_borderStyle;
    b.m_autoRedraw = m_autoRedraw;
    b.m_stale = !m_autoRedraw;
    b.m_scaleMode = m_scaleMode;
    b.m_user = m_user;
    b.m_autoSize = m_autoSize;
    // Last, because it sizes the box by the copied AutoSize and border and then builds a fresh
    // image. Drawn content is not copied.
    b.setPicture(m_picture);
}

}  // namespace nvforms
