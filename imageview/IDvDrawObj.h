// IDvDrawObj and IDvDrawHandles: the contract between the image view and every drawing object a
// host lays over the image. Positions are image pixel coordinates. On each repaint the view calls
// Draw, then DrawHandle for every handle of an object that answers IDvDrawHandles, all with the
// same context; mouse moves and presses read the handles, drags move them.
#pragma once
#include "imageview/tamsynui_ids.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"

struct IDvDC;

struct IDvDrawObj : IDispatch {
    static constexpr IID IID_ = IID_IDvDrawObj;
    virtual HRESULT Draw(IDvDC* dvdc) = 0;  // 5
};

struct IDvDrawHandles : IDispatch {
    static constexpr IID IID_ = IID_IDvDrawHandles;
    virtual HRESULT GetHandle(LONG index, double* x, double* y, LONG* flags) = 0;  // 1 (all in/out)
    virtual HRESULT MoveHandleTo(LONG index, double x, double y) = 0;              // 2
    virtual HRESULT MoveRelative(double x, double y) = 0;                          // 3
    virtual HRESULT get_NumHandles(LONG* pVal) = 0;                                // 4
    virtual HRESULT DrawHandle(IDvDC* dvdcIn, LONG index) = 0;                     // 5
    virtual HRESULT PointIsInside(double x, double y, VARIANT_BOOL* bInside) = 0;  // 6 (only True counts)
};

// The member tables, for the objects a program implements itself (its own drawing objects).
template <> NV_EXPORT const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvDrawObj>();
template <> NV_EXPORT const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvDrawHandles>();
