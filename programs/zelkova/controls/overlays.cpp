/*
 * Draws two fixed overlays for a 660 by 494 frame and lets an owner draw its own through a
 * callback. Each Create makes a new object and returns it as an IDvDrawObj; the picture is made
 * only when Draw is called with a context. Crosshairs and Boxes hold no state and work from the
 * constants, while DrawForwarder keeps just its callback.
 */
#include "programs/zelkova/controls/overlays.h"

#include "forms/core/lang.h"
#include "platform/com/bstr.h"

namespace zelkova {
namespace {

constexpr int kSolidPen = 0;
constexpr DWORD kRed = 0x0000FF;
constexpr DWORD kDarkOrange = 0x0080FF;   // RGB(255, 128, 0)
constexpr DWORD kLightOrange = 0x80C0FF;  // RGB(255, 192, 128)
constexpr DWORD kCyan = 0xFFFF00;
// The full camera frame the overlays are laid out in.
constexpr double kFrameWidth = 660;
constexpr double kFrameHeight = 494;
constexpr int kSquares = 17;
constexpr double kSquareStep = 15;

// The result is an empty pointer when the object cannot be made, so callers have to test it.
template <class T>
nvcom::ComPtr<IDvDrawObj> make() {
    nvcom::ComObject<T>* obj = nullptr;
    if (FAILED(nvcom::makeObject(&obj))) return {};
    return nvcom::ComPtr<IDvDrawObj>::attach(obj);
}

}  // namespace

nvcom::ComPtr<IDvDrawObj> Crosshairs::Create() { return make<Crosshairs>(); }
nvcom::ComPtr<IDvDrawObj> Boxes::Create() { return make<Boxes>(); }

// The vertical line stands at half the last column's position (329.5), which the drawing context
// rounds onto column 330 at scale 1.
HRESULT Crosshairs::Draw(IDvDC* dc) {
    if (!dc) return E_POINTER;
    const double cx = (kFrameWidth - 1) / 2;
    const double cy = kFrameHeight / 2;
    dc->SetPen(kSolidPen, 1, kRed);
    dc->MoveTo(cx, 0);
    dc->LineTo(cx, kFrameHeight);
    dc->MoveTo(0, cy);
    dc->LineTo(kFrameWidth, cy);
    return S_OK;
}

HRESULT Boxes::Draw(IDvDC* dc) {
    if (!dc) return E_POINTER;
    // Rounding 329.5 to 330 puts the squares' sides on whole pixels, as cy is 247 and the step is
    // whole.
    const double cx = nvforms::RoundHalfEven((kFrameWidth - 1) / 2);
    const double cy = kFrameHeight / 2;
    for (int i = 0; i < kSquares; ++i) {
        // The first square has no size, as d is 0. The last has d = 240 and spans 90 to 570 across
        // and 7 to 487 down, still within the frame; one more step would pass the top and bottom.
        const double d = kSquareStep * i;
        dc->SetPen(kSolidPen, 1, i % 2 == 0 ? kDarkOrange : kLightOrange);
        dc->MoveTo(cx - d, cy - d);
        dc->LineTo(cx - d, cy + d);
        dc->LineTo(cx + d, cy + d);
        dc->LineTo(cx + d, cy - d);
        dc->LineTo(cx - d, cy - d);
    }
    dc->SetTextColor(kCyan);
    const nvcom::Bstr text("Align Matrix to Boxes");
    dc->TextOut(cx / 8, cy / 8, text.get());
    return S_OK;
}

}  // namespace zelkova

namespace zelkova {

nvcom::ComPtr<IDvDrawObj> DrawForwarder::Create(DrawFn draw) {
    nvcom::ComObject<DrawForwarder>* obj = nullptr;
    if (FAILED(nvcom::makeObject(&obj, std::move(draw)))) return {};
    return nvcom::ComPtr<IDvDrawObj>::attach(obj);
}

HRESULT DrawForwarder::Draw(IDvDC* dvdc) {
    // Calling an empty std::function would throw, so without a callback or a context nothing is
    // drawn and the call still succeeds.
    if (m_draw && dvdc) m_draw(dvdc);
    return S_OK;
}

}  // namespace zelkova
