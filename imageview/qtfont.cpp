#include "imageview/qtfont.h"

#include "forms/fontmap.h"

namespace tamsynui {

QFont ToQFont(const nvcom::FontInfo& info) {
    QFont f = nvforms::MapFont(QString::fromLatin1(info.name.c_str()), info.sizePoints);
    // Windows weights run 0-1000, Qt's 1-1000 on the same scale.
    f.setWeight(static_cast<QFont::Weight>(std::clamp<int>(info.weight, 1, 1000)));
    f.setItalic(info.italic);
    f.setUnderline(info.underline);
    f.setStrikeOut(info.strikethrough);
    return f;
}

QFont ToQFont(IFontDisp* font) {
    nvcom::FontInfo info;
    if (!nvcom::GetFontInfo(font, &info)) return QFont();
    return ToQFont(info);
}

nvcom::ComPtr<IFontDisp> MakeFontObject(const char* name, double sizePoints, SHORT weight, SHORT charset) {
    nvcom::FONTDESC desc;
    desc.lpstrName = name;
    desc.sizePoints = sizePoints;
    desc.sWeight = weight;
    desc.sCharset = charset;
    nvcom::ComPtr<IFontDisp> font;
    nvcom::OleCreateFontIndirect(&desc, IFontDisp::IID_, font.putVoid());
    return font;
}

}  // namespace tamsynui
