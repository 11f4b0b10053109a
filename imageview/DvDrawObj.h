// The two drawing-object classes of the library: CDvDrawObj (coclass DvDrawObj), a four-cornered
// outline with a handle on each corner, and CDvDrawHandles (coclass DvDrawHandles), which does
// nothing and has no handles.
#pragma once
#include "imageview/IDvDC.h"
#include "imageview/IDvDrawObj.h"
#include "imageview/drawobjbase.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"

namespace tamsynui {

class CDvDrawObj : public DrawObjectBase {
public:
    // Handles may be placed only inside this range of image pixels (the right edge one short).
    static constexpr double kMaxX = 659;
    static constexpr double kMaxY = 494;
    static constexpr int kHandleCount = 4;

    HRESULT Draw(IDvDC* dvdc) override;
    HRESULT GetHandle(LONG index, double* x, double* y, LONG* flags) override;
    HRESULT MoveHandleTo(LONG index, double x, double y) override;
    HRESULT MoveRelative(double x, double y) override;
    HRESULT get_NumHandles(LONG* pVal) override;
    HRESULT DrawHandle(IDvDC* dvdcIn, LONG index) override;
    HRESULT PointIsInside(double x, double y, VARIANT_BOOL* bInside) override;

private:
    static bool validIndex(LONG index) { return index >= 0 && index < kHandleCount; }
    double m_x[kHandleCount] = {100, 200, 200, 100};
    double m_y[kHandleCount] = {100, 100, 200, 200};
};

class CDvDrawHandles : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<IDvDrawHandles> {
public:
    NV_COM_MAP_BEGIN(CDvDrawHandles)
        NV_COM_ENTRY(IDvDrawHandles)
        NV_COM_ENTRY_VIA(IDispatch, IDvDrawHandles)
    NV_COM_MAP_END()

    HRESULT GetHandle(LONG, double*, double*, LONG*) override { return S_OK; }
    HRESULT MoveHandleTo(LONG, double, double) override { return S_OK; }
    HRESULT MoveRelative(double, double) override { return S_OK; }
    HRESULT get_NumHandles(LONG* pVal) override;
    HRESULT DrawHandle(IDvDC*, LONG) override { return S_OK; }
    HRESULT PointIsInside(double, double, VARIANT_BOOL* bInside) override;
};

}  // namespace tamsynui
