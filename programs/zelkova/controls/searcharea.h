// `SearchArea`: a rectangle the user drags on the image view by its four corner handles or as a
// whole. It stays inside the full camera frame and at least 10 pixels wide and high, and tells its
// owner every change through OnResize. The main window shows one as the camera's search region and
// one as the region its histogram window evaluates.
#pragma once

#include <QObject>

#include <cstdint>

#include "imageview/drawobjbase.h"

namespace zelkova {

class SearchArea : public QObject, public tamsynui::DrawObjectBase {
    Q_OBJECT
public:
    // A new rectangle with the class's colour and corners; one reference held by the result.
    static nvcom::ComPtr<SearchArea> Create() { return make<SearchArea>(); }

    // The rightmost column and lowest row an edge may take, and the smallest width and height.
    static constexpr int kMaxRight = 658;
    static constexpr int kMaxBottom = 493;
    static constexpr int kMinSize = 10;

    HRESULT get_Color(DWORD* pVal);
    HRESULT put_Color(DWORD newVal);
    HRESULT get_Left(LONG* pVal);
    HRESULT get_Top(LONG* pVal);
    HRESULT get_Right(LONG* pVal);
    HRESULT get_Bottom(LONG* pVal);
    // The same for the window's own code.
    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Right() const { return m_right; }
    int Bottom() const { return m_bottom; }

    HRESULT Draw(IDvDC* dvdc) override;
    HRESULT GetHandle(LONG index, double* x, double* y, LONG* flags) override;
    HRESULT MoveHandleTo(LONG index, double x, double y) override;
    HRESULT MoveRelative(double x, double y) override;
    HRESULT get_NumHandles(LONG* pVal) override;
    HRESULT DrawHandle(IDvDC* dvdcIn, LONG index) override;
    HRESULT PointIsInside(double x, double y, VARIANT_BOOL* bInside) override;

signals:
    // After every handle move and whole-object move, as clamped, also when nothing changed.
    void OnResize(int left, int top, int right, int bottom);

protected:
    SearchArea() = default;

private:
    // The edge that gives way depends on the handle that moved.
    void clamp(LONG index);
    void resized();

    std::int16_t m_left = 100;
    std::int16_t m_top = 100;
    std::int16_t m_right = 300;
    std::int16_t m_bottom = 300;
    DWORD m_color = 0xFFFF00;  // cyan
};

}  // namespace zelkova
