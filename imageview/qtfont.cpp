/*
 * Turns font objects into Qt fonts through the forms runtime, and builds font objects from a plain
 * description.
 */
#include "imageview/qtfont.h"

#include "forms/fontmap.h"

namespace tamsynui {

QFont ToQFont(IFontDisp* font) { return nvforms::MapFontObject(font); }

nvcom::ComPtr<IFontDisp> MakeFontObject(const char* name, double sizePoints, SHORT weight, SHORT charset) {
    nvcom::FONTDESC desc;
    desc.lpstrName = name;
    desc.sizePoints = sizePoints;
    desc.sWeight = weight;
    desc.sCharset = charset;
    nvcom::ComPtr<IFontDisp> font;
    // The result code is dropped; a failure shows only as the null pointer.
    nvcom::OleCreateFontIndirect(&desc, IFontDisp::IID_, font.putVoid());
    return font;
}

}  // namespace tamsynui
