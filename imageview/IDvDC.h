// IDvDC: the drawing context through which the image view draws its drawing objects. It maps
// image pixel coordinates to screen coordinates (screen = pixel * Scale + offset) and carries the
// pen, brush, font and background settings every object drawn after them shares. Colours are
// OLE colours (0x00BBGGRR, or a system colour with the top bit set); the target is pointer-sized.
#pragma once
#include "imageview/tamsynui_ids.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"

struct IDvDC : IDispatch {
    static constexpr IID IID_ = IID_IDvDC;
    virtual HRESULT get_hDC(LONG_PTR* pVal) = 0;                                             // 1
    virtual HRESULT put_hDC(LONG_PTR newVal) = 0;                                            // 1
    virtual HRESULT MoveTo(double x, double y) = 0;                                          // 2
    virtual HRESULT LineTo(double x, double y) = 0;                                          // 3
    virtual HRESULT SetPen(int style, int width, DWORD color) = 0;                           // 4
    virtual HRESULT SetBkMode(int bkMode) = 0;                                               // 5
    virtual HRESULT SetBkColor(DWORD color) = 0;                                             // 6
    virtual HRESULT SetTextColor(DWORD color) = 0;                                           // 7
    virtual HRESULT Rectangle(double left, double top, double right, double bottom) = 0;     // 8
    virtual HRESULT get_Scale(double* pVal) = 0;                                             // 9
    virtual HRESULT put_Scale(double newVal) = 0;                                            // 9
    virtual HRESULT get_XOffset(double* pVal) = 0;                                           // 0xA
    virtual HRESULT put_XOffset(double newVal) = 0;                                          // 0xA
    virtual HRESULT get_YOffset(double* pVal) = 0;                                           // 0xB
    virtual HRESULT put_YOffset(double newVal) = 0;                                          // 0xB
    virtual HRESULT ScreenToPixel(double* x, double* y) = 0;                                 // 0xC
    virtual HRESULT PixelToScreen(double* x, double* y) = 0;                                 // 0xD
    virtual HRESULT DrawHandle(double x, double y, DWORD color, LONG flags) = 0;             // 0xE (flags optional, ignored)
    virtual HRESULT SetSolidBrush(DWORD color) = 0;                                          // 0xF
    virtual HRESULT SetNullBrush() = 0;                                                      // 0x10
    virtual HRESULT TextOut(double x, double y, BSTR bstrText) = 0;                          // 0x11
    virtual HRESULT Ellipse(double leftRect, double topRect, double rightRect, double bottomRect) = 0;  // 0x12
    virtual HRESULT SetFont(IDispatch* pFont) = 0;                                           // 0x13 (a font object; null clears it)
};

// The member table, for a drawing context made outside the library (a test's recording one).
template <> NV_EXPORT const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvDC>();
