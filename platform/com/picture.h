// Pictures: the 8-bit grey images that the object model hands to its clients (the camera image of
// a cycle report), standing in for device-independent bitmaps, palettes and picture objects.
//
// A bitmap here is always a DIB section of 8 bits per pixel: rows top row first, each row padded
// to a multiple of 4 bytes, with a colour table of up to 256 entries. Bitmaps and palettes are
// named by handles, as drawing objects are: a handle is a number taken from a process-wide table,
// never an address, so a stale or foreign handle is refused instead of being followed. A picture
// object (IPicture / IPictureDisp) refers to one bitmap and one palette and, when it owns them,
// deletes both when its last reference goes.
//
// The bits of a bitmap stay where they were allocated for the bitmap's whole life, so a viewer can
// wrap them without copying (GetDibSectionInfo: bits, width, height, bytes per row, colours) for
// as long as it holds a reference to the picture that owns the bitmap.
#pragma once
#include "platform/com/dispatch.h"

namespace nvcom {

// A handle of a bitmap or a palette (0 = none). Pointer-sized, as handles are.
using OLE_HANDLE = LONG_PTR;

// One colour of a palette or a colour table.
struct PaletteEntry {
    BYTE red = 0;
    BYTE green = 0;
    BYTE blue = 0;
    BYTE flags = 0;
};
constexpr BYTE PALETTE_NOCOLLAPSE = 4;  // the flag of every entry of the grey palette
constexpr UINT kMaxPaletteEntries = 256;

// A palette of 256 greys: entry i is red i, green i, blue i, flags PALETTE_NOCOLLAPSE.
NV_EXPORT OLE_HANDLE CreateGreyPalette();
// A palette of count (1 to 256) entries; 0 when count is out of range or entries is null.
NV_EXPORT OLE_HANDLE CreatePaletteFromEntries(const PaletteEntry* entries, UINT count);
// Copies up to count entries from index first; returns how many were copied (0 for a stale handle).
NV_EXPORT UINT GetPaletteEntries(OLE_HANDLE palette, UINT first, UINT count, PaletteEntry* out);

// A zero-filled 8-bit DIB section of width x height pixels (both at least 1, each at most 65535),
// its colour table taken from palette (the grey ramp when palette is 0). 0 when the size is out of
// range, the palette handle is stale, or the memory is not there.
NV_EXPORT OLE_HANDLE CreateDibSection8(LONG width, LONG height, OLE_HANDLE palette);

// The description of a bitmap.
struct DibSectionInfo {
    LONG width = 0;
    LONG height = 0;
    LONG widthBytes = 0;     // bytes from the start of one row to the next: width rounded up to 4
    WORD bitsPerPixel = 0;   // 8
    BYTE* bits = nullptr;    // row 0 (the top row) first; widthBytes x height bytes
    UINT colorCount = 0;     // entries of the colour table
    PaletteEntry colors[kMaxPaletteEntries];
};
// False for a handle that names no live bitmap.
NV_EXPORT bool GetDibSectionInfo(OLE_HANDLE bitmap, DibSectionInfo* out);

// Deletes a bitmap or a palette; false when the handle names neither.
NV_EXPORT bool DeleteGdiObject(OLE_HANDLE object);

// Picture types.
constexpr SHORT PICTYPE_UNINITIALIZED = -1;
constexpr SHORT PICTYPE_NONE = 0;
constexpr SHORT PICTYPE_BITMAP = 1;

// Attributes of a picture.
constexpr DWORD PICTURE_SCALABLE = 0x1;
constexpr DWORD PICTURE_TRANSPARENT = 0x2;

// What a picture is made of.
struct PICTDESC {
    UINT cbSizeofstruct = sizeof(PICTDESC);
    UINT picType = PICTYPE_BITMAP;  // only bitmaps are made here
    OLE_HANDLE hbitmap = 0;
    OLE_HANDLE hpal = 0;            // may be 0
};

}  // namespace nvcom

// The picture object's own interface. Width and Height are in pixels.
struct IPicture : IUnknown {
    static constexpr IID IID_ = NV_GUID("7BF80980-BF32-101A-8BBB-00AA00300CAB");
    virtual HRESULT get_Handle(nvcom::OLE_HANDLE* handle) = 0;  // the bitmap
    virtual HRESULT get_hPal(nvcom::OLE_HANDLE* palette) = 0;
    virtual HRESULT get_Type(SHORT* type) = 0;
    virtual HRESULT get_Width(LONG* width) = 0;
    virtual HRESULT get_Height(LONG* height) = 0;
    virtual HRESULT get_Attributes(DWORD* attributes) = 0;
};

// The automation side of a picture: the same properties for late-bound clients (dispatch ids:
// Handle 0, hPal 2, Type 3, Width 4, Height 5).
struct IPictureDisp : IDispatch {
    static constexpr IID IID_ = NV_GUID("7BF80981-BF32-101A-8BBB-00AA00300CAB");
    virtual HRESULT get_Handle(nvcom::OLE_HANDLE* handle) = 0;
    virtual HRESULT get_hPal(nvcom::OLE_HANDLE* palette) = 0;
    virtual HRESULT get_Type(SHORT* type) = 0;
    virtual HRESULT get_Width(LONG* width) = 0;
    virtual HRESULT get_Height(LONG* height) = 0;
};

namespace nvcom {

// Makes a picture of a bitmap (and palette) and returns the asked interface (IUnknown, IPicture,
// IPictureDisp or IDispatch). With own the picture deletes both handles when it goes; without,
// the caller keeps them. E_INVALIDARG for a wrong description size, a type other than a bitmap
// or a handle that names no live bitmap (or palette). On any failure the handles stay the caller's.
NV_EXPORT HRESULT OleCreatePictureIndirect(const PICTDESC* desc, REFIID iid, BOOL own, void** ppv);

}  // namespace nvcom
