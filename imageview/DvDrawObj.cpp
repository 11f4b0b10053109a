/*
 * Implements a four-cornered outline that can be drawn, shifted as a whole or reshaped corner by
 * corner, and a second class without handles. The corners are held in image pixels; turning them
 * into target pixels is left to the drawing context passed in. Draw sets the pen and background
 * mode on that context, and they remain set afterwards.
 */
#include "imageview/DvDrawObj.h"

#include "platform/com/propout.h"

namespace tamsynui {

namespace {

// The bytes run blue, green, red from the high end, so this is full blue plus full green.
constexpr DWORD kOutlineColor = 0xFFFF00;  // cyan
constexpr DWORD kHandleColor = 0x00FF00;   // green
constexpr int kDottedPen = 2;
constexpr int kTransparent = 1;

}  // namespace

HRESULT CDvDrawObj::Draw(IDvDC* dvdc) {
    nvcom::ComPtr<IDvDC> dc;
    if (!dvdc || FAILED(dvdc->QueryInterface(IDvDC::IID_, dc.putVoid()))) return S_OK;
    dc->SetPen(kDottedPen, 1, kOutlineColor);
    dc->SetBkMode(kTransparent);  // the gaps of the dotted line stay unfilled
    for (LONG i = 0; i < kHandleCount; ++i) {
        double x = 0, y = 0;
        LONG flags = 0;
        GetHandle(i, &x, &y, &flags);
        if (i == 0) dc->MoveTo(x, y);
        else dc->LineTo(x, y);
    }
    // The loop joins four corners with three lines; this one closes the outline.
    dc->LineTo(m_x[0], m_y[0]);
    return S_OK;
}

HRESULT CDvDrawObj::GetHandle(LONG index, double* x, double* y, LONG*) {
    if (!x || !y) return E_POINTER;
    if (!validIndex(index)) return E_INVALIDARG;
    *x = m_x[index];
    *y = m_y[index];
    return S_OK;
}

HRESULT CDvDrawObj::MoveHandleTo(LONG index, double x, double y) {
    if (!validIndex(index)) return E_INVALIDARG;
    // A position outside the range is ignored as a whole, yet the call succeeds: x = 658.9 is
    // taken, x = 659 leaves both coordinates as they were.
    if (x >= 0 && x < kMaxX && y >= 0 && y < kMaxY) {  // also false for a value that is not a number
        m_x[index] = x;
        m_y[index] = y;
    }
    return S_OK;
}

HRESULT CDvDrawObj::MoveRelative(double x, double y) {
    for (int i = 0; i < kHandleCount; ++i) {
        m_x[i] += x;
        m_y[i] += y;
    }
    return S_OK;
}

HRESULT CDvDrawObj::get_NumHandles(LONG* pVal) { return nvcom::outValue(static_cast<LONG>(kHandleCount), pVal); }

HRESULT CDvDrawObj::DrawHandle(IDvDC* dvdcIn, LONG index) {
    if (!dvdcIn || !validIndex(index)) return S_OK;
    return dvdcIn->DrawHandle(m_x[index], m_y[index], kHandleColor, 0);
}

HRESULT CDvDrawObj::PointIsInside(double, double, VARIANT_BOOL* bInside) {
    // Always answers no, whatever the point.
    return nvcom::outBool(false, bInside);
}

HRESULT CDvDrawHandles::get_NumHandles(LONG* pVal) { return nvcom::outValue(LONG{0}, pVal); }

HRESULT CDvDrawHandles::PointIsInside(double, double, VARIANT_BOOL* bInside) {
    return nvcom::outBool(false, bInside);
}

}  // namespace tamsynui
