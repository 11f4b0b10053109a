// The preferences of the main program without a window: the stored settings with their defaults,
// how a stored text becomes a value (a text that makes no sense gives that value's default), what
// the rate and format lists hold, and what OK writes, in its order. The preferences window
// (frmoptions.h) reads and writes the store through these and shows what they give.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelkova {

// One stored preference: its section of the program's settings store, its value name and the
// text that stands for it when nothing is stored.
struct OptionSetting {
    const char* section;
    const char* key;
    const char* defaultText;
};

inline constexpr OptionSetting kImageRateSetting{"Connectivity", "ImageRate", "2"};
inline constexpr OptionSetting kReportRateSetting{"Connectivity", "ReportRate", "0"};
inline constexpr OptionSetting kMaxInControlSetting{"Connectivity", "UseMaxInControl", "0"};
inline constexpr OptionSetting kImageSaveFormatSetting{"General", "ImageSaveFormat", "TIF"};
inline constexpr OptionSetting kPassColorSetting{"Image Display", "PassColor", "65280"};
inline constexpr OptionSetting kFailColorSetting{"Image Display", "FailColor", "255"};
inline constexpr OptionSetting kFontColorSetting{"Image Display", "FontColor", "1811194"};
inline constexpr OptionSetting kTopTextModeSetting{"Image Display", "TopTextMode", "0"};
inline constexpr OptionSetting kResultFontSetting{"Image Display", "ResultFont", "Arial,19,0,0,0,0"};
// Read by the program's start, not by the window; the window writes it on OK.
inline constexpr OptionSetting kImageSaveDirectorySetting{"General", "ImageSaveDirectory", ""};

// The settings the window reads, in the order it reads them.
inline constexpr OptionSetting kReadSettings[] = {
    kImageRateSetting, kReportRateSetting, kMaxInControlSetting, kImageSaveFormatSetting, kPassColorSetting,
    kFailColorSetting, kFontColorSetting,  kTopTextModeSetting,  kResultFontSetting,
};

// The entries of the lists; an entry's position is what is stored (the image rate's "None" is
// stored as -1).
inline constexpr const char* kReportRateEntries[] = {"Maximum", "1 per second", "2 per second", "4 per second",
                                                     "8 per second"};
inline constexpr const char* kImageRateEntries[] = {"Maximum", "1 per second", "2 per second", "None"};
inline constexpr int kImageRateNoneEntry = 3;
inline constexpr std::int16_t kImageRateNone = -1;
inline constexpr const char* kImageFormatEntries[] = {"TIFF (*.tif)", "Bitmap (*.bmp)"};
inline constexpr const char* kImageFormats[] = {"TIF", "BMP"};

// The result text's font: name, size in points and the four style flags, in the stored order
// (bold, italic, strikethrough, underline).
struct ResultFontSpec {
    std::string name = "Arial";
    double size = 19;
    bool bold = false;
    bool italic = false;
    bool strikethrough = false;
    bool underline = false;

    bool operator==(const ResultFontSpec&) const = default;
};

// The preferences as the window keeps them, each at its default.
struct OptionsValues {
    std::int16_t imageRateIndex = 2;  // the image rate list's entry, kImageRateNone for "None"
    std::int16_t reportRateIndex = 0;
    bool maxInControl = false;
    std::string imageSaveFormat = "TIF";  // "TIF" or "BMP"
    std::uint32_t passColor = 65280;      // OLE colours
    std::uint32_t failColor = 255;
    std::uint32_t fontColor = 1811194;
    bool topTextMode = false;
    ResultFontSpec resultFont;

    bool operator==(const OptionsValues&) const = default;
};

// The stored text of a setting, or its default text when nothing is stored.
using OptionQuery = std::function<std::string(const OptionSetting&)>;

// Every setting of kReadSettings in its order, each stored text read as below.
OptionsValues ReadOptions(const OptionQuery& query);

// Stored texts to values. A rate index outside its list, a text that is no number, a colour that
// names no colour, a format other than "TIF" and "BMP" (any case) or a font field that is missing
// or makes no sense gives that value's default. A switch is on for any text other than "0".
std::int16_t ParseImageRateIndex(std::string_view text);
std::int16_t ParseReportRateIndex(std::string_view text);
bool ParseSwitch(std::string_view text);
std::string ParseImageFormat(std::string_view text);
std::uint32_t ParseColor(std::string_view text, std::uint32_t defaultColor);
// Six fields joined by commas: name, size (a decimal point whatever the locale), bold, italic,
// strikethrough and underline (each "1" or "0"). Each field missing or bad takes its default.
ResultFontSpec ParseResultFont(std::string_view text);
// The stored form of a font: the size with a decimal point whatever the locale ("8.25", "19").
std::string ResultFontText(const ResultFontSpec& font);

// What the getters give: images per second (0 the maximum, -1 none) and reports per second
// (0 the maximum) for a list entry.
std::int16_t ImageRateOf(std::int16_t imageRateIndex);
std::int16_t ReportRateOf(std::int16_t reportRateIndex);

// The list entries a value selects: the image rate's stored index ("None" for -1); the format's
// entry.
int ImageRateListIndex(std::int16_t imageRateIndex);
int ImageFormatListIndex(const std::string& format);

// What the window's controls show when OK is pressed.
struct OptionsChoice {
    int imageRateListIndex = 0;   // the selected entries (-1: none)
    int reportRateListIndex = 0;
    bool maxInControl = false;
    int imageFormatListIndex = 0;
    std::string imageSaveDirectory;
    std::uint32_t passColor = 0;
    std::uint32_t failColor = 0;
    std::uint32_t fontColor = 0;
    bool topTextMode = false;
    ResultFontSpec resultFont;
};

struct OptionWrite {
    const OptionSetting* setting;
    std::string value;

    bool operator==(const OptionWrite&) const = default;
};

// The values OK writes, in the order it writes them (the store is flushed once after them).
std::vector<OptionWrite> OptionsToWrite(const OptionsChoice& choice);
// The values the window keeps after OK wrote them.
OptionsValues ValuesOf(const OptionsChoice& choice);

}  // namespace zelkova
