/*
 * Turns stored preference texts into values and back, with no window or store of its own.
 * ReadOptions pulls each text through the caller's query and hands it to a parser; a text that
 * cannot be used gives the OptionsValues default, except for switches, which are on for anything
 * but "0". In the other direction ValuesOf turns the list selections into values to keep, and
 * OptionsToWrite builds on it, so the image rate and format written are those kept. No mutable
 * state is shared between calls.
 */
#include "programs/zelkova/mainwindow/optionsrules.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include "forms/core/lang.h"
#include "forms/core/olecolor.h"
#include "platform/nocase.h"

namespace zelkova {
namespace {

// The largest point size the font chooser offers; a stored size above it is no font to draw.
constexpr double kLargestPointSize = 1638;

// The upper bounds of the accepted indexes follow the list arrays, so an entry added there is
// accepted here too.
constexpr int kReportRateCount = static_cast<int>(std::size(kReportRateEntries));
constexpr int kImageRateCount = static_cast<int>(std::size(kImageRateEntries));

std::string_view trimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The index a stored text names when it lies in [lowest, count); otherwise the default.
std::int16_t listIndex(std::string_view text, int lowest, int count, std::int16_t defaultIndex) {
    const std::optional<std::int16_t> index = nvforms::TryCInt(text);
    return index && *index >= lowest && *index < count ? *index : defaultIndex;
}

// A point size written with a decimal point, whatever the user's locale.
std::optional<double> pointSize(std::string_view text) {
    text = trimBlanks(text);
    double size = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size, std::chars_format::fixed);
    // The whole text must be consumed: "12pt" stops at "p", and "1e2" stops at "e" because the
    // fixed format takes no exponent.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // from_chars also reads "inf" and "nan", which the finite test turns away.
    if (!std::isfinite(size) || size <= 0 || size > kLargestPointSize) return std::nullopt;
    return size;
}

bool flagOf(std::string_view field, bool defaultFlag) {
    const std::optional<std::int32_t> number = nvforms::TryCLng(field);
    return number ? *number != 0 : defaultFlag;
}

const char* flagText(bool on) { return on ? "1" : "0"; }

// A colour's stored form: its 32-bit value as a signed decimal number.
std::string colorText(std::uint32_t color) { return std::to_string(static_cast<std::int32_t>(color)); }

}  // namespace

OptionsValues ReadOptions(const OptionQuery& query) {
    OptionsValues v;
    v.imageRateIndex = ParseImageRateIndex(query(kImageRateSetting));
    v.reportRateIndex = ParseReportRateIndex(query(kReportRateSetting));
    v.maxInControl = ParseSwitch(query(kMaxInControlSetting));
    v.imageSaveFormat = ParseImageFormat(query(kImageSaveFormatSetting));
    v.passColor = ParseColor(query(kPassColorSetting), OptionsValues{}.passColor);
    v.failColor = ParseColor(query(kFailColorSetting), OptionsValues{}.failColor);
    v.fontColor = ParseColor(query(kFontColorSetting), OptionsValues{}.fontColor);
    v.topTextMode = ParseSwitch(query(kTopTextModeSetting));
    v.resultFont = ParseResultFont(query(kResultFontSetting));
    return v;
}

// Accepts -1 to 3, so "None" can arrive either as the stored -1 or as its list position 3;
// ImageRateOf treats both alike.
std::int16_t ParseImageRateIndex(std::string_view text) {
    return listIndex(text, kImageRateNone, kImageRateCount, OptionsValues{}.imageRateIndex);
}

std::int16_t ParseReportRateIndex(std::string_view text) {
    return listIndex(text, 0, kReportRateCount, OptionsValues{}.reportRateIndex);
}

// The comparison is exact, so an empty text counts as on; the default "0" has to come from the
// query.
bool ParseSwitch(std::string_view text) { return text != "0"; }

std::string ParseImageFormat(std::string_view text) {
    const std::string format = nvtext::toUpperAscii(text);
    for (const char* known : kImageFormats)
        if (format == known) return format;
    return OptionsValues{}.imageSaveFormat;
}

std::uint32_t ParseColor(std::string_view text, std::uint32_t defaultColor) {
    const std::optional<std::int32_t> number = nvforms::TryCLng(text);
    if (!number) return defaultColor;
    // Colours are stored signed, and the cast brings the same bits back: -2147483643 becomes
    // 0x80000005, a system colour that colorText writes as that negative number again.
    const auto color = static_cast<std::uint32_t>(*number);
    return nvforms::TryTranslateColor(color) ? color : defaultColor;
}

