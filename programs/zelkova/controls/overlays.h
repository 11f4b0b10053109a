// `Crosshairs` and `Boxes`: two fixed pictures over the camera image, drawn by the image view and
// never grabbed. The cross marks the frame's centre; the boxes are the optics calibration target
// the user centres a calibration symbol in.
#pragma once

#include <functional>
#include <utility>

#include "imageview/IDvDC.h"
#include "imageview/IDvDrawObj.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"

namespace zelkova {

class Crosshairs : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<IDvDrawObj> {
public:
    NV_COM_MAP_BEGIN(Crosshairs)
        NV_COM_ENTRY(IDvDrawObj)
        NV_COM_ENTRY_VIA(IDispatch, IDvDrawObj)
    NV_COM_MAP_END()

    static nvcom::ComPtr<IDvDrawObj> Create();
    HRESULT Draw(IDvDC* dvdc) override;
};

class Boxes : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<IDvDrawObj> {
public:
    NV_COM_MAP_BEGIN(Boxes)
        NV_COM_ENTRY(IDvDrawObj)
        NV_COM_ENTRY_VIA(IDispatch, IDvDrawObj)
    NV_COM_MAP_END()

    static nvcom::ComPtr<IDvDrawObj> Create();
    HRESULT Draw(IDvDC* dvdc) override;
};

}  // namespace zelkova

namespace zelkova {

// A drawing object that hands Draw to its owner (a window that draws its own overlay).
class DrawForwarder : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<IDvDrawObj> {
public:
    NV_COM_MAP_BEGIN(DrawForwarder)
        NV_COM_ENTRY(IDvDrawObj)
        NV_COM_ENTRY_VIA(IDispatch, IDvDrawObj)
    NV_COM_MAP_END()

    using DrawFn = std::function<void(IDvDC*)>;
    static nvcom::ComPtr<IDvDrawObj> Create(DrawFn draw);
    HRESULT Draw(IDvDC* dvdc) override;

protected:
    explicit DrawForwarder(DrawFn draw) : m_draw(std::move(draw)) {}

private:
    DrawFn m_draw;
};

}  // namespace zelkova
