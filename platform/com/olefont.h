// Font objects: the description of a logical font (face name, size in points, weight, italic,
// underline, strike-through, character set) that controls hand to each other, standing in for the
// OLE standard font. The object only describes the font; a user interface turns the description
// into a font of its toolkit when it draws (imageview/qtfont.h for Qt).
#pragma once
#include "platform/com/dispatch.h"

namespace nvcom {

constexpr SHORT FW_NORMAL = 400;
constexpr SHORT FW_BOLD = 700;

// What a font is made of. The size is in points, kept to four decimals as the OLE font keeps it.
struct FONTDESC {
    UINT cbSizeofstruct = sizeof(FONTDESC);
    const char* lpstrName = nullptr;  // null: an empty name
    double sizePoints = 0;
    SHORT sWeight = FW_NORMAL;
    SHORT sCharset = 0;
    BOOL fItalic = FALSE;
    BOOL fUnderline = FALSE;
    BOOL fStrikethrough = FALSE;
};

}  // namespace nvcom

// The automation interface of a font: its properties for late-bound and early-bound clients
// (dispatch ids: Name 0, Size 2, Bold 3, Italic 4, Underline 5, Strikethrough 6, Weight 7,
// Charset 8). Bold reads as weight above 550 and writes 700 or 400.
struct IFontDisp : IDispatch {
    static constexpr IID IID_ = NV_GUID("BEF6E003-A874-101A-8BBA-00AA00300CAB");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT get_Size(double* points) = 0;
    virtual HRESULT put_Size(double points) = 0;  // E_INVALIDARG for a negative or non-finite size
    virtual HRESULT get_Bold(VARIANT_BOOL* bold) = 0;
    virtual HRESULT put_Bold(VARIANT_BOOL bold) = 0;
    virtual HRESULT get_Italic(VARIANT_BOOL* italic) = 0;
    virtual HRESULT put_Italic(VARIANT_BOOL italic) = 0;
    virtual HRESULT get_Underline(VARIANT_BOOL* underline) = 0;
    virtual HRESULT put_Underline(VARIANT_BOOL underline) = 0;
    virtual HRESULT get_Strikethrough(VARIANT_BOOL* strikethrough) = 0;
    virtual HRESULT put_Strikethrough(VARIANT_BOOL strikethrough) = 0;
    virtual HRESULT get_Weight(SHORT* weight) = 0;
    virtual HRESULT put_Weight(SHORT weight) = 0;  // E_INVALIDARG outside 0 to 1000
    virtual HRESULT get_Charset(SHORT* charset) = 0;
    virtual HRESULT put_Charset(SHORT charset) = 0;
    // A new font object with the same description (not a dispatch member).
    virtual HRESULT Clone(IFontDisp** clone) = 0;
};

namespace nvcom {

// Makes a font from a description and returns the asked interface (IUnknown, IDispatch or
// IFontDisp). E_INVALIDARG for a wrong description size, a negative or non-finite size or a
// weight outside 0 to 1000.
NV_EXPORT HRESULT OleCreateFontIndirect(const FONTDESC* desc, REFIID iid, void** ppv);

// The description of a font object; false when font is null.
struct FontInfo {
    std::string name;
    double sizePoints = 0;
    SHORT weight = FW_NORMAL;
    SHORT charset = 0;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
};
NV_EXPORT bool GetFontInfo(IFontDisp* font, FontInfo* out);

}  // namespace nvcom
