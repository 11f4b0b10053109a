/*
 * Translates between what the camera stores and what the Symbology window shows, with the firmware
 * level as an argument wherever the two differ by level. A word read passes through ReadVerifyWord
 * and DisplayOfVerifyWord to an option; a click goes back through WordOfOption, and
 * SymbologyWriteBack turns the collected values into an ordered list of settings, using
 * WrittenVerifyWord for the word. The reading and writing rules mirror each other, so a level
 * limit changed in one must be changed in the other. Nothing is kept between calls.
 */
#include "programs/zelkova/verification/symbologyrules.h"

#include <cstdio>

#include "forms/core/lang.h"
#include "programs/zelkova/base/shellrules.h"

namespace zelkova {
namespace {

// The position is the option number, so "DPM" must stay at kDpmOption. Option 6 is missing because
// its word depends on the level.
constexpr const char* kOptionWords[6] = {"NONE", "AIM", "ANSI", "IAQG", "DPM", "ISO"};
constexpr int kDpmOption = 4;

// Each search starts again at the front, so a part formed by an erasure goes too: "00xxFF" becomes
// "0xFF", then "FF". The part must not be empty, as it would be found at 0 forever.
std::string withoutAll(std::string text, const std::string& part) {
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part)) text.erase(at, part.size());
    return text;
}

// The item must be 0 to 31, which both callers ensure; a wider shift is undefined. The unsigned
// type lets item 31 use the top bit.
std::uint32_t bitOf(int item) { return std::uint32_t{1} << item; }

}  // namespace

int BarcodeItemCount(int level) { return level >= 4 ? 18 : 12; }

std::int32_t ParseBarcodeMask(const std::string& parameter) {
    return nvforms::CLng("&H" + withoutAll(parameter, "0x"));
}

std::string FormatBarcodeMask(std::int32_t mask) {
    char text[16];
    // The cast prints a mask with its top bit set as plain bits: -1 gives "0xFFFFFFFF".
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(mask));
    return text;
}

bool BarcodeItemSelected(std::int32_t mask, int item) {
    return item >= 0 && item < 32 && (static_cast<std::uint32_t>(mask) & bitOf(item)) != 0;
}

// With 18 entries, only item 2 selected, 0x40001 becomes 0x40004: bit 0 is cleared, bit 2 set, and
// bit 18 lies beyond the list and stays.
std::int32_t MaskWithSelection(std::int32_t mask, const std::vector<bool>& selected) {
    auto bits = static_cast<std::uint32_t>(mask);
    for (std::size_t i = 0; i < selected.size() && i < 32; ++i) {
        if (selected[i]) bits |= bitOf(static_cast<int>(i));
        else bits &= ~bitOf(static_cast<int>(i));
    }
    return static_cast<std::int32_t>(bits);
}

std::string WordOfOption(int option, int level) {
    if (option >= 0 && option < 6) return kOptionWords[option];
    if (option == 6) return level >= 9 ? "AIMDPM" : "ISOAIM";
    return "NONE";
}

VerifyRead ReadVerifyWord(const std::string& parameter, int level) {
    // The code is taken from the camera's word before the lines below rename it.
    VerifyRead r{parameter, GetVerifyTypeCode(parameter)};
    if (level < 7 && r.word == "QELS") r.word = "DPM";
    if (level < 8 && r.word == "ISOAIM") r.word = "AIMDPM";
    return r;
}

// Below level 8 "ISOAIM", the word a click on option 6 gives, passes unchanged, so it and "AIMDPM"
// are written alike.
std::string WrittenVerifyWord(const std::string& word, int level) {
    if (level < 7 && word == "DPM") return "QELS";
    if (level < 8 && word == "AIMDPM") return "ISOAIM";
    return word;
}

std::optional<int> OptionOfVerifyWord(const std::string& word, int level) {
    for (int i = 0; i < 6; ++i)
        if (word == kOptionWords[i]) return i;
    if (word == WordOfOption(6, level)) return 6;
    // Below level 8 the camera's "ISOAIM" is read as "AIMDPM", which option 6 shows there too.
    if (level < 8 && word == "AIMDPM") return 6;
    return std::nullopt;
}

