#include "forms/fontmap.h"

#include <array>
#include <string_view>

#include "platform/nocase.h"

namespace nvforms {
namespace {

constexpr const char* kSansFamily = "DejaVu Sans";
constexpr const char* kMonoFamily = "DejaVu Sans Mono";
constexpr const char* kSerifFamily = "DejaVu Serif";

constexpr std::array<std::string_view, 9> kFixedPitchNames{
    "Courier New", "Courier", "Terminal", "Fixedsys", "Lucida Console", "Consolas",
    "System Fixed", "OCR A Extended", "DejaVu Sans Mono"};
constexpr std::array<std::string_view, 6> kSerifNames{
    "Times New Roman", "Times", "MS Serif", "Georgia", "Garamond", "DejaVu Serif"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view n : names)
        if (nvtext::equalsNoCase(n, name)) return true;
    return false;
}

}  // namespace

QString MapFontFamily(const QString& name) {
    const QByteArray latin = name.trimmed().toLatin1();
    const std::string_view key(latin.constData(), static_cast<std::size_t>(latin.size()));
    if (among(kFixedPitchNames, key)) return QString::fromLatin1(kMonoFamily);
    if (among(kSerifNames, key)) return QString::fromLatin1(kSerifFamily);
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
    f.setBold(style.bold);
    f.setItalic(style.italic);
    f.setUnderline(style.underline);
    f.setStrikeOut(style.strikethrough);
    return f;
}

}  // namespace nvforms
