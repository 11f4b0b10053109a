#include "forms/fontmap.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/nocase.h"

namespace nvforms {
namespace {

// Liberation Sans, Serif and Mono have the advance widths of Arial, Times New Roman and Courier
// New glyph for glyph, so a caption measured on the other desktop measures the same here.
// Measured at 8.25 points against DejaVu Sans and DejaVu Sans Condensed on the widest cell texts
// ("Connections", a ten-digit signed count, "Memory (MB)" in bold, "5.4.0.12+VERIFY"), Liberation
// Sans is the narrowest of the three (61, 65, 70 and 86 pixels; DejaVu Sans 68, 74, 83, 93;
// DejaVu Sans Condensed 61, 66, 75, 84).
constexpr const char* kSansFamily = "Liberation Sans";
constexpr const char* kSerifFamily = "Liberation Serif";
constexpr const char* kCourierFamily = "Liberation Mono";
constexpr const char* kMonoFamily = "DejaVu Sans Mono";

constexpr std::array<std::string_view, 3> kCourierNames{"Courier New", "Courier", "Liberation Mono"};
constexpr std::array<std::string_view, 8> kFixedPitchNames{
    "Terminal", "Fixedsys", "Lucida Console", "Consolas", "System Fixed", "OCR A Extended", "DejaVu Sans Mono",
    "Lucida Sans Typewriter"};
constexpr std::array<std::string_view, 7> kSerifNames{
    "Times New Roman", "Times", "MS Serif", "Georgia", "Garamond", "DejaVu Serif", "Liberation Serif"};
constexpr std::array<std::string_view, 2> kHeavyNames{"Arial Black", "Arial Black Standard"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, const QString& name) {
    const QByteArray latin = name.trimmed().toLatin1();
    const std::string_view key(latin.constData(), static_cast<std::size_t>(latin.size()));
    for (std::string_view n : names)
        if (nvtext::equalsNoCase(n, key)) return true;
    return false;
}

}  // namespace

QString MapFontFamily(const QString& name) {
    if (among(kCourierNames, name)) return QString::fromLatin1(kCourierFamily);
    if (among(kFixedPitchNames, name)) return QString::fromLatin1(kMonoFamily);
    if (among(kSerifNames, name)) return QString::fromLatin1(kSerifFamily);
    return QString::fromLatin1(kSansFamily);
}

QFont MapFont(const QString& name, double sizePoints, bool bold) {
    FontStyle style;
    style.bold = bold;
    return MapFont(name, sizePoints, style);
}

QFont MapFont(const QString& name, double sizePoints, const FontStyle& style) {
    QFont f(MapFontFamily(name));
    if (sizePoints > 0) f.setPointSizeF(sizePoints);
    // The font matcher takes the nearest weight it has, so Black gives the heaviest installed face.
    f.setWeight(among(kHeavyNames, name) ? QFont::Black : (style.bold ? QFont::Bold : QFont::Normal));
    f.setItalic(style.italic);
    f.setUnderline(style.underline);
    f.setStrikeOut(style.strikethrough);
    return f;
}

QFont MapFontObject(IFontDisp* font) {
    nvcom::FontInfo info;
    if (!nvcom::GetFontInfo(font, &info)) return QFont();
    QFont f = MapFont(QString::fromLatin1(info.name.c_str()), info.sizePoints);
    // Windows weights run 0-1000, Qt's 1-1000 on the same scale.
    f.setWeight(static_cast<QFont::Weight>(std::clamp<int>(info.weight, 1, 1000)));
    f.setItalic(info.italic);
    f.setUnderline(info.underline);
    f.setStrikeOut(info.strikethrough);
    return f;
}

}  // namespace nvforms
