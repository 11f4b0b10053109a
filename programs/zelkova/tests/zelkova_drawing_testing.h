// A drawing context that records what a drawing object asks of it, one line per call
// ("SetPen 0 2 FFFF00", "LineTo 300 100", ...), with the scale and offsets of a view so that
// ScreenToPixel answers as the image view's context does.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "imageview/IDvDC.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "platform/com/propout.h"

namespace zelkovatest {

// Drawing calls and the choice of pen, brush, font, text colour and background go through note()
// and are listed in the order made. Reading or setting the handle, scale and offsets and
// converting coordinates leave no line, so a test's expected list holds only the drawing itself.
class RecordingDC : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<IDvDC> {
public:
    NV_COM_MAP_BEGIN(RecordingDC)
        NV_COM_ENTRY(IDvDC)
        NV_COM_ENTRY_VIA(IDispatch, IDvDC)
    NV_COM_MAP_END()

    std::vector<std::string> calls;
    // With scale 1 and both offsets 0 the conversions change nothing. ScreenToPixel divides by the
    // scale, so a test must not set it to 0.
    double scale = 1;
    double xOffset = 0;
    double yOffset = 0;

    // There is no device behind this context: the handle reads as 0, and one that is put is
    // ignored.
    HRESULT get_hDC(LONG_PTR* p) override { return nvcom::outValue(LONG_PTR{0}, p); }
    HRESULT put_hDC(LONG_PTR) override { return S_OK; }
    HRESULT MoveTo(double x, double y) override { return note("MoveTo", {x, y}); }
    HRESULT LineTo(double x, double y) override { return note("LineTo", {x, y}); }
    // The numbers are built into the name and the argument list stays empty, because the colour is
    // written in hex while note() formats its arguments as decimals.
    HRESULT SetPen(int style, int width, DWORD color) override {
        return note("SetPen " + std::to_string(style) + " " + std::to_string(width) + " " + hex(color), {});
    }
    HRESULT SetBkMode(int mode) override { return note("SetBkMode " + std::to_string(mode), {}); }
    HRESULT SetBkColor(DWORD c) override { return note("SetBkColor " + hex(c), {}); }
    HRESULT SetTextColor(DWORD c) override { return note("SetTextColor " + hex(c), {}); }
    HRESULT Rectangle(double l, double t, double r, double b) override { return note("Rectangle", {l, t, r, b}); }
    HRESULT get_Scale(double* p) override { return nvcom::outValue(scale, p); }
    HRESULT put_Scale(double v) override {
        scale = v;
        return S_OK;
    }
    HRESULT get_XOffset(double* p) override { return nvcom::outValue(xOffset, p); }
    HRESULT put_XOffset(double v) override {
        xOffset = v;
        return S_OK;
    }
    HRESULT get_YOffset(double* p) override { return nvcom::outValue(yOffset, p); }
    HRESULT put_YOffset(double v) override {
        yOffset = v;
        return S_OK;
    }
    // Converts in place, and PixelToScreen is its inverse. With scale 2 and xOffset 10, x = 30
    // becomes (30 - 10) / 2 = 10, and 10 * 2 + 10 leads back to 30.
    HRESULT ScreenToPixel(double* x, double* y) override {
        *x = (*x - xOffset) / scale;
        *y = (*y - yOffset) / scale;
        return S_OK;
    }
    HRESULT PixelToScreen(double* x, double* y) override {
        *x = *x * scale + xOffset;
        *y = *y * scale + yOffset;
        return S_OK;
    }
    HRESULT DrawHandle(double x, double y, DWORD c, LONG flags) override {
        return note("DrawHandle " + num(x) + " " + num(y) + " " + hex(c) + " " + std::to_string(flags), {});
    }
    HRESULT SetSolidBrush(DWORD c) override { return note("SetSolidBrush " + hex(c), {}); }
    HRESULT SetNullBrush() override { return note("SetNullBrush", {}); }
    HRESULT TextOut(double x, double y, BSTR text) override {
        return note("TextOut " + num(x) + " " + num(y) + " " + nvcom::toString(text), {});
    }
    HRESULT Ellipse(double l, double t, double r, double b) override { return note("Ellipse", {l, t, r, b}); }
    // Only whether a font was passed is recorded; the font is neither kept nor asked for anything.
    HRESULT SetFont(IDispatch* font) override { return note(font ? "SetFont" : "SetFont null", {}); }

    static std::string num(double v) {
        char b[32];
        // %g drops trailing zeros and keeps six significant digits, so 300.0 is recorded as "300"
        // and 1234567 as "1.23457e+06". Expected lines have to be written that way.
        std::snprintf(b, sizeof b, "%g", v);
        return b;
    }
    static std::string hex(DWORD c) {
        char b[16];
        // Upper case without prefix or padding: 0x0000FF is recorded as "FF".
        std::snprintf(b, sizeof b, "%X", static_cast<unsigned>(c));
        return b;
    }

private:
    HRESULT note(std::string what, std::initializer_list<double> args) {
        for (double a : args) what += " " + num(a);
        calls.push_back(std::move(what));
        return S_OK;
    }
};

// A recording context of the test's own, one reference held by the result.
inline nvcom::ComPtr<nvcom::ComObject<RecordingDC>> makeRecordingDC() {
    nvcom::ComObject<RecordingDC>* dc = nullptr;
    nvcom::makeObject(&dc);
    // attach takes over the reference that makeObject hands out. Adding another would keep the
    // count above zero and the object would never be freed.
    return nvcom::ComPtr<nvcom::ComObject<RecordingDC>>::attach(dc);
}

}  // namespace zelkovatest