ResultFontSpec ParseResultFont(std::string_view text) {
    std::vector<std::string_view> fields;
    // Splits at every comma; even an empty text yields one field. "Arial,,1" gives Arial at the
    // default 19 points, bold, with the other styles off.
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // The resize also drops anything past the sixth field and keeps the fixed indexes below in
    // range.
    fields.resize(6);  // missing fields are empty, and an empty field takes its default
    ResultFontSpec font;
    if (!fields[0].empty()) font.name = std::string(fields[0]);
    if (const std::optional<double> size = pointSize(fields[1])) font.size = *size;
    font.bold = flagOf(fields[2], font.bold);
    font.italic = flagOf(fields[3], font.italic);
    font.strikethrough = flagOf(fields[4], font.strikethrough);
    font.underline = flagOf(fields[5], font.underline);
    return font;
}

std::string ResultFontText(const ResultFontSpec& font) {
    return font.name + "," + nvforms::GeneralNumberText(font.size, '.') + "," + flagText(font.bold) + "," +
           flagText(font.italic) + "," + flagText(font.strikethrough) + "," + flagText(font.underline);
}

std::int16_t ImageRateOf(std::int16_t imageRateIndex) {
    if (imageRateIndex == kImageRateNone || imageRateIndex == kImageRateNoneEntry) return kImageRateNone;
    return ReportRateOf(imageRateIndex);
}

// Each entry after "Maximum" doubles the rate: index 1 gives 1, 2 gives 2, 3 gives 4 and 4 gives
// 8. The list texts must keep to these powers of two, and ImageRateOf relies on the same rule.
std::int16_t ReportRateOf(std::int16_t reportRateIndex) {
    return reportRateIndex <= 0 ? 0 : static_cast<std::int16_t>(1 << (reportRateIndex - 1));
}

int ImageRateListIndex(std::int16_t imageRateIndex) {
    return imageRateIndex == kImageRateNone ? kImageRateNoneEntry : imageRateIndex;
}

// Matches case exactly, which suits the upper-case result of ParseImageFormat; -1 means no entry
// matches.
int ImageFormatListIndex(const std::string& format) {
    for (int i = 0; i < static_cast<int>(std::size(kImageFormats)); ++i)
        if (format == kImageFormats[i]) return i;
    return -1;
}

std::vector<OptionWrite> OptionsToWrite(const OptionsChoice& c) {
    // Image rate entry 3 becomes -1 here, so "None" is stored as "-1" and not by its position. The
    // report rate needs no such step and is written as selected.
    const OptionsValues v = ValuesOf(c);
    return {
        {&kImageRateSetting, std::to_string(v.imageRateIndex)},
        {&kReportRateSetting, std::to_string(c.reportRateListIndex)},
        {&kMaxInControlSetting, flagText(c.maxInControl)},
        {&kImageSaveFormatSetting, v.imageSaveFormat},
        {&kImageSaveDirectorySetting, c.imageSaveDirectory},
        {&kPassColorSetting, colorText(c.passColor)},
        {&kFailColorSetting, colorText(c.failColor)},
        {&kFontColorSetting, colorText(c.fontColor)},
        {&kTopTextModeSetting, flagText(c.topTextMode)},
        {&kResultFontSetting, ResultFontText(c.resultFont)},
    };
}

OptionsValues ValuesOf(const OptionsChoice& c) {
    OptionsValues v;
    // No selection counts as "None", the same as picking that entry.
    v.imageRateIndex = c.imageRateListIndex == kImageRateNoneEntry || c.imageRateListIndex < 0
                           ? kImageRateNone
                           : static_cast<std::int16_t>(c.imageRateListIndex);
    v.reportRateIndex = static_cast<std::int16_t>(c.reportRateListIndex);
    v.maxInControl = c.maxInControl;
    v.imageSaveFormat = c.imageFormatListIndex == 0 ? kImageFormats[0] : kImageFormats[1];
    v.passColor = c.passColor;
    v.failColor = c.failColor;
    v.fontColor = c.fontColor;
    v.topTextMode = c.topTextMode;
    v.resultFont = c.resultFont;
    return v;
}

}  // namespace zelkova
