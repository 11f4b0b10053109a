#include "programs/zelkova/controls/searcharea.h"

#include <algorithm>
#include <cmath>

#include "forms/core/lang.h"
#include "platform/com/propout.h"

namespace zelkova {
namespace {

constexpr int kAreaSolidPen = 0;
constexpr DWORD kAreaHandleColor = 0x00FF00;  // green
constexpr int kHandleMarkScreenPixels = 4;

// A pixel coordinate as the 16-bit field holds it: halves to the even neighbour, a value beyond
// the field's range held at its end first (so a wild drag never overflows), and a value that is no
// number leaving the field as it was.
std::int16_t toField(double value, std::int16_t current) {
    if (std::isnan(value)) return current;
    return nvforms::CInt(std::clamp(value, -32768.0, 32767.0));
}

// An edge beyond the frame comes back to it, and the opposite edge keeps the smallest size, so
// the minimum-size rules never leave the rectangle partly outside the image.
void fitToFrame(int& lo, int& hi, int limit) {
    if (hi > limit) {
        hi = limit;
        if (hi - lo < SearchArea::kMinSize) lo = hi - SearchArea::kMinSize;
    }
    if (lo < 0) {
        lo = 0;
        if (hi - lo < SearchArea::kMinSize) hi = lo + SearchArea::kMinSize;
    }
    lo = std::clamp(lo, 0, limit);
    hi = std::clamp(hi, 0, limit);
}

}  // namespace

HRESULT SearchArea::get_Color(DWORD* pVal) { return nvcom::outValue(m_color, pVal); }
HRESULT SearchArea::put_Color(DWORD newVal) {
    m_color = newVal;
    return S_OK;
}
HRESULT SearchArea::get_Left(LONG* pVal) { return nvcom::outValue(static_cast<LONG>(m_left), pVal); }
HRESULT SearchArea::get_Top(LONG* pVal) { return nvcom::outValue(static_cast<LONG>(m_top), pVal); }
HRESULT SearchArea::get_Right(LONG* pVal) { return nvcom::outValue(static_cast<LONG>(m_right), pVal); }
HRESULT SearchArea::get_Bottom(LONG* pVal) { return nvcom::outValue(static_cast<LONG>(m_bottom), pVal); }

HRESULT SearchArea::Draw(IDvDC* dc) {
    if (!dc) return E_POINTER;
    dc->SetPen(kAreaSolidPen, 2, m_color);
    dc->SetNullBrush();
    dc->MoveTo(m_left, m_top);
    dc->LineTo(m_right, m_top);
    dc->LineTo(m_right, m_bottom);
    dc->LineTo(m_left, m_bottom);
    dc->LineTo(m_left, m_top);
    return S_OK;
}

HRESULT SearchArea::GetHandle(LONG index, double* x, double* y, LONG* flags) {
    if (flags) *flags = 0;
    if (!x || !y) return E_POINTER;
    const bool left = index == 0 || index == 3;
    const bool top = index == 0 || index == 1;
    if (index < 0 || index > 3) return S_OK;
    *x = left ? m_left : m_right;
    *y = top ? m_top : m_bottom;
    return S_OK;
}

HRESULT SearchArea::MoveHandleTo(LONG index, double x, double y) {
    if (index >= 0 && index <= 3) {
        std::int16_t& fx = (index == 0 || index == 3) ? m_left : m_right;
        std::int16_t& fy = (index == 0 || index == 1) ? m_top : m_bottom;
        fx = toField(x, fx);
        fy = toField(y, fy);
    }
    clamp(index);
    resized();
    return S_OK;
}

HRESULT SearchArea::MoveRelative(double x, double y) {
    m_left = toField(m_left + x, m_left);
    m_right = toField(m_right + x, m_right);
    m_top = toField(m_top + y, m_top);
    m_bottom = toField(m_bottom + y, m_bottom);
    clamp(0);
    resized();
    return S_OK;
}

void SearchArea::clamp(LONG index) {
    int left = m_left, top = m_top, right = m_right, bottom = m_bottom;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, kMaxRight);
    bottom = std::min(bottom, kMaxBottom);
    // A new rectangle's top-left corner may be pulled close to its untouched bottom-right one
    // (the search area is placed corner by corner from the camera's setting).
    if (!(index == 0 && right == 300 && bottom == 300)) {
        if (right - left < kMinSize) {
            if (index == 0 || index == 3) left = right - kMinSize;
            else right = left + kMinSize;
        }
        if (bottom - top < kMinSize) {
            if (index == 0 || index == 1) top = bottom - kMinSize;
            else bottom = top + kMinSize;
        }
        fitToFrame(left, right, kMaxRight);
        fitToFrame(top, bottom, kMaxBottom);
    } else {
        left = std::min(left, kMaxRight);
        top = std::min(top, kMaxBottom);
    }
    m_left = static_cast<std::int16_t>(left);
    m_top = static_cast<std::int16_t>(top);
    m_right = static_cast<std::int16_t>(right);
    m_bottom = static_cast<std::int16_t>(bottom);
}

void SearchArea::resized() { emit OnResize(m_left, m_top, m_right, m_bottom); }

HRESULT SearchArea::get_NumHandles(LONG* pVal) { return nvcom::outValue(LONG{4}, pVal); }

HRESULT SearchArea::DrawHandle(IDvDC* dc, LONG index) {
    if (!dc) return E_POINTER;
    double x = 0, y = 0;
    LONG flags = 0;
    GetHandle(index, &x, &y, &flags);
    double dx = kHandleMarkScreenPixels, dy = kHandleMarkScreenPixels;
    dc->ScreenToPixel(&dx, &dy);
    dc->SetPen(kAreaSolidPen, 3, kAreaHandleColor);
    dc->Rectangle(x - dx, y - dy, x + dx, y + dy);
    return S_OK;
}

HRESULT SearchArea::PointIsInside(double x, double y, VARIANT_BOOL* bInside) {
    return nvcom::outBool(m_left <= x && x <= m_right && m_top <= y && y <= m_bottom, bInside);
}

}  // namespace zelkova
