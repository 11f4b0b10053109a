/*
 * Small rules without a window or stored state: they turn words and masks into codes and names,
 * recognise the TIF format, fit a rectangle into a work area and build image file names. No order
 * of calls is needed. The mask decoder relies on both BitIsSet and withoutAll, and the file name
 * builder on withoutAll.
 */
#include "programs/zelkova/base/shellrules.h"

#include <cstdio>

#include "forms/core/lang.h"

namespace zelkova {

bool BitIsSet(int32_t bit, int32_t mask) { return static_cast<int32_t>(static_cast<uint32_t>(bit) & static_cast<uint32_t>(mask)) > 0; }

// The match is exact and case-sensitive. An unknown word gives 0, the same as NONE, and some words
// share a code, so a code cannot be turned back into its word.
int32_t GetVerifyTypeCode(const std::string& word) {
    struct Row {
        const char* word;
        int32_t code;
    };
    static const Row rows[] = {{"NONE", 0}, {"AIM", 1},    {"ANSI", 2},   {"IAQG", 3},  {"DPM", 4},
                               {"QELS", 4}, {"ISO", 5},    {"ISOAIM", 6}, {"AIMDPM", 6}};
    for (const Row& r : rows)
        if (word == r.word) return r.code;
    return 0;
}

namespace {

std::string withoutAll(std::string text, const std::string& part) {
    // Each search restarts at the beginning, so a part formed by an erasure goes too: "00xx"
    // without "0x" becomes "". The part must not be empty, or the loop would never end.
    for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
    return text;
}

}  // namespace

std::string BarcodeTypeNameOfMask(const std::string& parameter) {
    static const char* const names[] = {"128",        "Code 39 ",          "Code 93 ", "Code 2 of 5 ",
                                        "Codabar ",   "UPC EN8 ",          "UPC E ",   "UPS Supplemental ",
                                        "PDF417 ",    "BC412 ",            "Postnet ", "Pharma "};
    // "0x0002" becomes "&H0002", bit 1, and gives "Code 39 " with its trailing space; "0x0005" has
    // bits 0 and 2 and gives "MULTIPLE". Bits above 11 are ignored.
    const int32_t mask = nvforms::CLng("&H" + withoutAll(parameter, "0x"));
    std::string result;
    int count = 0;
    for (int i = 0; i < 12; ++i) {
        if (!BitIsSet(int32_t{1} << i, mask)) continue;
        result += names[i];
        ++count;
    }
    if (count > 1) return "MULTIPLE";
    if (count == 0) return "NONE";
    return result;
}

bool IsTifImageFormat(const std::string& imageSaveFormat) {
    if (imageSaveFormat.size() != 3) return false;
    std::string upper = imageSaveFormat;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper == "TIF";
}

bool ClampToWorkArea(int32_t& left, int32_t& top, int32_t& width, int32_t& height, int32_t workWidth,
                     int32_t workHeight) {
    bool unchanged = true;
    if (width > workWidth) width = workWidth, unchanged = false;
    if (height > workHeight) height = workHeight, unchanged = false;
    // The width is already cut to fit, so moving left cannot push the window past the other edge:
    // at work width 1920, left 1800 with width 400 becomes 1520. The 64-bit sum cannot overflow.
    if (left < 0) left = 0, unchanged = false;
    else if (int64_t{left} + width > workWidth) left = workWidth - width, unchanged = false;
    if (top < 0) top = 0, unchanged = false;
    else if (int64_t{top} + height > workHeight) top = workHeight - height, unchanged = false;
    return unchanged;
}

// An empty folder, device "A:/cam:", count 42 and tif give "./Acam_000000042.tif".
std::string MakeImageFileName(const std::string& folder, const std::string& deviceName, int32_t countCycle, bool tif) {
    std::string dir = folder.empty() ? std::string(".") : folder;
    if (dir.back() != '/') dir += '/';
    std::string camera = deviceName;
    if (!camera.empty() && camera.back() == ':') camera.pop_back();
    camera = withoutAll(camera, "..");
    std::string safe;
    for (char c : camera) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) continue;
        safe += c;
    }
    // Removing a character can join two dots again (".:." -> ".."): remove until none is left.
    for (std::string next; (next = withoutAll(safe, "..")) != safe;) safe = next;
    // Nine digits at least; a negative count keeps its sign in front of them.
    char count[24];
    // Widened first, because the lowest int32_t has no positive counterpart in 32 bits.
    const int64_t n = countCycle;
    std::snprintf(count, sizeof count, "%s%09lld", n < 0 ? "-" : "", static_cast<long long>(n < 0 ? -n : n));
    return dir + safe + "_" + count + (tif ? ".tif" : ".bmp");
}

}  // namespace zelkova
