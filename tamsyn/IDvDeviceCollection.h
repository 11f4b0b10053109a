// IDvDeviceCollection: the coordinator's list of cameras, indexed by 1-based number, by the device
// object itself or by the camera's name.
#pragma once
#include "platform/com/unknown.h"
#include "tamsyn/tamsyn_ids.h"

struct IDvDevice;

struct IDvDeviceCollection : IDispatch {
    static constexpr IID IID_ = IID_IDvDeviceCollection;
    virtual HRESULT get__NewEnum(IUnknown** ppEnum) = 0;           // -4
    virtual HRESULT get_Item(VARIANT Index, IDvDevice** pVal) = 0;  // 0 (default)
    virtual HRESULT get_Count(LONG* pVal) = 0;                      // 1001
    virtual HRESULT Add(IDispatch* pDisp) = 0;                      // 1002
    virtual HRESULT Remove(VARIANT Index) = 0;                      // 1003
    virtual HRESULT Clear() = 0;                                    // 1004
};
