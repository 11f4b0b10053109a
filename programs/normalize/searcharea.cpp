/*
 * Presents one set of rectangle bounds to an image view as an object it can draw, hit-test and
 * drag. Calls from the view and from the property setters end in the same SearchBounds member,
 * which rounds and limits the values. An accepted change then raises OnResize with the bounds as
 * they stand after limiting, so a receiver may see other numbers than the caller passed.
 */
#include "programs/normalize/searcharea.h"

#include "forms/core/runtimeerror.h"
#include "platform/com/propout.h"

namespace normalize {
namespace {

constexpr int kSolidPen = 0;
constexpr int kOutlineWidth = 2;
constexpr int kHandlePenWidth = 3;
constexpr DWORD kHandleColor = 0x00FF00;  // green
constexpr double kHandleScreenPixels = 4;

}  // namespace

nvcom::ComPtr<IDvDrawObj> SearchArea::create(SearchArea** object) {
    nvcom::ComObject<SearchArea>* made = nullptr;
    *object = nullptr;
    if (FAILED(nvcom::makeObject(&made))) return {};
    *object = made;
    // The raw pointer in *object owns nothing; it stays valid only while someone holds a
    // reference.
    return nvcom::ComPtr<IDvDrawObj>::attach(static_cast<IDvDrawObj*>(made));
}

// A colour change raises OnResize too, with the bounds unchanged.
HRESULT SearchArea::put_Color(LONG value) {
    m_bounds.setColor(value);
    resized();
    return S_OK;
}

HRESULT SearchArea::putEdge(SearchBounds::Edge edge, LONG value) {
    if (!m_bounds.setEdge(edge, value)) return nvforms::ReportRuntimeError(nvforms::kErrOverflow);
    resized();
    return S_OK;
}

void SearchArea::resized() { emit OnResize(m_bounds.Left(), m_bounds.Top(), m_bounds.Right(), m_bounds.Bottom()); }

// An index without a handle still succeeds: x and y keep what the caller put there, and flags
// becomes 0.
HRESULT SearchArea::GetHandle(LONG index, double* x, double* y, LONG* flags) {
    if (const auto h = m_bounds.handle(index)) {
        if (x) *x = h->x;
        if (y) *y = h->y;
    }
    if (flags) *flags = 0;
    return S_OK;
}

HRESULT SearchArea::MoveHandleTo(LONG index, double x, double y) {
    m_bounds.moveHandleTo(index, x, y);
    resized();
    return S_OK;
}

HRESULT SearchArea::MoveRelative(double x, double y) {
    m_bounds.moveRelative(x, y);
    resized();
    return S_OK;
}

HRESULT SearchArea::get_NumHandles(LONG* pVal) { return nvcom::outValue(LONG{SearchBounds::kHandleCount}, pVal); }

HRESULT SearchArea::DrawHandle(IDvDC* dvdcIn, LONG index) {
    const auto h = m_bounds.handle(index);
    if (!dvdcIn || !h) return S_OK;
    dvdcIn->SetPen(kSolidPen, kHandlePenWidth, kHandleColor);
    double hx = kHandleScreenPixels, hy = kHandleScreenPixels;
    dvdcIn->ScreenToPixel(&hx, &hy);
    // ScreenToPixel maps a point; the handle's half size is the distance from the origin's image.
    double ox = 0, oy = 0;
    dvdcIn->ScreenToPixel(&ox, &oy);
    // For a view at zoom 2 whose origin maps to (100, 50), the point (4, 4) maps to (102, 52),
    // which leaves a half size of 2 image pixels. The handle so keeps its size on screen at any
    // zoom.
    hx -= ox;
    hy -= oy;
    return dvdcIn->Rectangle(h->x - hx, h->y - hy, h->x + hx, h->y + hy);
}

HRESULT SearchArea::PointIsInside(double x, double y, VARIANT_BOOL* bInside) {
    return nvcom::outBool(m_bounds.pointIsInside(x, y), bInside);
}

HRESULT SearchArea::Draw(IDvDC* dvdc) {
    if (!dvdc) return S_OK;
    const SearchBounds& b = m_bounds;
    dvdc->SetPen(kSolidPen, kOutlineWidth, static_cast<DWORD>(b.Color()));
    dvdc->SetNullBrush();
    dvdc->MoveTo(b.Left(), b.Top());
    dvdc->LineTo(b.Right(), b.Top());
    dvdc->LineTo(b.Right(), b.Bottom());
    dvdc->LineTo(b.Left(), b.Bottom());
    dvdc->LineTo(b.Left(), b.Top());
    return S_OK;
}

HRESULT SearchArea::GetTypeInfo(UINT, LCID, ITypeInfo** pp) {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
}

}  // namespace normalize
