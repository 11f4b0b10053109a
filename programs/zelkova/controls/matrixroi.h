// `MatrixROI`: a free quadrilateral of four corner handles that the user drags one by one, with no
// limits and no event; the learn dialog marks a symbol's region with it.
#pragma once

#include <array>

#include "imageview/drawobjbase.h"

namespace zelkova {

class MatrixROI : public tamsynui::DrawObjectBase {
public:
    static nvcom::ComPtr<MatrixROI> Create() { return make<MatrixROI>(); }

    HRESULT get_Color(DWORD* pVal);
    HRESULT put_Color(DWORD newVal);
    // Corner 0 and corner 2, to the nearest whole pixel (halves to even).
    HRESULT get_Left(LONG* pVal);
    HRESULT get_Top(LONG* pVal);
    HRESULT get_Right(LONG* pVal);
    HRESULT get_Bottom(LONG* pVal);

    HRESULT Draw(IDvDC* dvdc) override;
    HRESULT GetHandle(LONG index, double* x, double* y, LONG* flags) override;
    HRESULT MoveHandleTo(LONG index, double x, double y) override;
    HRESULT MoveRelative(double x, double y) override;
    HRESULT get_NumHandles(LONG* pVal) override;
    HRESULT DrawHandle(IDvDC* dvdcIn, LONG index) override;
    HRESULT PointIsInside(double x, double y, VARIANT_BOOL* bInside) override;

protected:
    MatrixROI() = default;

private:
    // Five entries, as the corner arrays are dimensioned; the fifth is never drawn as an outline.
    static constexpr int kEntries = 5;
    static bool validIndex(LONG index) { return index >= 0 && index < kEntries; }

    std::array<double, kEntries> m_x{100, 200, 200, 100, 0};
    std::array<double, kEntries> m_y{100, 100, 200, 200, 0};
    DWORD m_color = 0xFFFF00;  // cyan
};

}  // namespace zelkova