VerifyDisplay DisplayOfVerifyWord(const std::string& word, int level) {
    VerifyDisplay d;
    const std::optional<int> option = OptionOfVerifyWord(word, level);
    // An unknown word returns without the fallback flag, which is what keeps it from being
    // replaced by "NONE".
    if (!option) return d;
    // "ANSI" at level 3 is option 2, so it falls back and option 0 is shown.
    if (level < 4 && *option > 1) {
        d.fallback = true;
        return d;
    }
    d.option = *option;
    d.dpm = *option == kDpmOption;
    return d;
}

bool QualityRangeShownFor(int option, int level) { return option > 1 || level >= 4; }
bool DpmFrameShownFor(int option) { return option == kDpmOption; }

const char* VerificationBroadcast(int level, const std::string& verify) {
    return level >= 4 && verify != "NONE" ? "VERIFICATION_ON" : "VERIFICATION_OFF";
}

std::vector<std::string> WriteBackBroadcasts(int level) {
    if (level >= 9) return {"UPDATEBC", "UPDATEPHOTO", "UPDATEAPPMODE", "UPDATEDROPWHENBUSY"};
    return {"UPDATEBC"};
}

std::string GuardedErrorTitle(const std::string& window, const std::string& procedure) {
    return "Calderwyn Zelkova: Error in " + window + " " + procedure;
}

std::string GuardedErrorText(const std::string& window, const std::string& procedure, std::int32_t number,
                             const std::string& description) {
    char hex[16];
    // A negative number appears in hexadecimal as its 32-bit pattern: -2147467259 gives 80004005.
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(number));
    return window + " " + procedure + ": Found Error Number" + std::to_string(number) + " Hex(" + hex + ") " +
           " described as " + description;
}

WriteBack SymbologyWriteBack(const SymbologyValues& v) {
    WriteBack out;
    auto set = [&out](const std::string& command, int index, const std::string& value) {
        out.writes.push_back({command, index, value});
    };
    // A count goes back as read (a camera's 3 stays 3); a click on its box made it 1 or 0.
    set("NUMDM", 0, std::to_string(v.numDM));
    set("NUMBC", 0, std::to_string(v.numBC));
    set("BARCODE ENABLE", 0, FormatBarcodeMask(v.mask));
    set("VERIFY", 0, WrittenVerifyWord(v.verify, v.level));
    // The code comes from the window's word, not from the one WrittenVerifyWord sends.
    const std::int32_t code = GetVerifyTypeCode(v.verify);
    if (v.level >= 8) {
        out.verifyType = code;
        for (ParamWrite& w : LightWrites(v.light)) out.writes.push_back(std::move(w));
    }
    if (v.level >= 9) {
        if (v.verify == "AIMDPM") set("ILLUM", 0, "ON");
        if (code > 0) {
            set("MORPH", 0, "NONE");
            set("NEGATIVE", 0, "OFF");
        }
    }
    if (v.level >= 4) {
        // The grades stand at 0 and 2 with a blank between: "B D" sets "B" and "D". A text too
        // short sets an empty value; the size tests also keep substr from throwing.
        const std::string& g = v.globalRange;
        set("VERSTATUS", 0, g.size() > 0 ? g.substr(0, 1) : "");
        set("VERSTATUS", 1, g.size() > 2 ? g.substr(2, 1) : "");
        if (v.verify == "DPM") {
            // Thirty settings, three for each parameter, taken from positions 0, 2 and 4: "Y B D"
            // gives "Y", "B" and "D" at indexes 0, 1 and 2.
            for (int i = 0; i < 10; ++i) {
                const std::string& s = v.parameterTexts[static_cast<std::size_t>(i)];
                for (int k = 0; k < 3; ++k)
                    set(kVerEnableCommands[i], k, s.size() > std::size_t(2 * k) ? s.substr(2 * k, 1) : "");
            }
        }
    }
    return out;
}

}  // namespace zelkova
