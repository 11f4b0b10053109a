// The extended light channels of the Symbology window without a display: the LIGHT_CTL words and
// their options, the input rules of the light name and wavelength boxes, what a read puts right on
// the camera at once and what a write-back sets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelkova {

// One parameter of one setting of the window's cache.
struct ParamWrite {
    std::string command;
    int index = 0;
    std::string value;
    bool operator==(const ParamWrite&) const = default;
};

// The LIGHT_CTL words, option i of the ten-direction frame standing for word i ("OFF" the
// camera's own lighting).
inline constexpr const char* kLightWords[11] = {"OFF",    "90",  "D",     "45Q",   "30T_NS", "30T_EW",
                                                "30Q",    "30S_N", "30S_E", "30S_S", "30S_W"};

// The option of a word on the ten-direction frame; none for a word not in the table.
std::optional<int> Light10OptionOfWord(const std::string& word);
// The option of a word on the one-light frame: "OFF" 0, "90" 1 ("ON"), none otherwise.
std::optional<int> Light1OptionOfWord(const std::string& word);

// The frame a channel count shows: 0, 1 or 10; none for any other count.
bool IsLightFrameCount(std::int32_t channels);

// A typed key of a light box: kept as is, turned into another (a-z upper-cased in a light name)
// or refused (0, with one beep by the caller). The length counts the box's whole text; a key other
// than Backspace (8) is refused once it holds the limit. Codes 8 and 16 always pass the filters.
enum class LightBox { Wavelength, AliasName };
inline constexpr int kWavelengthMaxLength = 4;
inline constexpr int kAliasMaxLength = 9;
int FilterLightKey(LightBox box, int keyAscii, int textLength);

// A light name on leaving its box: upper-cased, its first 11 characters, of those only digits,
// "-", "_" and A-Z. An empty box gives the channel's default ("INTERNAL" for channel 0, "90" for 1).
std::string CleanAliasName(const std::string& text);
std::string ValidAliasName(const std::string& text, int channel);
// A wavelength on leaving its box: the text as a whole number (half to even; a text that is no
// number counts as 0), held to 280..880.
std::string ValidWavelength(const std::string& text);

// The command a read sends to the camera at once (while this computer has control): with no
// extended channel a light that is not "OFF" is switched off; with one external light the
// illumination is switched off unless it reads "OFF" (it is not read below level 9, so there it
// is always sent). Empty: nothing.
std::string LightCommandAfterRead(std::int32_t channels, const std::string& lightWord, const std::string& illumWord);

// The light values a write-back reads from the window.
struct LightValues {
    std::int32_t channels = -1;
    std::optional<int> light1Option;   // the selected one-light option
    std::optional<int> light10Option;  // the selected ten-direction option
    std::string wavelength0, aliasName0;
    std::string wavelength1, aliasName1;
};
// The light settings a write-back sets by channel count: none, then WAVELENGTH and the channel 0
// name; one light, then LIGHT_CTL (when an option is selected, "ON" written as "90"), WAVELENGTH
// and the channel 1 name; ten, then LIGHT_CTL of the selected option; any other count nothing.
std::vector<ParamWrite> LightWrites(const LightValues& v);

}  // namespace zelkova
