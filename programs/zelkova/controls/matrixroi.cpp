/*
 * Keeps a four-cornered outline as two arrays of x and y, which drawing, hit testing and dragging
 * read directly, so a moved corner shows at the next Draw with nothing to recompute. MoveHandleTo
 * sets one corner and MoveRelative shifts the four together. Positions stay fractional in the
 * arrays; the edge getters round only the value they hand out.
 */
#include "programs/zelkova/controls/matrixroi.h"

#include <algorithm>

#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"
#include "platform/com/propout.h"

namespace zelkova {
namespace {

constexpr int kDottedPen = 2;
constexpr DWORD kHandleColor = 0x00FF00;  // green
constexpr HRESULT kBadIndex = nvforms::RuntimeErrorHResult(nvforms::kErrSubscriptOutOfRange);
constexpr int kCorners = 4;

// A value that does not fit a LONG answers the overflow error and leaves *pVal unwritten, but a
// null pVal is reported first. A corner at 100.5 reads as 100 and one at 101.5 as 102.
HRESULT roundedOut(double v, LONG* pVal) {
    const auto n = nvforms::TryCLng(v);
    if (!n) return pVal ? nvforms::RuntimeErrorHResult(nvforms::kErrOverflow) : E_POINTER;
    return nvcom::outValue(static_cast<LONG>(*n), pVal);
}

}  // namespace

HRESULT MatrixROI::get_Color(DWORD* pVal) { return nvcom::outValue(m_color, pVal); }
HRESULT MatrixROI::put_Color(DWORD newVal) {
    m_color = newVal;
    return S_OK;
}
HRESULT MatrixROI::get_Left(LONG* pVal) { return roundedOut(m_x[0], pVal); }
HRESULT MatrixROI::get_Top(LONG* pVal) { return roundedOut(m_y[0], pVal); }
HRESULT MatrixROI::get_Right(LONG* pVal) { return roundedOut(m_x[2], pVal); }
HRESULT MatrixROI::get_Bottom(LONG* pVal) { return roundedOut(m_y[2], pVal); }

HRESULT MatrixROI::Draw(IDvDC* dc) {
    if (!dc) return E_POINTER;
    dc->SetPen(kDottedPen, 1, m_color);
    dc->SetNullBrush();
    dc->MoveTo(m_x[0], m_y[0]);
    for (int i = 1; i < kCorners; ++i) dc->LineTo(m_x[i], m_y[i]);
    // The loop drew the sides 0-1, 1-2 and 2-3; this one closes the outline from corner 3.
    dc->LineTo(m_x[0], m_y[0]);
    return S_OK;
}

HRESULT MatrixROI::GetHandle(LONG index, double* x, double* y, LONG* flags) {
    if (!validIndex(index)) return kBadIndex;
    if (!x || !y) return E_POINTER;
    *x = m_x[index];
    *y = m_y[index];
    if (flags) *flags = 0;
    return S_OK;
}

HRESULT MatrixROI::MoveHandleTo(LONG index, double x, double y) {
    if (!validIndex(index)) return kBadIndex;
    m_x[index] = x;
    m_y[index] = y;
    return S_OK;
}

// The same offset on each corner keeps the shape; the fifth entry stays where it is.
HRESULT MatrixROI::MoveRelative(double x, double y) {
    for (int i = 0; i < kCorners; ++i) {
        m_x[i] += x;
        m_y[i] += y;
    }
    return S_OK;
}

HRESULT MatrixROI::get_NumHandles(LONG* pVal) { return nvcom::outValue(LONG{kCorners}, pVal); }

HRESULT MatrixROI::DrawHandle(IDvDC* dc, LONG index) {
    if (!validIndex(index)) return kBadIndex;
    if (!dc) return E_POINTER;
    return dc->DrawHandle(m_x[index], m_y[index], kHandleColor, 0);
}

// Inside the corners' bounding box; the running bounds start at 1000 and -1000, so a bound never
// lies beyond them.
HRESULT MatrixROI::PointIsInside(double x, double y, VARIANT_BOOL* bInside) {
    // With corner 1 dragged to (300, 100) and the others at their starting places, x runs from 100
    // to 300, so (290, 190) counts as inside although it lies right of the slanted side.
    double minX = 1000, maxX = -1000, minY = 1000, maxY = -1000;
    for (int i = 0; i < kCorners; ++i) {
        minX = std::min(minX, m_x[i]);
        maxX = std::max(maxX, m_x[i]);
        minY = std::min(minY, m_y[i]);
        maxY = std::max(maxY, m_y[i]);
    }
    return nvcom::outBool(minX <= x && x <= maxX && minY <= y && y <= maxY, bInside);
}

}  // namespace zelkova
