/*
 * Holds the light rules as functions without state: the caller passes in what the window or camera
 * shows and acts on the result. A typed key goes through FilterLightKey, and the whole text
 * through ValidAliasName or ValidWavelength once the box is left. LightCommandAfterRead picks at
 * most one command after a read, while LightWrites turns the window's values into an ordered list
 * of settings chosen by channel count.
 */
#include "programs/zelkova/verification/lightrules.h"

#include <algorithm>
#include <cmath>

#include "forms/core/lang.h"

namespace zelkova {
namespace {

constexpr int kBackspace = 8;
constexpr int kPassThrough = 16;  // a code the boxes let through as it is
constexpr int kMinWavelength = 280;
constexpr int kMaxWavelength = 880;
constexpr std::size_t kAliasKeptChars = 11;

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isUpper(int c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

std::optional<int> Light10OptionOfWord(const std::string& word) {
    for (int i = 0; i < 11; ++i)
        if (word == kLightWords[i]) return i;
    return std::nullopt;
}

std::optional<int> Light1OptionOfWord(const std::string& word) {
    if (word == "OFF") return 0;
    if (word == "90") return 1;
    return std::nullopt;
}

bool IsLightFrameCount(std::int32_t channels) { return channels == 0 || channels == 1 || channels == 10; }

int FilterLightKey(LightBox box, int keyAscii, int textLength) {
    const int limit = box == LightBox::Wavelength ? kWavelengthMaxLength : kAliasMaxLength;
    // The length is tested before the kind of key, so in a full box even a digit or code 16 is
    // refused.
    if (keyAscii != kBackspace && textLength >= limit) return 0;
    if (keyAscii == kBackspace || keyAscii == kPassThrough || isDigit(keyAscii)) return keyAscii;
    if (box == LightBox::Wavelength) return 0;
    // Lower case lies 32 above upper case in ASCII, so 98 ("b") becomes 66 ("B") before the test
    // for A-Z.
    if (keyAscii >= 'a' && keyAscii <= 'z') keyAscii -= 32;
    return isUpper(keyAscii) ? keyAscii : 0;
}

std::string CleanAliasName(const std::string& text) {
    std::string kept;
    // The limit counts characters read, not characters kept: in "AB CDEFGHIJKL" the space uses up
    // one of the eleven places, so the result is "ABCDEFGHIJ".
    for (std::size_t i = 0; i < text.size() && i < kAliasKeptChars; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (isDigit(c) || isUpper(c) || c == '-' || c == '_') kept += c;
    }
    return kept;
}

std::string ValidAliasName(const std::string& text, int channel) {
    if (text.empty()) return channel == 0 ? "INTERNAL" : "90";
    return CleanAliasName(text);
}

std::string ValidWavelength(const std::string& text) {
    // The run time's whole-number conversion rounds half to even and refuses what is no number
    // or does not fit 32 bits; either counts as 0.
    const std::int32_t v = nvforms::TryCLng(text).value_or(0);
    // "abc" counts as 0 and becomes "280", "900" becomes "880" and "640" stays.
    return std::to_string(std::clamp(v, kMinWavelength, kMaxWavelength));
}

std::string LightCommandAfterRead(std::int32_t channels, const std::string& lightWord, const std::string& illumWord) {
    if (channels == 0 && lightWord != "OFF") return "LIGHT_CTL OFF";
    if (channels == 1 && illumWord != "OFF") return "ILLUM OFF";
    return {};
}

std::vector<ParamWrite> LightWrites(const LightValues& v) {
    std::vector<ParamWrite> out;
    if (v.channels == 0) {
        out.push_back({"WAVELENGTH", 0, v.wavelength0});
        out.push_back({"XLIGHTCHANNEL_0_ALIASNAME", 0, v.aliasName0});
    } else if (v.channels == 1) {
        if (v.light1Option) out.push_back({"LIGHT_CTL", 0, *v.light1Option == 0 ? "OFF" : "90"});
        out.push_back({"WAVELENGTH", 0, v.wavelength1});
        out.push_back({"XLIGHTCHANNEL_1_ALIASNAME", 0, v.aliasName1});
    } else if (v.channels == 10) {
        // The option is an index into kLightWords, so a value outside 0 to 10 must give no write
        // instead of a read past the table.
        if (v.light10Option && *v.light10Option >= 0 && *v.light10Option < 11)
            out.push_back({"LIGHT_CTL", 0, kLightWords[*v.light10Option]});
    }
    return out;
}

}  // namespace zelkova
