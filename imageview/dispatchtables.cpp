// The member tables of the library's three dual interfaces: dispatch ids as the type library
// gives them.
#include "imageview/IDvDC.h"
#include "imageview/IDvDrawObj.h"
#include "platform/com/dispatch.h"

// InterfaceTable stores this function's address in the row for IDvDC, so the table is built at the
// first call and not when the row is made.
template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvDC>() {
    // A property takes two rows under one id, as hDC does with get and put on 1. From 0xA on the
    // ids are in hex, so ScreenToPixel is 12 and SetFont is 19. The defaults row names no member:
    // it belongs to the DrawHandle row just above and has to move with it. Late-bound callers use
    // these numbers, so a new member needs an unused id and the present ones must stay.
    static const DispatchTable t = DispatchTableBuilder<IDvDC>()
                                       .get("hDC", 1, &IDvDC::get_hDC)
                                       .put("hDC", 1, &IDvDC::put_hDC)
                                       .method("MoveTo", 2, &IDvDC::MoveTo)
                                       .method("LineTo", 3, &IDvDC::LineTo)
                                       .method("SetPen", 4, &IDvDC::SetPen)
                                       .method("SetBkMode", 5, &IDvDC::SetBkMode)
                                       .method("SetBkColor", 6, &IDvDC::SetBkColor)
                                       .method("SetTextColor", 7, &IDvDC::SetTextColor)
                                       .method("Rectangle", 8, &IDvDC::Rectangle)
                                       .get("Scale", 9, &IDvDC::get_Scale)
                                       .put("Scale", 9, &IDvDC::put_Scale)
                                       .get("XOffset", 0xA, &IDvDC::get_XOffset)
                                       .put("XOffset", 0xA, &IDvDC::put_XOffset)
                                       .get("YOffset", 0xB, &IDvDC::get_YOffset)
                                       .put("YOffset", 0xB, &IDvDC::put_YOffset)
                                       .method("ScreenToPixel", 0xC, &IDvDC::ScreenToPixel)
                                       .method("PixelToScreen", 0xD, &IDvDC::PixelToScreen)
                                       .method("DrawHandle", 0xE, &IDvDC::DrawHandle)
                                       .defaults({nvcom::Variant(LONG{0})})
                                       .method("SetSolidBrush", 0xF, &IDvDC::SetSolidBrush)
                                       .method("SetNullBrush", 0x10, &IDvDC::SetNullBrush)
                                       .method("TextOut", 0x11, &IDvDC::TextOut)
                                       .method("Ellipse", 0x12, &IDvDC::Ellipse)
                                       .method("SetFont", 0x13, &IDvDC::SetFont)
                                       .build();
    // A function-local static is initialised once, even when several threads arrive together, so
    // callers may keep the reference.
    return t;
}

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvDrawObj>() {
    // The single member has id 5, not 1. DrawObjectBase answers IDispatch through IDvDrawObj, so a
    // caller that asks such an object for plain IDispatch reaches Draw with 5.
    static const DispatchTable t = DispatchTableBuilder<IDvDrawObj>().method("Draw", 5, &IDvDrawObj::Draw).build();
    return t;
}

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvDrawHandles>() {
    // Ids count per interface: 5 is DrawHandle here but Draw in the table above. PointIsInside
    // uses methodRet because its last argument, a VARIANT_BOOL pointer, carries the answer;
    // GetHandle fills three pointers and stays a plain method.
    static const DispatchTable t = DispatchTableBuilder<IDvDrawHandles>()
                                       .method("GetHandle", 1, &IDvDrawHandles::GetHandle)
                                       .method("MoveHandleTo", 2, &IDvDrawHandles::MoveHandleTo)
                                       .method("MoveRelative", 3, &IDvDrawHandles::MoveRelative)
                                       .get("NumHandles", 4, &IDvDrawHandles::get_NumHandles)
                                       .method("DrawHandle", 5, &IDvDrawHandles::DrawHandle)
                                       .methodRet("PointIsInside", 6, &IDvDrawHandles::PointIsInside)
                                       .build();
    return t;
}
