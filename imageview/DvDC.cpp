/*
 * Draws lines, rectangles, ellipses and text on a QPainter with a device context's pixel rules.
 * Image coordinates go through devicePoint, which scales, shifts and rounds them; the painter is
 * then looked up from m_hDC on each call, and the shape is drawn between save and restore. The
 * current point and the text colour live in the target's state, not in the context, so MoveTo must
 * come before LineTo on the same target. Without a live target the drawing methods do nothing and
 * still return S_OK.
 */
#include "imageview/DvDC.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imageview/drawtarget.h"
#include "imageview/qtfont.h"
#include "platform/com/propout.h"
#include "forms/qtcolor.h"

namespace tamsynui {

namespace {

// The largest coordinate a device context takes.
constexpr double kDeviceLimit = 134217727.0;  // 2^27 - 1

int sign(int v) { return (v > 0) - (v < 0); }

// Dash patterns of the one-pixel styles, in pixels.
QList<qreal> dashPattern(int style) {
    switch (style) {
    case kPenDash: return {18, 6};
    case kPenDot: return {3, 3};
    case kPenDashDot: return {9, 6, 3, 6};
    case kPenDashDotDot: return {9, 3, 3, 3, 3, 3};
    default: return {};
    }
}

// Solid, null and inside-frame styles have an empty pattern, so they never count as dashed.
bool isDashed(const DcPen& pen) { return pen.width <= 1 && !dashPattern(pen.style).isEmpty(); }
bool drawsNothing(const std::optional<DcPen>& pen) { return !pen || pen->style == kPenNull; }

QPen qtPen(const DcPen& pen) {
    QPen q(pen.color);
    q.setWidth(std::max(1, pen.width));
    if (isDashed(pen)) {
        // Qt measures dash lengths in pen widths; the width is 1 here, so the pattern's numbers
        // are pixels.
        q.setDashPattern(dashPattern(pen.style));
        // Other caps would lengthen each dash into its gap: with square caps a 3-on, 3-off dot
        // pattern would look like 4 on, 2 off.
        q.setCapStyle(Qt::FlatCap);
    } else if (pen.width > 1) {
        q.setCapStyle(Qt::RoundCap);  // wide pens are geometric: round ends and joins, never dashed
        q.setJoinStyle(Qt::RoundJoin);
    } else {
        q.setCapStyle(Qt::SquareCap);
    }
    return q;
}

// The rectangle [left, right) x [top, bottom) with its corners put in order.
QRect orderedBox(QRect box) {
    // QRect::right() is the last pixel inside, so + 1 gives the open edge back. For x from 10 to 4
    // the box arrives as left 10, right 3; this gives l = 4 and r = 10, hence pixels 4 to 9.
    const int l = std::min(box.left(), box.right() + 1), r = std::max(box.left(), box.right() + 1);
    const int t = std::min(box.top(), box.bottom() + 1), b = std::max(box.top(), box.bottom() + 1);
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

}  // namespace

int ToDevice(double screen) {
    // std::clamp passes a NaN through, and converting that to int would be undefined.
    if (std::isnan(screen)) return 0;
    // Clamping comes before the cast because a double outside int's range has no defined
    // conversion. Truncation works toward zero, so 2.5 gives 3, but -1.5 gives -1 and -1.2 gives
    // 0.
    const double v = std::clamp(screen + 0.5, -kDeviceLimit, kDeviceLimit);
    return static_cast<int>(std::trunc(v));
}

DcPen PenOf(const QPainter& p) {
    const QPen& q = p.pen();
    DcPen pen;
    // Only "none" or "solid" is carried over; a dash pattern on the painter's pen is not.
    pen.style = q.style() == Qt::NoPen ? kPenNull : kPenSolid;
    pen.width = std::max(1, q.width());
    pen.color = q.color();
    return pen;
}

void DrawDcLine(QPainter& p, QPoint from, QPoint to, const DcPen& pen) {
    // Equal points must leave here: the code below would divide by a zero length and count -1
    // steps.
    if (pen.style == kPenNull || from == to) return;
    p.setPen(qtPen(pen));
    p.setBrush(Qt::NoBrush);
    if (pen.width > 1) {
        p.drawLine(from, to);
        return;
    }
    // A one-pixel line stops a pixel short of its end point.
    const int dx = to.x() - from.x(), dy = to.y() - from.y();
    QPoint last;
    // The longer axis sets the number of steps, the other is interpolated. From (0,0) to (10,4)
    // there are 9 steps, 4 * 9 / 10 = 3.6 rounds to 4, and the last pixel is (9,4).
    if (std::abs(dx) >= std::abs(dy)) {
        const int steps = std::abs(dx) - 1;
        last = QPoint(from.x() + sign(dx) * steps,
                      from.y() + static_cast<int>(std::lround(static_cast<double>(dy) * steps / std::abs(dx))));
    } else {
        const int steps = std::abs(dy) - 1;
        last = QPoint(from.x() + static_cast<int>(std::lround(static_cast<double>(dx) * steps / std::abs(dy))),
                      from.y() + sign(dy) * steps);
    }
    // A line of length one has no steps left and is just its starting pixel.
    if (last == from) p.drawPoint(from);
    else p.drawLine(from, last);
}

void DrawDcRectangle(QPainter& p, QRect box, const std::optional<DcPen>& pen, const QBrush& brush) {
    box = orderedBox(box);
    if (drawsNothing(pen)) {
        // Without a pen the fill is a pixel smaller each way.
        p.fillRect(box.adjusted(0, 0, -1, -1), brush);
        return;
    }
    const int w = std::max(1, pen->width);
    if (isDashed(*pen)) {
        // The fill stays inside the outline, so the gaps between the dashes are not filled with
        // the brush.
        p.fillRect(box.adjusted(1, 1, -1, -1), brush);
        p.setPen(qtPen(*pen));
        p.setBrush(Qt::NoBrush);
        // A one-pixel outline drawn by Qt covers one pixel more than the rectangle's size, so a
        // box 10 wide is passed as 9.
        p.drawRect(QRect(box.topLeft(), QSize(box.width() - 1, box.height() - 1)));
        return;
    }
    // A wide pen is centred on the outline's pixels, unless it draws inside the frame.
    QRect band = box;
    if (pen->style != kPenInsideFrame && w > 1) {
        // The band grows by w - 1 in all. With w = 4 it gains 2 before and 1 after: a box over
        // pixels 10 to 19 becomes a band over 8 to 20, with bars at 8 to 11 and 17 to 20.
        const int before = w / 2, after = w - 1 - w / 2;
        band = box.adjusted(-before, -before, after, after);
    }
    p.fillRect(band.adjusted(w, w, -w, -w), brush);
    // No interior is left once the bars meet, so the whole band takes the pen's colour.
    if (band.width() <= 2 * w || band.height() <= 2 * w) {
        p.fillRect(band, pen->color);
        return;
    }
    // The top and bottom bars take the full width and the side bars only the height between them,
    // so no corner is painted twice.
    p.fillRect(QRect(band.left(), band.top(), band.width(), w), pen->color);
    p.fillRect(QRect(band.left(), band.bottom() - w + 1, band.width(), w), pen->color);
    p.fillRect(QRect(band.left(), band.top() + w, w, band.height() - 2 * w), pen->color);
    p.fillRect(QRect(band.right() - w + 1, band.top() + w, w, band.height() - 2 * w), pen->color);
}

void DrawDcEllipse(QPainter& p, QRect box, const std::optional<DcPen>& pen, const QBrush& brush) {
    box = orderedBox(box);
    if (drawsNothing(pen)) {
        p.setPen(Qt::NoPen);
        p.setBrush(brush);
        p.drawEllipse(box.adjusted(0, 0, -1, -1));
        return;
    }
    const int w = std::max(1, pen->width);
    // Qt centres the stroke on the ellipse's path; moving the path in by half the width keeps an
    // inside-frame pen within the box, by 2 pixels for a width of 4.
    const int inset = pen->style == kPenInsideFrame ? w / 2 : 0;
    p.setPen(qtPen(*pen));
    p.setBrush(brush);
    p.drawEllipse(QRect(box.topLeft(), QSize(box.width() - 1, box.height() - 1)).adjusted(inset, inset, -inset, -inset));
}

QPoint CDvDC::devicePoint(double x, double y) const {
    return QPoint(ToDevice(x * m_scale + m_xOffset), ToDevice(y * m_scale + m_yOffset));
}

TargetState* CDvDC::target() const {
    TargetState* t = findTarget(m_hDC);
    if (!t || !t->painter) return nullptr;
    // Applied on each lookup, because the painter belongs to the target while these settings
    // belong to the context. The drawing methods call this before their save(), so the settings
    // outlast the restore().
    t->painter->setBackgroundMode(m_bkMode == kBkOpaque ? Qt::OpaqueMode : Qt::TransparentMode);
    t->painter->setBackground(m_bkColor);
    return t;
}

HRESULT CDvDC::get_hDC(LONG_PTR* pVal) { return nvcom::outValue(m_hDC, pVal); }

HRESULT CDvDC::put_hDC(LONG_PTR newVal) {
    m_hDC = newVal;  // each call puts back what it displaced, so nothing is left in the old target
    return S_OK;
}

HRESULT CDvDC::MoveTo(double x, double y) {
    // The point is kept in device pixels, so a later change of scale or offset does not move it.
    if (TargetState* t = findTarget(m_hDC)) t->current = devicePoint(x, y);
    return S_OK;
}

HRESULT CDvDC::LineTo(double x, double y) {
    const QPoint to = devicePoint(x, y);
    TargetState* t = target();
    if (!t) return S_OK;
    QPainter& p = *t->painter;
    p.save();
    DrawDcLine(p, t->current, to, m_pen.value_or(PenOf(p)));
    p.restore();
    // The current point becomes the full end point, whose pixel a thin line left out; the next
    // LineTo starts there and draws it.
    t->current = to;
    return S_OK;
}

HRESULT CDvDC::SetPen(int style, int width, DWORD color) {
    // A style outside 0 to 6 becomes solid, and a width of 0 or less becomes 1.
    m_pen = DcPen{style < kPenSolid || style > kPenInsideFrame ? kPenSolid : style, std::max(1, width),
                  nvforms::ToQColor(color)};
    return S_OK;
}

HRESULT CDvDC::SetBkMode(int bkMode) {
    m_bkMode = bkMode;
    // Called only for its effect: it passes the new mode to the live painter at once.
    target();
    return S_OK;
}

HRESULT CDvDC::SetBkColor(DWORD color) {
    m_bkColor = nvforms::ToQColor(color);
    target();
    return S_OK;
}

HRESULT CDvDC::SetTextColor(DWORD color) {
    if (TargetState* t = findTarget(m_hDC)) t->textColor = nvforms::ToQColor(color);
    return S_OK;
}

HRESULT CDvDC::Rectangle(double left, double top, double right, double bottom) {
    const QPoint a = devicePoint(left, top), b = devicePoint(right, bottom);
    TargetState* t = target();
    if (!t) return S_OK;
    QPainter& p = *t->painter;
    p.save();
    // The right and bottom edges are exclusive and QRect's are inclusive, hence the - 1: from 10
    // to 20 covers pixels 10 to 19. Until SetPen or a brush setter is called, the painter's own
    // pen and brush are used.
    DrawDcRectangle(p, QRect(a, b - QPoint(1, 1)), m_pen ? m_pen : std::optional<DcPen>(PenOf(p)),
                    m_brush.value_or(p.brush()));
    p.restore();
    return S_OK;
}

HRESULT CDvDC::Ellipse(double leftRect, double topRect, double rightRect, double bottomRect) {
    const QPoint a = devicePoint(leftRect, topRect), b = devicePoint(rightRect, bottomRect);
    TargetState* t = target();
    if (!t) return S_OK;
    QPainter& p = *t->painter;
    p.save();
    DrawDcEllipse(p, QRect(a, b - QPoint(1, 1)), m_pen ? m_pen : std::optional<DcPen>(PenOf(p)),
                  m_brush.value_or(p.brush()));
    p.restore();
    return S_OK;
}

HRESULT CDvDC::get_Scale(double* pVal) { return nvcom::outValue(m_scale, pVal); }
HRESULT CDvDC::put_Scale(double newVal) {
    m_scale = newVal;
    return S_OK;
}
HRESULT CDvDC::get_XOffset(double* pVal) { return nvcom::outValue(m_xOffset, pVal); }
HRESULT CDvDC::put_XOffset(double newVal) {
    m_xOffset = newVal;
    return S_OK;
}
HRESULT CDvDC::get_YOffset(double* pVal) { return nvcom::outValue(m_yOffset, pVal); }
HRESULT CDvDC::put_YOffset(double newVal) {
    m_yOffset = newVal;
    return S_OK;
}

HRESULT CDvDC::ScreenToPixel(double* x, double* y) {
    if (!x || !y) return E_POINTER;
    if (m_scale == 0) return S_OK;  // no mapping back from a zero scale: the point stays
    *x = (*x - m_xOffset) / m_scale;
    *y = (*y - m_yOffset) / m_scale;
    return S_OK;
}

HRESULT CDvDC::PixelToScreen(double* x, double* y) {
    // Unlike devicePoint this does not round, so ScreenToPixel can undo it for any scale but zero.
    if (!x || !y) return E_POINTER;
    *x = *x * m_scale + m_xOffset;
    *y = *y * m_scale + m_yOffset;
    return S_OK;
}

HRESULT CDvDC::DrawHandle(double x, double y, DWORD color, LONG) {
    const QPoint c = devicePoint(x, y);
    TargetState* t = findTarget(m_hDC);
    if (!t || !t->painter) return S_OK;
    QPainter& p = *t->painter;
    p.save();
    // Both corners are inclusive, so the handle is a hollow square of 7 pixels centred on the
    // point: 47 to 53 for a centre at 50. It uses its own pen and leaves m_pen alone.
    DrawDcRectangle(p, QRect(c - QPoint(3, 3), c + QPoint(3, 3)), DcPen{kPenSolid, 1, nvforms::ToQColor(color)},
                    Qt::NoBrush);
    p.restore();
    return S_OK;
}

HRESULT CDvDC::SetSolidBrush(DWORD color) {
    m_brush = QBrush(nvforms::ToQColor(color));
    return S_OK;
}

HRESULT CDvDC::SetNullBrush() {
    // A hollow brush is a set value; an empty m_brush would instead fall back to the painter's
    // brush.
    m_brush = QBrush(Qt::NoBrush);
    return S_OK;
}

HRESULT CDvDC::TextOut(double x, double y, BSTR bstrText) {
    const QPoint at = devicePoint(x, y);
    TargetState* t = target();
    if (!t) return S_OK;
    QPainter& p = *t->painter;
    const std::string_view bytes = nvcom::view(bstrText);
    p.save();
    if (m_font) p.setFont(ToQFont(m_font.get()));
    p.setPen(t->textColor);
    // Measured after setFont, so the ascent is that of the font in use. The caller gives the top
    // of the text but drawText wants the baseline: top 20 with ascent 12 draws at 32.
    const QFontMetrics fm(p.font());
    p.drawText(QPoint(at.x(), at.y() + fm.ascent()),
               QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())));
    p.restore();
    return S_OK;
}

HRESULT CDvDC::SetFont(IDispatch* pFont) {
    nvcom::ComPtr<IFontDisp> font;
    // A null pFont clears the held font, and TextOut then uses the painter's own.
    if (pFont) pFont->QueryInterface(IFontDisp::IID_, font.putVoid());
    m_font = font;
    return S_OK;
}

}  // namespace tamsynui
